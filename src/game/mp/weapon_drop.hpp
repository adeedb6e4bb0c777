#pragma once

// Multiplayer weapon drop: the "dropitem" built-in, the bounded list of items it made, and
// the item pass of one client, which runs the pickups for that client's player.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// The setting as a number; `fallback` when it is unset or not a number.
float mpDropCvar(const World& world, const std::string& name, float fallback);
// A free slot of the dropped-weapon list, sized from "g_maxDroppedWeapons" (1 to 32); when
// every slot holds a live item, the one farthest from all playing players is freed.
size_t mpDroppedSlot(World& world);
// Throws the owned weapon out of the player as an item carrying its rounds, from the tag
// (or the player's middle) with the world's drop speeds; null when nothing was dropped.
Entity* mpDropWeapon(World& world, Entity& player, std::string_view weapon, std::string_view tag);
// The touch and use pickups of one client's player, standing in for the world's player.
// `useEntity` is the client's use target found by the server in the previous frame (never a
// number the client sent), or -1. The game messages of its pickups go to that client as
// server commands; the world's player, pickup events and client commands are put back, also
// when an error passes.
void mpClientItems(World& world, Entity& player, int32_t useEntity);
// The same over the given entities, a part of the world's live list in its order that holds
// every weapon item among its first `liveCount` entries, and the entries from `liveCount` on.
void mpClientItems(World& world, Entity& player, int32_t useEntity, const std::vector<Entity*>& entities,
                   size_t liveCount);
// Registers "dropitem".
void registerMpDropBuiltins(World& world);

}  // namespace tlm::game
