#pragma once

// Entity records of the world state stream: the entity list the writer appends after the
// world sections, and the readers of the record's parts. Other entities are entity numbers
// in the stream; the reader keeps them in a fix-up until the whole list has been read.

#include "game/ai/actor_path.hpp"
#include "game/combat/combat_state.hpp"
#include "game/movers/movers_state.hpp"
#include "script/objtable.hpp"
#include "script/state_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// Entity numbers kept by one record until the list has been read; -1 for none.
struct EntityFixup {
    Entity* entity = nullptr;
    int32_t lastAttacker = -1;
    int32_t grenadeOwner = -1;
    int32_t grenadeClaimer = -1;
    int32_t rocketOwner = -1;
    int32_t rocketClaimer = -1;
};

// The largest entity number a record may carry.
inline constexpr int32_t kMaxRecordEntityNumber = (1 << 24) - 1;

// Throws "savegame: entity <number> <what> <value>".
[[noreturn]] void badEntityValue(int32_t number, std::string_view what, int64_t value);
// A value that indexes a table of `size` entries later: -1 or an index of the table.
void checkIndex(int32_t number, std::string_view what, int64_t value, size_t size);

// The entity count and one record per entity, in list order.
void writeEntityList(World& world, script::StateWriter& w, const script::ObjectTable& table);
void writeEntityRecord(World& world, script::StateWriter& w, const script::ObjectTable& table, const Entity& e);

// The parts of a record, each read over the entity's members. The node records need the
// entity's animation state with exactly `count` nodes.
void readAnimNodes(script::StateReader& r, Entity& e, size_t count);
void readAttachments(script::StateReader& r, Entity& e);
void readScriptedAnim(script::StateReader& r, Entity& e);
// 1000 bytes: 32 points of 28 bytes, then 104 bytes of bookkeeping.
void writeActorPath(script::StateWriter& w, const ActorPath& path);
void readActorPath(const World& world, int32_t number, script::StateReader& r, ActorPath& path);
// From the AI stack capacity to the traverse phase.
void readActorRecord(World& world, script::StateReader& r, const script::ObjectTable& table, Entity& e,
                     EntityFixup& fixup);
GrenadeState readGrenadeRecord(script::StateReader& r, EntityFixup& fixup);
RocketState readRocketRecord(script::StateReader& r, EntityFixup& fixup);

}  // namespace tlm::game
