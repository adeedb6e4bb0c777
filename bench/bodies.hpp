#pragma once

// Bodies for the combat benchmarks.

#include "support/game_folder.hpp"
#include "support/model_files.hpp"

#include <string>

namespace tlm::bench {

inline constexpr int kBodyBones = 20;

// A chain of 20 bones up a body 70 high, each with a box, classes from torso to head.
inline void addBody(tlm::test::GameFolder& folder) {
    tlm::test::XModelFile model;
    model.slots[0].name = "body_lod0";
    model.mins = {-16, -16, 0};
    model.maxs = {16, 16, 72};
    model.materialLists.push_back({});
    tlm::test::XModelPartsFile parts;
    parts.rootCount = 1;
    for (int i = 0; i < kBodyBones; ++i) {
        parts.names.push_back("bone" + std::to_string(i));
        if (i > 0) parts.children.push_back({static_cast<uint8_t>(i - 1), {0, 0, 3.5f}, {}});
        parts.hitClasses.push_back(static_cast<uint8_t>(i == 0 ? 0 : 2 + i % 16));
        model.boneBoxes.push_back({{-6, -6, -2}, {6, 6, 2}});
    }
    folder.add("xmodel/body", tlm::test::writeXModel(model));
    folder.add("xmodelparts/body_lod0", tlm::test::writeXModelParts(parts));
}

}  // namespace tlm::bench
