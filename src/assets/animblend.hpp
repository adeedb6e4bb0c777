#pragma once

// Sampling animation tracks at fractional frames and blending weighted animations into a
// pose of a skeleton.

#include "assets/quat.hpp"
#include "assets/xanim.hpp"
#include "assets/xmodel.hpp"
#include "assets/xpose.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::assets {

struct AnimAccumBone {
    std::array<float, 4> rot{};    // weighted sum of sampled rotations (x, y, z, w)
    std::array<float, 3> trans{};  // weighted sum of sampled translations
    float weight = 0.0f;           // sum of the weights of every animation that touched the bone
};

// One entry per skeleton bone; the owner sizes both vectors to the bone count and zeroes
// them before accumulating.
struct AnimAccum {
    std::vector<AnimAccumBone> bones;
    std::vector<uint8_t> touched;
};

struct PoseLayer {
    const XAnim* anim = nullptr;
    float time = 0.0f;  // in frames
    float weight = 0.0f;
};

// Component-wise interpolation between the keys around time; identity for an empty track.
Quat sampleRotRaw(const XAnimRotTrack& track, float time, int32_t keyLimit);
// As sampleRotRaw, taking the shorter way round and normalised.
Quat sampleRot(const XAnimRotTrack& track, float time, int32_t keyLimit);
// Linear interpolation between the keys around time; zero for an empty track.
std::array<float, 3> sampleTrans(const XAnimTransTrack& track, float time, int32_t keyLimit);

// Adds the bones of one animation at one time, weighted, into accum.
void accumulateAnim(const XModelParts& parts, const XAnim& anim, float time, float weight, AnimAccum& accum);
// Merges a nested blend into target with the given weight.
void mergeBlend(const AnimAccum& source, float weight, AnimAccum& target);
// Resolves an accumulator along the skeleton into a model-space pose.
XPose finishPose(const XModelParts& parts, const AnimAccum& accum);

XPose animatePose(const XModelParts& parts, const XAnim& anim, float time);
XPose blendPose(const XModelParts& parts, const std::vector<PoseLayer>& layers);

}  // namespace tlm::assets
