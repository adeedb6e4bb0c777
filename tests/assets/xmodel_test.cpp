/*
 * Tests parseXModel and parseXModelParts on files from the test writers, with byte edits for the
 * malformed cases. A model file holds version, flags, bounds, four level-of-detail slots with
 * distance and name, collision surfaces, a material list per named slot and trailing bone boxes.
 * The parser drops unnamed slots, masks collision contents and turns boxes into a centre and
 * squared radius. A parts file holds child and root counts, then each child's parent, offset and
 * packed rotation, then names and hit classes. The parser composes each child with its parent's
 * base pose and derives a key from the lower-cased names.
 */
#include "assets/xmodel.hpp"
#include "assets/model_expect.hpp"
#include "support/bytes.hpp"
#include "support/xmodel_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace tlm::assets;
using tlm::test::expectQuatNear;
using tlm::test::expectVecNear;
using tlm::test::XModelFile;
using tlm::test::XModelPartsFile;
using tlm::test::XModelPartsFileChild;

namespace {

using tlm::test::errorOf;

XModelFile sampleModel() {
    XModelFile f;
    f.flags = 7;
    f.mins = {-1, -2, -3};
    f.maxs = {4, 5, 6};
    // The second slot has a distance but an empty name.
    f.slots = {{{0, "body_lod0"}, {100, ""}, {250, "body_lod2"}, {500, "body_lod3"}}};
    // One triangle of twelve floats, a bounding box, bone 2, all contents bits set, and surface
    // flags 0x1234.
    f.collSurfs.push_back({{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {0, 0, 0}, {1, 1, 1}, 2, 0xFFFFFFFFu, 0x1234});
    // One list per named slot, in slot order. The -1 count writes no names.
    f.materialLists = {{2, {"mtl_a", "mtl_b"}}, {-1, {}}, {1, {"mtl_c"}}};
    f.boneBoxes = {{{-1, -1, -1}, {3, 1, 5}}};
    f.tail = std::string(23, '\x7f');  // too short for a second box
    return f;
}

// Root, "hip" a quarter turn about z at (1, 2, 3), "knee" about x at (0, 4, 0) from the hip.
XModelPartsFile chainSkeleton() {
    XModelPartsFile f;
    f.rootCount = 1;
    // 23170/32767 is about 0.7071, a quarter turn about z. 16384/32767 is about 0.5 on x, a third
    // of a half turn.
    f.children = {{0, {1, 2, 3}, {0, 0, 23170}}, {1, {0, 4, 0}, {16384, 0, 0}}};
    f.names = {"tag_origin", "hip", "knee"};
    f.hitClasses = {0, 1, 2};
    return f;
}

XModelParts oneChild(std::array<int16_t, 3> rotation) {
    XModelPartsFile f;
    f.children = {{0, {0, 0, 0}, rotation}};
    f.names = {"root", "child"};
    f.hitClasses = {0, 0};
    return parseXModelParts(writeXModelParts(f));
}

}  // namespace

TEST(XModel, ReadsHeaderLodsCollisionAndBoxes) {
    const XModel m = parseXModel(writeXModel(sampleModel()));
    EXPECT_EQ(m.flags, 7);
    EXPECT_EQ(m.mins, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(m.maxs, (std::array<float, 3>{4, 5, 6}));

    ASSERT_EQ(m.lods.size(), 3u);  // the empty second slot is dropped
    EXPECT_EQ(m.lods[0].name, "body_lod0");
    EXPECT_EQ(m.lods[0].materials, (std::vector<std::string>{"mtl_a", "mtl_b"}));
    EXPECT_EQ(m.lods[1].name, "body_lod2");
    EXPECT_EQ(m.lods[1].distance, 250.0f);
    EXPECT_TRUE(m.lods[1].materials.empty());  // negative count: no names, level kept
    EXPECT_EQ(m.lods[2].name, "body_lod3");
    EXPECT_EQ(m.lods[2].materials, (std::vector<std::string>{"mtl_c"}));

    ASSERT_EQ(m.collSurfs.size(), 1u);
    const XCollSurf& s = m.collSurfs[0];
    ASSERT_EQ(s.tris.size(), 1u);
    EXPECT_EQ(s.tris[0].values[0], 1.0f);
    EXPECT_EQ(s.tris[0].values[11], 12.0f);
    EXPECT_EQ(s.bone, 2);
    EXPECT_EQ(s.contents, 0xDFFFFFFBu);  // bits 2 and 29 cleared
    EXPECT_EQ(s.surfaceFlags, 0x1234u);

    ASSERT_EQ(m.boneBoxes.size(), 1u);
    EXPECT_EQ(m.boneBoxes[0].center, (std::array<float, 3>{1, 0, 2}));
    EXPECT_EQ(m.boneBoxes[0].radiusSq, 14.0f);  // 2² + 1² + 3²
}

TEST(XModel, EmptySlotsReadNoMaterialLists) {
    XModelFile f;
    f.boneBoxes = {{{0, 0, 0}, {2, 2, 2}}};
    const XModel m = parseXModel(writeXModel(f));
    EXPECT_TRUE(m.lods.empty());
    ASSERT_EQ(m.boneBoxes.size(), 1u);  // all 24 bytes were left for the box
    EXPECT_EQ(m.boneBoxes[0].radiusSq, 3.0f);
}

TEST(XModel, MalformedFilesFailWithTheirFault) {
    XModelFile v19;
    v19.version = 19;
    // 2 + 1 + 24 bytes, then the 4-byte first distance, end at 31. "body_lod0" and its terminator
    // would need bytes 31..40, so a cut at 40 drops the terminator.
    std::string cutName = writeXModel(sampleModel()).substr(0, 40);
    // A triangle count far beyond the bytes that remain.
    std::string huge = writeXModel(XModelFile{});
    const size_t countAt = 2 + 1 + 24 + 4 * 5 + 4;  // version, flags, bounds, four empty slots, skipped
    // Writes a surface count of 1 and a triangle count of 0x0FFFFFFF over the empty file's zero
    // counts. Parsing must report truncation rather than read that many triangles.
    huge.replace(countAt, 4, tlm::test::Bytes().u32(1).u32(0x0FFFFFFF).take());

    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "xmodel: truncated"},
        {"\x14", "xmodel: truncated"},
        {writeXModel(v19), "xmodel: version 19"},
        {cutName, "xmodel: truncated"},
        {huge, "xmodel: truncated"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseXModel(c.bytes); }), c.message);
}

TEST(XModelParts, SingleRootIsAtTheOriginUnrotated) {
    XModelPartsFile f;
    f.names = {"tag_origin"};
    f.hitClasses = {5};
    // Bytes after the hit classes are accepted here, unlike the trailing-byte error of the
    // animation parser.
    const XModelParts p = parseXModelParts(writeXModelParts(f) + "extra");
    EXPECT_EQ(p.rootCount, 1);
    ASSERT_EQ(p.bones.size(), 1u);
    EXPECT_EQ(p.bones[0].name, "tag_origin");
    EXPECT_EQ(p.bones[0].parent, -1);
    EXPECT_EQ(p.bones[0].basePosition, (std::array<float, 3>{0, 0, 0}));
    // Zero tolerance: the single root's base rotation is exactly the identity.
    expectQuatNear(p.bones[0].baseRotation, Quat{}, 0.0f);
    EXPECT_EQ(p.hitClasses, (std::vector<uint8_t>{5}));
}

TEST(XModelParts, ChildBonesComposeTheirParentsBasePose) {
    // In Python: unpack(x, y, z) = (x, y, z, floor(sqrt(32767² - x² - y² - z²) + 0.5)) / 32767;
    // rot(q, v) = v + w·t + u × t with u = q.xyz, t = 2·(u × v) (q1 is not quite unit length);
    // base2 = (1, 2, 3) + rot(q1, (0, 4, 0)), baseRot2 = mul(q1, q2) (Hamilton product).
    const XModelParts p = parseXModelParts(writeXModelParts(chainSkeleton()));
    ASSERT_EQ(p.bones.size(), 3u);
    EXPECT_EQ(p.bones[1].parent, 0);
    EXPECT_EQ(p.bones[2].parent, 1);
    EXPECT_EQ(p.bones[2].name, "knee");
    // 23170/32767 = 0.70711386, and w comes out the same by the packing formula.
    expectQuatNear(p.bones[1].rotation, {0, 0, 0.70711386f, 0.70711386f});
    expectQuatNear(p.bones[2].rotation, {0.50001526f, 0, 0, 0.86602374f});
    expectVecNear(p.bones[1].basePosition, {1, 2, 3});
    expectQuatNear(p.bones[1].baseRotation, {0, 0, 0.70711386f, 0.70711386f});
    // A quarter turn about z takes (0, 4, 0) to about (-4, 0, 0), which added to the hip's (1, 2,
    // 3) gives about (-3, 2, 3). The small errors come from q1 being slightly longer than unit.
    expectVecNear(p.bones[2].basePosition, {-3.00008014f, 1.99991986f, 3});
    expectQuatNear(p.bones[2].baseRotation, {0.35356772f, 0.35356772f, 0.61237740f, 0.61237740f});
    EXPECT_EQ(p.hitClasses, (std::vector<uint8_t>{0, 1, 2}));
}

TEST(XModelParts, PackedRotationsDeriveWInSignedArithmetic) {
    constexpr float s = 1.0f / 32767.0f;
    const struct {
        std::array<int16_t, 3> packed;
        float w;
    } cases[] = {
        {{0, 0, 0}, 1.0f},
        {{32767, 0, 0}, 0.0f},
        {{30000, 30000, 0}, 0.0f},  // squares above 32767² in total
        {{-32767, -32767, -32767}, 0.0f},
        {{100, -200, 300}, 32765 * s},  // sqrt(1073536289) = 32764.86
    };
    for (const auto& c : cases) {
        const Quat q = oneChild(c.packed).bones[1].rotation;
        EXPECT_FLOAT_EQ(q.x, c.packed[0] * s);
        EXPECT_FLOAT_EQ(q.y, c.packed[1] * s);
        EXPECT_FLOAT_EQ(q.z, c.packed[2] * s);
        EXPECT_FLOAT_EQ(q.w, c.w);
    }
    // Exact comparison: an all-zero packed rotation gives w of exactly 1.
    EXPECT_EQ(oneChild({0, 0, 0}).bones[1].rotation.w, 1.0f);
}

TEST(XModelParts, BoneCountsUpTo127AreAccepted) {
    XModelPartsFile f;
    // 27 roots and 100 children total 127 bones. counts(100, 28), one more, is rejected. Names and
    // hit classes need one entry per bone.
    f.rootCount = 27;
    f.children.assign(100, XModelPartsFileChild{});
    for (int i = 0; i < 127; ++i) f.names.push_back("b" + std::to_string(i));
    f.hitClasses.assign(127, 0);
    EXPECT_EQ(parseXModelParts(writeXModelParts(f)).bones.size(), 127u);
}

TEST(XModelParts, NoBonesReadsNothingMore) {
    XModelPartsFile f;
    f.rootCount = 0;
    const XModelParts p = parseXModelParts(writeXModelParts(f));
    EXPECT_TRUE(p.bones.empty());
    EXPECT_TRUE(p.hitClasses.empty());
}

TEST(XModelParts, MalformedSkeletonsFailWithTheirFault) {
    auto counts = [](int16_t child, int16_t root) {
        // Only the version and the two counts, so each case stops at the count check or at the
        // next read.
        return tlm::test::Bytes().i16(20).i16(child).i16(root).take();
    };
    XModelPartsFile selfParent = chainSkeleton();
    // The second child is bone 2 after the root, so parent 2 makes it its own parent.
    selfParent.children[1].parent = 2;
    XModelPartsFile v19 = chainSkeleton();
    v19.version = 19;
    XModelPartsFile noHits = chainSkeleton();
    noHits.hitClasses.pop_back();
    XModelPartsFile cutNames = chainSkeleton();
    cutNames.hitClasses.clear();
    // With the hit classes gone, dropping two bytes removes the last name's final letter and its
    // terminator.
    const std::string cut = writeXModelParts(cutNames);

    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"\x14", "xmodelparts: truncated"},
        {counts(0, 1).substr(0, 5), "xmodelparts: truncated"},
        {writeXModelParts(v19), "xmodelparts: version 19"},
        {counts(100, 28), "xmodelparts: bad bone counts"},
        {counts(-1, 1), "xmodelparts: bad bone counts"},
        {counts(1, -1), "xmodelparts: bad bone counts"},
        {writeXModelParts(selfParent), "xmodelparts: bad parent"},
        {writeXModelParts(noHits), "xmodelparts: truncated"},
        {cut.substr(0, cut.size() - 2), "xmodelparts: truncated"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseXModelParts(c.bytes); }), c.message);
}

TEST(XModelParts, NameKeyFollowsLowerCasedNames) {
    XModelPartsFile upper = chainSkeleton();
    upper.names = {"TAG_Origin", "Hip", "KNEE"};
    XModelPartsFile other = chainSkeleton();
    other.names = {"tag_origin", "knee", "hip"};
    const XModelParts a = parseXModelParts(writeXModelParts(chainSkeleton()));
    const XModelParts b = parseXModelParts(writeXModelParts(upper));
    const XModelParts c = parseXModelParts(writeXModelParts(other));
    // The key is nonzero, ignores the case of the names, changes when the same names come in
    // another order, and boneNameKey on the parsed bones gives the same value as the parse.
    EXPECT_NE(a.nameKey, 0u);
    EXPECT_EQ(a.nameKey, b.nameKey);
    EXPECT_NE(a.nameKey, c.nameKey);
    EXPECT_EQ(boneNameKey(a.bones), a.nameKey);
}
