#pragma once

// Movement events: surface names, the sound aliases an event plays and fall damage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// The name of a surface type; "default" outside 0..22.
std::string_view surfaceAliasName(int32_t type);
// "none" when nothing was hit, else the surface name of the flags' type.
std::string_view bulletTraceSurfaceType(float fraction, uint32_t surfaceFlags);
// The sound aliases of a movement event, in the order they play.
std::vector<std::string> playerEventSounds(int32_t event, bool footsteps, bool local);
// Damage of a fall of the given percent, in double precision; 100 percent kills.
int32_t fallDamageAmount(int32_t maxHealth, int32_t percent);
// The same in single precision, as the networked game computes it.
int32_t fallDamageAmountSingle(int32_t maxHealth, int32_t percent);
// Events that stay in the player's own state are not sent to its entity.
bool playerStateEventSentToEntity(int32_t event);

}  // namespace tlm::game
