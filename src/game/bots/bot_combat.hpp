#pragma once

// The small rules a fighting bot consults (stance, sights, bursts, the throwing arc), its
// grenade decisions and throws, and how bots react to damage between clients.

#include "game/math.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tlm::game {

class World;
struct Entity;
struct MpBot;
struct BotFrame;

struct BotStanceIn {
    std::string weaponClass;
    float enemyDist = 0.0f;
    bool engaged = false;   // engaged and not using an objective
    bool moving = false;    // on a special link or heading to the objective
    bool lowCover = false;
    bool duck = false;      // reloading, or pausing between bursts
};

// 0 standing, 1 crouching, 2 prone.
int32_t botChooseStance(const BotStanceIn& in);
bool botWantAds(std::string_view weaponClass, float enemyDist);
// {shots of a burst, pause in ms after it}.
std::pair<int32_t, int32_t> botBurst(std::string_view weaponClass, float enemyDist, int32_t shots, int32_t pauseMs);
// The launch velocity of the low (or high) ballistic arc from `from` to `to`; false when
// there is none.
bool botGrenadeVelocity(const Vec3& from, const Vec3& to, float speed, float gravity, bool high, Vec3& velocity);

// The first owned grenade weapon (by name) of the kind that has a round left; empty if none.
std::string mpBotGrenadeWeapon(World& world, Entity& player, bool smoke);
// Finds an arc that lands near the target and prepares the throw; false when none does.
bool mpBotGrenade(World& world, MpBot& bot, Entity& player, const Vec3& from, bool smoke, const Vec3& target);
// Throws the prepared grenade with the fuse left (the weapon's whole fuse below 1 ms).
void mpBotThrowPending(World& world, MpBot& bot, Entity& player, const Vec3& from, int32_t fuseMs);
// The frame's frag and smoke decisions.
void mpBotGrenadeDecisions(World& world, MpBot& bot, BotFrame& frame);

// Counts the kills and hits of attacking bots and the deaths of victim bots; a bot hurt by
// another client (not a teammate in a team game) turns on him. Nothing without a bot system.
void mpBotOnDamage(World& world, const Entity& victim, const Entity* attacker, std::string_view meansOfDeath,
                   bool killed);

}  // namespace tlm::game
