/*
 * Tests the path look-ahead. pathLookPoint scales the actor's look budget by the outcome of a look
 * test. pathLookAhead and updatePathLook pick the look point along the path and move progress
 * forward, and clearActorPath charges the passed stretch to the budget. The walker helper makes
 * unlinked nodes, places a soldier and builds a path through all of them, after which each test
 * writes path fields directly before its call. A seeded random run checks that every look value
 * stays finite and that the look index stays in range.
 */
#include "game/ai/path_look.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tlm::game;
using tlm::test::AiNode;
using tlm::test::aiNode;
using tlm::test::MapBuilder;
using tlm::test::PathLinkSpec;

namespace path_look_test {

class PathLookTest : public tlm::test::NodeLevel {
protected:
    // Unlinked nodes at the points, and an axis soldier at `at` with a path through all of
    // them in order.
    Entity& walker(const std::vector<Vec3>& points, Vec3 at, MapBuilder map = tlm::test::aiRoom()) {
        // The path follows the given index list, so the nodes need no links; EXPECT_TRUE lets the
        // test go on even if building fails.
        std::vector<AiNode> nodes;
        for (const Vec3& p : points) nodes.push_back(aiNode("node_pathnode", {p[0], p[1], p[2]}));
        build(nodes, std::move(map));
        Entity& e = soldier("axis", at);
        std::vector<int32_t> list;
        for (size_t i = 0; i < points.size(); ++i) list.push_back(int32_t(i));
        EXPECT_TRUE(buildActorPath(*world, e, list, {}, false, true));
        return e;
    }
};

TEST_F(PathLookTest, LookTestsScaleTheBudget) {
    struct Case {
        const char* name;
        bool forced;
        bool wasClear;
        Vec3 look;  // (300, 0) is clear, (0, 300) lies behind the wall
        float area;
        float budget;
        float after;
        int32_t flags;
    };
    const Vec3 clear{300, 0, 0};
    const Vec3 blocked{0, 300, 0};
    // With an area of 1000, a blocked or forced test sets the budget from the area: to 562.5 after
    // a blocked test and 750 after a clear one, with a floor of 0.001 when the area is 0. A clear
    // test grows the budget to about 1.176 times itself plus 6.4, capped at 65536.
    const Case cases[] = {
        {"forced after a blocked test", true, false, clear, 1000.0f, 5000.0f, 562.5f, 0},
        {"forced after a clear test", true, true, clear, 1000.0f, 5000.0f, 750.0f, 0},
        {"blocked", false, false, blocked, 1000.0f, 5000.0f, 562.5f, 0},
        {"blocked never below 0.001", false, false, blocked, 0.0f, 5000.0f, 0.001f, 0},
        {"clear grows", false, false, clear, 1000.0f, 5000.0f, 5000.0f * 1.1764705f + 6.4f, kPathLookClear},
        {"clear twice", false, true, clear, 1000.0f, 5000.0f, 5000.0f * 1.1764705f + 6.4f,
         kPathLookClear | kPathLookClearTwice},
        {"clear stops at 65536", false, false, clear, 1000.0f, 60000.0f, 65536.0f, kPathLookClear},
    };
    MapBuilder map = tlm::test::aiRoom();
    // The box spans y 150 to 166 across the room and stands between the origin and (0, 300).
    map.box({-512, 150, 0}, {512, 166, 256});
    Entity& e = walker({{0, 0, 0}, {100, 0, 0}, {300, 0, 0}}, {0, 0, 0}, map);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActorPath& path = e.path;
        path.lookBudget = c.budget;
        path.flags = c.wasClear ? kPathLookClear : 0;
        // The offset 7 and index 0 are stored as given, and the look distance is 300 from the
        // origin to either look point.
        pathLookPoint(*world, path, {0, 0, 0}, c.look, c.forced, 7.0f, 0, c.area);
        EXPECT_FLOAT_EQ(path.lookBudget, c.after);
        EXPECT_EQ(path.flags & (kPathLookClear | kPathLookClearTwice), c.flags);
        EXPECT_EQ(path.lookIndex, 0);
        EXPECT_EQ(path.lookOffset, 7.0f);
        EXPECT_FLOAT_EQ(path.lookDist, 300.0f);
    }
}

TEST_F(PathLookTest, RepeatedTestsShrinkGeometricallyAndGrowToTheCap) {
    MapBuilder map = tlm::test::aiRoom();
    map.box({-512, 150, 0}, {512, 166, 256});
    Entity& e = walker({{0, 0, 0}, {100, 0, 0}, {300, 0, 0}}, {0, 0, 0}, map);
    ActorPath& path = e.path;
    path.lookBudget = 100.0f;
    float area = 100.0f;
    // Each blocked test feeds the last budget back as the area, so the budget keeps shrinking and
    // sits at the 0.001 floor within 40 tests.
    for (int i = 0; i < 40; ++i) {
        pathLookPoint(*world, path, {0, 0, 0}, {0, 300, 0}, false, 0.0f, 0, area);
        EXPECT_GE(path.lookBudget, 0.001f);
        area = path.lookBudget;
    }
    EXPECT_EQ(path.lookBudget, 0.001f);
    // Starting from 0.001, each clear test multiplies the budget by about 1.176 and adds 6.4, so
    // 200 tests reach the 65536 cap.
    for (int i = 0; i < 200; ++i) pathLookPoint(*world, path, {0, 0, 0}, {300, 0, 0}, false, 0.0f, 0, 0.0f);
    EXPECT_EQ(path.lookBudget, 65536.0f);
}

TEST_F(PathLookTest, TheFinalStretchLooksAtTheProgressPoint) {
    // With one point at (200, 100), the look goes straight to it, sqrt(200² + 100²) ≈ 223.6 away,
    // and the far direction matches the look direction.
    Entity& e = walker({{200, 100, 0}}, {0, 0, 0});
    ActorPath& path = e.path;
    ASSERT_EQ(path.count, 1);
    updatePathLook(*world, e, {0, 0, 0}, false, false);
    EXPECT_EQ(path.flags & 0x41, 0x41);
    EXPECT_EQ(path.lookIndex, 0);
    EXPECT_NEAR(path.lookDist, std::sqrt(50000.0f), 1e-3f);
    EXPECT_NEAR(path.lookDir[0], 200.0f / std::sqrt(50000.0f), 1e-6f);
    EXPECT_EQ(path.farDir, path.lookDir);
}

TEST_F(PathLookTest, ACutPathIsReplannedOnceFourTimesAsLong) {
    std::vector<AiNode> nodes;
    for (int i = 0; i < 40; ++i) {
        std::vector<PathLinkSpec> links;
        if (i + 1 < 40) links.push_back({uint16_t(i + 1), 20.0f});
        nodes.push_back(aiNode("node_pathnode", {-400.0f + 20.0f * float(i), 0, 0}, nullptr, links));
    }
    build(nodes);
    Entity& e = soldier("axis", {-400, 0, 0});
    std::vector<int32_t> list;
    for (int i = 0; i < 40; ++i) list.push_back(i);
    ASSERT_TRUE(buildActorPath(*world, e, list, {}, false, true));
    ActorPath& path = e.path;
    // Forty nodes are cut to a path of 32 points that ends at node 31.
    ASSERT_EQ(path.flags & kPathCut, kPathCut);
    // Standing at node 23, the current segment starts at points[8].
    path.count = 9;
    path.progressPoint = path.points[8].pos;
    path.segmentLeft = path.points[7].len;
    path.lookDir = {0.0f, 0.0f};
    const Vec3 at = path.points[8].pos;
    updatePathLook(*world, e, at, false, false);
    EXPECT_EQ(path.total, 32) << "9 × 4 is more than 32: no replan yet";
    // With 8 points left, 8 × 4 equals 32 and no longer exceeds the total, so the update rebuilds
    // the path from the current node to the old end.
    path.count = 8;
    path.progressPoint = path.points[7].pos;
    path.segmentLeft = path.points[6].len;
    path.flags |= kPathCut;
    EXPECT_TRUE(updatePathLook(*world, e, path.points[7].pos, false, false));
    EXPECT_EQ(path.total, 8) << "nodes 24 to 31, ending at the old goal";
    EXPECT_EQ(path.count, 8);
    EXPECT_EQ(path.points[0].node, 31);
}

TEST_F(PathLookTest, ASmallAreaLowersTheBudgetTo32768) {
    // From the origin the only segment, (0, 100) to (100, 100), sweeps an area of 10000.
    Entity& e = walker({{0, 100, 0}, {100, 100, 0}}, {0, 0, 0});
    ActorPath& path = e.path;
    path.lookBudget = 50000.0f;
    path.lookDir = {0.0f, 1.0f};
    pathLookAhead(*world, path, {0, 0, 0}, false);
    // A budget above the swept area is lowered to 32768, and the look reaches index 0.
    EXPECT_EQ(path.lookBudget, 32768.0f);
    EXPECT_EQ(path.flags & 0x41, 0x41);
    EXPECT_EQ(path.lookIndex, 0);
    // Without the cap, a clear test would have grown it.
    path.lookBudget = 1000.0f;
    pathLookAhead(*world, path, {0, 0, 0}, false);
    EXPECT_EQ(path.flags & 0x41, 0) << "the budget is reached inside the segment";
    EXPECT_NEAR(path.lookOffset, 90.0f, 1e-3f) << "1000 of 10000 lies 10 units from the start";
}

TEST_F(PathLookTest, AFarSegmentStartMovesProgressOntoItsEnd) {
    // Progress at (-100, 0) is 100 short of node 1 on the 400-long first segment. The update moves
    // progress onto node 1, drops one point, and the 100 left is the length of the next segment.
    Entity& e = walker({{-400, 0, 0}, {0, 0, 0}, {100, 0, 0}}, {-130, 10, 0});
    ActorPath& path = e.path;
    path.progressPoint = {-100, 0, 0};
    path.segmentLeft = 100.0f;
    path.lookDir = {1.0f, 0.0f};
    path.lookBudget = 1000.0f;
    updatePathLook(*world, e, {-130, 10, 0}, false, false);
    EXPECT_NE(path.flags & kPathBackedUpFar, 0);
    EXPECT_EQ(path.count, 2);
    EXPECT_EQ(path.progressPoint, nodeAt(1));
    EXPECT_EQ(path.segmentLeft, 100.0f);
}

TEST_F(PathLookTest, OnTheSegmentsLineWithNoBudgetTheLookStaysFinite) {
    Entity& e = walker({{0, 0, 0}, {100, 0, 0}}, {-50, 0, 0});
    ActorPath& path = e.path;
    path.lookBudget = 0.0f;
    // The actor at (-50, 0) lies in line with the segment, so it sweeps no area. With no budget,
    // the look still goes to the segment's end and the direction stays finite.
    pathLookAhead(*world, path, {-50, 0, 0}, true);
    EXPECT_EQ(path.lookOffset, 0.0f);
    EXPECT_EQ(path.lookDist, 150.0f) << "the look point is the segment's end";
    EXPECT_TRUE(std::isfinite(path.lookDir[0]));
}

TEST_F(PathLookTest, ClearingAPathChargesThePassedStretch) {
    Entity& e = walker({{0, 0, 0}, {0, 100, 0}, {100, 100, 0}}, {0, 0, 0});
    ActorPath& path = e.path;
    path.lookBudget = 10.0f;
    // Half-way along the second segment, seen from (50, 50).
    path.count = 2;
    path.progressPoint = {50, 100, 0};
    path.segmentLeft = 50.0f;
    e.object->set("origin", Vec3{50, 50, 0});
    clearActorPath(*world, e);
    // The passed half of the current segment (50 × 50) and the first segment (50 × 100).
    EXPECT_FLOAT_EQ(path.lookBudget, 10.0f + 2500.0f + 5000.0f);
    EXPECT_EQ(path.count, 0);
}

TEST_F(PathLookTest, RandomPathsKeepTheLookFinite) {
    // A fixed seed makes the 60 rounds the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-400.0f, 400.0f);
    std::vector<Vec3> points;
    for (int i = 0; i < 12; ++i) points.push_back({coord(rng), coord(rng), 0.0f});
    Entity& e = walker(points, {0, 0, 0});
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_real_distribution<float> budget(0.0f, 70000.0f);
    for (int round = 0; round < 60; ++round) {
        std::vector<int32_t> list;
        // The random index lists may repeat nodes, and the build result is not checked, so updates
        // also follow builds that failed.
        for (int i = length(rng); i > 0; --i) list.push_back(pick(rng));
        // Every fifth round starts with no budget.
        e.path.lookBudget = round % 5 == 0 ? 0.0f : budget(rng);
        const Vec3 at{coord(rng), coord(rng), 0.0f};
        e.object->set("origin", at);
        buildActorPath(*world, e, list, {coord(rng), coord(rng), 0.0f}, round % 2 == 0, true);
        for (int step = 0; step < 4; ++step) {
            const Vec3 o{coord(rng), coord(rng), 0.0f};
            updatePathLook(*world, e, o, step == 3, step % 2 == 0);
            const ActorPath& p = e.path;
            SCOPED_TRACE(round * 10 + step);
            for (float f : {p.lookDir[0], p.lookDir[1], p.farDir[0], p.farDir[1], p.lookDist, p.lookBudget,
                            p.lookOffset, p.lookSlope, p.segmentLeft, p.progressPoint[0], p.progressPoint[1]})
                ASSERT_TRUE(std::isfinite(f));
            // The look index has to stay between the stop index and the last point.
            ASSERT_GE(p.lookIndex, p.stopIndex);
            ASSERT_LE(p.lookIndex, p.count - 1);
        }
    }
}

}  // namespace path_look_test
