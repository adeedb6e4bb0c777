// Accuracy graph text: parsed, then evaluated for the hit chance at several distances.
#include "fuzz.hpp"

#include "game/combat/accuracy.hpp"

#include <cmath>
#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // Seeds cover the layout split over lines and all on one line, a count with fewer pairs than
    // it names, and a count far beyond the data.
    return {
        {"falling", "WEAPONACCUFILE\n2\n0 1\n1 0.2\n"},
        {"equal fractions", "WEAPONACCUFILE 3 0.5 0.8 0.5 0.4 1 0"},
        {"short", "WEAPONACCUFILE 3 0 1 1 0.2"},
        {"huge count", "WEAPONACCUFILE 9223372036854775807 0 1"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::game::AccuracyGraph graph;
    const bool valid = tlm::game::parseAccuracyGraph(tlm::fuzz::input(data, size), graph);
    // A rejected graph must come back with no points, so a caller never sees a partly filled one.
    if (!valid && !graph.points.empty()) std::abort();
    for (const float distance : {-1000.0f, 0.0f, 1000.0f, 2000.0f, 3999.0f, 4000.0f, 1e9f}) {
        const float accuracy = tlm::game::evalAccuracyGraph(graph, distance);
        // With fewer than two points there is no segment to interpolate, and evaluation must give
        // -1.
        if (graph.points.size() < 2 && accuracy != -1.0f) std::abort();
        const float chance = tlm::game::aiHitChance(graph, distance, 0.5f, 1.0f);
        // Written as a negated range test so that a NaN chance also aborts.
        if (!(chance >= 0.0f && chance <= 1.0f)) std::abort();
    }
    return 0;
}
