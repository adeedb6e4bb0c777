#pragma once

// What a bot knows of its enemies: sight within its view cone and range, memory of an
// enemy gone out of sight, and the fire it hears.

#include "script/value.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;
struct MpBot;
struct BotFrame;

// The text of a key of the player's "pers" array; empty when it is no array or the key is
// undefined.
std::string persValue(const script::Value& pers, const std::string& key);

// Sets `out` to the player of slot i (null when none) and answers whether it is a living,
// playing, begun enemy of the bot (of another team in a team game).
bool isEnemy(World& world, const MpBot& bot, const BotFrame& frame, int32_t i, Entity*& out);

// The sight scan, memory and hearing; fills the frame's enemy flags and distance.
void mpBotPerceive(World& world, MpBot& bot, BotFrame& frame);

}  // namespace tlm::game
