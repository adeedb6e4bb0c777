#pragma once

// What one bot frame has found out so far, handed from phase to phase: the player, the
// time, the eye, the enemy, and the choices that the movement step consumes.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tlm::game {

struct Entity;
struct Inventory;
struct MpClient;
struct NavGraph;
struct BotSkillRow;

inline constexpr float kBotNoEnemyDist = 1e9f;

struct BotFrame {
    Entity* player = nullptr;
    MpClient* client = nullptr;
    Inventory* inventory = nullptr;
    NavGraph* nav = nullptr;  // the map's graph; may be empty
    const BotSkillRow* skill = nullptr;
    int64_t now = 0;
    bool teamGame = true;
    Vec3 eye{};
    Vec3 forward{};
    std::string held;  // "$weapon"
    bool holds = false;  // a weapon other than "none" is held

    // Perception.
    bool engaged = false;     // enemy seen this frame and combat on
    bool enemyKnown = false;  // enemy seen this frame
    float enemyDist = kBotNoEnemyDist;
    Entity* enemyEntity = nullptr;

    // Objective phase: using an objective, on a special link, heading to it.
    bool usingObjective = false;
    bool onLink = false;
    bool heading = false;

    // Combat choices.
    std::array<float, 2> move{};  // movement vector in the horizontal plane
    std::string weaponClass;
    int32_t clipSize = 0;
    int32_t stance = 0;  // 0 standing, 1 crouching, 2 prone
    bool adsWanted = false;
    float yawGoal = 0.0f;
    float pitchGoal = 0.0f;
    Vec3 target{};  // aim target while the enemy is known
    float aimError = 0.0f;
    bool reloadWish = false;
    bool fire = false;
    bool adsReady = false;
};

}  // namespace tlm::game
