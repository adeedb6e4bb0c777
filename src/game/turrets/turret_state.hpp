#pragma once

// Turrets: the record a turret entity owns, the local player's turret use, and the records
// the World holds in `world.turrets`. No World here; behaviour is in turret_setup.hpp,
// turret_builtins.hpp, turret_release.hpp, turret_aim.hpp, turret_think.hpp,
// turret_fire.hpp and player_turret.hpp.

#include "game/math.hpp"
#include "script/random.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// TurretState::flags.
inline constexpr uint32_t kTurretModeMask = 0x3;
inline constexpr uint32_t kTurretModeManual = 0;
inline constexpr uint32_t kTurretModeManualAi = 1;
inline constexpr uint32_t kTurretModeAutoNonAi = 2;
inline constexpr uint32_t kTurretModeAutoAi = 3;
inline constexpr uint32_t kTurretScriptFire = 0x4;
inline constexpr uint32_t kTurretOffsetChosen = 0x8;
inline constexpr uint32_t kTurretRetaliating = 0x10;
inline constexpr uint32_t kTurretSeatOffsetsTaken = 0x20;
inline constexpr uint32_t kTurretHasAim = 0x40;
inline constexpr uint32_t kTurretDropSettle = 0x100;
inline constexpr uint32_t kTurretDropActive = 0x200;
inline constexpr uint32_t kTurretDropUpward = 0x400;
inline constexpr uint32_t kTurretPlayerUsing = 0x800;
inline constexpr uint32_t kTurretUsable = 0x1000;
inline constexpr uint32_t kTurretIgnoreGoals = 0x2000;

// TurretState::team.
inline constexpr int32_t kTurretTeamAxis = 1;
inline constexpr int32_t kTurretTeamAllies = 2;
inline constexpr int32_t kTurretTeamNone = 3;

// TurretState::fireState.
inline constexpr int32_t kTurretIdle = 0;
inline constexpr int32_t kTurretFiring = 1;
inline constexpr int32_t kTurretConverging = 2;

// The turret of one entity. Angles in degrees, pitch positive downward, relative to the
// entity's "angles"; times in milliseconds of level time unless named seconds. Object
// references name other entities' script objects and are resolved at each use.
struct TurretState {
    std::string weaponName;
    int32_t fireCount = 0;
    uint32_t flags = kTurretModeAutoAi | kTurretUsable;
    std::shared_ptr<script::Object> scriptTarget;
    Vec3 reservedVector{};
    float topArc = 0.0f;    // -"toparc"
    float rightArc = 0.0f;  // -"rightarc"
    float bottomArc = 0.0f;
    float leftArc = 0.0f;
    float defaultRightArc = 0.0f;
    float defaultLeftArc = 0.0f;
    float defaultDropPitch = -90.0f;
    bool firstThinkDone = false;
    float yawConvergenceTime = 0.0f;    // seconds
    float pitchConvergenceTime = 0.0f;  // seconds
    float suppressionTime = 0.0f;       // seconds
    float aiSpread = 0.0f;
    float playerSpread = 0.0f;
    int32_t team = kTurretTeamNone;
    float maxRangeSq = std::numeric_limits<float>::max();
    std::shared_ptr<script::Object> retaliationTarget;
    int32_t fireState = kTurretIdle;
    std::shared_ptr<script::Object> aimTarget;
    int64_t targetSince = 0;
    Vec3 aimPoint{};
    Vec3 convergenceOffset{};
    Vec3 goalAngles{};
    float pitch = 0.0f;
    float yaw = 0.0f;
    int32_t scanIndex = -1;
    int32_t fireSoundHoldMs = 0;
    std::string loopSound;
    int32_t loopSoundHandle = -1;
    int32_t stopSoundCount = 0;
    bool inUse = false;
    std::shared_ptr<script::Object> owner;
    int32_t stance = 0;  // 0 stand, 1 duck, 2 prone
    int32_t userStance = -1;
    Vec3 userOrigin{};
    int32_t playerFireCooldownMs = 0;
    Vec3 seatPosOffset{};
    Vec3 seatAngleOffset{};
    float dropOffset = 0.0f;
    float dropPitch = 0.0f;
};

// PlayerTurretUse::turretFlags: the player is on a turret while any of these is set.
inline constexpr int32_t kPlayerOnTurret = 0x300;
inline constexpr int32_t kPlayerTurretProne = 0x100;
inline constexpr int32_t kPlayerTurretCrouch = 0x200;

// The local player's use of a turret.
struct PlayerTurretUse {
    int32_t turretFire = 0;  // 0 off a turret; 1 on one this frame; 2 it fired this frame
    int32_t turretUse = 0;   // 0 none; 1 using; 2 release requested
    std::shared_ptr<script::Object> turretEntity;  // the turret's script object
    int32_t turretFlags = 0;
    // Pitch centre, yaw centre, pitch half-range, yaw half-range.
    std::array<float, 4> viewClamp{};

    bool onTurret() const { return (turretFlags & kPlayerOnTurret) != 0; }
    bool operator==(const PlayerTurretUse&) const = default;
};

// The turret generator's seed.
inline constexpr uint32_t kTurretRandomSeed = 2531011;

// The world positions of one turret's bones for one pose, so that a think poses the model
// once however many tags it looks up.
struct TurretTagCache {
    int32_t entity = -1;
    int64_t frame = -1;
    std::array<float, 9> pose{};  // pitch, yaw, drop offset, origin, angles
    std::string model;
    std::unordered_map<std::string, Vec3> tags;  // by lower-case bone name
};

struct TurretsState {
    PlayerTurretUse player;
    script::MersenneTwister random{kTurretRandomSeed};  // rand11's; one per world
    TurretTagCache tagCache;
};

}  // namespace tlm::game
