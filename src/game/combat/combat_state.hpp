#pragma once

// The combat state of a world: its random engines, the accuracy graphs it has loaded, what
// the damage entry leaves for the client and the HUD, and the hit-location table.

#include "game/math.hpp"
#include "script/random.hpp"
#include "script/value.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::game {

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

struct CombatState {
    // The world's own random engine for gameplay code; the script built-ins draw from theirs.
    script::MersenneTwister rng{12345};
    WorldRandom random;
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
};

}  // namespace tlm::game
