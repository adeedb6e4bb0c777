// An animation file, sampled and posed on a three-bone skeleton.
#include "fuzz.hpp"
#include "models.hpp"

#include "assets/animblend.hpp"
#include "assets/xanim.hpp"

#include <algorithm>
#include <stdexcept>

using tlm::test::XAnimFile;
using tlm::test::XAnimFileBone;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // Hip has three rotation keys at frames 0, 4 and 9 and two translation keys at 0 and 9; knee
    // is yaw-only and negated, with ten rotation keys and no frame list.
    XAnimFileBone hip;
    hip.name = "hip";
    hip.rot.keys = {{0, 0, 0}, {100, 200, 300}, {0, 0, 16384}};
    hip.rot.frames = {0, 4, 9};
    hip.trans.keys = {{1, 2, 3}, {4, 5, 6}};
    hip.trans.frames = {0, 9};
    XAnimFileBone knee;
    knee.name = "Knee";
    knee.yawOnly = true;
    knee.negate = true;
    // z runs 0 to 9, so the knee's yaw keys are 0, 1000, …, 9000.
    for (int16_t z = 0; z < 10; ++z) knee.rot.keys.push_back({0, 0, static_cast<int16_t>(z * 1000)});
    XAnimFile walk;
    walk.frameCount = 10;
    walk.frameRate = 30;
    walk.flags = 3;
    walk.deltaRot.keys = {{0, 0, 0}, {0, 0, 500}};
    walk.deltaTrans.keys = {{0, 0, 0}, {10, 0, 0}};
    walk.bones = {hip, knee};
    walk.notes = {{"step", 3}, {"fire", 10}};
    // The still file has one frame and a single key per channel with no frame lists; "empty" is a
    // default-built file.
    XAnimFile still;
    still.frameCount = 1;
    still.bones = {hip};
    still.bones[0].rot.frames.clear();
    still.bones[0].rot.keys.resize(1);
    still.bones[0].trans.frames.clear();
    still.bones[0].trans.keys.resize(1);
    return {{"walk", tlm::test::writeXAnim(walk)}, {"still", tlm::test::writeXAnim(still)},
            {"empty", tlm::test::writeXAnim({})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tlm::assets::XAnim anim = tlm::assets::parseXAnim(tlm::fuzz::input(data, size));
        const int32_t limit = tlm::assets::keyLimit(anim);
        // Callers pass a fraction of the animation times the last key position.
        for (float fraction : {0.0f, 0.37f, 0.999f, 1.0f}) {
            // With a key limit of 10 the four fractions give times 0, 3.33, 8.991 and 9; the max
            // with 0 keeps time at 0 when the limit is 0 or below.
            const float time = fraction * static_cast<float>(std::max(limit - 1, 0));
            // The whole pose is computed on the three-bone chain, then every bone channel and both
            // delta channels are sampled on their own at the same time.
            tlm::assets::animatePose(tlm::fuzz::chainSkeleton(), anim, time);
            for (const auto& bone : anim.bones) {
                tlm::assets::sampleRot(bone.rot, time, limit);
                tlm::assets::sampleTrans(bone.trans, time, limit);
            }
            tlm::assets::sampleRot(anim.deltaRot, time, limit);
            tlm::assets::sampleTrans(anim.deltaTrans, time, limit);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
