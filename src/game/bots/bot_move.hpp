#pragma once

// The last phases of a bot's frame: noticing a bot that makes no progress and freeing it,
// the watch for a bot cut off from the navigation graph, the stall record, and the movement
// step that moves the player and writes the result back to the entity and the client.

#include "game/bots/bot_paths.hpp"
#include "game/move/player_move.hpp"

#include <array>
#include <cstdint>

namespace tlm::game {

class World;
struct MpBot;

inline constexpr int64_t kBotWatchdogMs = 20000;

// The move axes of a horizontal movement vector seen from the yaw (degrees): both scaled so
// that the larger is 1; both 0 for a vector of no direction.
std::array<float, 2> botMoveInput(const std::array<float, 2>& move, float yaw);

// The progress check and the unstick moves; may replace the frame's movement vector.
void mpBotUnstick(World& world, MpBot& bot, BotMoveFrame& frame);
// Drops the path of a bot that has been away from every node for 3 s.
void mpBotOffGraphCheck(World& world, MpBot& bot, BotMoveFrame& frame);
// The 20-second watchdog. False when it killed the cut-off bot: the frame ends there.
bool mpBotWatchdog(World& world, MpBot& bot, BotMoveFrame& frame);
// The frame's decisions as the player's input; sets the bot's view and jump state.
PlayerInput mpBotMovementInput(World& world, MpBot& bot, BotMoveFrame& frame);
// Knockbacks, the player movement, the stall measure, the movement events and the
// write-back to the entity, the client's animation input and its view state.
void mpBotMoveStep(World& world, MpBot& bot, BotMoveFrame& frame, const PlayerInput& input);
// Records stalls: time spent wanting to walk without leaving a 48-unit sphere.
void mpBotMeasureStall(World& world, MpBot& bot, bool wants, float moved, const std::array<float, 2>& dir);

// The phases after the weapon step, in order. False when the frame ended early.
bool mpBotMovePhase(World& world, MpBot& bot, BotMoveFrame& frame);

}  // namespace tlm::game
