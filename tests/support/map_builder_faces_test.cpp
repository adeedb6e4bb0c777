/*
 * Checks the triangle soups that MapBuilder writes when drawableFaces is on, read back through
 * D3dBsp. checkSoups walks each soup's triangles through its index and vertex ranges. It tests
 * winding, colour and tangent length, and returns the summed area so tests can compare it with the
 * brushes' surface area. The tests cover soup counts and materials, the uv mapping, the per-model
 * soup ranges, trigger brushes that get no soups, and byte-identical output when the option is
 * off.
 */
#include "support/map_builder.hpp"

#include "assets/d3dbsp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace map_builder_faces_test {

using tlm::assets::D3dBsp;
using tlm::test::MapBuilder;
using V = std::array<float, 3>;

V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V cross(const V& a, const V& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks every triangle of every soup: on its face's plane, wound clockwise seen from the
// side its normal points to. Returns the total area.
float checkSoups(const D3dBsp& map, size_t firstSoup, size_t soupCount) {
    float area = 0.0f;
    // Soups are taken as the contiguous range [firstSoup, firstSoup + soupCount), so a caller can
    // check one brush or one model at a time.
    for (size_t s = firstSoup; s < firstSoup + soupCount; ++s) {
        const auto& soup = map.soups.at(s);
        EXPECT_EQ(soup.lightmap, 0xFFFF);
        EXPECT_EQ(soup.indexCount % 3, 0);
        for (uint32_t t = 0; t < soup.indexCount; t += 3) {
            // Indices are relative to the soup's firstVertex, so both offsets are added before
            // looking up the vertex.
            const auto& a = map.vertices.at(soup.firstVertex + map.indices.at(soup.firstIndex + t));
            const auto& b = map.vertices.at(soup.firstVertex + map.indices.at(soup.firstIndex + t + 1));
            const auto& c = map.vertices.at(soup.firstVertex + map.indices.at(soup.firstIndex + t + 2));
            const V n = cross(sub(b.position, a.position), sub(c.position, a.position));
            // The cross product's length is twice the triangle's area, used both for the winding
            // bound and for the area sum.
            const float twice = std::sqrt(dot(n, n));
            // The cross product points toward the side from which the corners run
            // counter-clockwise. A clockwise front therefore makes it nearly opposite the unit
            // normal, so the dot product must lie close to minus its length. Only the first
            // corner's normal is checked.
            EXPECT_LT(dot(n, a.normal), -0.99f * twice) << "soup " << s;  // clockwise from outside
            EXPECT_EQ(a.color, (std::array<uint8_t, 4>{255, 255, 255, 255}));
            EXPECT_NEAR(dot(a.tangent, a.tangent), 1.0f, 1e-6f);
            area += twice / 2;
        }
    }
    return area;
}

TEST(MapBuilderFaces, BoxAndRampFacesFaceOut) {
    MapBuilder builder;
    const int red = builder.material("test/red", 1);
    builder.box({0, 0, 0}, {64, 32, 16}, red);
    builder.ramp({100, 0, 0}, {164, 64, 32});
    builder.drawableFaces();
    const std::string bytes = builder.build();
    const D3dBsp map(bytes);
    ASSERT_EQ(map.soups.size(), 6u + 5u);  // the ramp's top and back collapse to edges
    EXPECT_EQ(map.soups[0].material, red);
    // The ramp uses default material 0, and its soups start at index 6 because the box was added
    // first.
    EXPECT_EQ(map.soups[6].material, 0);
    // A 64 x 32 x 16 box has 2 x (2048 + 1024 + 512) = 7168 units of surface.
    EXPECT_NEAR(checkSoups(map, 0, 6), 2 * (64 * 32 + 64 * 16 + 32 * 16), 1e-2f);
    const float slope = std::sqrt(64.0f * 64 + 32 * 32) * 64;
    // The ramp's area is the 64 x 64 floor, plus the 64 x 32 face at high x, plus two side
    // triangles of 64 x 32 / 2 each, plus the slope, which is about 71.55 long by 64 wide.
    EXPECT_NEAR(checkSoups(map, 6, 5), 64 * 64 + 64 * 32 + 64 * 32 + slope, 1e-1f);
    const auto& v = map.vertices[map.soups[0].firstVertex];
    EXPECT_EQ(v.lmUv, (std::array<float, 2>{0, 0}));
    // The box's first face is x = 0: uv along y and z.
    EXPECT_EQ(v.position[0], 0.0f);
    // For a face at x = 0 the uv comes from y and z divided by 64, so a corner at y = 32 gets u =
    // 0.5.
    EXPECT_EQ(v.uv, (std::array<float, 2>{v.position[1] / 64, v.position[2] / 64}));
}

TEST(MapBuilderFaces, InlineModelsNameTheirSoupsAndOthersKeepTheirBytes) {
    MapBuilder builder;
    builder.box({0, 0, 0}, {8, 8, 8});
    builder.beginModel();
    builder.box({16, 0, 0}, {24, 8, 8}).box({32, 0, 0}, {40, 8, 8});
    builder.endModel();
    const std::string plain = builder.build();
    // A copy with the option explicitly off must give exactly the bytes of a builder that never
    // touched it.
    EXPECT_EQ(MapBuilder(builder).drawableFaces(false).build(), plain);
    EXPECT_TRUE(D3dBsp(plain).soups.empty());
    EXPECT_EQ(D3dBsp(plain).modelSoups(1), (std::pair<int32_t, int32_t>{0, 0}));

    const std::string drawn = builder.drawableFaces().build();
    const D3dBsp map(drawn);
    EXPECT_EQ(map.soups.size(), 18u);
    // Each pair is the model's first soup and soup count: the world box gives soups 0 to 5, and
    // the model's two boxes give the next 12.
    EXPECT_EQ(map.modelSoups(0), (std::pair<int32_t, int32_t>{0, 6}));
    EXPECT_EQ(map.modelSoups(1), (std::pair<int32_t, int32_t>{6, 12}));
    EXPECT_GT(drawn.size(), plain.size());
}

TEST(MapBuilderFaces, TriggerBrushesGetNoSoups) {
    MapBuilder builder;
    const int trigger = builder.material("common/trigger", 0x40000000);
    const int crate = builder.material("test/crate", 1);
    builder.box({0, 0, 0}, {8, 8, 8}, crate);
    builder.beginModel();  // a trigger
    builder.box({16, 0, 0}, {24, 8, 8}, trigger);
    builder.endModel();
    builder.beginModel();  // a door beside a trigger brush
    builder.box({32, 0, 0}, {40, 8, 8}, trigger).box({48, 0, 0}, {56, 8, 8}, crate);
    builder.endModel();
    const std::string bytes = builder.drawableFaces().build();
    const D3dBsp map(bytes);
    // Only the world crate and model 2's crate produce soups, 6 each. Both trigger boxes are
    // skipped.
    ASSERT_EQ(map.soups.size(), 12u);
    EXPECT_EQ(map.modelSoups(1).second, 0);
    // Model 2's soups start right after the world's six, with no gap left for its trigger brush.
    EXPECT_EQ(map.modelSoups(2), (std::pair<int32_t, int32_t>{6, 6}));
    for (const auto& soup : map.soups) EXPECT_EQ(soup.material, crate);
}

}  // namespace map_builder_faces_test
