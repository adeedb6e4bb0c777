#pragma once

// Adding, removing, configuring and inspecting the bots of a multiplayer world, and the bot
// pass of the multiplayer frame. Nothing here throws; without a bot system the queries give
// their empty answers. A client's bot is found by a linear search for its slot.

#include "game/bots/bot_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::game {

class World;

// The world's bot system, made on first need.
BotSystem& mpBotSystem(World& world);

// The skill of bots added from now on, held within 0..3.
void mpSetBotSkill(World& world, int32_t level);
// Connects a new bot ("bot<n>" for an empty name) and returns its slot; -1 outside a
// multiplayer world or on a full server, which leaves the name counter as it was.
int32_t mpAddBot(World& world, const std::string& name);
// Disconnects a bot's client and drops its records; nothing for a client that is no bot.
void mpKickBot(World& world, int32_t client);
bool mpIsBot(const World& world, int32_t client);
MpBot* mpBot(World& world, int32_t client);
// The last record of the client's bots, or null; the views of other subsystems take it.
const MpBot* mpLastBot(const World& world, int32_t client);
const BotStats* mpBotStats(const World& world, int32_t client);
void mpBotSetCombat(World& world, int32_t client, bool on);
void mpBotSetSkill(World& world, int32_t client, int32_t level);
// One line about the bot; empty for a client that is no bot.
std::string mpBotDescribe(const World& world, int32_t client);
BotCost mpBotCost(const World& world);
const std::vector<BotStall>& mpBotStalls(const World& world);
int64_t mpBotWalkMs(const World& world);

// The bot pass: drops the bots whose slots were freed and measures the pass. Nothing
// without bots.
void mpBotsFrame(World& world);

// "addtestclient".
void registerBotBuiltins(World& world);

}  // namespace tlm::game
