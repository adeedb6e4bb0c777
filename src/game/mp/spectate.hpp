#pragma once

// Session states, spectating and following. A spectator looks around freely or follows a
// playing client, cycling with attack (forward) and aim (back); the scripts can force the
// view with the player field "spectatorclient" and limit what a client may follow with
// allowspectateteam. Slots are valid when the world has multiplayer state and
// 0 <= slot < the slot count; other slots give the empty answer.

#include "game/math.hpp"

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;

// Session states by "sessionstate" text.
inline constexpr int32_t kSessionPlaying = 0;
inline constexpr int32_t kSessionDead = 1;
inline constexpr int32_t kSessionSpectator = 2;
inline constexpr int32_t kSessionIntermission = 3;

// Bit index of free look in a client's spectateDisallowed; 0..3 are team numbers.
inline constexpr int32_t kSpectateFreeLookBit = 4;

// "dead" 1, "spectator" 2, "intermission" 3, anything else 0 (exact match).
int32_t mpSessionStateNumber(std::string_view text);
// The movement type of a session state: dead 6, spectator 4, intermission 5, else 0.
int32_t mpClientPmType(int32_t sessionState);

int32_t mpSessionState(const World& world, int32_t slot);
// The slot followed, or -1.
int32_t mpFollowing(const World& world, int32_t slot);
// Whether the bit (index modulo 32) of the slot's spectateDisallowed is clear.
bool mpSpectateAllowed(const World& world, int32_t slot, int32_t bit);
bool mpFollowTargetValid(const World& world, int32_t slot, int32_t target);
// Takes the next followable client in the direction (+1 or -1; another direction throws
// "Cmd_FollowCycle_f: bad dir <n>"); false when none was taken.
bool mpFollowCycle(World& world, int32_t slot, int32_t direction);
// Ends following and puts the spectator behind the view it followed.
void mpStopFollow(World& world, int32_t slot);
// The eye and view angles of the slot's player; false, writing nothing, without one.
bool mpClientView(World& world, int32_t slot, Vec3& origin, Vec3& angles);
// The button word of the slot's latest command (the local player's own for its slot).
uint32_t mpClientButtons(const World& world, int32_t slot);
// The per-frame spectate step of every slot.
void mpSpectateFrame(World& world);
// Stops every client that follows the target.
void mpStopFollowersOf(World& world, int32_t target);

// precachestatusicon and allowspectateteam.
void registerSpectateBuiltins(World& world);

}  // namespace tlm::game
