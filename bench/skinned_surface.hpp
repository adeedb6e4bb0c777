#pragma once

// A weighted surface for the skinning benchmarks.

#include "support/model_files.hpp"

#include <cstdint>
#include <vector>

namespace tlm::bench {

// One surface of `vertices` vertices over the bones; every other vertex shares its weight
// with the next bone.
inline tlm::test::XSurfsFileSurface skinnedSurface(int vertices, int bones) {
    tlm::test::XSurfsFileSurface s;
    s.bone = 0xFFFF;
    for (int v = 0; v < vertices; ++v) {
        const auto bone = int16_t(v % bones);
        std::vector<tlm::test::XSurfsFileInfluence> shared;
        if (v % 2 == 1)
            shared.push_back({int16_t((bone + 1) % bones), {1.0f, 0.0f, 0.0f}, 20000});
        s.vertices.push_back(tlm::test::testVertex(bone, {float(v % 7), float(v % 5), 0.0f}, shared));
    }
    for (int t = 0; t + 2 < vertices; t += 3) s.indices.insert(s.indices.end(), {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)});
    return s;
}

}  // namespace tlm::bench
