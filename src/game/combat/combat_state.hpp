#pragma once

// The combat state of a world: its random engines and the accuracy graphs it has loaded.

#include "script/random.hpp"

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

struct CombatState {
    // The world's own random engine for gameplay code; the script built-ins draw from theirs.
    script::MersenneTwister rng{12345};
    WorldRandom random;
    // Accuracy graphs by file path, loaded on first use; none for a file that failed.
    std::map<std::string, std::optional<AccuracyGraph>> accuracyGraphs;
};

}  // namespace tlm::game
