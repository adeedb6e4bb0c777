/*
 * Unit tests for the skeletal animation sampler and blender. They cover sampling tracks by time
 * and key limit, posing a small four-bone skeleton from one animation, and blending several
 * weighted animations through an accumulator that is then finished into a pose. Poses are checked
 * bone by bone against hand-worked numbers. In those numbers a translation key is added to the
 * bone's parent-relative offset, and the result is carried through the parent's world rotation.
 * The accumulator tests call accumulateAnim, mergeBlend and finishPose directly, in that order, to
 * pin down weighting, touched flags and behaviour on malformed skeletons.
 */
#include "assets/animblend.hpp"
#include "assets/model_expect.hpp"
#include "support/xanim_writer.hpp"
#include "support/xmodel_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::assets;
using tlm::test::expectQuatNear;
using tlm::test::expectVecNear;
using Vec = std::array<float, 3>;

// Expected poses are worked out by hand with quarter and half turns about z; normalised
// sums are (0, 0, 1, 1)/√2 = Z90 and (0, 0, 1, 3)/√10 = (0, 0, 0.31622777, 0.94868330).

namespace {

// s is 1/√2, so kZ90 is a quarter turn and kZ180 a half turn about z, with w stored last as in the
// identity (0, 0, 0, 1).
constexpr float s = 0.70710678f;
const Quat kZ90{0, 0, s, s};
const Quat kZ180{0, 0, 1, 0};

// root ─ spine (0, 0, 10) ─ arm (5, 0, 0), a quarter turn about z ─ hand (2, 0, 0).
XModelParts armSkeleton() {
    // Each bone record gives name, parent index and then two offset/rotation pairs; the second
    // pair equals the bone's entry in kBind, its bind placement in model space.
    XModelParts parts;
    parts.rootCount = 1;
    parts.bones = {
        {"root", -1, {0, 0, 0}, {}, {0, 0, 0}, {}},
        {"spine", 0, {0, 0, 10}, {}, {0, 0, 10}, {}},
        {"arm", 1, {5, 0, 0}, kZ90, {5, 0, 10}, kZ90},
        {"hand", 2, {2, 0, 0}, {}, {5, 2, 10}, kZ90},
    };
    // One hit class per bone, so four entries.
    parts.hitClasses = {0, 0, 0, 0};
    return parts;
}

// An empty key vector leaves that channel without keys; the blend tests rely on this to contribute
// identity rotation and no extra translation.
XAnimBone animBone(std::string name, std::vector<Quat> rot, std::vector<Vec> trans) {
    XAnimBone bone;
    bone.name = std::move(name);
    bone.rot.keys = std::move(rot);
    bone.trans.keys = std::move(trans);
    return bone;
}

// The default frameCount of 2 pairs with two-key tracks, so time 0.5 lands halfway between the
// keys, as AnimatePoseFollowsTheHierarchy uses.
XAnim anim(std::vector<XAnimBone> bones, int32_t frameCount = 2) {
    XAnim a;
    a.frameCount = frameCount;
    a.frameRate = 30;
    a.bones = std::move(bones);
    a.notes = {{"end", 1.0f}};
    return a;
}

struct BoneExpect {
    Vec position;
    Quat rotation;
};

// The size check is an ASSERT, so a pose with the wrong bone count stops before indexing past its
// end; SCOPED_TRACE names the failing bone.
void expectPose(const XPose& pose, const std::vector<BoneExpect>& want) {
    ASSERT_EQ(pose.positions.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "bone " << i);
        expectVecNear(pose.positions[i], want[i].position);
        expectQuatNear(pose.rotations[i], want[i].rotation);
    }
}

// Same comparison without hand-written values, for poses that must equal another call's result.
void expectSamePose(const XPose& got, const XPose& want) {
    ASSERT_EQ(got.positions.size(), want.positions.size());
    for (size_t i = 0; i < want.positions.size(); ++i) {
        expectVecNear(got.positions[i], want.positions[i]);
        expectQuatNear(got.rotations[i], want.rotations[i]);
    }
}

// Bind pose of armSkeleton in model space: the hand sits at (5, 2, 10) because its (2, 0, 0)
// offset is turned by the arm's quarter turn.
const std::vector<BoneExpect> kBind = {
    {{0, 0, 0}, {}}, {{0, 0, 10}, {}}, {{5, 0, 10}, kZ90}, {{5, 2, 10}, kZ90}};

// One zeroed node and one cleared touched flag per bone, the starting state that accumulateAnim
// and mergeBlend add into.
AnimAccum zeroAccum(size_t count) {
    AnimAccum accum;
    accum.bones.assign(count, AnimAccumBone{});
    accum.touched.assign(count, 0);
    return accum;
}

}  // namespace

// Time is clamped to the last key the limit allows. Limit 4 caps at key 3 (30) although five keys
// exist, and limit 10 caps at the real last key (40). Negative time gives key 0, and 2.25 lies a
// quarter past key 2, giving 22.5.
TEST(AnimSample, FramePerKeyTracksClampToTheKeyLimit) {
    XAnimTransTrack track;
    track.keys = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    const struct {
        float time;
        int32_t keyLimit;
        float want;
    } cases[] = {
        {-2, 4, 0}, {1000, 4, 30}, {1000, 10, 40}, {2.25f, 4, 22.5f}, {0, 4, 0}, {3, 4, 30}, {3.5f, 5, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " limit " << c.keyLimit);
        expectVecNear(sampleTrans(track, c.time, c.keyLimit), {c.want, 0, 0});
    }
}

// With a frame list, time is placed between listed frames: 15.5 is 0.55 of the way from frame 10
// to 20, so 100 + 0.55 × 200 = 210. Times outside the list hold the end keys.
TEST(AnimSample, FrameListsInterpolateBetweenListedFrames) {
    XAnimTransTrack track;
    track.frames = {0, 10, 20};
    track.keys = {{0, 0, 0}, {100, 0, 0}, {300, 0, 0}};
    const struct {
        float time;
        float want;
    } cases[] = {{-1, 0}, {0, 0}, {5, 50}, {10, 100}, {15.5f, 210}, {20, 300}, {25, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time);
        expectVecNear(sampleTrans(track, c.time, 21), {c.want, 0, 0}, 1e-4f);
    }
}

// sampleRotRaw lerps components, so halfway between identity and kZ90 gives (0, 0, s/2, (1 +
// s)/2); sampleRot normalises that to the eighth turn.
TEST(AnimSample, RotationsInterpolateRawOrNormalisedOnTheShortSide) {
    XAnimRotTrack quarter;
    quarter.keys = {{0, 0, 0, 1}, kZ90};
    expectQuatNear(sampleRotRaw(quarter, 0.5f, 2), {0, 0, 0.35355339f, 0.85355339f});
    expectQuatNear(sampleRot(quarter, 0.5f, 2), {0, 0, 0.38268343f, 0.92387953f});

    XAnimRotTrack opposite;  // the same rotation from both sides
    opposite.keys = {{0, 0, 0, 1}, {0, 0, 0, -1}};
    // A raw lerp of q and -q cancels to zero, while sampleRot returns the identity, so it does not
    // average across the two signs.
    expectQuatNear(sampleRotRaw(opposite, 0.5f, 2), {0, 0, 0, 0});
    expectQuatNear(sampleRot(opposite, 0.5f, 2), {0, 0, 0, 1});
}

// Empty tracks yield exact identity and zero, with tolerance 0; a single key is returned at any
// time, inside or outside the range.
TEST(AnimSample, EmptyAndSingleKeyTracks) {
    expectQuatNear(sampleRot(XAnimRotTrack{}, 3, 10), {0, 0, 0, 1}, 0.0f);
    expectQuatNear(sampleRotRaw(XAnimRotTrack{}, 3, 10), {0, 0, 0, 1}, 0.0f);
    EXPECT_EQ(sampleTrans(XAnimTransTrack{}, 3, 10), (Vec{0, 0, 0}));
    XAnimTransTrack one;
    one.keys = {{1, 2, 3}};
    for (float t : {-5.0f, 0.0f, 7.5f}) EXPECT_EQ(sampleTrans(one, t, 10), (Vec{1, 2, 3}));
}

// A key limit of 0 pins every time to the first key instead of interpolating.
TEST(AnimSample, ZeroFramesWithoutLoopingHoldTheFirstKey) {
    XAnimTransTrack track;
    track.keys = {{1, 0, 0}, {2, 0, 0}};
    for (float t : {-1.0f, 0.0f, 0.5f, 9.0f}) EXPECT_EQ(sampleTrans(track, t, 0), (Vec{1, 0, 0}));

    // The same through a file: no frames, two keys stored one per frame.
    tlm::test::XAnimFile f;
    tlm::test::XAnimFileBone spine;
    spine.name = "spine";
    spine.trans.keys = {{0, 0, 1}, {0, 0, 2}};
    f.bones = {spine};
    const XAnim a = parseXAnim(writeXAnim(f));
    // Two keys and no frames parse with keyLimit 0, so at time 0.75 the spine gets only its first
    // key (0, 0, 1) on its offset: 10 + 1 = 11.
    EXPECT_EQ(keyLimit(a), 0);
    expectVecNear(animatePose(armSkeleton(), a, 0.75f).positions[1], {0, 0, 11});
}

TEST(AnimBlend, AnimatePoseFollowsTheHierarchy) {
    // Worked: the arm's (5, 0, 0) offset turned by the spine's Z90 becomes (0, 5, 0), placed on
    // the spine at (0, 0, 11). Its rotation Z90 × Z90 = Z180 then turns the hand's (2, 0, 0) into
    // (-2, 0, 0).
    const XAnim a = anim({animBone("spine", {kZ90}, {{0, 0, 0}, {0, 0, 2}})});
    // Spine turned a quarter and lifted by 1 at time 0.5; the arm keeps its own quarter turn.
    expectPose(animatePose(armSkeleton(), a, 0.5f),
               {kBind[0], {{0, 0, 11}, kZ90}, {{0, 5, 11}, kZ180}, {{-2, 5, 11}, kZ180}});
}

TEST(AnimBlend, TranslationsAverageByWeight) {
    // The hand follows the arm at +(0, 2, 0) because the arm's rotation stays Z90 in both layers.
    const XAnim a = anim({animBone("arm", {kZ90}, {{0, 0, 0}})});
    const XAnim b = anim({animBone("arm", {kZ90}, {{4, 0, 0}})});
    // Arm offset (5, 0, 0) + (1·0 + 3·4) / 4.
    expectPose(blendPose(armSkeleton(), {{&a, 0, 1}, {&b, 0, 3}}),
               {kBind[0], kBind[1], {{8, 0, 10}, kZ90}, {{8, 2, 10}, kZ90}});
}

TEST(AnimBlend, BonesWithoutRotationKeysPullTowardsIdentity) {
    // A layer without rotation keys still counts as identity in the weighted sum. Equal weights
    // give (0, 0, 1, 1) normalised to Z90, and weights 1:3 give (0, 0, 1, 3)/√10. With no
    // translation keys the spine stays at (0, 0, 10).
    const XAnim turned = anim({animBone("spine", {kZ180}, {})});
    const XAnim still = anim({animBone("spine", {}, {})});
    expectPose(blendPose(armSkeleton(), {{&turned, 0, 1}, {&still, 0, 1}}),
               {kBind[0], {{0, 0, 10}, kZ90}, {{0, 5, 10}, kZ180}, {{-2, 5, 10}, kZ180}});
    const XPose weighted = blendPose(armSkeleton(), {{&turned, 0, 1}, {&still, 0, 3}});
    expectQuatNear(weighted.rotations[1], {0, 0, 0.31622777f, 0.94868330f});
}

// Weights are relative: a lone layer of 0.2 matches animatePose at full strength. Null animations
// and zero-weight layers are skipped, and with no active layer the result is the bind pose.
TEST(AnimBlend, SingleActiveLayerCountsFully) {
    const XAnim a = anim({animBone("spine", {kZ90}, {{0, 0, 4}})});
    const XAnim other = anim({animBone("spine", {kZ180}, {})});
    const XPose full = animatePose(armSkeleton(), a, 0);
    expectSamePose(blendPose(armSkeleton(), {{&a, 0, 0.2f}}), full);
    expectSamePose(blendPose(armSkeleton(), {{nullptr, 0, 1}, {&other, 0, 0}, {&a, 0, 0.2f}}), full);
    expectSamePose(blendPose(armSkeleton(), {}), bindPose(armSkeleton()));
    expectSamePose(blendPose(armSkeleton(), {{&other, 0, 0}}), bindPose(armSkeleton()));
}

// "SPINE" matches the spine despite case and lifts every bone below it by 1; "elbow" matches no
// bone and changes nothing.
TEST(AnimBlend, BonesMatchByNameIgnoringCase) {
    const XAnim a = anim({animBone("elbow", {kZ180}, {{9, 9, 9}}), animBone("SPINE", {}, {{0, 0, 1}})});
    expectPose(animatePose(armSkeleton(), a, 0),
               {kBind[0], {{0, 0, 11}, {}}, {{5, 0, 11}, kZ90}, {{5, 2, 11}, kZ90}});
}

TEST(AnimBlend, BoneMappingIsKeptPerSkeleton) {
    // The same animation on skeletons whose bones are in different orders, alternately.
    XModelParts reordered;
    reordered.rootCount = 1;
    reordered.bones = {
        {"root", -1, {0, 0, 0}, {}, {0, 0, 0}, {}},
        {"hand", 0, {1, 0, 0}, {}, {1, 0, 0}, {}},
        {"spine", 0, {0, 0, 10}, {}, {0, 0, 10}, {}},
    };
    tlm::test::XModelPartsFile file;
    file.children = {{0, {0, 0, 10}, {0, 0, 0}}, {1, {5, 0, 0}, {0, 0, 0}}};
    file.names = {"root", "Spine", "arm"};
    file.hitClasses = {0, 0, 0};
    const XModelParts parsed = parseXModelParts(writeXModelParts(file));

    // Two rounds over three skeletons check that a mapping built for one skeleton is not reused on
    // another. In armSkeleton the hand's (2, 1, 0) turned by the arm's Z90 is (-1, 2, 0), giving
    // (4, 2, 11).
    const XAnim a = anim({animBone("hand", {}, {{0, 1, 0}}), animBone("spine", {}, {{0, 0, 1}})});
    for (int round = 0; round < 2; ++round) {
        expectPose(animatePose(armSkeleton(), a, 0),
                   {kBind[0], {{0, 0, 11}, {}}, {{5, 0, 11}, kZ90}, {{4, 2, 11}, kZ90}});
        expectPose(animatePose(reordered, a, 0), {kBind[0], {{1, 1, 0}, {}}, {{0, 0, 11}, {}}});
        expectPose(animatePose(parsed, a, 0), {kBind[0], {{0, 0, 11}, {}}, {{5, 0, 11}, {}}});
    }
    // One mapping per distinct skeleton: after both rounds there are exactly three.
    EXPECT_EQ(a.boneMaps.size(), 3u);
}

TEST(AnimBlend, BoneTouchedWithZeroWeightEndsUnrotatedAtItsOffset) {
    const XModelParts parts = armSkeleton();
    AnimAccum accum = zeroAccum(parts.bones.size());
    // The final numeric argument is the weight, here 0. The arm is still marked touched, and
    // finishPose places it at its bare offset with identity rotation instead of its bind Z90,
    // which carries the hand to (7, 0, 10).
    accumulateAnim(parts, anim({animBone("arm", {kZ180}, {{7, 7, 7}})}), 0, 0, accum);
    EXPECT_EQ(accum.touched, (std::vector<uint8_t>{0, 0, 1, 0}));
    expectPose(finishPose(parts, accum), {kBind[0], kBind[1], {{5, 0, 10}, {}}, {{7, 0, 10}, {}}});
}

TEST(AnimBlend, MergeBlendAddsANormalisedWeightedNode) {
    AnimAccum source = zeroAccum(4);
    source.bones[1] = {{0, 0, 2, 0}, {4, 0, 0}, 2};
    source.touched[1] = 1;
    AnimAccum target = zeroAccum(4);
    target.bones[3] = {{0, 0, 0, 1}, {0, 0, 0}, 1};
    target.touched[3] = 1;
    // Each source node is divided by its weight and scaled by the blend weight: rotation 2 / 2 ×
    // 0.5 = 0.5, translation 4 / 2 × 0.5 = 1, weight 0.5. Touched flags are combined, and
    // untouched nodes keep weight 0.
    mergeBlend(source, 0.5f, target);

    EXPECT_EQ(target.bones[1].rot, (std::array<float, 4>{0, 0, 0.5f, 0}));
    EXPECT_EQ(target.bones[1].trans, (Vec{1, 0, 0}));
    EXPECT_EQ(target.bones[1].weight, 0.5f);
    EXPECT_EQ(target.touched, (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_EQ(target.bones[0].weight, 0.0f);
    // Spine turned half round and moved by 1 / 0.5; the untouched arm keeps its quarter turn
    // on top (Z180 × Z90 = (0, 0, 0.7071, -0.7071)); the hand's identity replaces its own.
    expectPose(finishPose(armSkeleton(), target),
               {kBind[0], {{2, 0, 10}, kZ180}, {{-3, 0, 10}, {0, 0, s, -s}}, {{-3, -2, 10}, {0, 0, s, -s}}});
}

TEST(AnimBlend, MalformedSkeletonsAndShortAccumulatorsAreSafe) {
    // A parent that does not precede its bone is treated as no parent.
    XModelParts parts = armSkeleton();
    parts.bones[1].parent = 5;
    parts.bones[2].parent = 2;
    // Only the root and spine fit in the two-entry accumulator, so the arm's half turn is dropped
    // while the spine's key (0, 0, 1) is kept.
    AnimAccum accum = zeroAccum(2);  // shorter than the skeleton
    accumulateAnim(parts, anim({animBone("arm", {kZ180}, {}), animBone("spine", {}, {{0, 0, 1}})}), 0, 1, accum);
    EXPECT_EQ(accum.touched, (std::vector<uint8_t>{0, 1}));
    const XPose pose = finishPose(parts, accum);
    // Spine and arm act as roots (no own offset); only the spine is in the accumulator.
    expectPose(pose, {kBind[0], {{0, 0, 1}, {}}, {{0, 0, 0}, {}}, {{2, 0, 0}, {}}});
}
