/*
 * Checks parseXModelSurfs on bytes from the test writer, over a three-bone chain read back through
 * parseXModelParts, so the writer and both readers meet in every case. Rigid surfaces bind every
 * vertex to the surface's bone with weight 1. Surfaces whose bone field is 0xFFFF carry a bone and
 * an influence list per vertex. Each read vertex keeps its file vectors as local values and also
 * gets model-space ones placed by the skeleton. The error cases pin the exact message for each
 * fault and which fault wins when two are present.
 */
#include "assets/xsurface.hpp"
#include "assets/model_expect.hpp"
#include "support/bytes.hpp"
#include "support/xmodel_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace tlm::assets;
using tlm::test::expectVecNear;
using tlm::test::XModelSurfsFile;
using tlm::test::XSurfsFileSurface;
using tlm::test::XSurfsFileVertex;

// Expected model-space values were computed in Python with the Hamilton product and
// rot(q, v) = v + w·t + u × t (u = q.xyz, t = 2·(u × v)) over the skeleton below:
//   q1 = unpack(0, 0, 23170), q2 = unpack(16384, 0, 0), hip at (1, 2, 3),
//   knee at (1, 2, 3) + rot(q1, (0, 4, 0)) = (-3.00008014, 1.99991986, 3), rotation mul(q1, q2).

namespace xsurface_test {

// Any surface bone other than this value must name a skeleton bone.
constexpr uint16_t kWeighted = 0xFFFF;

// Each child is parent index, offset and packed rotation. tag_origin is bone 0, hip is bone 1 at
// (1, 2, 3), and knee is bone 2 under the hip.
XModelParts chainSkeleton() {
    tlm::test::XModelPartsFile f;
    f.children = {{0, {1, 2, 3}, {0, 0, 23170}}, {1, {0, 4, 0}, {16384, 0, 0}}};
    f.names = {"tag_origin", "hip", "knee"};
    f.hitClasses = {0, 0, 0};
    return parseXModelParts(writeXModelParts(f));
}

// Axis-aligned vectors keep rotated results easy to check by hand. The offset is the position in
// the bone's frame.
XSurfsFileVertex vertex(int16_t bone, std::array<float, 3> offset) {
    XSurfsFileVertex v;
    v.normal = {1, 0, 0};
    v.tangent = {0, 1, 0};
    v.binormal = {0, 0, 1};
    v.bone = bone;
    v.offset = offset;
    return v;
}

// Returns the message of whatever parseXModelSurfs throws.
std::string errorOf(const std::string& bytes, const XModelParts& parts) {
    return tlm::test::errorOf([&] { parseXModelSurfs(bytes, parts); });
}

// Bone 2 is the knee, so the position is the knee's (-3.00008, 1.99992, 3) plus (1, 0, 0.5) turned
// by the knee's rotation. localNormal keeps the file value, and the single weight keeps the raw
// offset.
TEST(XModelSurfs, RigidVertexIsPlacedByItsBoneInTheSkeletonsPose) {
    XSurfsFileVertex v;
    v.normal = {0, 0, 1};
    v.color = {1, 2, 3, 4};
    v.texCoord = {0.25f, 0.75f};
    v.offset = {1, 0, 0.5f};
    XModelSurfsFile f;
    f.surfaces = {{2, {v, v, v}, {0, 1, 2}}};
    const auto surfs = parseXModelSurfs(writeXModelSurfs(f), chainSkeleton());
    ASSERT_EQ(surfs.size(), 1u);
    EXPECT_FALSE(surfs[0].weighted);
    EXPECT_EQ(surfs[0].indices, (std::vector<uint16_t>{0, 1, 2}));
    const XVertex& got = surfs[0].vertices[2];
    expectVecNear(got.position, {-2.56707880f, 2.99995228f, 3.24997973f});
    expectVecNear(got.normal, {0.86606752f, 0, 0.49995946f});
    EXPECT_EQ(got.localNormal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(got.color, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(got.texCoord, (std::array<float, 2>{0.25f, 0.75f}));
    ASSERT_EQ(got.weights.size(), 1u);
    EXPECT_EQ(got.weights[0].bone, 2);
    EXPECT_EQ(got.weights[0].weight, 1.0f);
    EXPECT_EQ(got.weights[0].offset, (std::array<float, 3>{1, 0, 0.5f}));
}

// Weight 0 belongs to the vertex's own bone and takes what the influences leave: 1 - (16384 +
// 32768) / 65535, about 0.25. One weight per influence follows in file order.
TEST(XModelSurfs, WeightedVerticesBlendTheirInfluences) {
    XSurfsFileVertex plain = vertex(1, {0, 0, 0});
    XSurfsFileVertex mixed = vertex(1, {0, 0, 0});
    mixed.influences = {{0, {10, 0, 0}, 16384}, {2, {0, 0, 0}, 32768}};
    XModelSurfsFile f;
    f.surfaces = {{kWeighted, {plain, mixed}, {0, 1, 1}}};
    const std::string bytes = writeXModelSurfs(f);
    // Header 4, surface header 9, a 63-byte vertex without influences, 64 + 2 × 16, indices 6.
    ASSERT_EQ(bytes.size(), 4u + 9 + 63 + 96 + 6);

    const auto surfs = parseXModelSurfs(bytes, chainSkeleton());
    ASSERT_EQ(surfs.size(), 1u);
    EXPECT_TRUE(surfs[0].weighted);
    // With no influences the vertex sits wholly on the hip, and a zero offset leaves it at (1, 2,
    // 3).
    expectVecNear(surfs[0].vertices[0].position, {1, 2, 3});

    const XVertex& got = surfs[0].vertices[1];
    ASSERT_EQ(got.weights.size(), 3u);
    EXPECT_EQ(got.weights[0].bone, 1);
    EXPECT_NEAR(got.weights[0].weight, 1.0 - 49152.0 / 65535.0, 1e-6);
    EXPECT_NEAR(got.weights[1].weight, 16384.0 / 65535.0, 1e-7);
    EXPECT_NEAR(got.weights[2].weight, 32768.0 / 65535.0, 1e-7);
    EXPECT_NEAR(got.weights[0].weight + got.weights[1].weight + got.weights[2].weight, 1.0, 1e-6);
    EXPECT_EQ(got.weights[1].offset, (std::array<float, 3>{10, 0, 0}));
    // (1 - w1 - w2)·(1, 2, 3) + w1·(10, 0, 0) + w2·knee
    expectVecNear(got.position, {1.24996374f, 1.49995230f, 2.24998856f});
    // The normal, tangent and binormal follow the primary bone (the hip) alone.
    expectVecNear(got.normal, {-2.0034903e-05f, 1.00002003f, 0});
    expectVecNear(got.tangent, {-1.00002003f, -2.0034903e-05f, 0});
    expectVecNear(got.binormal, {0, 0, 1});
    EXPECT_EQ(got.localTangent, (std::array<float, 3>{0, 1, 0}));
}

// An empty index list reads as empty, and bone 0 leaves offset (1, 1, 1) unchanged. A surface
// count of 0 or -3 yields no surfaces rather than an error.
TEST(XModelSurfs, SurfacesWithoutTrianglesReadNoIndices) {
    XModelSurfsFile f;
    f.surfaces = {{0, {vertex(0, {1, 1, 1})}, {}}, {1, {vertex(0, {0, 0, 0})}, {0, 0, 0}}};
    const auto surfs = parseXModelSurfs(writeXModelSurfs(f), chainSkeleton());
    ASSERT_EQ(surfs.size(), 2u);
    EXPECT_TRUE(surfs[0].indices.empty());
    expectVecNear(surfs[0].vertices[0].position, {1, 1, 1});
    expectVecNear(surfs[1].vertices[0].position, {1, 2, 3});
    EXPECT_TRUE(parseXModelSurfs(tlm::test::Bytes().i16(20).i16(0).take(), chainSkeleton()).empty());
    EXPECT_TRUE(parseXModelSurfs(tlm::test::Bytes().i16(20).i16(-3).take(), chainSkeleton()).empty());
}

TEST(XModelSurfs, MalformedFilesFailWithTheirFault) {
    const XModelParts parts = chainSkeleton();
    // Builds a one-surface file from a single vertex, so each case breaks exactly one rule.
    auto one = [](uint16_t bone, XSurfsFileVertex v, std::vector<uint16_t> indices = {}) {
        XModelSurfsFile f;
        f.surfaces = {{bone, {v}, std::move(indices)}};
        return writeXModelSurfs(f);
    };
    XSurfsFileVertex badInfluence = vertex(0, {});
    badInfluence.influences = {{3, {}, 100}};
    XModelSurfsFile v19;
    v19.version = 19;
    const std::string good = one(0, vertex(0, {}), {0, 0, 0});
    // Version 20, one surface, a zero byte, 1000 vertices, zero triangles and bone 0, then nothing
    // more.
    const std::string manyVertices = tlm::test::Bytes().i16(20).i16(1).u8(0).i16(1000).i16(0).u16(0).take();

    // 0x8000 is rejected like bone 3, which lies past the three bones; weighted vertices and their
    // influences are checked against the same range. manyVertices must report truncation rather
    // than read on, and the trailing-byte count names what is left after the last surface.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"\x14", "xmodelsurfs: truncated"},
        {std::string("\x14\x00\x01", 3), "xmodelsurfs: truncated"},
        {writeXModelSurfs(v19), "xmodelsurfs: version 19"},
        {one(0x8000, vertex(0, {})), "xmodelsurfs: bone index out of range"},
        {one(3, vertex(0, {})), "xmodelsurfs: bone index out of range"},
        {one(kWeighted, vertex(-1, {})), "xmodelsurfs: bone index out of range"},
        {one(kWeighted, vertex(3, {})), "xmodelsurfs: bone index out of range"},
        {one(kWeighted, badInfluence), "xmodelsurfs: bone index out of range"},
        {one(0, vertex(0, {}), {0, 1, 0}), "xmodelsurfs: index out of range"},
        {good.substr(0, good.size() - 1), "xmodelsurfs: truncated"},
        {good.substr(0, 30), "xmodelsurfs: truncated"},
        {manyVertices, "xmodelsurfs: truncated"},
        {tlm::test::Bytes().i16(20).i16(0).u8(0).take(), "xmodelsurfs: 1 trailing bytes"},
        {good + "spar", "xmodelsurfs: 4 trailing bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.bytes, parts), c.message);
}

// Any exception type other than std::runtime_error counts as a failure, as does no exception at
// all.
TEST(XModelSurfs, NegativeCountsAreRuntimeErrors) {
    // Callers catch the readers' runtime errors; a negative count must be one of them.
    for (const auto& counts : {std::pair<int16_t, int16_t>{-1, 0}, {0, -1}}) {
        const std::string bytes =
            tlm::test::Bytes().i16(20).i16(1).u8(0).i16(counts.first).i16(counts.second).u16(0).take();
        try {
            parseXModelSurfs(bytes, chainSkeleton());
            ADD_FAILURE() << "no error for counts " << counts.first << ", " << counts.second;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "xmodelsurfs: negative count");
        } catch (...) {
            ADD_FAILURE() << "not a runtime error for counts " << counts.first << ", " << counts.second;
        }
    }
}

// The rigid file also carries bone 3, so the bone fault is reported instead of the negative
// triangle count.
TEST(XModelSurfs, NegativeCountsFailOnlyWhereTheirListIsSized) {
    // A negative triangle count is met after the vertices, whose faults come first; a
    // negative vertex count after the skipped bytes of a weighted surface.
    XModelSurfsFile badBone;
    badBone.surfaces = {{3, {vertex(0, {})}, {}}};
    std::string rigid = writeXModelSurfs(badBone);
    // Offset 7 is past the 4-byte file header, the surface's leading byte and its 2-byte vertex
    // count.
    rigid.replace(7, 2, tlm::test::Bytes().i16(-1).take());  // the triangle count
    // Vertex count -1 on a weighted surface that ends one byte after its bone field.
    const std::string weighted = tlm::test::Bytes().i16(20).i16(1).u8(0).i16(-1).i16(0).u16(kWeighted).u8(0).take();
    EXPECT_EQ(errorOf(rigid, chainSkeleton()), "xmodelsurfs: bone index out of range");
    EXPECT_EQ(errorOf(weighted, chainSkeleton()), "xmodelsurfs: truncated");
}

}  // namespace xsurface_test
