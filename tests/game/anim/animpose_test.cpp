/*
 * Tests the root motion and skeleton poses that AnimState computes from an animation tree. The
 * fixture writes tree "t" with eleven nodes. a8, a4, loop, turn and lone are root movers. left and
 * right turn the bone "arm", and "missing" has no file at all. show() makes chosen nodes visible
 * at a weight and over a time step. The tests then compare the result of delta, nodeDelta, pose,
 * addRootStep/addRootOffset or clientAnimState with values worked out from each mover's per-frame
 * step.
 */
#include "anim_files.hpp"

#include "assets/xmodel.hpp"
#include "assets/xpose.hpp"
#include "game/anim/rootmotion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::AnimStateHarness;
using tlm::test::XAnimFile;

namespace {

constexpr int16_t kSin45 = 23170;  // packed sin 45°: a 90° turn about z
// Half of the square root of 2 is both the z and w of a unit quaternion for a 90 degree turn about
// z.
constexpr float kHalfSqrt2 = 0.70710678f;

// As the cases show, `step` is the root's x advance per frame. An 11-frame mover spans 10 frames
// over time 0 to 1, so a time step of 0.1 moves one step, for example 8 for a8.
std::string mover(uint16_t frames, bool looping, float step, bool turnAtFrame1 = false) {
    return tlm::test::rootMotionXAnim(frames, looping, step, turnAtFrame1);
}

// An animation that turns the bone "arm" by `yaw` of 0 or 90 degrees for all its frames.
std::string armTurn(bool turned) {
    XAnimFile file;
    file.frameCount = 2;
    file.frameRate = 20;
    tlm::test::XAnimFileBone bone;
    bone.name = "ARM";  // bones match without regard to case
    // Only the z part of the packed rotation key is set: kSin45 turns the arm 90 degrees, and 0
    // leaves it unturned.
    bone.rot.keys = {{0, 0, static_cast<int16_t>(turned ? kSin45 : 0)}};
    file.bones.push_back(bone);
    return tlm::test::writeXAnim(file);
}

// A skeleton: "root" at the origin and "arm" 10 units along x from it.
tlm::assets::XModelParts skeleton() {
    tlm::assets::XModelParts parts;
    parts.rootCount = 1;
    tlm::assets::XBone root;
    root.name = "root";
    tlm::assets::XBone arm;
    arm.name = "arm";
    // The arm's parent is bone 0, the root, and both its offset and base position put it 10 along
    // x.
    arm.parent = 0;
    arm.offset = {10.0f, 0.0f, 0.0f};
    arm.basePosition = {10.0f, 0.0f, 0.0f};
    parts.bones = {root, arm};
    return parts;
}

class AnimPoseTest : public ::testing::Test {
protected:
    AnimPoseTest() {
        // "missing" gets no file below, so it is a visible leaf with no animation.
        h.files.tree("t", "a8 a4 loop turn still { lone } blend { left right } missing");
        h.files.raw("xanim/a8", mover(11, false, 8.0f));
        h.files.raw("xanim/a4", mover(11, false, 4.0f));
        h.files.raw("xanim/loop", mover(10, true, 1.0f));
        h.files.raw("xanim/turn", mover(11, false, 10.0f, true));
        h.files.raw("xanim/lone", mover(11, false, 10.0f));
        h.files.raw("xanim/left", armTurn(false));
        h.files.raw("xanim/right", armTurn(true));
    }

    // Shows the node at `weight` (goal alike) having stepped from `from` to `to`.
    void show(const char* name, float weight, float from = 0.0f, float to = 0.1f) {
        AnimNodeState& n = h.n(name);
        n.weight = weight;
        n.goalWeight = weight;
        n.prevTime = from;
        n.time = to;
    }

    AnimStateHarness h;
};

}  // namespace

TEST_F(AnimPoseTest, DeltaIsTheWeightedMeanOfTheVisibleLeaves) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> leaves;
        float x;
        float weight;  // the summed weight; the outermost split divides by it and keeps it
    };
    // For "0.75 and 0.25", 0.75 × 8 + 0.25 × 4 = 7. For "0.6 and 0.2", (0.6 × 8 + 0.2 × 4) / 0.8 =
    // 7 with weight 0.8. With a missing file only a8's 0.5 counts, so 4 / 0.5 = 8 with weight 0.5.
    const std::vector<Case> cases = {
        {"lone leaf takes its parent's weight", {{"still", 0.3f}, {"lone", 0.3f}}, 10.0f, 1.0f},
        {"0.75 and 0.25", {{"a8", 0.75f}, {"a4", 0.25f}}, 7.0f, 1.0f},
        {"0.6 and 0.2", {{"a8", 0.6f}, {"a4", 0.2f}}, 7.0f, 0.8f},
        {"a leaf without an animation file adds nothing", {{"a8", 0.5f}, {"missing", 0.5f}}, 8.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is dropped so that no weights from the previous case linger; st() builds a
        // fresh one.
        h.state.reset();
        for (const auto& [leaf, weight] : c.leaves) show(leaf, weight);
        const AnimDelta d = h.st().delta(false);
        EXPECT_NEAR(d.translation[0], c.x, 1e-4);
        EXPECT_NEAR(d.translation[1], 0.0f, 1e-6);
        EXPECT_FLOAT_EQ(d.weight, c.weight);
        EXPECT_FLOAT_EQ(d.rotZ, 0.0f);  // no rotation track: no turn
        EXPECT_FLOAT_EQ(d.rotW, 1.0f);
    }
}

TEST_F(AnimPoseTest, DeltaUsesGoalWeightsWhenAsked) {
    show("a8", 0.75f);
    show("a4", 0.25f);
    // By goal weights only a8 counts, giving 8. By current weights the 0.75/0.25 mix gives 7.
    h.n("a4").goalWeight = 0.0f;  // fading out: only a8 counts by goal
    EXPECT_NEAR(h.st().delta(true).translation[0], 8.0f, 1e-4);
    EXPECT_NEAR(h.st().delta(false).translation[0], 7.0f, 1e-4);
}

TEST_F(AnimPoseTest, AWrappedLoopStillMovesForward) {
    show("loop", 1.0f, 0.95f, 0.05f);  // frame 9.5 to 0.5 of 10, one loop on
    // Across the wrap the step counts as one frame forward, not as a jump back over nine frames.
    EXPECT_NEAR(h.st().delta(false).translation[0], 1.0f, 1e-4);
}

TEST_F(AnimPoseTest, ATurnOfNinetyDegreesAndTheMovementInTheNewFacing) {
    show("turn", 1.0f);
    const AnimDelta d = h.st().delta(false);
    EXPECT_NEAR(d.rotZ, kHalfSqrt2, 1e-4);
    EXPECT_NEAR(d.rotW, kHalfSqrt2, 1e-4);
    // 10 units along x, seen from a root that now faces along y.
    EXPECT_NEAR(d.translation[0], 0.0f, 1e-3);
    // The step of 10 along x shows up as -10 along y once the root has turned 90 degrees.
    EXPECT_NEAR(d.translation[1], -10.0f, 1e-3);
}

TEST_F(AnimPoseTest, RootStepWorksOnAnAnimationAlone) {
    const tlm::assets::XAnim* anim = h.files.library.anim("turn");
    ASSERT_NE(anim, nullptr);
    AnimDelta d;
    // The arguments are the time range 0 to 0.1 and a weight of 0.5. The weight is added to
    // d.weight, and the turn's z is added already scaled by it.
    addRootStep(*anim, 0.0f, 0.1f, 0.5f, d);
    EXPECT_FLOAT_EQ(d.weight, 0.5f);
    EXPECT_NEAR(d.rotZ, 0.5f * kHalfSqrt2, 1e-4);
    AnimDelta offset;
    // At time 0.5 the animation is 5 frames in, so its root lies 5 × 10 = 50 from where it
    // started.
    addRootOffset(*anim, 0.5f, 1.0f, offset);
    EXPECT_NEAR(offset.translation[0], 50.0f, 1e-3);
}

TEST_F(AnimPoseTest, NodeDeltaMeasuresFromTheStartOfTheAnimation) {
    // lone steps from 0.4 to 0.5, but nodeDelta is expected to measure from time 0, giving 50
    // rather than one step of 10.
    show("lone", 1.0f, 0.4f, 0.5f);
    show("still", 1.0f);
    show("turn", 1.0f, 0.0f, 0.1f);
    struct Case {
        const char* name;
        int node;
        float x, rotZ, rotW;
    };
    // A parent with one visible child gives that child's delta. A turned leaf gives its x offset
    // unrotated together with the turn. The root, and an index outside the tree, give no movement
    // and no turn.
    const Case cases[] = {
        {"a leaf at half way", h.id("lone"), 50.0f, 0.0f, 1.0f},
        {"its parent", h.id("still"), 50.0f, 0.0f, 1.0f},
        {"a turned leaf: the offset is not turned", h.id("turn"), 10.0f, kHalfSqrt2, kHalfSqrt2},
        {"the root", 0, 0.0f, 0.0f, 1.0f},
        {"outside the tree", 99, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 proves that each output is written even when the answer is the
        // identity.
        float rotZ = -1.0f, rotW = -1.0f;
        std::array<float, 3> t{-1.0f, -1.0f, -1.0f};
        h.st().nodeDelta(c.node, rotZ, rotW, t);
        EXPECT_NEAR(t[0], c.x, 1e-3);
        EXPECT_EQ(t[1], 0.0f);
        EXPECT_NEAR(rotZ, c.rotZ, 1e-4);
        EXPECT_NEAR(rotW, c.rotW, 1e-4);
    }
}

TEST_F(AnimPoseTest, PoseBlendsTheVisibleLeavesIntoTheSkeleton) {
    const tlm::assets::XModelParts parts = skeleton();
    const auto armYaw = [&](const tlm::assets::XPose& pose) {
        const tlm::assets::Quat& q = pose.rotations[1];
        // The yaw in degrees of a quaternion turned only about z, from atan2(2wz, 1 - 2z²) and
        // 57.29578 degrees per radian.
        return std::atan2(2.0f * q.w * q.z, 1.0f - 2.0f * q.z * q.z) * 57.29578f;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> leaves;
        float yaw;
    };
    // With left at 0 degrees and right at 90 degrees, equal weights give 45. In the last case the
    // two 0.9 leaves together stand for blend as a whole, and a8, which has no arm bone, does not
    // pull the result away from 45.
    const std::vector<Case> cases = {
        {"nothing visible: bind pose", {}, 0.0f},
        {"visible leaves without animations: bind pose", {{"missing", 1.0f}, {"still", 1.0f}}, 0.0f},
        {"one turned leaf", {{"blend", 1.0f}, {"right", 0.5f}}, 90.0f},
        {"two leaves half and half", {{"blend", 1.0f}, {"left", 0.5f}, {"right", 0.5f}}, 45.0f},
        {"a split below the root is weighed as a whole", {{"blend", 1.0f}, {"left", 0.9f}, {"right", 0.9f}, {"a8", 1.0f}},
         45.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.state.reset();
        // A time step from 0 to 0 samples each leaf at its start without moving the root.
        for (const auto& [leaf, weight] : c.leaves) show(leaf, weight, 0.0f, 0.0f);
        const tlm::assets::XPose pose = h.st().pose(parts);
        ASSERT_EQ(pose.rotations.size(), 2u);
        EXPECT_NEAR(armYaw(pose), c.yaw, 0.05f);
        EXPECT_NEAR(pose.positions[1][0], 10.0f, 1e-4);  // the arm turns about its own place
    }
}

// clientAnimState returns a copy advanced by a fraction of a step. Fractions of 0, 0.5 and 1 move
// a8's time to 0, 0.05 and 0.1, and the source state must stay as it was.
TEST_F(AnimPoseTest, ClientStateIsAdvancedCopyAndLeavesTheSourceAlone) {
    show("a8", 1.0f, 0.0f, 0.0f);
    h.n("a8").notify = "n";
    // blend has a goal but weight 0, so it is hidden. Its child right, at weight 0.5 with a 1
    // second blend, is expected to reach its goal of 1 in the copy at once.
    h.n("blend").goalWeight = 1.0f;  // hidden parent with a goal
    h.n("right").goalWeight = 1.0f;
    h.n("right").weight = 0.5f;
    h.n("right").blendTime = 1.0f;
    struct Case {
        float fraction;
        float a8Time;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.05f}, Case{1.0f, 0.1f}}) {
        SCOPED_TRACE(c.fraction);
        const AnimState copy = clientAnimState(h.st(), c.fraction);
        EXPECT_NEAR(copy.nodes[static_cast<size_t>(h.id("a8"))].time, c.a8Time, 1e-6);
        // Under a hidden parent a node takes its goal at once.
        EXPECT_FLOAT_EQ(copy.nodes[static_cast<size_t>(h.id("right"))].weight, 1.0f);
        EXPECT_EQ(copy.tree, h.st().tree);
    }
    EXPECT_EQ(h.n("a8").time, 0.0f);
    EXPECT_EQ(h.n("right").weight, 0.5f);
}
