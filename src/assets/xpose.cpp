/*
 * Builds and changes skeleton poses, which are arrays of model-space bone positions and rotations,
 * and skins vertices with them. bindPose copies the skeleton's base pose. controlledPose rebuilds
 * a pose from local transforms, with extra rotations on chosen bones. applyControls turns bones of
 * an existing pose and carries each change down to their descendants. Each pose builder walks the
 * bones in index order and relies on a parent coming before its child; skinVertex and skinTangents
 * then read the finished pose.
 */
#include "assets/xpose.hpp"

namespace tlm::assets {

namespace {

std::array<float, 3> subtract(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// A bone counts only when its index is valid in both arrays; a negative index never is.
bool inPose(const XPose& pose, int16_t bone) {
    return bone >= 0 && static_cast<size_t>(bone) < pose.positions.size() &&
           static_cast<size_t>(bone) < pose.rotations.size();
}

}  // namespace

XPose bindPose(const XModelParts& parts) {
    XPose pose;
    pose.positions.reserve(parts.bones.size());
    pose.rotations.reserve(parts.bones.size());
    for (const XBone& bone : parts.bones) {
        pose.positions.push_back(bone.basePosition);
        pose.rotations.push_back(bone.baseRotation);
    }
    return pose;
}

XPose controlledPose(const XModelParts& parts, const std::vector<BoneRotation>& controls) {
    XPose pose = bindPose(parts);
    // With no controls, the bind pose is returned unchanged.
    if (controls.empty()) return pose;
    for (size_t i = 0; i < parts.bones.size(); ++i) {
        const XBone& bone = parts.bones[i];
        Quat r = bone.rotation;
        bool controlled = false;
        // Every control naming this bone applies in list order. Each is multiplied on the right,
        // so it turns the bone in its own local frame. Controls with a negative or out-of-range
        // bone match nothing.
        for (const BoneRotation& control : controls) {
            if (control.first < 0 || static_cast<size_t>(control.first) != i) continue;
            r = multiply(r, control.second);
            controlled = true;
        }
        // Because parents come first, the parent's entry already holds its final value, so a
        // control on a parent reaches every descendant.
        const int32_t p = checkedParent(parts, i);
        if (p >= 0) {
            const auto pi = static_cast<size_t>(p);
            pose.rotations[i] = multiply(pose.rotations[pi], r);
            pose.positions[i] = add(pose.positions[pi], rotate(pose.rotations[pi], bone.offset));
        } else if (controlled) {
            // A root, or a bone without a valid parent, keeps its base position. Only a control
            // replaces its rotation, which is built from its local rotation.
            pose.rotations[i] = r;
        }
    }
    return pose;
}

XPose applyControls(const XModelParts& parts, const XPose& pose, const std::vector<BoneControl>& controls) {
    XPose out = pose;
    const size_t count = parts.bones.size();
    // An empty skeleton, no controls, or pose arrays that do not match the skeleton all return an
    // unchanged copy.
    if (controls.empty() || count == 0 || pose.rotations.size() != count || pose.positions.size() != count) {
        return out;
    }
    // change[i] is the model-space rotation bone i has gained over the input pose. It starts as
    // the identity, which roots keep unless they are controlled.
    std::vector<Quat> change(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = checkedParent(parts, i);
        if (p >= 0) {
            const auto pi = static_cast<size_t>(p);
            const Quat& d = change[pi];
            // A child keeps its input offset from its parent, turned by the parent's change, and
            // inherits that change.
            out.positions[i] = add(out.positions[pi], rotate(d, subtract(pose.positions[i], pose.positions[pi])));
            out.rotations[i] = multiply(d, pose.rotations[i]);
            change[i] = d;
        }
        for (const BoneControl& control : controls) {
            if (control.bone < 0 || static_cast<size_t>(control.bone) != i) continue;
            out.rotations[i] = multiply(out.rotations[i], control.rotation);
            // After a control, the change becomes the new rotation times the inverse of the input
            // rotation (its conjugate, for unit quaternions), so descendants follow the controlled
            // bone.
            change[i] = multiply(out.rotations[i], conjugate(pose.rotations[i]));
            if (p >= 0) {
                const auto pi = static_cast<size_t>(p);
                // Translation is added in the parent's new orientation, and only for bones with a
                // valid parent.
                out.positions[i] = add(out.positions[i], rotate(out.rotations[pi], control.translation));
            }
        }
    }
    return out;
}

XPose applyControls(const XModelParts& parts, const XPose& pose, const std::vector<BoneRotation>& controls) {
    std::vector<BoneControl> full;
    full.reserve(controls.size());
    // Rotation-only controls become full controls with zero translation.
    for (const BoneRotation& control : controls) full.push_back({control.first, control.second, {}});
    return applyControls(parts, pose, full);
}

void skinVertex(const XVertex& vertex, const XPose& pose, std::array<float, 3>& position,
                std::array<float, 3>& normal) {
    // A vertex without weights is taken as already posed.
    if (vertex.weights.empty()) {
        position = vertex.position;
        normal = vertex.normal;
        return;
    }
    position = {0.0f, 0.0f, 0.0f};
    for (const XWeight& w : vertex.weights) {
        if (!inPose(pose, w.bone)) continue;
        const auto b = static_cast<size_t>(w.bone);
        // Each weight adds its bone's position plus its offset turned by the bone's rotation,
        // scaled by the weight. Weights on bones outside the pose add nothing.
        position = add(position, scale(add(pose.positions[b], rotate(pose.rotations[b], w.offset)), w.weight));
    }
    // The normal follows only the first weight's bone, and falls back to the stored normal when
    // that bone is outside the pose.
    const int16_t first = vertex.weights.front().bone;
    normal = inPose(pose, first) ? rotate(pose.rotations[static_cast<size_t>(first)], vertex.localNormal)
                                 : vertex.normal;
}

void skinTangents(const XVertex& vertex, const XPose& pose, std::array<float, 3>& tangent,
                  std::array<float, 3>& binormal) {
    // Tangent and binormal follow the same first-bone rule. A vertex without weights gets index -1
    // and so keeps its stored vectors.
    const int16_t first = vertex.weights.empty() ? int16_t{-1} : vertex.weights.front().bone;
    if (!inPose(pose, first)) {
        tangent = vertex.tangent;
        binormal = vertex.binormal;
        return;
    }
    const Quat& q = pose.rotations[static_cast<size_t>(first)];
    tangent = rotate(q, vertex.localTangent);
    binormal = rotate(q, vertex.localBinormal);
}

}  // namespace tlm::assets
