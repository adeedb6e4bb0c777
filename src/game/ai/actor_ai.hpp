#pragma once

// The AI record of an actor: state stacks and requests, timers, facing, movement, cover,
// grenade and prone data. A plain value, copied whole by prediction and saves.

#include "game/math.hpp"
#include "script/value.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

struct Entity;

// AI states by number.
enum AiStateNum : int32_t {
    kAiExposed = 1,
    kAiTurret = 2,
    kAiGrenade = 3,
    kAiBadPlaceFlee = 4,
    kAiDeath = 5,
    kAiPain = 6,
    kAiScripted = 7,
    kAiCustom = 8,
    kAiNegotiation = 9,
};

// The AI's box for node, walk and ground tests, and the contents it sweeps against.
inline constexpr Vec3 kAiBoxMins{-15.0f, -15.0f, 0.0f};
inline constexpr Vec3 kAiBoxMaxs{15.0f, 15.0f, 72.0f};
inline constexpr uint32_t kAiBoxMask = 0x820011;

// Request kinds.
enum AiRequestKind : int32_t {
    kAiRequestSet = 1,
    kAiRequestPush = 2,
    kAiRequestPop = 3,
};

struct AiRequest {
    int32_t kind = 0;
    int32_t state = 0;
    bool operator==(const AiRequest&) const = default;
};

inline constexpr int32_t kAiStackSize = 5;

// Move mode names by index.
inline constexpr std::array<std::string_view, 4> kMovemodes = {"stop", "stop_soon", "walk", "run"};

// Recent horizontal movement directions.
struct ActorTrail {
    std::array<std::array<float, 2>, 10> samples{};
    int32_t current = 0;
    // Closes the current sample, decays the older ones by age and moves on.
    void advance();
};

// How a found grenade throw flies.
struct GrenadeThrow {
    std::string method;  // "min energy", "min time" or "max time"
    Vec3 start{};
    Vec3 target{};
    Vec3 velocity{};
};

struct ActorAi {
    std::array<int32_t, kAiStackSize> states{1, 0, 0, 0, 0};
    int32_t stateTop = 0;
    bool delayedDeath = false;
    bool delayedDeathHitMarker = false;
    int32_t bumpedEntityNum = 2047;  // kNoEntityNumber
    std::array<float, 2> blockPush{};
    bool hitSomething = false;
    int32_t groundEntityNum = 2046;  // kWorldEntityNumber
    int64_t baseStateTime = 0;
    std::vector<AiRequest> requests;
    std::array<int32_t, kAiStackSize> requestedStates{1, 0, 0, 0, 0};
    int32_t requestedTop = 0;
    int32_t subState = 0;
    int64_t lastPerceptionTime = -1;
    int64_t painTime = 0;
    int32_t orientMode = 0;
    int32_t savedOrientMode = 0;
    std::array<float, 2> lookAngles{};
    int64_t threatFaceUntil = 0;
    Vec3 prevVelocity{};
    Vec3 slideVelocity{};
    bool supported = false;
    float supportNormalZ = 1.0f;
    int64_t pathMoveTime = -1;
    bool facingInitialized = false;
    int32_t floatFrames = 0;
    int64_t lastMeleeTime = -1;
    float scriptIdealYaw = 0.0f;
    std::array<float, 2> faceAngles{};
    float faceIdealYaw = 0.0f;
    std::array<float, 2> scriptFaceAngles{};
    int32_t animMode = 0;
    int32_t scriptAnimMode = 0;
    int32_t moveMode = 0;
    bool scriptedMotion = false;
    script::Value customFunction;
    std::string traverseScript;
    bool alive = true;
    int64_t stopTime = 0;
    int64_t lastMoveCheckTime = -1000;
    int64_t keepNodeUntil = 0;
    int64_t nextFacingBlockTime = 0;
    std::array<int32_t, 2> reacquirePath{};
    int32_t moveNoiseState = 0;
    int64_t foliageSoundTime = 0;
    int64_t yieldUntil = 0;
    Entity* waitRoot = nullptr;  // not owned
    Entity* waitFor = nullptr;   // not owned
    Entity* followed = nullptr;  // not owned
    int32_t sidestepFlags = 0;
    ActorTrail trail;
    int64_t yieldTime = -1;
    int64_t lastThinkTime = -1;
    int32_t resumedFromState = 0;
    bool pathingToEnemy = false;
    std::vector<int32_t> coverNodes;
    std::vector<int32_t> reacquireNodes;
    bool isCorpse = false;
    int32_t contents = 0;
    bool badPlaceFlee = false;
    Entity* grenade = nullptr;  // not owned
    bool grenadeThrowReady = false;
    bool grenadeThrowResolve = false;
    GrenadeThrow grenadeThrow;
    bool stopAtPlayer = true;
    bool hasPotentialThreat = false;
    std::array<float, 2> potentialThreatDir{};
    int32_t traverseMode = 0;  // 1 gravity, 2 nogravity, 3 noclip
    bool noPhysicsAnimMode = false;
    // Prone fitting of the body and of a corpse.
    int32_t proneDownNode = 0;
    int32_t proneLevelNode = 0;
    int32_t proneUpNode = 0;
    float proneDownScale = 0.0f;
    float proneUpScale = 0.0f;
    float proneLastDelta = 0.0f;
    bool proneFits = false;
    bool corpseBlend = false;
    bool proneActive = false;
    int64_t proneStart = 0;
    int32_t proneDuration = 0;
    float proneLift = 0.0f;
    std::array<float, 2> pronePitch{};
    bool isProne = false;
    bool proneCacheValid = false;
    Vec3 proneCachedOrigin{};
    Vec3 proneCachedAngles{};

    int32_t currentState() const { return states[static_cast<size_t>(stateTop)]; }
};

}  // namespace tlm::game
