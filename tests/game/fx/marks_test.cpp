// Impact marks on a floor and a wall cut from two soups: which surfaces take marks, the
// pieces a decal makes, their texture and lightmap coordinates, colours and eviction.

#include "game/fx/marks.hpp"
#include "game/fx/mark_debug.hpp"

#include "assets/material.hpp"
#include "support/bsp_writer.hpp"
#include "support/game_folder.hpp"
#include "support/material_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace marks_test {

using tlm::assets::BspVertex;
using tlm::game::Mark;
using tlm::game::MarkSystem;
using tlm::game::Vec3;

// Opaque white, passed by every test that does not check colours.
const std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Lightmap coordinates are linear in the position so tests can predict the interpolated values;
// for example, a point at x = 32 has lmUv[0] = 0.25.
BspVertex vertex(const Vec3& p, const Vec3& normal) {
    BspVertex v;
    v.position = p;
    v.normal = normal;
    v.lmUv = {p[0] / 128.0f, (p[1] + p[2]) / 128.0f};  // linear in the position
    return v;
}

// A quad p0..p3 counter-clockwise seen from its normal side, as two triangles whose
// (A − B) × (C − B) points along the normal.
std::vector<BspVertex> quad(const std::array<Vec3, 4>& p, const Vec3& normal) {
    // The normal is copied to all four corners, so a piece interpolated anywhere on the quad keeps
    // it exactly.
    return {vertex(p[0], normal), vertex(p[1], normal), vertex(p[2], normal), vertex(p[3], normal)};
}
// Indices 0 3 1 and 1 3 2 split the quad along its p1–p3 diagonal; on the floor, the second
// triangle holds the corner (64, 64) and so any point with x + y > 0.
const std::vector<uint16_t> kQuadIndices{0, 3, 1, 1, 3, 2};

// The floor z = 0 (|x|, |y| ≤ 64, lightmap 0) and the wall x = 64 facing −x (0 ≤ z ≤ 128,
// lightmap 1), both of "mc/stone".
std::string roomMap() {
    // Both soups use material 0, and addSubmodel(0, 2) makes the first two soups the world model.
    tlm::test::BspWriter map;
    map.addMaterial("mc/stone");
    map.addSoup(0, quad({Vec3{-64, -64, 0}, Vec3{64, -64, 0}, Vec3{64, 64, 0}, Vec3{-64, 64, 0}}, {0, 0, 1}),
                kQuadIndices, 0);
    map.addSoup(0, quad({Vec3{64, 64, 0}, Vec3{64, -64, 0}, Vec3{64, -64, 128}, Vec3{64, 64, 128}}, {-1, 0, 0}),
                kQuadIndices, 1);
    map.addSubmodel(0, 2);
    return map.build();
}

// A material file of "mc/stone" with the two bytes that decide about marks.
std::string stoneMaterial(uint8_t byte12, uint8_t byte48) {
    // Bytes 12 and 48 are overwritten after writing, so the written file must be longer than 48
    // bytes.
    tlm::assets::Material m;
    m.name = "mc/stone";
    m.techniqueSet = "l_demo";
    std::string bytes = tlm::test::writeMaterial(m);
    bytes[12] = static_cast<char>(byte12);
    bytes[48] = static_cast<char>(byte48);
    return bytes;
}

struct Room {
    tlm::test::GameFolder folder;
    MarkSystem marks;

    // The material defaults to a stone file with both bytes zero; passing nullopt leaves
    // materials/mc/stone out of the folder.
    explicit Room(const std::string& map = roomMap(), std::optional<std::string> material = stoneMaterial(0, 0)) {
        if (material)
            folder.add("materials/mc/stone", *material);
        // The D3dBsp is a local that ends with the constructor, so later impactMark calls rely
        // only on what setWorld kept.
        const tlm::assets::D3dBsp bsp(map);
        marks.setWorld(bsp, folder.vfs());
    }
};

float dist(const Vec3& a, const Vec3& b) { return tlm::game::distance(a, b); }

// Only the value 0x04 in byte 12, or 0x10 or 0x20 in byte 48, keeps the soups from taking marks;
// 0xFB and 0xCF set every other bit and keep both surfaces. A 48-byte file, which lacks byte 48,
// gives no surfaces while 49 bytes suffice, and a missing file gives none.
TEST(Marks, SetWorldKeepsTheWorldSoupsWhoseMaterialTakesMarks) {
    struct Case {
        const char* what;
        std::optional<std::string> material;
        size_t surfaces;
    };
    const std::string shortFile = stoneMaterial(0, 0).substr(0, 48);
    const Case cases[] = {
        {"plain", stoneMaterial(0, 0), 2},
        {"other bits", stoneMaterial(0xFB, 0xCF), 2},
        {"byte 12 bit 4", stoneMaterial(0x04, 0), 0},
        {"byte 48 bit 0x10", stoneMaterial(0, 0x10), 0},
        {"byte 48 bit 0x20", stoneMaterial(0, 0x20), 0},
        {"48 bytes", shortFile, 0},
        {"49 bytes", stoneMaterial(0, 0).substr(0, 49), 2},
        {"missing", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room(roomMap(), c.material);
        EXPECT_EQ(room.marks.surfaces.size(), c.surfaces);
        // Soups, vertices and indices are loaded in every case, whether or not any surface takes
        // marks: eight vertices and twelve indices are the two quads of roomMap.
        EXPECT_EQ(room.marks.soups.size(), 2u);
        EXPECT_EQ(room.marks.vertices.size(), 8u);
        EXPECT_EQ(room.marks.indices.size(), 12u);
    }
}

// Only soups of the world model, the first submodel, with enough indices for a triangle become
// surfaces, each bounded by the min and max of its vertices. The second soup has two indices and
// the third belongs to the second submodel, so one surface remains. Calling setWorld again
// replaces the surfaces and drops every existing mark.
TEST(Marks, SetWorldBoundsTheWorldModelOnlyAndClearsTheMarks) {
    tlm::test::BspWriter map;
    map.addMaterial("mc/stone");
    map.addSoup(0, quad({Vec3{-64, -32, 8}, Vec3{64, -32, 8}, Vec3{64, 32, 16}, Vec3{-64, 32, 16}}, {0, 0, 1}),
                kQuadIndices);
    map.addSoup(0, quad({Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}, {0, 0, 1}), {0, 1});  // too few
    map.addSoup(0, quad({Vec3{500, 0, 0}, Vec3{600, 0, 0}, Vec3{600, 100, 0}, Vec3{500, 100, 0}}, {0, 0, 1}),
                kQuadIndices);  // a brush model's
    map.addSubmodel(0, 2).addSubmodel(2, 1);
    Room room(map.build());
    // A hand-made mark shows that the second setWorld empties the list.
    room.marks.marks.push_back(Mark{});
    ASSERT_EQ(room.marks.surfaces.size(), 1u);
    const tlm::game::MarkSurface& s = room.marks.surfaces[0];
    EXPECT_EQ(s.soup, 0);
    EXPECT_EQ(s.mins, (Vec3{-64, -32, 8}));
    EXPECT_EQ(s.maxs, (Vec3{64, 32, 16}));

    const std::string bytes = roomMap();
    room.marks.setWorld(tlm::assets::D3dBsp(bytes), room.folder.vfs());
    EXPECT_TRUE(room.marks.marks.empty());
    EXPECT_EQ(room.marks.surfaces.size(), 2u);
}

// The direction (−1, 0, 1) lies 45 degrees from both the floor normal +z and the wall normal −x,
// so both soups face it. Each gets its own mark carrying its soup's lightmap, and every point
// stays on its plane.
TEST(Marks, ADecalOnTheFloorWallEdgeMarksBothSoups) {
    Room room;
    const Vec3 origin{64, 0, 0};
    const Vec3 dir{-1, 0, 1};
    room.marks.impactMark("gfx/hole", origin, dir, 0.0f, kWhite, 8.0f, 1500);
    ASSERT_EQ(room.marks.marks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Mark& m = room.marks.marks[i];
        EXPECT_EQ(m.lightmap, int32_t(i));  // the floor's soup comes first
        EXPECT_EQ(m.material, "gfx/hole");
        EXPECT_EQ(m.time, 1500);
        EXPECT_FLOAT_EQ(m.radius, 8.0f);
        EXPECT_EQ(m.origin, origin);
        ASSERT_GE(m.vertices.size(), 3u);
        for (const auto& v : m.vertices) {
            EXPECT_LE(dist(v.position, origin), 16.0f);  // the square seen along the direction
            EXPECT_NEAR(i == 0 ? v.position[2] : v.position[0], i == 0 ? 0.0f : 64.0f, 1e-4f);
        }
    }
}

// The quad is tilted about y by the given angle, and the decal points along +z with length 5. A
// triangle is marked while its normal lies within 60 degrees of that direction: 0 and 50 pass, 70
// fails, and 180 faces away.
TEST(Marks, OnlyTrianglesWithin60DegreesOfTheDirectionAreMarked) {
    struct Case {
        float tilt;  // degrees between the triangle's normal and the decal direction
        bool marked;
    };
    for (const Case c : {Case{0.0f, true}, Case{50.0f, true}, Case{70.0f, false}, Case{180.0f, false}}) {
        SCOPED_TRACE(c.tilt);
        const float a = c.tilt * tlm::game::kDegToRad;
        const Vec3 normal{std::sin(a), 0.0f, std::cos(a)};
        const Vec3 along{std::cos(a), 0.0f, -std::sin(a)};  // in the plane, across the tilt
        const Vec3 side{0.0f, 1.0f, 0.0f};
        auto at = [&](float u, float w) {
            return tlm::game::add(tlm::game::scale(along, u), tlm::game::scale(side, w));
        };
        // along × side = normal: counter-clockwise seen from the normal side.
        std::array<Vec3, 4> corners{at(-200, -200), at(200, -200), at(200, 200), at(-200, 200)};
        tlm::test::BspWriter map;
        map.addMaterial("mc/stone");
        map.addSoup(0, quad(corners, normal), kQuadIndices);
        map.addSubmodel(0, 1);
        Room room(map.build());
        room.marks.impactMark("gfx/hole", {0, 0, 0}, {0, 0, 5}, 0.0f, kWhite, 8.0f, 0);
        if (!c.marked) {
            EXPECT_TRUE(room.marks.marks.empty());
            continue;
        }
        ASSERT_FALSE(room.marks.marks.empty());
        for (const Mark& m : room.marks.marks)
            for (const auto& v : m.vertices) {
                // Clipped to the decal's square: inside its texture and on the plane.
                EXPECT_GE(v.uv[0], -1e-4f);
                EXPECT_LE(v.uv[0], 1.0f + 1e-4f);
                EXPECT_GE(v.uv[1], -1e-4f);
                EXPECT_LE(v.uv[1], 1.0f + 1e-4f);
                EXPECT_NEAR(tlm::game::dot(v.position, normal), 0.0f, 1e-3f);
            }
    }
}

// A square of radius 8 centred at (20, 20) spans 12 to 28 on both axes. At angle 0 the corner (12,
// 12) takes uv (0, 0) and (28, 28) takes (1, 1), while a 90 degree turn moves (0, 0) to (28, 12).
// The average uv of the four corners is the texture centre (0.5, 0.5).
TEST(Marks, CornersAndCentreGetTheTextureCornersAndCentre) {
    struct Case {
        float angle;
        Vec3 q0;  // gets (0, 0)
        Vec3 q2;  // gets (1, 1)
    };
    for (const Case& c : {Case{0.0f, {12, 12, 0}, {28, 28, 0}}, Case{90.0f, {28, 12, 0}, {12, 28, 0}}}) {
        SCOPED_TRACE(c.angle);
        Room room;
        room.marks.impactMark("gfx/hole", {20, 20, 0}, {0, 0, 2}, c.angle, kWhite, 8.0f, 0);
        ASSERT_EQ(room.marks.marks.size(), 1u);  // the floor's second triangle holds the square
        const auto& vs = room.marks.marks[0].vertices;
        ASSERT_EQ(vs.size(), 4u);
        std::array<float, 2> uvSum{};
        bool sawQ0 = false, sawQ2 = false;
        for (const auto& v : vs) {
            uvSum[0] += v.uv[0] / 4.0f;
            uvSum[1] += v.uv[1] / 4.0f;
            if (dist(v.position, c.q0) < 1e-3f) {
                sawQ0 = true;
                EXPECT_NEAR(v.uv[0], 0.0f, 1e-5f);
                EXPECT_NEAR(v.uv[1], 0.0f, 1e-5f);
            }
            if (dist(v.position, c.q2) < 1e-3f) {
                sawQ2 = true;
                EXPECT_NEAR(v.uv[0], 1.0f, 1e-5f);
                EXPECT_NEAR(v.uv[1], 1.0f, 1e-5f);
            }
            // Lightmap coordinates and normals are interpolated from the map's vertices.
            EXPECT_NEAR(v.lmUv[0], v.position[0] / 128.0f, 1e-5f);
            EXPECT_NEAR(v.lmUv[1], v.position[1] / 128.0f, 1e-5f);
            EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
        }
        EXPECT_TRUE(sawQ0);
        EXPECT_TRUE(sawQ2);
        EXPECT_NEAR(uvSum[0], 0.5f, 1e-5f);
        EXPECT_NEAR(uvSum[1], 0.5f, 1e-5f);
    }
}

TEST(Marks, ColourChannelsAreRoundedAndLimited) {
    Room room;
    room.marks.impactMark("gfx/hole", {20, 20, 0}, {0, 0, 1}, 0.0f, {1.2f, -0.1f, 0.5f, 0.25f}, 8.0f, 0);
    ASSERT_EQ(room.marks.marks.size(), 1u);
    for (const auto& v : room.marks.marks[0].vertices) EXPECT_EQ(v.color, (std::array<uint8_t, 4>{255, 0, 128, 64}));
}

// In every case the one mark already held must stay untouched and nothing is added. The cases are
// a radius that is zero, negative or NaN, a zero direction, marks disabled, or a maxMarks of 0; a
// MarkSystem with no world marks nothing either.
TEST(Marks, DecalsThatCannotMarkChangeNothing) {
    struct Case {
        const char* what;
        float radius;
        Vec3 dir;
        bool enabled;
        int32_t maxMarks;
    };
    const Case cases[] = {
        {"radius 0", 0.0f, {0, 0, 1}, true, 1024},
        {"negative radius", -4.0f, {0, 0, 1}, true, 1024},
        {"radius not a number", std::nanf(""), {0, 0, 1}, true, 1024},
        {"zero direction", 8.0f, {0, 0, 0}, true, 1024},
        {"disabled", 8.0f, {0, 0, 1}, false, 1024},
        {"no room", 8.0f, {0, 0, 1}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room;
        room.marks.enabled = c.enabled;
        room.marks.maxMarks = c.maxMarks;
        room.marks.marks.push_back(Mark{{1, 2, 3}, 4.0f, "old", 0, {}, 77});
        room.marks.impactMark("gfx/hole", {20, 20, 0}, c.dir, 0.0f, kWhite, c.radius, 100);
        ASSERT_EQ(room.marks.marks.size(), 1u);
        EXPECT_EQ(room.marks.marks[0].material, "old");
    }
    MarkSystem empty;  // no map
    empty.impactMark("gfx/hole", {20, 20, 0}, {0, 0, 1}, 0.0f, kWhite, 8.0f, 100);
    EXPECT_TRUE(empty.marks.empty());
}

// The list holds 1024 marks, and its size stays 1024 after the wall-edge decal adds two pieces.
// The two smallest times go: 300 at time 5, then 600, the first of the two marks at 7. Survivors
// keep their order, so old800 shifts to 798 and the new pieces take the last two slots.
TEST(Marks, AFullListLosesItsLeastRecentlyDrawnMarks) {
    Room room;
    for (int i = 0; i < 1024; ++i) {
        Mark m;
        m.material = "old" + std::to_string(i);
        m.time = 1000 + i;
        room.marks.marks.push_back(m);
    }
    room.marks.marks[300].time = 5;
    room.marks.marks[600].time = 7;
    room.marks.marks[800].time = 7;  // equal times: the first in the list goes
    room.marks.impactMark("gfx/hole", {64, 0, 0}, {-1, 0, 1}, 0.0f, kWhite, 8.0f, 3000);
    ASSERT_EQ(room.marks.marks.size(), 1024u);
    for (const Mark& m : room.marks.marks) {
        EXPECT_NE(m.material, "old300");
        EXPECT_NE(m.material, "old600");
    }
    EXPECT_EQ(room.marks.marks[798].material, "old800");
    EXPECT_EQ(room.marks.marks[1022].material, "gfx/hole");
    EXPECT_EQ(room.marks.marks[1023].material, "gfx/hole");

    // markDrawn stamps every mark with the draw time, and eviction orders marks by that time.
    room.marks.markDrawn(4000);
    for (const Mark& m : room.marks.marks) EXPECT_EQ(m.time, 4000);
}

// Marks one by one as the rule says: each takes the room of the smallest time, the first of
// equal times.
std::vector<Mark> evictOneByOne(std::vector<Mark> marks, const std::deque<Mark>& made, size_t maxMarks) {
    // For each new mark, if the list already holds maxMarks or more, one mark is erased before
    // appending: the smallest time, and among equal times the first, since min_element keeps the
    // first minimum. A list over the limit therefore loses only one mark per new mark.
    for (const Mark& m : made) {
        if (marks.size() >= maxMarks)
            marks.erase(std::min_element(marks.begin(), marks.end(),
                                         [](const Mark& x, const Mark& y) { return x.time < y.time; }));
        marks.push_back(m);
    }
    return marks;
}

// 400 small triangles of one soup about the origin.
std::string smallTriangles() {
    // Each triangle has legs of 0.5 on a 20 by 20 grid from −10 to 9.5, so all 400 lie well inside
    // a radius-32 decal centred at the origin.
    std::vector<BspVertex> vertices;
    std::vector<uint16_t> indices;
    for (int i = 0; i < 400; ++i) {
        const float x = float(i % 20) - 10.0f, y = float(i / 20) - 10.0f;
        for (const Vec3& p : {Vec3{x, y, 0}, Vec3{x, y + 0.5f, 0}, Vec3{x + 0.5f, y, 0}})
            vertices.push_back(vertex(p, {0, 0, 1}));
        for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(3 * i + k));
    }
    tlm::test::BspWriter map;
    map.addMaterial("mc/stone");
    map.addSoup(0, vertices, indices);
    map.addSubmodel(0, 1);
    return map.build();
}

// The expected list comes from the decal's pieces in an unbounded room, fed through evictOneByOne
// with the held marks and the limit. The cases cover equal times, a decal older than the list,
// lists already over the limit, and decals with more pieces than the limit.
TEST(Marks, EvictionTakesTheSmallestTimeFirstInEveryOrder) {
    struct Case {
        const char* what;
        std::vector<int64_t> times;  // of the marks already held
        int32_t maxMarks;
        int64_t time;  // of the decal
        bool wide;     // 341 pieces instead of the edge's 2
    };
    const Case cases[] = {
        {"rising times, full", {1, 2, 3, 4}, 4, 10, false},
        {"all drawn at one time", {50, 50, 50, 50, 50}, 5, 60, false},
        {"decal as old as the drawn list", {50, 50, 50}, 3, 50, false},
        {"decal older than the list", {100, 101, 102, 103}, 4, 10, false},
        {"times out of order", {5, 1, 9, 1}, 4, 20, false},
        {"out of order, decal older", {5, 1, 9, 1}, 4, 3, false},
        {"more held than allowed", {1, 2, 3, 4, 5, 6}, 4, 10, false},
        {"room for one of two", {1, 2, 3}, 4, 10, false},
        {"one allowed", {1}, 1, 10, false},
        {"empty list, one allowed", {}, 1, 10, false},
        {"plenty of room", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100, 20, false},
        {"wide decal, few allowed", {1, 2, 3, 4, 5}, 100, 20, true},
        {"wide decal, more pieces than allowed", {1, 2, 3}, 300, 20, true},
        {"wide decal, more held than allowed", {1, 2, 3, 4, 5, 6, 7, 8}, 6, 20, true},
        {"wide decal older than the list", {30, 40}, 200, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string map = c.wide ? smallTriangles() : roomMap();
        const Vec3 origin = c.wide ? Vec3{0, 0, 0} : Vec3{64, 0, 0};
        const Vec3 dir = c.wide ? Vec3{0, 0, 1} : Vec3{-1, 0, 1};
        const float radius = c.wide ? 32.0f : 8.0f;
        Room spacious(map);
        spacious.marks.impactMark("gfx/hole", origin, dir, 0.0f, kWhite, radius, c.time);
        const std::deque<Mark>& made = spacious.marks.marks;
        // The wall-edge decal makes 2 pieces and the wide decal 341, the count bounded by the
        // point limit.
        ASSERT_EQ(made.size(), c.wide ? 341u : 2u);

        Room room(map);
        std::vector<Mark> held;
        for (size_t i = 0; i < c.times.size(); ++i) {
            Mark m;
            m.material = "old" + std::to_string(i);
            m.time = c.times[i];
            held.push_back(m);
            room.marks.marks.push_back(m);
        }
        room.marks.maxMarks = c.maxMarks;
        room.marks.impactMark("gfx/hole", origin, dir, 0.0f, kWhite, radius, c.time);
        // Marks are compared in list order by material, time, vertex count and first vertex
        // position.
        const std::vector<Mark> expected = evictOneByOne(held, made, size_t(c.maxMarks));
        ASSERT_EQ(room.marks.marks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const Mark& got = room.marks.marks[i];
            EXPECT_EQ(got.material, expected[i].material) << i;
            EXPECT_EQ(got.time, expected[i].time) << i;
            ASSERT_EQ(got.vertices.size(), expected[i].vertices.size()) << i;
            if (!got.vertices.empty())
                EXPECT_EQ(got.vertices[0].position, expected[i].vertices[0].position) << i;
        }
    }
}

TEST(Marks, OneDecalUsesAtMost1024Points) {
    // 400 small triangles under the decal, each a piece of 3 points.
    Room room(smallTriangles());
    // At 3 points a piece, 340 pieces use 1020 points, still not above 1021, so a 341st is taken,
    // reaching 1023 and ending the search.
    room.marks.impactMark("gfx/hole", {0, 0, 0}, {0, 0, 1}, 0.0f, kWhite, 32.0f, 0);
    // The search stops once more than 1021 points are used: after 341 pieces.
    EXPECT_EQ(room.marks.marks.size(), 341u);
}

// The debug switch comes from TLM_MARK_DEBUG and is reset after setting and after unsetting the
// variable so each change takes effect. The escape byte in the material is printed as \x1B. The
// line gives origin, radius with one decimal, direction with two, and counts of surfaces,
// triangles, facing triangles and fragments.
TEST(Marks, DebugLineNamesTheDecalAndItsCounts) {
    Room room;
    setenv("TLM_MARK_DEBUG", "1", 1);
    tlm::game::resetMarkDebugSwitch();
    testing::internal::CaptureStderr();
    room.marks.impactMark("gfx/\x1b[2Jhole", {20, 20, 0}, {0, 0, 2}, 0.0f, kWhite, 8.0f, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TLM_MARK_DEBUG");
    tlm::game::resetMarkDebugSwitch();
    EXPECT_EQ(err,
              "mark gfx/\\x1B[2Jhole at 20 20 0 r 8.0 dir 0.00 0.00 1.00: 1 surfaces, 2 tris, 2 facing, 1 fragments\n");
}

}  // namespace marks_test
