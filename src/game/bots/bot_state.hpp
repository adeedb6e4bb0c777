#pragma once

// The bot system of a world: the map's navigation graph, the mantle animations that the
// bots and the networked game's player movement share, and the bots themselves with their
// skill table. Made on first need; the world holds it beside its multiplayer state.

#include "assets/xanim.hpp"
#include "game/bots/nav_graph.hpp"
#include "game/move/mantle.hpp"
#include "game/move/player_move.hpp"
#include "game/weapons/player_weapon.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::game {

// One skill level of the bots.
struct BotSkillRow {
    const char* name;
    int32_t reactionMs;   // delay before the first shot at a new enemy
    float turnRate;       // degrees per second
    float accuracy;       // factor of each shot's hit chance
    float missOffset;     // aim offset of a missed shot
    float fovCos;         // cosine of half the view cone; 0 or less sees all around
    float sightRange;
    int32_t burstShots;
    int32_t burstPauseMs;
    int32_t aimSettleMs;  // each frame closes min(50 / max(value, 1), 1) of the aim gap
    int32_t memoryMs;     // how long an enemy out of sight is kept
    float hearingRange;
    float grenadeChance;  // per grenade check
    bool glances;         // looks into side openings while walking
};

// recruit, regular, hardened, veteran.
inline constexpr std::array<BotSkillRow, 4> kSkills{{
    {"recruit", 900, 140.0f, 0.35f, 40.0f, 0.5f, 1500.0f, 3, 700, 300, 4000, 1200.0f, 0.25f, false},
    {"regular", 600, 220.0f, 0.6f, 32.0f, 0.34f, 2500.0f, 4, 500, 200, 6000, 1800.0f, 0.45f, false},
    {"hardened", 400, 320.0f, 0.85f, 26.0f, 0.17f, 3500.0f, 6, 350, 130, 8000, 2500.0f, 0.65f, true},
    {"veteran", 250, 450.0f, 1.0f, 20.0f, 0.0f, 5000.0f, 8, 250, 70, 10000, 3500.0f, 0.85f, true},
}};

inline int32_t clampSkill(int32_t level) { return level < 0 ? 0 : level > 3 ? 3 : level; }
// The row of the level held within 0..3.
inline const BotSkillRow& botSkill(int32_t level) { return kSkills[static_cast<size_t>(clampSkill(level))]; }

// One recorded stall of a bot.
struct BotStall {
    int32_t client = -1;
    Vec3 origin{};        // where the stall began
    int32_t durationMs = 0;
    int32_t fromNode = -1;  // the path link the bot was on; -1 when none
    int32_t toNode = -1;
    int32_t linkKind = 0;
    float fromDist = -1.0f;  // 2D distance to fromNode when analysed
    bool blocked = false;    // a short trace ahead was blocked
    bool analysed = false;
    float moved = 0.0f;      // distance actually moved during the stall
    bool nearPlayer = false; // another playing player was within 48 when it ended
};

// A bot's statistics, in this order.
enum BotStat : size_t {
    kStatShots,
    kStatHits,
    kStatKills,
    kStatDeaths,
    kStatGrenades,
    kStatGrenadeHits,
    kStatSmokes,
    kStatSidearmSwitches,
    kStatAdsShots,
    kStatCrouches,
    kStatProne,
    kStatHeard,
    kStatGlances,
    kStatWatchdogFires,
    kStatLongestNoProgressMs,
    kStatCutOffSuicides,
    kStatPathsDropped,
    kStatOffGraphRepaths,
    kBotStatCount
};
using BotStats = std::array<int32_t, kBotStatCount>;

// One bot: a client slot whose buttons, menu answers, movement and weapon the bot code makes.
// The client of a bot record kicked during the bot pass.
inline constexpr int32_t kKickedBot = -1;

struct MpBot {
    int32_t client = 0;
    int32_t skill = 0;
    PlayerState ps;
    bool lifeInit = false;  // the life fields were set up for the current life
    int32_t lifeId = 0;     // the client's spawn counter at that set-up
    float yaw = 0.0f;
    float pitch = 0.0f;  // -85..85
    std::vector<int32_t> path;
    size_t pathIndex = 0;
    bool goalSet = false;
    Vec3 goalOrigin{};
    int32_t goalEntity = -1;
    float goalRadius = 64.0f;
    bool goalUse = false;
    bool goalReached = false;
    std::string role = "auto";
    std::string weaponClass;
    std::string goalText;
    Vec3 plannedGoal{};
    int64_t repathTime = 0;
    int64_t lastPathTime = 0;
    bool useHeld = false;
    bool combat = true;
    bool jumped = false;
    int32_t lastEvent = 0;
    Vec3 progressOrigin{};
    int64_t progressTime = 0;
    int32_t stuck = 0;
    bool jumpWish = false;
    int64_t traverseStart = -1;
    int32_t enemy = -1;
    bool enemyVisible = false;
    int64_t enemySeen = -100000;
    int64_t fireNotBefore = 0;
    Vec3 enemyOrigin{};
    float strafeDir = 1.0f;
    int64_t strafeChange = 0;
    std::string weapon;
    int32_t clip = 0;
    int64_t burstPauseUntil = 0;
    int32_t burstCount = 0;
    PlayerWeapon playerWeapon;
    bool hooksInstalled = false;
    bool prevFire = false;
    bool prevReload = false;
    int32_t prevWeaponState = 0;
    bool throwPending = false;
    bool throwSmoke = false;
    std::string throwWeapon;
    Vec3 throwVelocity{};
    int32_t menuStep = 0;  // 0 none, 1 team answered, 2 weapon answered
    int64_t menuTime = 0;
    int64_t deadSince = -1;
    bool releaseButtons = false;
    int32_t kills = 0;
    int32_t shots = 0;
    BotStats stats{};
    Vec3 aimPoint{};
    bool aimValid = false;
    int64_t adsStart = -1;
    bool lowCover = false;
    int64_t coverCheckTime = 0;
    int64_t sidearmTime = -1;
    int64_t lastCombatTime = 0;
    int64_t grenadeReady = 0;
    int64_t grenadeCheckTime = 0;
    bool smokeUsed = false;
    int64_t glanceUntil = 0;
    int64_t glanceCheckTime = 0;
    float glanceYaw = 0.0f;
    std::array<float, 2> unstickDir{};
    int64_t unstickUntil = 0;
    bool unstickToggle = false;
    Vec3 watchOrigin{};
    int32_t unreachable = 0;
    int64_t noProgressSince = 0;
    int64_t watchTime = 0;
    int64_t onGraphTime = 0;
    Vec3 stallOrigin{};
    int64_t stallStart = -1;
    float stallMoved = 0.0f;
    BotStall stall;
    std::vector<int32_t> badNodes;  // nodes that failed as path starts
};

// Wall time of the bot pass in microseconds, and the path searches of its busiest pass.
struct BotCost {
    double lastUs = 0.0;
    double maxUs = 0.0;
    double meanUs = 0.0;
    int32_t peakPathSearches = 0;
    uint64_t frames = 0;
};

// `mantle` points into `mantleXAnims`, so the record stays where it was made (the world
// holds it through a shared pointer).
struct BotSystem {
    BotSystem() = default;
    BotSystem(const BotSystem&) = delete;
    BotSystem& operator=(const BotSystem&) = delete;

    std::optional<NavGraph> nav;                           // once mpNav built or loaded it
    std::array<std::optional<assets::XAnim>, 11> mantleXAnims;  // indexed like MantleAnims
    MantleAnims mantle;                                    // entry 0 stays empty
    bool mantleTried = false;                              // the animations were requested once
    std::vector<MpBot> bots;                               // in order of addition
    bool inPass = false;  // the bot pass runs: kicked records stay until it ends
    int32_t defaultSkill = 1;                              // skill of new bots, 0..3
    int32_t nameCounter = 0;                               // number of the next default name
    int32_t pathSearchesThisFrame = 0;
    int32_t peakPathSearches = 0;
    std::map<uint64_t, int32_t> linkFailures;  // (from << 32) | to -> failed traversals
    int32_t graphEdits = 0;                    // links removed from the graph so far
    uint64_t frames = 0;                       // passes with at least one bot
    std::vector<BotStall> stalls;              // at most kMaxBotStalls
    int64_t walkMs = 0;
    double lastFrameUs = 0.0;
    double maxFrameUs = 0.0;
    double sumFrameUs = 0.0;
};

inline constexpr size_t kMaxBotStalls = 65536;

}  // namespace tlm::game
