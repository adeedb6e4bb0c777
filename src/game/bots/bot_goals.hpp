#pragma once

// The gametype-aware half of the bots: the weapon a bot answers in a weapon menu, the
// objective it pursues in the current gametype, and the goal, role and weapon-class
// settings that the scripts give it. The setters do nothing without a bot system.

#include "game/math.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;
struct MpBot;

struct BotObjective {
    bool valid = false;
    Vec3 origin{};
    float radius = 64.0f;   // how close counts as being there
    bool hold = false;      // used by holding the use button inside the trigger
    Entity* trigger = nullptr;  // the trigger of a held objective
    std::string label;
};

// The weapon to answer in the weapon menu; draws from the world's random generator.
std::string mpBotPickWeapon(World& world, const MpBot& bot, std::string_view menu);
// The entity's origin; for an inline brush model the middle of its box at its bottom.
Vec3 mpEntityCenter(const World& world, const Entity& entity);
BotObjective mpBotObjective(World& world, const MpBot& bot, const Entity& player);

void mpBotSetGoal(World& world, int32_t client, const Vec3& origin, float radius, bool use);
void mpBotSetGoalEntity(World& world, int32_t client, int32_t entityNumber, float radius, bool use);
void mpBotClearGoal(World& world, int32_t client);
// Throws "bot role must be auto, attack, defend or hunt" for any other role.
void mpBotSetRole(World& world, int32_t client, const std::string& role);
void mpBotSetWeaponClass(World& world, int32_t client, const std::string& cls);
std::string mpBotObjectiveName(const World& world, int32_t client);

// "isbot", "botsetgoal", "botcleargoal", "botsetrole", "botsetweaponclass".
void registerBotGoalBuiltins(World& world);

}  // namespace tlm::game
