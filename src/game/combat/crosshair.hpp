#pragma once

// What the local player's crosshair rests on, the compass markers and pings, and the player's
// per-frame use step that updates them.

#include "game/math.hpp"

#include <cstdint>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

struct CompassMarker {
    Vec3 origin{};
    float yaw = 0.0f;
    int64_t pingUntil = 0;  // end of the entity's compass ping; 0 for none
};

// Recomputes the crosshair entity, its two lines of text and the friendly and enemy flags.
void updateCrosshairTarget(World& world);
// Records or refreshes the compass ping of an entity that fired.
void compassPing(World& world, const Entity& shooter, const Vec3& position, int32_t durationMs);
std::vector<CompassMarker> compassFriendlies(World& world);
std::vector<CompassMarker> compassVehicles(World& world);

// The local player's use step: a new press of activate or usereload uses the previous
// frame's target; then the crosshair, the next target and the damage feedback.
void runPlayerUse(World& world);

}  // namespace tlm::game
