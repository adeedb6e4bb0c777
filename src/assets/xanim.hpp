#pragma once

// Skeletal animations ("xanim/"): per-bone rotation and translation tracks addressed by
// bone name, optional root-motion tracks, and notes.

#include "assets/quat.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::assets {

// frames is empty when there is one key per frame or a single key; otherwise it holds the
// frame number of every key.
struct XAnimRotTrack {
    std::vector<uint16_t> frames;
    std::vector<Quat> keys;
};

// Translation keys are offsets added to the bone's own offset from its parent.
struct XAnimTransTrack {
    std::vector<uint16_t> frames;
    std::vector<std::array<float, 3>> keys;
};

struct XAnimBone {
    std::string name;
    XAnimRotTrack rot;
    XAnimTransTrack trans;
};

struct XAnimNote {
    std::string name;
    float time = 0.0f;  // frame / frame count; the closing "end" note has 1
};

// The skeleton bone index for each animation bone (-1 for none) of one skeleton, kept by
// the blender per skeleton name fingerprint (XModelParts::nameKey).
struct XAnimBoneMap {
    uint64_t skeletonKey = 0;
    std::vector<int32_t> skeletonBones;
};

struct XAnim {
    int32_t frameCount = 0;
    int32_t frameRate = 0;
    uint8_t looping = 0;
    uint8_t hasDelta = 0;
    XAnimRotTrack deltaRot;      // yaw only
    XAnimTransTrack deltaTrans;
    std::vector<XAnimBone> bones;
    std::vector<XAnimNote> notes;
    // Bone mappings filled on first use by the blender; a cache, not file data. Blending
    // the same animation from several threads at once is not supported.
    mutable std::vector<XAnimBoneMap> boneMaps;
};

// The key limit: the frame count, plus 1 for a looping animation.
inline int32_t keyLimit(const XAnim& anim) { return anim.frameCount + (anim.looping ? 1 : 0); }

XAnim parseXAnim(std::string_view bytes);

}  // namespace tlm::assets
