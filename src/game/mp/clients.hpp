#pragma once

// Client slots: the lookups between slots and player entities, and the view of the latest
// command. Without multiplayer state every lookup gives its empty answer.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct Entity;
struct MpClient;

// The slot's record when the world has multiplayer state and 0 <= slot < the slot count.
MpClient* mpClient(World& world, int32_t slot);
const MpClient* mpClient(const World& world, int32_t slot);

// The slot's player entity, or null.
Entity* mpClientEntity(const World& world, int32_t slot);
// The lowest slot in use whose player is the entity; -1 when none.
int32_t mpClientOf(const World& world, const Entity* entity);

// The slot of the player that `self` holds; otherwise throws "entity <number> is not a
// player" (-1 when self is not an entity).
int32_t mpSelfClient(const World& world, const script::Value& self);
// The slot of the player that `self` holds when that player is not the world's local player
// entity; -1 otherwise.
int32_t mpRemoteClient(const World& world, const script::Value& self);

// Stores the view angles and eye height of the client's latest command.
void mpSetView(World& world, int32_t slot, const Vec3& angles, float viewHeight);

}  // namespace tlm::game
