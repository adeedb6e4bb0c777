#pragma once

// Model and skeleton files for world tests: an xmodel at "xmodel/<name>" whose first level
// of detail is "<name>_lod0", and that skeleton under "xmodelparts/".

#include "support/game_folder.hpp"
#include "support/xmodel_writer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::test {

// One bone: its name, its parent's index (-1 for a root; roots come first), its offset from
// the parent and its packed rotation relative to the parent.
struct TestBone {
    std::string name;
    int parent = -1;
    ModelVec3 offset{};
    std::array<int16_t, 3> rotation{};
};

inline std::string testSkeleton(const std::vector<TestBone>& bones) {
    XModelPartsFile parts;
    parts.rootCount = 0;
    for (const TestBone& b : bones) {
        parts.names.push_back(b.name);
        if (b.parent < 0) {
            ++parts.rootCount;
        } else {
            parts.children.push_back({static_cast<uint8_t>(b.parent), b.offset, b.rotation});
        }
    }
    parts.hitClasses.assign(bones.size(), 0);
    return writeXModelParts(parts);
}

// Adds the model; `withSkeleton` false leaves the skeleton file out. The bounds are
// (-1, -2, -3) to (1, 2, 3) unless given.
inline void addTestModel(GameFolder& folder, const std::string& name, const std::vector<TestBone>& bones,
                         std::vector<XModelFileCollSurf> collSurfs = {}, bool withSkeleton = true,
                         std::array<ModelVec3, 2> bounds = {ModelVec3{-1.0f, -2.0f, -3.0f}, ModelVec3{1.0f, 2.0f, 3.0f}}) {
    XModelFile model;
    model.slots[0].name = name + "_lod0";
    model.mins = bounds[0];
    model.maxs = bounds[1];
    model.materialLists.push_back({});
    model.collSurfs = std::move(collSurfs);
    for (size_t i = 0; i < bones.size(); ++i) model.boneBoxes.push_back({{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    folder.add("xmodel/" + name, writeXModel(model));
    if (withSkeleton) folder.add("xmodelparts/" + name + "_lod0", testSkeleton(bones));
}

}  // namespace tlm::test
