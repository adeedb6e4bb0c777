/*
 * Checks the outdoor cover map. setBounds fixes a box and per-axis scale and offset that map world
 * coordinates onto a 512 by 512 grid with 256 height steps. build asks a callback for a surface
 * height at each cell centre and stores it as a byte. covered tells whether a point lies below its
 * cell's stored height. setBounds takes either an explicit box or a BSP with its game files, and
 * in the latter case leaves out sky surfaces; any setBounds empties the grid, so build must follow
 * before covered can report true.
 */
#include "game/fx/outdoor_map.hpp"

#include "assets/d3dbsp.hpp"
#include "support/bsp_writer.hpp"
#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace outdoor_map_test {

using tlm::game::OutdoorMap;

// Gives a map with bounds set but no grid built, so covered stays false until build runs.
OutdoorMap boxMap(std::array<float, 3> lo, std::array<float, 3> hi) {
    OutdoorMap map;
    map.setBounds(lo, hi);
    return map;
}

TEST(OutdoorMap, CellCentresFollowTheScale) {
    OutdoorMap map = boxMap({0.0f, 0.0f, 0.0f}, {1022.0f, 1022.0f, 255.0f});
    // x scale is 511 over the span, here 511 / 1022 = 0.5 cells per unit; z scale is 255 over its
    // span, 255 / 255 = 1.
    EXPECT_FLOAT_EQ(map.scale[0], 0.5f);
    EXPECT_FLOAT_EQ(map.scale[2], 1.0f);
    std::vector<std::array<float, 4>> calls;
    map.build([&](float x, float y, float top, float bottom) {
        calls.push_back({x, y, top, bottom});
        return bottom;
    });
    // build calls the callback once per cell, row by row with x varying fastest: index 511 ends
    // the first row and 512 starts the second.
    ASSERT_EQ(calls.size(), 512u * 512u);
    // Cell i's centre is mins + (i + 0.5) / scale: cell 0 sits at 1, cell 511 at 1023, one cell
    // width past maxs, and row 1 at y = 3.
    EXPECT_FLOAT_EQ(calls[0][0], 1.0f);
    EXPECT_FLOAT_EQ(calls[0][1], 1.0f);
    EXPECT_FLOAT_EQ(calls[511][0], 1023.0f);
    EXPECT_FLOAT_EQ(calls[512][1], 3.0f);
    EXPECT_FLOAT_EQ(calls.back()[1], 1023.0f);
    // The top and bottom passed to the callback lie just outside the z range, 256 and -1 for
    // 0..255.
    EXPECT_FLOAT_EQ(calls[0][2], 256.0f);
    EXPECT_FLOAT_EQ(calls[0][3], -1.0f);
}

TEST(OutdoorMap, CellsHoldTheHeightRoundedDownAndLimited) {
    struct Case {
        float height;
        uint8_t cell;
    };
    // With a z scale of 1 each case shows the height floored to a step and clamped into 0..255:
    // 127.9 gives 127, 400 gives 255, -30 gives 0.
    const Case cases[] = {{0.0f, 0}, {127.0f, 127}, {127.9f, 127}, {254.99f, 254}, {255.0f, 255}, {400.0f, 255},
                          {-30.0f, 0}};
    for (const Case& c : cases) {
        OutdoorMap map = boxMap({0.0f, 0.0f, 0.0f}, {511.0f, 511.0f, 255.0f});
        map.build([&](float, float, float, float) { return c.height; });
        ASSERT_EQ(map.grid.size(), 512u * 512u);
        // The callback returns one height everywhere, so any cell such as 1000 shows it.
        EXPECT_EQ(map.grid[1000], c.cell) << c.height;
    }
}

TEST(OutdoorMap, RoofCoversAndOpenGroundDoesNot) {
    // A roof at z = 100 over x < 500, bare ground at z = 0 elsewhere.
    OutdoorMap map = boxMap({0.0f, 0.0f, 0.0f}, {1000.0f, 1000.0f, 200.0f});
    map.build([](float x, float, float, float) { return x < 500.0f ? 100.0f : 0.0f; });
    struct Case {
        std::array<float, 3> point;
        bool covered;
    };
    // With z scale 255 / 200 the roof is step 127 and a point at z 50 is step 63, below it; z 0
    // over ground at step 0 is not below, so not covered. Points outside x read as the nearest
    // edge column: -50 the roof, 5000 the ground.
    const Case cases[] = {{{200.0f, 300.0f, 50.0f}, true},   {{200.0f, 300.0f, 150.0f}, false},
                          {{800.0f, 300.0f, 0.0f}, false},   {{800.0f, 300.0f, 50.0f}, false},
                          {{-50.0f, 300.0f, 50.0f}, true},   {{5000.0f, 300.0f, 10.0f}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(map.covered(c.point), c.covered) << c.point[0] << "," << c.point[1] << "," << c.point[2];
}

TEST(OutdoorMap, MaximumCornerLooksUpTheLastCell) {
    OutdoorMap map = boxMap({0.0f, 0.0f, 0.0f}, {1022.0f, 1022.0f, 255.0f});
    // Cells whose centres pass 1020 on both axes, the last two on each, get the top, which clamps
    // to 255 in the final cell.
    map.build([](float x, float y, float top, float bottom) { return x > 1020.0f && y > 1020.0f ? top : bottom; });
    EXPECT_EQ(map.grid.back(), 255);
    // x = 1022 maps to 1022 * 0.5 = 511, the last of 512 indices, so the maximum corner reads that
    // cell; x = 1018 maps to 509, whose centre 1019 got the bottom.
    EXPECT_TRUE(map.covered({1022.0f, 1022.0f, 100.0f}));
    EXPECT_FALSE(map.covered({1018.0f, 1022.0f, 100.0f}));
}

TEST(OutdoorMap, EmptyGridAndPointsNotFiniteAreNeverCovered) {
    OutdoorMap map = boxMap({0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 100.0f});
    EXPECT_FALSE(map.covered({50.0f, 50.0f, 0.0f}));
    map.build([](float, float, float top, float) { return top; });
    EXPECT_TRUE(map.covered({50.0f, 50.0f, 0.0f}));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN or an infinity in any one axis gives false even though the whole grid holds the top.
    for (const std::array<float, 3> p : {std::array<float, 3>{nan, 50.0f, 0.0f}, std::array<float, 3>{50.0f, inf, 0.0f},
                                         std::array<float, 3>{50.0f, 50.0f, -inf}})
        EXPECT_FALSE(map.covered(p));
    // A new setBounds empties the grid but keeps its capacity.
    const size_t capacity = map.grid.capacity();
    map.setBounds({0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f});
    EXPECT_TRUE(map.grid.empty());
    EXPECT_EQ(map.grid.capacity(), capacity);
    EXPECT_FALSE(map.covered({5.0f, 5.0f, 0.0f}));
}

// Builds a BSP vertex with only its position set.
tlm::assets::BspVertex at(float x, float y, float z) {
    tlm::assets::BspVertex v;
    v.position = {x, y, z};
    return v;
}

// A material file of `size` bytes whose byte 12 is `flags`.
std::string materialBytes(size_t size, uint8_t flags) {
    std::string bytes(size, '\0');
    // A file of 12 bytes or fewer has no byte 12, so it carries no flags.
    if (size > 12) bytes[12] = char(flags);
    return bytes;
}

TEST(OutdoorMap, BoundsFromTheWorldLeaveOutSkies) {
    tlm::test::GameFolder folder;
    // Only the sky material's byte 12 carries flags, 8 | 1, which keep its soup out of the bounds.
    folder.add("materials/floor", materialBytes(64, 0))
        .add("materials/sky", materialBytes(64, 8 | 1))
        .add("materials/short", materialBytes(12, 0));
    tlm::test::BspWriter writer;
    writer.addMaterial("floor").addMaterial("sky").addMaterial("short");
    // A flat floor at z = 5, a sky far above and a wall whose material file is too short.
    writer.addSoup(0, {at(-100.0f, -50.0f, 5.0f), at(300.0f, -50.0f, 5.0f), at(300.0f, 80.0f, 5.0f)}, {0, 1, 2});
    writer.addSoup(1, {at(-9000.0f, -9000.0f, 4000.0f), at(9000.0f, 9000.0f, 4000.0f), at(0.0f, 0.0f, 4000.0f)},
                   {0, 1, 2});
    writer.addSoup(2, {at(0.0f, 0.0f, 5.2f), at(10.0f, 0.0f, 5.2f), at(10.0f, 0.0f, 5.2f)}, {0, 1, 2});
    writer.addSubmodel(0, 4);
    const std::string bytes = writer.build();
    tlm::assets::D3dBsp bsp(bytes);
    // A fourth soup, past what the reader lets through: its second index is past the vertex
    // list and its third past the index list.
    bsp.vertices.push_back(at(350.0f, 0.0f, 5.0f));
    bsp.indices.insert(bsp.indices.end(), {0, 500});
    bsp.soups.push_back({0, 0, 9, 1, 3, 9});

    OutdoorMap map;
    // The world setBounds below drops this grid.
    map.build([](float, float, float top, float) { return top; });
    map.setBounds(bsp, folder.vfs());
    EXPECT_TRUE(map.grid.empty());
    // x and y come from the floor and the added vertex at x 350, with the sky at 4000 left out; z
    // runs half a unit past the floor's 5 and the short-material wall's 5.2, so that wall still
    // counts.
    const std::array<float, 3> lo{-100.0f, -50.0f, 4.5f}, hi{350.0f, 80.0f, 5.7f};
    for (size_t a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(map.mins[a], lo[a]) << a;
        EXPECT_FLOAT_EQ(map.maxs[a], hi[a]) << a;
    }
    // A z span of 1.2 gives 255 / 1.2 = 212.5; the x offset is -mins * scale, 100 * 511 / 450.
    EXPECT_NEAR(map.scale[2], 255.0f / 1.2f, 0.01f);
    EXPECT_FLOAT_EQ(map.offset[0], 100.0f * 511.0f / 450.0f);
}

TEST(OutdoorMap, MapWithoutGeometryGetsAUnitBoxAroundTheOrigin) {
    tlm::test::GameFolder folder;
    tlm::test::BspWriter writer;
    const std::string bytes = writer.build();
    const tlm::assets::D3dBsp bsp(bytes);
    OutdoorMap map;
    map.setBounds(bsp, folder.vfs());
    // With no geometry the bounds become the unit box around the origin, so x scale is 511 and the
    // z offset 0.5 * 255 = 127.5.
    EXPECT_EQ(map.mins, (std::array<float, 3>{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(map.maxs, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(map.scale[0], 511.0f);
    EXPECT_FLOAT_EQ(map.offset[2], 127.5f);
}

}  // namespace outdoor_map_test
