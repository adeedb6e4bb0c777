#pragma once

// The body animation of multiplayer players: every frame each playing client's player is
// animated on the "multiplayer" tree from the player animation script (the leg animation of
// its move type and the items of its one-frame events); deaths choose their animation.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;
struct PaItem;

// Plays one command of the item, chosen by the shared seed, on the entity's animation
// state; its duration in ms, -1 when nothing was played.
int32_t mpPlayCommand(World& world, Entity& player, const PaItem& item, bool restart);
// The per-frame pass over the begun clients; the last step of the multiplayer frame.
void mpPlayersFrame(World& world);
// Chooses the death animation, stores it in the client's deathAnim and returns its
// duration in ms; -1 when there is none.
int32_t mpDeathAnim(World& world, const Entity& player);
// Whether the renderer draws this player entity.
bool mpPlayerDrawn(const World& world, const Entity& player);
// The world model of the player's weapon; empty for an entity that is no client.
std::string mpPlayerWeaponModel(const World& world, const Entity& player);

// The length of an animation in ms: (frames - 1) / frame rate, rounded; 0 when it is
// missing, shorter than two frames or its frame rate is below 1.
int32_t mpAnimLength(World& world, const std::string& anim);

}  // namespace tlm::game
