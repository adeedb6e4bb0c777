#pragma once

// Models ("xmodel/": levels of detail, collision surfaces, bone boxes) and skeletons
// ("xmodelparts/"). Readers take the bytes of one file and return a record the caller owns.

#include "assets/quat.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::assets {

struct XModelLod {
    float distance = 0.0f;
    std::string name;                    // the level's xmodelparts and xmodelsurfs file name
    std::vector<std::string> materials;  // one per surface of the level, in surface order
};

// Plane normal and distance, then the s axis and offset, then the t axis and offset.
struct XCollTri {
    std::array<float, 12> values{};
};

struct XCollSurf {
    std::vector<XCollTri> tris;
    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
    int32_t bone = -1;  // the bone whose space the triangles are in; negative for none
    uint32_t contents = 0;
    uint32_t surfaceFlags = 0;
};

struct XBoneBox {
    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
    std::array<float, 3> center{};
    float radiusSq = 0.0f;
};

struct XModel {
    uint8_t flags = 0;
    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
    std::vector<XModelLod> lods;
    std::vector<XBoneBox> boneBoxes;
    std::vector<XCollSurf> collSurfs;
};

struct XBone {
    std::string name;
    int32_t parent = -1;              // -1 for a root
    std::array<float, 3> offset{};    // relative to the parent, in the parent's space
    Quat rotation;                    // relative to the parent
    std::array<float, 3> basePosition{};  // model space, skeleton's own pose
    Quat baseRotation;                    // model space, skeleton's own pose
};

struct XModelParts {
    int32_t rootCount = 0;
    std::vector<XBone> bones;  // roots first; a parent always precedes its children
    std::vector<uint8_t> hitClasses;
    // Fingerprint of the lower-cased bone names (boneNameKey), set by the reader so the
    // animation blender can reuse its bone mapping. 0 means "not computed"; refresh it
    // after renaming bones of a parsed skeleton.
    uint64_t nameKey = 0;
};

XModel parseXModel(std::string_view bytes);
XModelParts parseXModelParts(std::string_view bytes);

// A non-zero fingerprint of the bones' lower-cased names in index order.
uint64_t boneNameKey(const std::vector<XBone>& bones);

// The bone's parent when it is a valid earlier bone, else -1 (treated as a root).
inline int32_t checkedParent(const XModelParts& parts, size_t bone) {
    const int32_t p = parts.bones[bone].parent;
    return p >= 0 && static_cast<size_t>(p) < bone ? p : -1;
}

}  // namespace tlm::assets
