#pragma once

// Poses of a skeleton (model-space position and rotation per bone), bone controls, and
// skinning of surface vertices by a pose.

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"
#include "assets/xsurface.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tlm::assets {

struct XPose {
    std::vector<std::array<float, 3>> positions;  // one per bone, model space
    std::vector<Quat> rotations;                  // one per bone, model space
};

struct BoneControl {
    int32_t bone = 0;
    Quat rotation;                       // in the bone's own frame
    std::array<float, 3> translation{};  // in the parent's frame
};

using BoneRotation = std::pair<int32_t, Quat>;

// The skeleton's own pose.
XPose bindPose(const XModelParts& parts);

// The skeleton's own pose with each listed bone's rotation relative to its parent turned
// by the controls of that bone, in list order; descendants follow.
XPose controlledPose(const XModelParts& parts, const std::vector<BoneRotation>& controls);

// A copy of pose with the controls applied; unchanged when there are no controls, no bones,
// or the pose does not have one rotation per bone.
XPose applyControls(const XModelParts& parts, const XPose& pose, const std::vector<BoneControl>& controls);
XPose applyControls(const XModelParts& parts, const XPose& pose, const std::vector<BoneRotation>& controls);

// Skinned position and normal (tangent and binormal) of a vertex of a surface read against
// the pose's skeleton. A vertex without weights keeps its model-space values.
void skinVertex(const XVertex& vertex, const XPose& pose, std::array<float, 3>& position,
                std::array<float, 3>& normal);
void skinTangents(const XVertex& vertex, const XPose& pose, std::array<float, 3>& tangent,
                  std::array<float, 3>& binormal);

}  // namespace tlm::assets
