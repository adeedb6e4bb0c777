/*
 * Samples an animation's root delta tracks at frame positions derived from fractions of its length
 * and adds weighted results into an AnimDelta. addRootOffset adds the offset at one time, while
 * addRootStep samples both ends of a span, adds the loop's displacement when a looping animation
 * wrapped, turns the horizontal movement into the root's facing at the end and adds the relative
 * turn. Both only add, so the weight field holds the sum of the weights of everything added and
 * the other fields hold weighted sums.
 */
#include "game/anim/rootmotion.hpp"

#include "assets/animblend.hpp"
#include "assets/xanim.hpp"

namespace tlm::game {

namespace {

// The frame position of a fraction: fraction × (key count − 1).
float framePosition(const assets::XAnim& anim, float fraction) {
    // Example: with 31 keys, fraction 0.5 gives frame 15 and fraction 1 gives frame 30, the last
    // key.
    return fraction * static_cast<float>(assets::keyLimit(anim) - 1);
}

// Nothing is normalised here: the weight and every component are summed as given, so several
// animations can be added into one AnimDelta.
void addWeighted(AnimDelta& out, float weight, const Vec3& translation, float rotZ, float rotW) {
    out.weight += weight;
    for (size_t k = 0; k < 3; ++k) out.translation[k] += weight * translation[k];
    out.rotZ += weight * rotZ;
    out.rotW += weight * rotW;
}

}  // namespace

void addRootOffset(const assets::XAnim& anim, float time, float weight, AnimDelta& out) {
    if (anim.hasDelta == 0) return;
    const int32_t keys = assets::keyLimit(anim);
    const float at = framePosition(anim, time);
    const assets::Quat r = assets::sampleRotRaw(anim.deltaRot, at, keys);
    addWeighted(out, weight, assets::sampleTrans(anim.deltaTrans, at, keys), r.z, r.w);
}

void addRootStep(const assets::XAnim& anim, float prevTime, float time, float weight, AnimDelta& out) {
    if (anim.hasDelta == 0) return;
    const int32_t keys = assets::keyLimit(anim);
    const float from = framePosition(anim, prevTime);
    const float to = framePosition(anim, time);
    const assets::Quat r0 = assets::sampleRotRaw(anim.deltaRot, from, keys);
    const assets::Quat r1 = assets::sampleRotRaw(anim.deltaRot, to, keys);
    const Vec3 p0 = assets::sampleTrans(anim.deltaTrans, from, keys);
    Vec3 p1 = assets::sampleTrans(anim.deltaTrans, to, keys);
    const auto& trans = anim.deltaTrans.keys;
    // Example: first key (0,0,0), last key (100,0,0), prevTime 0.9, time 0.1: p1 gains 100, so the
    // step measures forward movement across the seam rather than a jump back to the start.
    if (anim.looping != 0 && time < prevTime && !trans.empty()) {
        for (size_t k = 0; k < 3; ++k) p1[k] += trans.back()[k] - trans.front()[k];  // one loop on
    }
    Vec3 d{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float n = r1.z * r1.z + r1.w * r1.w;
    if (n > 0.0f) {
        // The horizontal movement in the root's facing at the end of the step.
        const float c = 1.0f - 2.0f * r1.z * r1.z / n;
        const float s = 2.0f * r1.z * r1.w / n;
        const float dx = d[0] * c + d[1] * s;
        const float dy = d[1] * c - d[0] * s;
        d[0] = dx;
        d[1] = dy;
    }
    // The turn conjugate(r0) × r1.
    const float qz = r0.w * r1.z - r1.w * r0.z;
    const float qw = r0.w * r1.w + r0.z * r1.z;
    addWeighted(out, weight, d, qz, qw);
}

}  // namespace tlm::game
