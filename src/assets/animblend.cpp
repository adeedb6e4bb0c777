/*
 * Samples rotation and translation tracks at a fractional frame time and turns weighted samples
 * into a model-space pose. accumulateAnim adds one animation's weighted samples into an AnimAccum
 * indexed by skeleton bone. It uses a per-animation cache that matches animation bones to skeleton
 * bones by case-insensitive name. mergeBlend folds one accumulator into another. finishPose
 * normalises the sums, keeps the skeleton's own rotation and offset for untouched bones, and walks
 * parents to build model-space transforms. animatePose and blendPose run the reset, accumulate and
 * finish steps in that order.
 */
#include "assets/animblend.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tlm::assets {

namespace {

constexpr size_t kMaxBoneMaps = 16;

struct KeyPick {
    size_t i = 0;
    size_t j = 0;
    float f = 0.0f;
};

// The two keys around time t and the fraction between them, for a track of n >= 1 keys.
KeyPick pickKeys(const std::vector<uint16_t>& frames, size_t n, float t, int32_t keyLimit) {
    // A single key needs no interpolation, so both indices and the fraction are 0.
    if (n == 1) return {};
    // Without one frame number per key, keys are taken as one per frame and t indexes them
    // directly.
    if (frames.size() != n) {
        // One key per frame. A key limit of 0 (no frames, not looping) still has its first key.
        const auto limit = static_cast<size_t>(std::max(keyLimit, 1));
        // Clamps t to the last key the limit allows. With n = 10 and keyLimit 4, t = 6.5 becomes 3
        // and gives keys 3 and 4 with f = 0.
        const float last = static_cast<float>(std::min(limit, n) - 1);
        // Written as !(t > 0) so that a NaN time also lands on 0.
        if (!(t > 0.0f)) t = 0.0f;
        if (t > last) t = last;
        const auto i = static_cast<size_t>(t);
        return {i, std::min(n - 1, i + 1), t - static_cast<float>(i)};
    }
    // A time at or before the first keyed frame, or a NaN time, returns the first key.
    if (!(t > static_cast<float>(frames.front()))) return {};
    if (t >= static_cast<float>(frames.back())) return {n - 1, n - 1, 0.0f};
    // Searches on the integer part of t. For frames {0, 10, 20} and t = 12.5, m is 12 and lo ends
    // at 2, giving keys 1 and 2 with f = 0.25.
    const auto m = static_cast<uint32_t>(t);
    // First position whose frame number is above m; t lies strictly inside the list.
    size_t lo = 0, hi = n - 1;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (frames[mid] > m) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    // Taking the max with 1 keeps i = j - 1 from underflowing if lo were 0.
    const size_t j = std::max<size_t>(lo, 1);
    const size_t i = j - 1;
    const float span = static_cast<float>(frames[j]) - static_cast<float>(frames[i]);
    // Two keys on the same frame number give a zero span, so the fraction is set to 0 instead of
    // dividing by it.
    const float f = frames[j] > frames[i] ? (t - static_cast<float>(frames[i])) / span : 0.0f;
    return {i, j, f};
}

Quat lerp(const Quat& a, const Quat& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}

float dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

float lengthSq(const std::array<float, 4>& q) { return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]; }

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        // Folds ASCII letters only; other bytes must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// The skeleton bone of every animation bone, found once per animation and skeleton names.
const std::vector<int32_t>& boneMapFor(const XModelParts& parts, const XAnim& anim) {
    // A nameKey of 0 means none is stored, so the key is computed from the bone names.
    const uint64_t key = parts.nameKey != 0 ? parts.nameKey : boneNameKey(parts.bones);
    for (const XAnimBoneMap& map : anim.boneMaps) {
        // The size check rejects a cached map built for a different bone count under the same key.
        if (map.skeletonKey == key && map.skeletonBones.size() == anim.bones.size()) return map.skeletonBones;
    }
    // The cache is capped by discarding every entry once kMaxBoneMaps are held. The returned
    // reference stays valid only until the next call that adds to or clears this animation's
    // cache.
    if (anim.boneMaps.size() >= kMaxBoneMaps) anim.boneMaps.clear();
    XAnimBoneMap map{key, std::vector<int32_t>(anim.bones.size(), -1)};
    for (size_t b = 0; b < anim.bones.size(); ++b) {
        // The first skeleton bone with a matching name wins. Unmatched animation bones stay -1,
        // and accumulateAnim skips them.
        for (size_t s = 0; s < parts.bones.size(); ++s) {
            if (sameNameIgnoringCase(anim.bones[b].name, parts.bones[s].name)) {
                map.skeletonBones[b] = static_cast<int32_t>(s);
                break;
            }
        }
    }
    anim.boneMaps.push_back(std::move(map));
    return anim.boneMaps.back().skeletonBones;
}

void resetAccum(AnimAccum& accum, size_t boneCount) {
    accum.bones.assign(boneCount, AnimAccumBone{});
    accum.touched.assign(boneCount, 0);
}

}  // namespace

Quat sampleRotRaw(const XAnimRotTrack& track, float time, int32_t keyLimit) {
    if (track.keys.empty()) return {};
    const KeyPick k = pickKeys(track.frames, track.keys.size(), time, keyLimit);
    // The result is left unnormalised; accumulateAnim sums these raw values and finishPose
    // normalises the total.
    return lerp(track.keys[k.i], track.keys[k.j], k.f);
}

Quat sampleRot(const XAnimRotTrack& track, float time, int32_t keyLimit) {
    if (track.keys.empty()) return {};
    const KeyPick k = pickKeys(track.frames, track.keys.size(), time, keyLimit);
    const Quat& a = track.keys[k.i];
    Quat b = track.keys[k.j];
    // Flips b when the keys lie in opposite hemispheres, so the interpolation takes the shorter
    // arc; q and -q are the same rotation.
    if (dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    const Quat q = lerp(a, b, k.f);
    const float lenSq = dot(q, q);
    // A zero-length or NaN result is returned as is rather than being divided by its length.
    if (!(lenSq > 0.0f)) return q;
    const float len = std::sqrt(lenSq);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

std::array<float, 3> sampleTrans(const XAnimTransTrack& track, float time, int32_t keyLimit) {
    if (track.keys.empty()) return {};
    const KeyPick k = pickKeys(track.frames, track.keys.size(), time, keyLimit);
    const auto& a = track.keys[k.i];
    const auto& b = track.keys[k.j];
    return {a[0] + (b[0] - a[0]) * k.f, a[1] + (b[1] - a[1]) * k.f, a[2] + (b[2] - a[2]) * k.f};
}

void accumulateAnim(const XModelParts& parts, const XAnim& anim, float time, float weight, AnimAccum& accum) {
    const std::vector<int32_t>& map = boneMapFor(parts, anim);
    // Skeleton bones beyond either accumulator vector are skipped rather than written.
    const size_t limit = std::min(accum.bones.size(), accum.touched.size());
    const int32_t keys = keyLimit(anim);
    for (size_t b = 0; b < anim.bones.size(); ++b) {
        if (map[b] < 0 || static_cast<size_t>(map[b]) >= limit) continue;
        const auto s = static_cast<size_t>(map[b]);
        const XAnimBone& bone = anim.bones[b];
        AnimAccumBone& entry = accum.bones[s];
        if (!bone.rot.keys.empty()) {
            const Quat q = sampleRotRaw(bone.rot, time, keys);
            entry.rot[0] += q.x * weight;
            entry.rot[1] += q.y * weight;
            entry.rot[2] += q.z * weight;
            entry.rot[3] += q.w * weight;
        } else {
            // A bone with no rotation keys adds identity (0, 0, 0, 1) at this weight, which pulls
            // the blend toward no rotation.
            entry.rot[3] += weight;
        }
        // Translation is summed only when keyed, but the weight grows either way. finishPose
        // divides the translation sum by the total weight, so it averages over every animation
        // that touched the bone.
        if (!bone.trans.keys.empty()) entry.trans = add(entry.trans, scale(sampleTrans(bone.trans, time, keys), weight));
        entry.weight += weight;
        accum.touched[s] = 1;
    }
}

// Each source rotation sum is normalised and then scaled by weight, and its translation is
// averaged (sum divided by its own weight) before scaling. The nested blend therefore enters
// target the way one sample of that weight would.
void mergeBlend(const AnimAccum& source, float weight, AnimAccum& target) {
    const size_t count = std::min({source.bones.size(), source.touched.size(), target.bones.size(),
                                   target.touched.size()});
    for (size_t i = 0; i < count; ++i) {
        const AnimAccumBone& from = source.bones[i];
        AnimAccumBone& to = target.bones[i];
        const float lenSq = lengthSq(from.rot);
        if (lenSq != 0.0f) {
            const float s = weight / std::sqrt(lenSq);
            for (int k = 0; k < 4; ++k) to.rot[k] += from.rot[k] * s;
        }
        if (from.weight != 0.0f) {
            to.trans = add(to.trans, scale(from.trans, weight / from.weight));
            to.weight += weight;
        }
        target.touched[i] |= source.touched[i];
    }
}

XPose finishPose(const XModelParts& parts, const AnimAccum& accum) {
    const size_t count = parts.bones.size();
    const size_t accumCount = std::min(accum.bones.size(), accum.touched.size());
    XPose pose;
    pose.positions.assign(count, {0.0f, 0.0f, 0.0f});
    pose.rotations.assign(count, Quat{});
    for (size_t i = 0; i < count; ++i) {
        const XBone& bone = parts.bones[i];
        const int32_t p = checkedParent(parts, i);
        // Roots start from identity and zero offset; other bones start from their skeleton
        // rotation and offset. An animated rotation replaces the start rotation, while the
        // averaged translation is added to the offset.
        Quat r = p >= 0 ? bone.rotation : Quat{};
        std::array<float, 3> t = p >= 0 ? bone.offset : std::array<float, 3>{};
        if (i < accumCount && accum.touched[i]) {
            const AnimAccumBone& entry = accum.bones[i];
            const float lenSq = lengthSq(entry.rot);
            if (lenSq != 0.0f) {
                const float len = std::sqrt(lenSq);
                r = {entry.rot[0] / len, entry.rot[1] / len, entry.rot[2] / len, entry.rot[3] / len};
            } else {
                // A touched bone whose summed rotations cancel to zero gets identity.
                r = Quat{};
            }
            if (entry.weight != 0.0f) {
                const float w = entry.weight;
                t = add(t, {entry.trans[0] / w, entry.trans[1] / w, entry.trans[2] / w});
            }
        }
        // The parent entry is read as already written. A parent listed after its child would
        // therefore still hold its initial identity and zero position.
        if (p < 0) {
            pose.rotations[i] = r;
            pose.positions[i] = t;
        } else {
            const auto pi = static_cast<size_t>(p);
            // Composes into model space: the rotation is parent times local, and the position is
            // the parent position plus the local offset rotated by the parent.
            pose.rotations[i] = multiply(pose.rotations[pi], r);
            pose.positions[i] = add(pose.positions[pi], rotate(pose.rotations[pi], t));
        }
    }
    return pose;
}

XPose animatePose(const XModelParts& parts, const XAnim& anim, float time) {
    AnimAccum accum;
    resetAccum(accum, parts.bones.size());
    accumulateAnim(parts, anim, time, 1.0f, accum);
    return finishPose(parts, accum);
}

XPose blendPose(const XModelParts& parts, const std::vector<PoseLayer>& layers) {
    AnimAccum accum;
    resetAccum(accum, parts.bones.size());
    auto active = [](const PoseLayer& layer) { return layer.anim != nullptr && layer.weight != 0.0f; };
    // A lone active layer is accumulated at weight 1 whatever its own weight. Layers with a null
    // anim or zero weight are skipped entirely.
    const auto activeCount = std::count_if(layers.begin(), layers.end(), active);
    for (const PoseLayer& layer : layers) {
        if (!active(layer)) continue;
        accumulateAnim(parts, *layer.anim, layer.time, activeCount == 1 ? 1.0f : layer.weight, accum);
    }
    return finishPose(parts, accum);
}

}  // namespace tlm::assets
