#pragma once

// Damage feedback for the HUD: the damage a player took in one frame as an event counter,
// a percentage of "maxhealth" and direction bytes; and the team test of hit markers.

#include "game/math.hpp"

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;

// A direction as bytes, 256 to the full circle: yaw from +x toward +y, pitch 64 from above.
struct FeedbackDirection {
    int32_t yaw = 255;
    int32_t pitch = 255;
};
FeedbackDirection feedbackDirection(const Vec3& direction);
// Damage in percent of maxhealth, at most 127.
int32_t feedbackPercent(int32_t damage, int32_t maxHealth);

// True when one team is "axis" and the other "allies".
bool hitMarkerEnemies(std::string_view a, std::string_view b);

// The local player's damage since the last call becomes the world's feedback record.
void damageFeedback(World& world);
// The same for every multiplayer client other than the local player.
void mpClientDamageFeedback(World& world);
// A remote mirror takes a snapshot's record; the first event after the start or a change of
// the followed player is only remembered.
void mpSetRemoteDamageFeedback(World& world, int32_t event, int32_t yaw, int32_t pitch, int32_t count);
void mpRemoteIdentityChanged(World& world, int32_t event);

}  // namespace tlm::game
