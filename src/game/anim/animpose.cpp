// Root motion and posing of an animation state.

#include "assets/animblend.hpp"
#include "assets/xanim.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/anim/rootmotion.hpp"

#include <vector>

namespace tlm::game {

namespace {

// Resets one accumulator slot and one touched flag for each skeleton bone.
void zeroAccum(assets::AnimAccum& accum, size_t boneCount) {
    accum.bones.assign(boneCount, assets::AnimAccumBone{});
    accum.touched.assign(boneCount, 0);
}

}  // namespace

// Sums root motion over the subtree. A leaf adds its absolute offset at `time`, or its step from
// prevTime to time, scaled by `weight`. Inner nodes recurse into children with non-zero weight.
void AnimState::deltaNode(int node, float weight, bool reset, bool normalise, bool useGoal, bool absolute,
                          AnimDelta& out) const {
    if (reset) out = AnimDelta{};
    if (node != 0 && isLeaf(node)) {
        const assets::XAnim* anim = nodeAnim(node);
        if (anim == nullptr) return;
        const AnimNodeState& n = nodes[static_cast<size_t>(node)];
        if (absolute) {
            addRootOffset(*anim, n.time, weight, out);
        } else {
            addRootStep(*anim, n.prevTime, n.time, weight, out);
        }
        return;
    }
    // useGoal weighs children by where they are blending to, rather than by their current weight.
    const auto active = [&](int32_t child) {
        const AnimNodeState& c = nodes[static_cast<size_t>(child)];
        return (useGoal ? c.goalWeight : c.weight) != 0.0f;
    };
    const std::vector<int32_t>& children = tree->nodes[static_cast<size_t>(node)].children;
    int32_t only = -1;
    int count = 0;
    for (int32_t child : children) {
        // Counts active children and remembers the first, for the single-child shortcut.
        if (active(child) && count++ == 0) only = child;
    }
    if (count == 0) return;
    if (count == 1) {
        // A lone active child stands in for its parent, with the parent's weight.
        deltaNode(only, weight, reset, normalise, useGoal, absolute, out);
        return;
    }
    AnimDelta temp;
    // When not resetting, children gather into a fresh delta so the branch can be rescaled before
    // it joins `out`.
    AnimDelta& a = reset ? out : temp;
    bool first = true;
    for (int32_t child : children) {
        if (!active(child)) continue;
        const AnimNodeState& c = nodes[static_cast<size_t>(child)];
        // Children get normalise=true, so each nested branch scales its own result to its weight.
        deltaNode(child, useGoal ? c.goalWeight : c.weight, first, true, useGoal, absolute, a);
        first = false;
    }
    // If the children's weights sum to 0.4 and this node weighs 0.5, k is 1.25, so the branch adds
    // exactly 0.5 worth of motion.
    if (normalise && a.weight != 0.0f) {
        // This branch's share of the parent's weight, split in proportion to its children.
        const float k = weight / a.weight;
        if (reset) {
            for (float& t : out.translation) t *= k;
            out.rotZ *= k;
            out.rotW *= k;
            out.weight = weight;
        } else {
            for (size_t i = 0; i < 3; ++i) out.translation[i] += k * a.translation[i];
            out.rotZ += k * a.rotZ;
            out.rotW += k * a.rotW;
            out.weight += weight;
        }
    } else if (!normalise && out.weight != 0.0f) {
        for (float& t : out.translation) t /= out.weight;
        out.rotZ /= out.weight;
        out.rotW /= out.weight;
    }
}

// Starts at the root with weight 1 and no normalising, so the result is the weighted mean of this
// frame's step.
AnimDelta AnimState::delta(bool useGoal) const {
    AnimDelta out;
    deltaNode(0, 1.0f, true, false, useGoal, false, out);
    return out;
}

// Defaults to the identity turn (rotZ 0, rotW 1) and no offset. The root and bad indexes return
// that, and goal weights decide the blend.
void AnimState::nodeDelta(int node, float& rotZ, float& rotW, Vec3& translation) const {
    rotZ = 0.0f;
    rotW = 1.0f;
    translation = {};
    if (node < 1 || !inRange(node)) return;
    AnimDelta out;
    deltaNode(node, 1.0f, true, false, true, true, out);
    translation = out.translation;
    // An all-zero rotation sum would be no rotation at all, so the identity is kept.
    if (out.rotZ != 0.0f || out.rotW != 0.0f) {
        rotZ = out.rotZ;
        rotW = out.rotW;
    }
}

// Blends the weighted leaves into per-bone accumulators, recursing like deltaNode but by current
// weight only.
void AnimState::calc(int node, float weight, assets::AnimAccum& accum, bool direct,
                     const assets::XModelParts& parts) const {
    if (node != 0 && isLeaf(node)) {
        const assets::XAnim* anim = nodeAnim(node);
        if (anim == nullptr) return;
        // Maps the 0..1 time onto key indices: time 0.5 over 31 keys samples at key 15.
        const float at = nodes[static_cast<size_t>(node)].time * static_cast<float>(assets::keyLimit(*anim) - 1);
        assets::accumulateAnim(parts, *anim, at, weight, accum);
        return;
    }
    const std::vector<int32_t>& children = tree->nodes[static_cast<size_t>(node)].children;
    int32_t only = -1;
    int count = 0;
    for (int32_t child : children) {
        if (nodes[static_cast<size_t>(child)].weight != 0.0f && count++ == 0) only = child;
    }
    if (count == 0) return;
    if (count == 1) {
        calc(only, weight, accum, direct, parts);
        return;
    }
    assets::AnimAccum temp;
    // Top level (direct) writes straight into `accum`; nested branches build their own blend, then
    // merge it at the branch weight.
    if (!direct) zeroAccum(temp, parts.bones.size());
    assets::AnimAccum& into = direct ? accum : temp;
    for (int32_t child : children) {
        const float w = nodes[static_cast<size_t>(child)].weight;
        if (w != 0.0f) calc(child, w, into, false, parts);
    }
    if (!direct) assets::mergeBlend(temp, weight, accum);
}

assets::XPose AnimState::pose(const assets::XModelParts& parts) const {
    assets::AnimAccum accum;
    zeroAccum(accum, parts.bones.size());
    calc(0, 1.0f, accum, true, parts);
    return assets::finishPose(parts, accum);
}

// The empty callback discards notes, so the copy can advance with notify on while the real state
// keeps its position.
AnimState clientAnimState(const AnimState& state, float fraction) {
    AnimState copy = state;
    copy.update(fraction * kFrameSeconds, [](const std::string&, const std::string&) {}, true);
    return copy;
}

}  // namespace tlm::game
