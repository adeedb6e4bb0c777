#pragma once

// Map triggers touched by actors and script vehicles. The player's touches are the world's
// own trigger pass.

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// "axis" 1, "allies" 2, "neutral" 4; any other team none.
int32_t actorTeamBits(std::string_view team);

// Hurts the vehicle in hurt triggers and notifies "trigger" at once on the triggers it is in
// whose "spawnflags" has 16.
void vehicleTouchTriggers(World& world, Entity& vehicle);
// Hurts the actor in hurt triggers and queues a touch of every trigger it is in that its team
// may touch.
void actorTouchTriggers(World& world, Entity& actor);
// Delivers the queued touches as "trigger" notifies, at most one per trigger in each pass,
// running the woken threads after each pass.
void deliverActorTouches(World& world);

}  // namespace tlm::game
