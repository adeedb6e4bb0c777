#pragma once

// Model and skeleton files for world tests: an xmodel at "xmodel/<name>" whose first level
// of detail is "<name>_lod0", and that skeleton under "xmodelparts/".

#include "assets/quat.hpp"
#include "support/game_folder.hpp"
#include "support/xmodel_writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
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

// A rotation as the skeleton and animation files pack it: x, y and z times 32767.
inline std::array<int16_t, 3> packedRotation(const assets::Quat& q) {
    return {static_cast<int16_t>(std::lround(q.x * 32767.0f)), static_cast<int16_t>(std::lround(q.y * 32767.0f)),
            static_cast<int16_t>(std::lround(q.z * 32767.0f))};
}

// `hitClasses` gives the bones' hit locations in order; the rest are 0.
inline std::string testSkeleton(const std::vector<TestBone>& bones, const std::vector<uint8_t>& hitClasses = {}) {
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
    parts.hitClasses = hitClasses;
    parts.hitClasses.resize(bones.size(), 0);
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

// A vertex of a weighted surface on `bone` at `offset` in its space, with the influences.
inline XSurfsFileVertex testVertex(int16_t bone, ModelVec3 offset, std::vector<XSurfsFileInfluence> influences = {},
                                   std::array<uint8_t, 4> color = {255, 255, 255, 255}) {
    XSurfsFileVertex v;
    v.normal = {0.0f, 0.0f, 1.0f};
    v.tangent = {1.0f, 0.0f, 0.0f};
    v.binormal = {0.0f, 1.0f, 0.0f};
    v.color = color;
    v.bone = bone;
    v.offset = offset;
    v.influences = std::move(influences);
    return v;
}

// Adds a drawable model: "xmodel/<name>" whose first level "<name>_lod0" has the skeleton,
// the weighted surfaces and one material name per entry of `materials`.
inline void addSkinnedTestModel(GameFolder& folder, const std::string& name, const std::vector<TestBone>& bones,
                                const std::vector<XSurfsFileSurface>& surfaces,
                                const std::vector<std::string>& materials) {
    XModelFile model;
    model.slots[0].name = name + "_lod0";
    model.materialLists.push_back({static_cast<int16_t>(materials.size()), materials});
    for (size_t i = 0; i < bones.size(); ++i) model.boneBoxes.push_back({{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    folder.add("xmodel/" + name, writeXModel(model));
    folder.add("xmodelparts/" + name + "_lod0", testSkeleton(bones));
    XModelSurfsFile surfs;
    surfs.surfaces = surfaces;
    folder.add("xmodelsurfs/" + name + "_lod0", writeXModelSurfs(surfs));
}

// One weighted triangle per bone given, its corners at `size` along x and y of the bone.
inline std::vector<XSurfsFileSurface> testTriangles(const std::vector<int16_t>& bones, float size = 8.0f) {
    std::vector<XSurfsFileSurface> out;
    for (const int16_t bone : bones) {
        XSurfsFileSurface s;
        s.bone = 0xFFFF;
        s.vertices = {testVertex(bone, {0.0f, 0.0f, 0.0f}), testVertex(bone, {size, 0.0f, 0.0f}),
                      testVertex(bone, {0.0f, size, 0.0f})};
        s.indices = {0, 1, 2};
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace tlm::test
