/*
 * Tests the CPU side of the weather draw list: how clouds become flake quads, how those quads are
 * grouped into material batches, how an outdoor height map is traced and built, and how it is
 * dumped as a PGM image. The cloud tests run `cloudGeometry` with a fixed right/up pair and a
 * recording material lookup, so each test can check both the geometry and which materials were
 * asked for. The map tests build small collision worlds with `MapBuilder`. The dump tests run
 * `outdoor_dump_prog` as a child process, because the switches it reads come from its own
 * environment.
 */
#include "render/draw_list_weather.hpp"

#include "game/collision/collision_world.hpp"
#include "game/fx/outdoor_map.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/material_writer.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace draw_list_weather_test {

using namespace tlm::render;
using tlm::game::FxCloud;
using tlm::game::OutdoorMap;
using tlm::game::Vec3;

// Camera axes for every cloud test: right is +x and up is +z, so upright flakes lie in the xz
// plane.
const Vec3 kRight{1.0f, 0.0f, 0.0f}, kUp{0.0f, 0.0f, 1.0f};

// The motion point equals the origin, so the cloud is still unless a test moves it; size 10 scales
// the flake offsets.
FxCloud cloud(std::string material, Vec3 origin = {0.0f, 0.0f, 0.0f}, float w = 2.0f, float h = 6.0f) {
    FxCloud c;
    c.material = std::move(material);
    c.origin = origin;
    c.motionPoint = origin;
    c.size = 10.0f;
    c.width = w;
    c.height = h;
    c.color = {10, 20, 30, 40};
    return c;
}

// Records every name the geometry asks about, in order; unknown names get a default `MatInfo`.
struct Materials {
    std::map<std::string, MatInfo> infos;
    std::vector<std::string> asked;
    FxMaterialLookup lookup() {
        return [this](const std::string& name) {
            asked.push_back(name);
            const auto found = infos.find(name);
            return found == infos.end() ? MatInfo{} : found->second;
        };
    }
};

// Gives the same outdoor answer for every material name.
CloudOutdoorTest outdoorFor(bool on) {
    return [on](const std::string&) { return on; };
}

// Every cell covered up to z = 50 of a 0..100 box.
OutdoorMap roofedMap() {
    OutdoorMap map;
    map.setBounds({-1000.0f, -1000.0f, 0.0f}, {1000.0f, 1000.0f, 100.0f});
    // Every column reports a height of 50, whatever cell bounds it is given.
    map.build([](float, float, float, float) { return 50.0f; });
    return map;
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

void expectNear(const Vec3& actual, const Vec3& expected, const std::string& what) {
    // Tolerance of 1e-3 per axis absorbs float rounding in the corner sums.
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(actual[a], expected[a], 1e-3f) << what << " axis " << a;
}

// Index i maps to a cell of an 8 x 8 x 16 grid over -1..1: for example, i = 300 gives cell (2, 2,
// 12), and on axis 0 the width is 0.25, so the offset must lie in [-0.5, -0.25).
TEST(FlakeOffsets, EachPointLiesInItsCell) {
    const std::array<int, 3> cells{8, 8, 16};
    std::vector<float> fractions;
    for (size_t i = 0; i < kFlakeOffsets.size(); ++i) {
        const std::array<size_t, 3> cell{i / 128, (i / 16) % 8, i % 16};
        for (size_t a = 0; a < 3; ++a) {
            const float width = 2.0f / float(cells[a]);
            const float lo = -1.0f + float(cell[a]) * width;
            EXPECT_GE(kFlakeOffsets[i][a], lo) << i << " axis " << a;
            EXPECT_LT(kFlakeOffsets[i][a], lo + width) << i << " axis " << a;
            fractions.push_back((kFlakeOffsets[i][a] - lo) / width);
        }
    }
    // Spread over their cells, not placed at a fixed spot.
    const auto [lo, hi] = std::minmax_element(fractions.begin(), fractions.end());
    // The fraction extremes show that points reach both ends of their cells.
    EXPECT_LT(*lo, 0.01f);
    EXPECT_GT(*hi, 0.99f);
}

TEST(CloudGeometry, StillCloudGetsUprightFlakesAtItsOffsets) {
    Materials materials;
    const FxCloud c = cloud("snow", {100.0f, 200.0f, 300.0f});
    const CloudGeometry g = cloudGeometry({c}, kRight, kUp, materials.lookup(), outdoorFor(false), OutdoorMap{});
    EXPECT_EQ(g.clouds, 1);
    EXPECT_EQ(g.covered, 0);
    // Four vertices per flake; nothing is covered because the material test says indoor.
    ASSERT_EQ(g.vertices.size(), 4u * kCloudFlakes);
    // Axes are the identity times the size 10.
    const Vec3 centre{100.0f + 10.0f * kFlakeOffsets[5][0], 200.0f + 10.0f * kFlakeOffsets[5][1],
                      300.0f + 10.0f * kFlakeOffsets[5][2]};
    // With w = 2 and h = 6, the half-extents are 1 along right (x) and 3 along up (z); flake 5's
    // vertices are 20..23.
    const std::array<Vec3, 4> corners{{{-1.0f, 0.0f, -3.0f}, {-1.0f, 0.0f, 3.0f}, {1.0f, 0.0f, -3.0f}, {1.0f, 0.0f, 3.0f}}};
    const std::array<std::array<float, 2>, 4> uvs{{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}};
    for (size_t k = 0; k < 4; ++k) {
        const GpuVertex& v = g.vertices[4 * 5 + k];
        expectNear(minus(v.position, centre), corners[k], "corner " + std::to_string(k));
        EXPECT_EQ(v.uv, uvs[k]);
        EXPECT_EQ(v.normal, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(v.color, (std::array<uint8_t, 4>{10, 20, 30, 40}));
        EXPECT_EQ(v.lmUv, (std::array<float, 2>{0.0f, 0.0f}));
    }
}

TEST(CloudGeometry, FlakeShapes) {
    struct Case {
        const char* name;
        Vec3 motion;  // relative to the origin
        float w, h;
        Vec3 lastCorner;  // (A1 + A2) / 2
    };
    // r is each component of a unit diagonal in the xz plane.
    const float r = std::sqrt(0.5f);
    const Case cases[] = {
        {"equal sides stay upright", {10.0f, 0.0f, 10.0f}, 4.0f, 4.0f, {2.0f, 0.0f, 2.0f}},
        {"motion below the threshold", {0.0005f, 0.0f, 0.0f}, 2.0f, 6.0f, {1.0f, 0.0f, 3.0f}},
        {"motion away from right and up", {-10.0f, 0.0f, -10.0f}, 2.0f, 8.0f, {1.0f, 0.0f, 4.0f}},
        {"diagonal streak", {10.0f, 0.0f, 10.0f}, 2.0f, 8.0f, {(8.0f * r + 2.0f * r) / 2, 0.0f, (8.0f * r - 2.0f * r) / 2}},
        {"short streak is widened to w", {10.0f, 0.0f, 0.0f}, 4.0f, 1.0f, {2.0f, 0.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        Materials materials;
        FxCloud one = cloud("rain", {0.0f, 0.0f, 0.0f}, c.w, c.h);
        // Size 0 puts every flake at the origin, so vertex 3 is the last corner and vertex 0 is
        // its negation.
        one.size = 0.0f;
        one.motionPoint = c.motion;
        const CloudGeometry g = cloudGeometry({one}, kRight, kUp, materials.lookup(), outdoorFor(false), OutdoorMap{});
        ASSERT_EQ(g.vertices.size(), 4u * kCloudFlakes) << c.name;
        expectNear(g.vertices[3].position, c.lastCorner, c.name);
        expectNear(g.vertices[0].position, {-c.lastCorner[0], -c.lastCorner[1], -c.lastCorner[2]}, c.name);
    }
}

// "d_tools" is not drawn and "c_sky" is skipped. "a_plain" is unknown, so it falls back to a
// blended batch; the two "b_add" clouds share one additive batch.
TEST(CloudGeometry, BatchesFollowTheMaterialsAndSkipSkiesAndHiddenOnes) {
    Materials materials;
    MatInfo additive;
    additive.kind = kKindAdditive;
    additive.colorMap = 7;
    additive.normalMap = 3;
    additive.sort = 9;
    additive.materialId = 65537;
    additive.isEffect = true;
    additive.alphaTest = 2;
    additive.detail = 4;
    additive.screenEffect = 3;
    additive.polygonOffset = 2;
    MatInfo sky;
    sky.kind = kKindSky;
    MatInfo tools;
    tools.kind = kKindNotDrawn;
    materials.infos = {{"b_add", additive}, {"c_sky", sky}, {"d_tools", tools}};
    const CloudGeometry g = cloudGeometry({cloud("d_tools"), cloud("b_add"), cloud("c_sky"), cloud("a_plain"),
                                           cloud("b_add")},
                                          kRight, kUp, materials.lookup(), outdoorFor(false), OutdoorMap{});
    // Three clouds are counted: a_plain and both b_add.
    EXPECT_EQ(g.clouds, 3);
    ASSERT_EQ(g.batches.size(), 2u);
    const Batch& plain = g.batches[0];
    EXPECT_EQ(plain.kind, kKindBlended);
    EXPECT_EQ(plain.firstIndex, 0u);
    EXPECT_EQ(plain.indexCount, 6u * kCloudFlakes);
    const Batch& add = g.batches[1];
    EXPECT_EQ(add.kind, kKindAdditive);
    EXPECT_EQ(add.firstIndex, 6u * kCloudFlakes);
    // Twelve indices per flake, from the two additive clouds.
    EXPECT_EQ(add.indexCount, 12u * kCloudFlakes);
    EXPECT_EQ(add.colorMap, 7);
    EXPECT_EQ(add.normalMap, 3);
    EXPECT_EQ(add.sort, 9);
    EXPECT_EQ(add.materialId, 65537);
    EXPECT_TRUE(add.isEffect);
    EXPECT_EQ(add.lightmap, kItemLit);
    EXPECT_TRUE(add.noDlight);
    // These state fields come out reset even though the material sets them.
    EXPECT_EQ(add.alphaTest, 0);
    EXPECT_EQ(add.detail, -1);
    EXPECT_EQ(add.screenEffect, 0);
    EXPECT_EQ(add.polygonOffset, 0);
    EXPECT_EQ(add.specularMap, -1);
    // Each name is asked once, in name order, although "b_add" appears twice.
    EXPECT_EQ(materials.asked, (std::vector<std::string>{"a_plain", "b_add", "c_sky", "d_tools"}));
}

// Of 65 clouds only 64 fit, and those fill all `kCloudMaxQuads`.
TEST(CloudGeometry, The65thCloudIsDropped) {
    Materials materials;
    std::vector<FxCloud> clouds(40, cloud("b"));
    clouds.insert(clouds.end(), 25, cloud("a"));
    const CloudGeometry g = cloudGeometry(clouds, kRight, kUp, materials.lookup(), outdoorFor(false), OutdoorMap{});
    EXPECT_EQ(g.clouds, 64);
    EXPECT_EQ(g.vertices.size(), 4u * kCloudMaxQuads);
    ASSERT_EQ(g.batches.size(), 2u);
    // The cut falls on a "b" cloud, the last one in name order, even though the last cloud given
    // is an "a".
    EXPECT_EQ(g.batches[0].indexCount, 6u * 25u * kCloudFlakes);
    EXPECT_EQ(g.batches[1].firstIndex, 6u * 25u * kCloudFlakes);
    EXPECT_EQ(g.batches[1].indexCount, 6u * 39u * kCloudFlakes);
}

TEST(CloudGeometry, CoveredFlakesAreCountedAndLeftOut) {
    const OutdoorMap roofed = roofedMap();
    struct Case {
        const char* name;
        bool outdoor;
        const OutdoorMap* map;
        float z;
        size_t quads;
        int covered;
    };
    // A map that was never built covers nothing.
    const OutdoorMap empty;
    const Case cases[] = {
        {"under the roof", true, &roofed, 20.0f, 0, int(kCloudFlakes)},
        {"above the roof", true, &roofed, 80.0f, kCloudFlakes, 0},
        {"material not tested", false, &roofed, 20.0f, kCloudFlakes, 0},
        {"empty grid", true, &empty, 20.0f, kCloudFlakes, 0},
    };
    for (const Case& c : cases) {
        Materials materials;
        FxCloud one = cloud("snow", {0.0f, 0.0f, c.z});
        // Size 5 keeps every flake inside the map's 0..100 height range.
        one.size = 5.0f;
        const CloudGeometry g = cloudGeometry({one}, kRight, kUp, materials.lookup(), outdoorFor(c.outdoor), *c.map);
        EXPECT_EQ(g.clouds, 1) << c.name;
        EXPECT_EQ(g.vertices.size(), 4 * c.quads) << c.name;
        EXPECT_EQ(g.covered, c.covered) << c.name;
        // A batch exists only when some quad survives.
        EXPECT_EQ(g.batches.size(), c.quads ? 1u : 0u) << c.name;
    }
}

TEST(CloudGeometry, NothingWithoutClouds) {
    Materials materials;
    const CloudGeometry g = cloudGeometry({}, kRight, kUp, materials.lookup(), outdoorFor(true), roofedMap());
    EXPECT_TRUE(g.vertices.empty());
    EXPECT_TRUE(g.batches.empty());
    EXPECT_EQ(g.clouds, 0);
    // With no clouds, the lookup is never called.
    EXPECT_TRUE(materials.asked.empty());
}

// Writes a material file whose only distinguishing field is its technique set.
std::string techniqueFile(const std::string& technique) {
    tlm::assets::Material m;
    m.name = "m";
    m.techniqueSet = technique;
    return tlm::test::writeMaterial(m);
}

TEST(OutdoorCloudMaterial, OnlyParsedOutdoorCloudMaterialsWithoutTheSwitch) {
    tlm::test::GameFolder folder;
    folder.add("materials/outdoor", techniqueFile("particle_cloud_outdoor"))
        .add("materials/indoor", techniqueFile("particle_cloud"))
        .add("materials/broken", "xx");
    ::unsetenv("TLM_NO_OUTDOOR");
    EXPECT_TRUE(outdoorCloudMaterial(folder.vfs(), "outdoor"));
    EXPECT_FALSE(outdoorCloudMaterial(folder.vfs(), "indoor"));
    EXPECT_FALSE(outdoorCloudMaterial(folder.vfs(), "broken"));
    EXPECT_FALSE(outdoorCloudMaterial(folder.vfs(), "missing"));
    ::setenv("TLM_NO_OUTDOOR", "0", 1);
    EXPECT_FALSE(outdoorCloudMaterial(folder.vfs(), "outdoor"));
    ::unsetenv("TLM_NO_OUTDOOR");
    EXPECT_TRUE(outdoorCloudMaterial(folder.vfs(), "outdoor"));
}

TEST(TraceHeight, StopsOnTheFirstSolidGoingDown) {
    const std::string bytes = tlm::test::MapBuilder()
                                  .box({-100.0f, -100.0f, -16.0f}, {100.0f, 100.0f, 0.0f})
                                  .box({-100.0f, -100.0f, 96.0f}, {0.0f, 100.0f, 112.0f})
                                  .writer()
                                  .build();
    const tlm::assets::D3dBsp bsp(bytes);
    const tlm::game::CollisionWorld world(bsp);
    // The arguments are x, y, then the top and bottom of the trace. At x = 50 only the floor,
    // topped at z = 0, lies below; at x = -50 the upper box over x -100..0 is hit first, at 112.
    EXPECT_NEAR(traceHeight(world, 50.0f, 0.0f, 200.0f, -50.0f), 0.0f, 0.2f);
    EXPECT_NEAR(traceHeight(world, -50.0f, 0.0f, 200.0f, -50.0f), 112.0f, 0.2f);
    // Missing every solid, or tracing an empty world, yields the bottom of the trace.
    EXPECT_FLOAT_EQ(traceHeight(world, 500.0f, 0.0f, 200.0f, -50.0f), -50.0f);
    EXPECT_FLOAT_EQ(traceHeight(tlm::game::CollisionWorld(), 0.0f, 0.0f, 10.0f, -10.0f), -10.0f);
}

TEST(PrepareOutdoorMap, BuildsOnceAndOnlyWhenWanted) {
    const std::string bytes =
        tlm::test::MapBuilder().box({-100.0f, -100.0f, -16.0f}, {100.0f, 100.0f, 0.0f}).writer().build();
    const tlm::assets::D3dBsp bsp(bytes);
    const tlm::game::CollisionWorld world(bsp);
    OutdoorMap map;
    map.setBounds({-200.0f, -200.0f, -16.0f}, {200.0f, 200.0f, 100.0f});
    // The result is true only on the call that builds: not when building is unwanted, and not a
    // second time.
    EXPECT_FALSE(prepareOutdoorMap(map, world, false));
    EXPECT_TRUE(map.grid.empty());
    EXPECT_TRUE(prepareOutdoorMap(map, world, true));
    ASSERT_EQ(map.grid.size(), 512u * 512u);
    EXPECT_FALSE(prepareOutdoorMap(map, world, true));
    // The point is under the floor's top at z = 0; the point at 150,150 is outside the floor box.
    EXPECT_TRUE(map.covered({0.0f, 0.0f, -8.0f}));
    EXPECT_FALSE(map.covered({0.0f, 0.0f, 8.0f}));
    EXPECT_FALSE(map.covered({150.0f, 150.0f, -8.0f}));
    EXPECT_EQ(outdoorMapPgm(map).substr(0, 15), "P5 512 512 255\n");
    // The 15-byte header is followed by one byte per cell.
    EXPECT_EQ(outdoorMapPgm(map).size(), 15u + 512u * 512u);
}

// Prints the width, height, mode, and the pixels at the centre and at (5, 5).
constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
print(image.size[0], image.size[1], image.mode, image.getpixel((256, 256)), image.getpixel((5, 5)))
)";

TEST(OutdoorDump, WrittenOnceInTheBuildingPass) {
    tlm::test::TempDir dir;
    const std::string path = (dir / "outdoor.pgm").string();
    tlm::test::ChildOptions options;
    options.setEnv["TLM_OUTDOOR_DUMP"] = path;
    options.setEnv["TLM_FX_DEBUG"] = "1";
    const auto child = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/outdoor_dump_prog", path}, options);
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_NE(child.err.find("outdoor map bounds -200,-200,-16 .. 200,200,100\n"), std::string::npos) << child.err;
    // The path itself stays absent; the picture read next is at the path with ".first" appended.
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto pil = tlm::test::runChild({"/usr/bin/python3", "-c", kPillowScript, path + ".first"});
    ASSERT_EQ(pil.exitCode, 0) << pil.err;
    // The floor's top at z = 0 is cell 35 of -16..100; beside the floor nothing is solid.
    EXPECT_EQ(pil.out, "512 512 L 35 0\n");
}

// The dump goes where its path leads: here a pipe, read while the building pass writes it.
TEST(OutdoorDump, APipeReceivesTheWholeImage) {
    tlm::test::TempDir dir;
    const std::string path = (dir / "outdoor.pipe").string();
    // A FIFO lets the test read the dump as it is written.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A non-blocking read end opens at once without a writer, and reads return nothing rather than
    // waiting.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    tlm::test::ChildOptions options;
    options.setEnv["TLM_OUTDOOR_DUMP"] = path;
    tlm::test::RunningChild child({std::string(TLM_TEST_BIN_DIR) + "/outdoor_dump_prog", path}, options);
    std::string received;
    char buffer[65536];
    for (bool ended = false;;) {
        // A return of 0 (no writer) or -1 (no data yet) both count as nothing received.
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, size_t(got));
            continue;
        }
        if (ended) break;  // drained after the writer's end
        // The exit is checked only after an empty read, so the loop makes one more read to drain
        // bytes written before the exit.
        ended = child.exited();
        if (!ended) child.pump(10);
    }
    ::close(reader);
    // Collects the exit code within a 30 second limit after the pipe is drained.
    const tlm::test::ChildResult run = child.finish(std::chrono::seconds(30));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(received.size(), 15u + 512u * 512u);
    EXPECT_EQ(received.substr(0, 15), "P5 512 512 255\n");
}

}  // namespace draw_list_weather_test
