/*
 * Checks the pose and skinning routines against hand-worked results on a four-bone chain. bindPose
 * copies each bone's base entries. controlledPose and applyControls turn listed bones and carry
 * the change down to their descendants. skinVertex and skinTangents place a weighted vertex from a
 * pose's world positions and rotations. Most cases build armSkeleton fresh and compare bone by
 * bone through expectPose; the last skinning cases take their skeleton and vertex from the test
 * writer and the real readers.
 */
#include "assets/xpose.hpp"
#include "assets/model_expect.hpp"
#include "support/xmodel_writer.hpp"

#include <gtest/gtest.h>

using namespace tlm::assets;
using tlm::test::expectQuatNear;
using tlm::test::expectVecNear;
using Vec = std::array<float, 3>;

// Expected poses are worked out by hand with quarter turns; products of two different
// quarter turns come from the Hamilton product: mul(X90, Z90) = (0.5, -0.5, 0.5, 0.5),
// mul(mul(X90, Z90), Z90) = (0, -0.7071, 0.7071, 0), mul(mul(Z90, X90), Z90) = (0.7071, 0, 0.7071, 0).

namespace xpose_test {

// The scalar part comes last in these constants, so kZ90 is (x, y, z, w) = (0, 0, s, s) and kZ180
// is (0, 0, 1, 0).
constexpr float s = 0.70710678f;
const Quat kX90{s, 0, 0, s};
const Quat kZ90{0, 0, s, s};
const Quat kZ180{0, 0, 1, 0};

// The aggregate's field order is name, parent index (-1 marks the root here), offset from the
// parent, local rotation, then the bind-pose position and rotation.
XBone bone(const char* name, int32_t parent, Vec offset, Quat rotation, Vec basePosition, Quat baseRotation) {
    return {name, parent, offset, rotation, basePosition, baseRotation};
}

// root ─ spine (0, 0, 10) ─ arm (5, 0, 0), a quarter turn about z ─ hand (2, 0, 0).
XModelParts armSkeleton() {
    // The base entries are the chain already composed. Arm's (5, 0, 10) is spine's (0, 0, 10) plus
    // (5, 0, 0). Hand's (5, 2, 10) is arm's plus (2, 0, 0) turned by Z90 into (0, 2, 0).
    XModelParts parts;
    parts.rootCount = 1;
    parts.bones = {
        bone("root", -1, {0, 0, 0}, {}, {0, 0, 0}, {}),
        bone("spine", 0, {0, 0, 10}, {}, {0, 0, 10}, {}),
        bone("arm", 1, {5, 0, 0}, kZ90, {5, 0, 10}, kZ90),
        bone("hand", 2, {2, 0, 0}, {}, {5, 2, 10}, kZ90),
    };
    parts.hitClasses = {0, 0, 0, 0};
    return parts;
}

struct BoneExpect {
    Vec position;
    Quat rotation;
};

// The sizes are ASSERTs so that a short pose stops before the loop reads past its end;
// SCOPED_TRACE tags each failure with its bone index.
void expectPose(const XPose& pose, const std::vector<BoneExpect>& want) {
    ASSERT_EQ(pose.positions.size(), want.size());
    ASSERT_EQ(pose.rotations.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "bone " << i);
        expectVecNear(pose.positions[i], want[i].position);
        expectQuatNear(pose.rotations[i], want[i].rotation);
    }
}

// This is the bind pose of armSkeleton, which cases reuse for bones that no control reaches.
const std::vector<BoneExpect> kBind = {
    {{0, 0, 0}, {}}, {{0, 0, 10}, {}}, {{5, 0, 10}, kZ90}, {{5, 2, 10}, kZ90}};

TEST(Pose, BindPoseIsTheSkeletonsBaseEntries) { expectPose(bindPose(armSkeleton()), kBind); }

TEST(Pose, ControlledPoseTurnsBonesAndTheirDescendants) {
    // In the spine case the spine turns Z90 about (0, 0, 10). Arm's offset (5, 0, 0) becomes (0,
    // 5, 0), giving (0, 5, 10) with rotation Z90·Z90 = Z180. Hand's (2, 0, 0) in that frame
    // becomes (-2, 0, 0), giving (-2, 5, 10). Controls naming bone 99 or -1 change nothing, and a
    // root control turns the root without moving it.
    const struct {
        const char* what;
        std::vector<BoneRotation> controls;
        std::vector<BoneExpect> want;
    } cases[] = {
        {"none", {}, kBind},
        {"unknown bones", {{99, kZ90}, {-1, kZ90}}, kBind},
        {"leaf only", {{3, kZ90}}, {kBind[0], kBind[1], kBind[2], {{5, 2, 10}, kZ180}}},
        {"spine",
         {{1, kZ90}},
         {kBind[0], {{0, 0, 10}, kZ90}, {{0, 5, 10}, kZ180}, {{-2, 5, 10}, kZ180}}},
        {"root keeps its position",
         {{0, kZ90}},
         {{{0, 0, 0}, kZ90}, {{0, 0, 10}, kZ90}, {{0, 5, 10}, kZ180}, {{-2, 5, 10}, kZ180}}},
        {"two controls in list order",
         {{1, kX90}, {1, kZ90}},
         {kBind[0],
          {{0, 0, 10}, {0.5f, -0.5f, 0.5f, 0.5f}},
          {{0, 0, 15}, {0, -s, s, 0}},
          {{-2, 0, 15}, {0, -s, s, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPose(controlledPose(armSkeleton(), c.controls), c.want);
    }
}

// Three inputs must come back unchanged: an empty control list, a pose one bone shorter than the
// skeleton, and a skeleton with no bones. Shifting every position by (1, 1, 1) makes the input
// differ from the bind pose, so an output rebuilt from the skeleton would fail.
TEST(Pose, ApplyControlsLeavesPoseWithoutUsableControls) {
    const XModelParts parts = armSkeleton();
    XPose shifted = bindPose(parts);
    for (auto& p : shifted.positions) p = add(p, {1, 1, 1});
    XPose shortPose = shifted;
    shortPose.positions.pop_back();
    shortPose.rotations.pop_back();

    const std::vector<BoneControl> turnSpine = {{1, kZ90, {}}};
    for (const auto& [pose, controls] : {std::pair{shifted, std::vector<BoneControl>{}},
                                         std::pair{shortPose, turnSpine}}) {
        const XPose out = applyControls(parts, pose, controls);
        EXPECT_EQ(out.positions, pose.positions);
        ASSERT_EQ(out.rotations.size(), pose.rotations.size());
        // A tolerance of zero demands the very same rotations.
        for (size_t i = 0; i < out.rotations.size(); ++i) expectQuatNear(out.rotations[i], pose.rotations[i], 0.0f);
    }
    const XPose noBones = applyControls(XModelParts{}, shifted, turnSpine);
    EXPECT_EQ(noBones.positions, shifted.positions);
}

TEST(Pose, ApplyControlsCarriesChangesDownTheHierarchy) {
    const XModelParts parts = armSkeleton();
    XPose shifted = bindPose(parts);
    for (auto& p : shifted.positions) p = add(p, {1, 1, 1});

    // In the first case the root's translation (7, 7, 7) is dropped and the root stays at (1, 1,
    // 1), while arm's relative (5, 0, 0) turns into (0, 5, 0), giving (1, 6, 11). In the second,
    // arm's (1, 0, 0) is read in the spine's frame after its Z90, becoming (0, 1, 0). This moves
    // arm to (0, 6, 10) and hand along to (-2, 6, 10). In the third, each later control multiplies
    // on the right of the bone's rotation.
    const struct {
        const char* what;
        XPose pose;
        std::vector<BoneControl> controls;
        std::vector<BoneExpect> want;
    } cases[] = {
        {"root turns descendants about its position, ignores translation",
         shifted,
         {{0, kZ90, {7, 7, 7}}},
         {{{1, 1, 1}, kZ90}, {{1, 1, 11}, kZ90}, {{1, 6, 11}, kZ180}, {{-1, 6, 11}, kZ180}}},
        {"translation in the parent's updated frame moves the subtree",
         bindPose(parts),
         {{1, kZ90, {}}, {2, {}, {1, 0, 0}}},
         {kBind[0], {{0, 0, 10}, kZ90}, {{0, 6, 10}, kZ180}, {{-2, 6, 10}, kZ180}}},
        {"two controls on one bone apply in list order",
         bindPose(parts),
         {{3, kX90, {}}, {3, kZ90, {}}},
         // Z90 × X90 × Z90 = (0.5, 0.5, 0.5, 0.5) × Z90 = (0.7071, 0, 0.7071, 0)
         {kBind[0], kBind[1], kBind[2], {{5, 2, 10}, {s, 0, s, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPose(applyControls(parts, c.pose, c.controls), c.want);
    }
}

// A BoneRotation list must match BoneControl entries with an empty translation, with equal
// positions and exactly equal rotations.
TEST(Pose, PairControlsMatchBoneControlsWithoutTranslation) {
    const XModelParts parts = armSkeleton();
    const XPose bind = bindPose(parts);
    const XPose fromPairs = applyControls(parts, bind, std::vector<BoneRotation>{{1, kX90}, {2, kZ90}});
    const XPose fromControls = applyControls(parts, bind, std::vector<BoneControl>{{1, kX90, {}}, {2, kZ90, {}}});
    EXPECT_EQ(fromPairs.positions, fromControls.positions);
    for (size_t i = 0; i < parts.bones.size(); ++i) expectQuatNear(fromPairs.rotations[i], fromControls.rotations[i], 0.0f);
}

TEST(Skinning, WeightsBlendTheBonesMovements) {
    const XModelParts parts = armSkeleton();
    XVertex v;
    v.weights = {{1, 0.25f, {1, 0, 0}}, {2, 0.75f, {0, 1, 0}}};
    const XPose bind = bindPose(parts);
    XPose moved = bind;
    // Only the spine entry moves, so the vertex moves by its spine weight times the shift: 0.25 ·
    // 4 = 1 along x. Arm's Z90 turns its offset (0, 1, 0) into (-1, 0, 0), the term in the sum
    // below.
    moved.positions[1] = add(moved.positions[1], {4, 0, 0});
    Vec before, after, normal;
    skinVertex(v, bind, before, normal);
    skinVertex(v, moved, after, normal);
    expectVecNear({after[0] - before[0], after[1] - before[1], after[2] - before[2]}, {1, 0, 0});
    // 0.25·((0, 0, 10) + (1, 0, 0)) + 0.75·((5, 0, 10) + (-1, 0, 0))
    expectVecNear(before, {3.25f, 0, 10});
}

// Bone 1 turns Z90 at (0, 0, 10), so offset (1, 0, 0) becomes (0, 1, 0), placing the vertex at (0,
// 1, 10). The local normal, tangent and binormal turn the same way: x to y, y to -x, z unchanged.
TEST(Skinning, NormalsAndTangentsFollowTheFirstBone) {
    XPose pose;
    pose.positions = {{0, 0, 0}, {0, 0, 10}};
    pose.rotations = {Quat{}, kZ90};
    XVertex v;
    v.localNormal = {1, 0, 0};
    v.localTangent = {0, 1, 0};
    v.localBinormal = {0, 0, 1};
    v.weights = {{1, 1.0f, {1, 0, 0}}};
    Vec position, normal, tangent, binormal;
    skinVertex(v, pose, position, normal);
    skinTangents(v, pose, tangent, binormal);
    expectVecNear(position, {0, 1, 10});
    expectVecNear(normal, {0, 1, 0});
    expectVecNear(tangent, {-1, 0, 0});
    expectVecNear(binormal, {0, 0, 1});
}

// With no weights the stored model-space values come back exactly, with no tolerance.
TEST(Skinning, VertexWithoutWeightsKeepsItsModelSpaceValues) {
    XVertex v;
    v.position = {1, 2, 3};
    v.normal = {0, 0, 1};
    v.tangent = {1, 0, 0};
    v.binormal = {0, 1, 0};
    const XPose pose = bindPose(armSkeleton());
    Vec position, normal, tangent, binormal;
    skinVertex(v, pose, position, normal);
    skinTangents(v, pose, tangent, binormal);
    EXPECT_EQ(position, v.position);
    EXPECT_EQ(normal, v.normal);
    EXPECT_EQ(tangent, v.tangent);
    EXPECT_EQ(binormal, v.binormal);
}

// Both readers build the skeleton and the vertex from writer bytes, so the reader's model-space
// values and skinning by the bind pose must agree. The influence weights 16384 and 20000 are raw
// 16-bit values.
TEST(Skinning, BindPoseReproducesTheReadersModelSpaceVertices) {
    tlm::test::XModelPartsFile skeleton;
    skeleton.children = {{0, {1, 2, 3}, {0, 0, 23170}}, {1, {0, 4, 0}, {16384, 0, 0}}};
    skeleton.names = {"tag_origin", "hip", "knee"};
    skeleton.hitClasses = {0, 0, 0};
    const XModelParts parts = parseXModelParts(writeXModelParts(skeleton));
    tlm::test::XSurfsFileVertex fv;
    fv.normal = {0, 0, 1};
    fv.tangent = {1, 0, 0};
    fv.binormal = {0, 1, 0};
    fv.bone = 2;
    fv.offset = {1, 0, 0.5f};
    fv.influences = {{0, {10, 0, 0}, 16384}, {1, {0, 3, 0}, 20000}};
    tlm::test::XModelSurfsFile file;
    // A surface bone of 0xFFFF reads the surface as weighted, so the vertex carries its own bone
    // and influences.
    file.surfaces = {{0xFFFF, {fv}, {}}};
    const XVertex v = parseXModelSurfs(writeXModelSurfs(file), parts)[0].vertices[0];

    const XPose bind = bindPose(parts);
    Vec position, normal, tangent, binormal;
    skinVertex(v, bind, position, normal);
    skinTangents(v, bind, tangent, binormal);
    expectVecNear(position, v.position);
    expectVecNear(normal, v.normal);
    expectVecNear(tangent, v.tangent);
    expectVecNear(binormal, v.binormal);
}

// Bone 7 lies past the pose's two entries, so its weight is skipped without renormalising: 0.5 ·
// ((0, 0, 10) + (2, 0, 0)) = (1, 0, 5). The skipped weight is the first one, and the normal stays
// the stored model-space value.
TEST(Skinning, WeightsOutsideThePoseAreSkipped) {
    XPose pose;
    pose.positions = {{0, 0, 0}, {0, 0, 10}};
    pose.rotations = {Quat{}, Quat{}};
    XVertex v;
    v.normal = {0, 0, 1};
    v.weights = {{7, 0.5f, {1, 0, 0}}, {1, 0.5f, {2, 0, 0}}};
    Vec position, normal;
    skinVertex(v, pose, position, normal);
    expectVecNear(position, {1, 0, 5});
    EXPECT_EQ(normal, v.normal);
}

}  // namespace xpose_test
