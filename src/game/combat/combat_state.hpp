#pragma once

// The combat state of a world: its random engines, the accuracy graphs it has loaded, what
// the damage entry leaves for the client and the HUD, and the hit-location table.

#include "game/combat/grenade_motion.hpp"
#include "game/math.hpp"
#include "script/random.hpp"
#include "script/value.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// The world random generator. Gameplay code that does not name the Mersenne Twister draws
// through `draw`, in the order its own rules give.
struct WorldRandom {
    uint32_t state = 0x89ABCDEF;

    // Advances the state; a draw is its top 15 bits, 0 to 32767.
    int32_t draw() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>(state >> 17);
    }
};

// One point of an accuracy graph: the distance divided by 4000, and the accuracy there.
struct AccuracyPoint {
    float fraction = 0.0f;
    float accuracy = 0.0f;
};

// The points of an accuracy graph file in file order.
struct AccuracyGraph {
    std::vector<AccuracyPoint> points;
};

// Hit locations 0 ("none") to 18 ("gun").
inline constexpr int32_t kHitLocationCount = 19;

// Impact kinds (rows) and surface types (columns) of the impact effect table.
inline constexpr int32_t kImpactKindCount = 11;
inline constexpr int32_t kSurfaceTypeCount = 23;
using ImpactTable = std::array<std::array<std::string, kSurfaceTypeCount>, kImpactKindCount>;

// A sphere of a running effect that dims sight lines through it.
struct FxSightBlocker {
    Vec3 centre{};
    float radiusSquared = 0.0f;
    float visibility = 1.0f;
};

// A shaking of the ground started by a script.
struct Earthquake {
    float scale = 0.0f;
    int32_t duration = 0;  // milliseconds
    Vec3 source{};
    float radius = 0.0f;
    int64_t startTime = 0;  // level time in milliseconds
};

// Combat entry points that the world core calls without including combat code; set by
// installCombatHooks when the world is built.
struct CombatHooks {
    void (*damage)(World& world, Entity& target, Entity* attacker, int32_t amount, const Vec3& direction,
                   const Vec3& point, const std::string& meansOfDeath, const std::string& hitLocation,
                   int32_t damageFlags, Entity* inflictor) = nullptr;
    void (*spawnTriggerDamage)(World& world, Entity& trigger) = nullptr;
};

// A live rocket. Entities are held by number; -1 for none.
struct RocketState {
    std::string weapon;
    int32_t owner = -1;
    int64_t dieTime = 0;     // explodes in the air at this level time
    int64_t motionTime = 0;  // start of the current straight segment
    Vec3 motionBase{};
    Vec3 motionDelta{};  // units per second
    float destabilizeInterval = 0.0f;  // ms after motionTime of the next wobble
    bool destabilized = false;
    bool stable = false;  // the shooter asked for a rocket that never wobbles
    GrenadeState danger;  // the rocket as the soldier AI sees it, rebuilt every frame
};

struct CombatState {
    // The world's own random engine for gameplay code; the script built-ins draw from theirs.
    script::MersenneTwister rng{12345};
    WorldRandom random;
    // Thrown items draw from their own generator of the same kind.
    WorldRandom itemRandom;
    // Accuracy graphs by file path, loaded on first use; none for a file that failed.
    std::map<std::string, std::optional<AccuracyGraph>> accuracyGraphs;

    // Marker times in level ms; -1 before the first.
    int64_t hitMarkerTime = -1;
    int64_t killMarkerTime = -1;
    int32_t actorKills = 0;
    bool playerKilled = false;
    // Stands in script arguments for a missing attacker; made on first need.
    script::ObjectPtr worldspawnObject;
    // By entity number: the number of the last entity that hurt it.
    std::map<int32_t, int32_t> lastAttackers;

    // The local player's damage since the last feedback step, and the feedback record.
    int32_t damageFeedbackAmount = 0;
    Vec3 damageFeedbackDirection{};
    bool damageFeedbackFromOrigin = false;
    int32_t damageFeedbackEvent = 0;
    int32_t damageFeedbackCount = 0;  // percent of "maxhealth", 0..127
    int32_t damageFeedbackYaw = 0;    // 0..255
    int32_t damageFeedbackPitch = 0;  // 0..255
    // A remote mirror: the last feedback event seen in a snapshot, and whether the followed
    // player changed (the HUD clears it).
    int32_t remoteDamageEvent = -1;
    bool remoteIdentityChanged = false;

    // Damage multipliers by hit location, read from the world's table file on first need.
    std::array<float, kHitLocationCount> hitLocationTable{};
    bool hitLocationTableLoaded = false;

    CombatHooks hooks;

    // Weapon fire: the game time the shooting client saw (-1: no rewind), the flags of the
    // trigger pull being fired, and bullets that reached the damage step.
    int32_t antilagTime = -1;
    // Whether the sent-place history applies to that rewind, and the players moved back by
    // it with their "origin" before.
    bool antilagSentPlaces = false;
    std::vector<std::pair<Entity*, script::Value>> antilagSaved;
    bool firingLastShot = false;
    bool firingExtraPellet = false;
    int32_t bulletHits = 0;

    // Impact effects by kind and surface, loaded on first use; the table as it stood before
    // the map's own files; whether an effect file holds a decal.
    ImpactTable impactEffects;
    ImpactTable globalImpactEffects;
    bool impactEffectsLoaded = false;
    std::map<std::string, bool, std::less<>> effectDecalCache;
    int64_t lastBloodTime = -100000;
    int32_t impactCount = 0;  // bullet impacts shown or sounded, players hit included
    std::vector<FxSightBlocker> fxSightBlockers;  // rewritten each frame by the client host

    // Radius damage: the script's wish to spare the player, and whether the blast being dealt
    // now leaves players out (only while a script-made explosion runs).
    bool playerIgnoresRadiusDamage = false;
    bool radiusDamageSkipsPlayer = false;

    // Grenades: the state of each live grenade by entity number (dropped with the entity
    // when the frame prunes it), the grenade entities in spawn order, and the counts of
    // grenades thrown and exploded.
    std::map<int32_t, GrenadeState> grenades;
    std::vector<int32_t> grenadeList;
    int32_t grenadesSpawned = 0;
    int32_t grenadeExplosions = 0;
    // Rockets: their records by entity number, the live ones in spawn order and rockets
    // spawned; projectiles that met water.
    std::map<int32_t, RocketState> rockets;
    std::vector<int32_t> rocketList;
    int32_t rocketsSpawned = 0;
    int32_t projectileWaterEntries = 0;

    // Earthquakes that may still shake; ended ones go when the next one starts.
    std::vector<Earthquake> earthquakes;
};

}  // namespace tlm::game
