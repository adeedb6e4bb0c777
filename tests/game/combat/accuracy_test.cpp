/*
 * Tests weapon accuracy: parsing WEAPONACCUFILE text into a graph of fraction and accuracy points,
 * evaluating that graph at a distance, the AI hit chance built on it, and the aim helpers that
 * find up and side axes and place hit and miss points. The evaluation cases imply that fraction 1
 * sits at distance 4000, since fraction 0.8 reaches exactly 3200. The fixture at the end builds a
 * game folder of weapon and graph files and checks that World caches each graph path after its
 * first read, whether the read succeeded or failed.
 */
#include "game/combat/accuracy.hpp"

#include "game/world/world.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace tlm::game;

namespace accuracy_test {

// Builds a graph straight from points, bypassing the parser, so evaluation tests do not depend on
// parse rules.
AccuracyGraph graphOf(std::vector<AccuracyPoint> points) { return AccuracyGraph{std::move(points)}; }

void expectNear(const Vec3& a, const Vec3& b, const char* what) {
    // Compares one component at a time with a 1e-5 tolerance and names the failing component,
    // since vectors derived from angles carry small rounding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " component " << i;
}

}  // namespace accuracy_test

using accuracy_test::expectNear;
using accuracy_test::graphOf;

TEST(AccuracyGraphTest, ParsesHeaderCountAndPairs) {
    // The valid rows show the header is case-sensitive and must be a whole token. Any whitespace
    // separates fields, including newlines, CR, tabs and leading spaces. A leading plus and forms
    // like .5 and 1e-1 are accepted, and text after the counted pairs is ignored. The count must
    // be a non-negative integer that fits, and every counted pair must be present and finite.
    const struct {
        const char* text;
        bool valid;
        size_t points;
    } cases[] = {
        {"WEAPONACCUFILE 2 0 1 1 0.2", true, 2},
        {"WEAPONACCUFILE\n\n2\r\n0\t1\n1 0.2\n", true, 2},
        {"  WEAPONACCUFILE 0", true, 0},
        {"WEAPONACCUFILE +1 .5 1e-1 tail 1 2", true, 1},
        {"WEAPONACCUFILE 3 0 1 1 0.2", false, 0},       // fewer pairs than counted
        {"WEAPONACCUFILE 2 0 1 1", false, 0},           // half a pair
        {"weaponaccufile 2 0 1 1 0.2", false, 0},
        {"WEAPONACCUFILEX 0", false, 0},
        {"WEAPONACCUFILE -1", false, 0},
        {"WEAPONACCUFILE", false, 0},
        {"WEAPONACCUFILE two 0 1 1 0.2", false, 0},
        {"WEAPONACCUFILE 2.0 0 1 1 0.2", false, 0},
        {"WEAPONACCUFILE 99999999999999999999 0 1", false, 0},
        {"WEAPONACCUFILE 1 0.5, 1", false, 0},
        {"WEAPONACCUFILE 1 nan 1", false, 0},
        {"WEAPONACCUFILE 1 0 inf", false, 0},
        {"WEAPONACCUFILE 1 +-1 1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from a dummy point {9, 9}, so a size of 0 after a failure shows the
        // output is cleared, and the size after a success shows old points are replaced.
        AccuracyGraph graph = graphOf({{9, 9}});
        EXPECT_EQ(parseAccuracyGraph(c.text, graph), c.valid) << c.text;
        EXPECT_EQ(graph.points.size(), c.points) << c.text;
    }
    // Checks point values directly, because the table above only compares sizes.
    AccuracyGraph graph;
    ASSERT_TRUE(parseAccuracyGraph("WEAPONACCUFILE 2 0 1 1 0.2", graph));
    EXPECT_EQ(graph.points[1].fraction, 1.0f);
    EXPECT_EQ(graph.points[1].accuracy, 0.2f);
}

// The count is far larger than the input could hold. A capacity of at most 4 shows the parser
// reserves no storage from the count before reading pairs.
TEST(AccuracyGraphTest, AHugeCountReservesNothing) {
    AccuracyGraph graph;
    EXPECT_FALSE(parseAccuracyGraph("WEAPONACCUFILE 9223372036854775807 0 1 1 0.2", graph));
    EXPECT_TRUE(graph.points.empty());
    EXPECT_LE(graph.points.capacity(), 4u);
}

TEST(AccuracyGraphTest, EvaluatesAlongTheFirstSegmentThatReachesTheDistance) {
    const AccuracyGraph falling = graphOf({{0, 1}, {1, 0.2f}});
    const AccuracyGraph shortGraph = graphOf({{0, 1}, {0.8f, 0.2f}});
    const AccuracyGraph late = graphOf({{0.2f, 1}, {1, 0.2f}});
    const AccuracyGraph equal = graphOf({{0.5f, 0.8f}, {0.5f, 0.4f}, {1, 0}});
    // At 2000, falling is at fraction 0.5, halfway from 1 to 0.2, which gives 0.6. Distances past
    // 4000, up to 1e9, evaluate as fraction 1 and give 0.2. shortGraph ends at 0.8, so 3200 still
    // answers and 3201 gives -1. late falls with slope -1 per fraction, so fraction 0 gives 1.2
    // and fraction -1 gives 2.2. In equal, the zero-width first segment yields its end accuracy
    // 0.4 up to 2000. 3000 is fraction 0.75 on the next segment, giving 0.2. NaN gives -1.
    const struct {
        const AccuracyGraph* graph;
        float distance;
        float accuracy;
    } cases[] = {
        {&falling, 2000, 0.6f},     {&falling, 4000, 0.2f},      {&falling, 1e9f, 0.2f},
        {&falling, 0, 1.0f},        {&shortGraph, 3200, 0.2f},   {&shortGraph, 3201, -1.0f},
        {&late, 0, 1.2f},           {&late, -4000, 2.2f},        // extrapolated below the first point
        {&equal, 0, 0.4f},          {&equal, 2000, 0.4f},        {&equal, 3000, 0.2f},
        {&falling, std::numeric_limits<float>::quiet_NaN(), -1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(evalAccuracyGraph(*c.graph, c.distance), c.accuracy) << c.distance;
    // Fewer than two points form no segment, so any distance gives -1.
    for (const AccuracyGraph& small : {graphOf({}), graphOf({{0, 1}})}) {
        EXPECT_EQ(evalAccuracyGraph(small, 0), -1.0f);
        EXPECT_EQ(evalAccuracyGraph(small, 8000), -1.0f);
    }
}

// The results fit the graph value times the two other arguments, clamped to 0..1: 0.6 × 0.5 × 1
// gives 0.3 and 1 × 2 × 2 clamps to 1. A negative factor, NaN, or a graph answer of -1 (out of
// range, or too few points) gives 0.
TEST(AccuracyGraphTest, HitChanceIsClampedAndZeroWhereTheGraphCannotAnswer) {
    const AccuracyGraph falling = graphOf({{0, 1}, {1, 0.2f}});
    const AccuracyGraph shortGraph = graphOf({{0, 1}, {0.8f, 0.2f}});
    const AccuracyGraph equal = graphOf({{0.5f, 0.8f}, {0.5f, 0.4f}, {1, 0}});
    EXPECT_FLOAT_EQ(aiHitChance(falling, 2000, 0.5f, 1), 0.3f);
    EXPECT_EQ(aiHitChance(shortGraph, 4000, 0.5f, 1), 0.0f);
    EXPECT_EQ(aiHitChance(graphOf({{0, 1}}), 0, 1, 1), 0.0f);
    EXPECT_EQ(aiHitChance(falling, 0, 2, 2), 1.0f);
    EXPECT_EQ(aiHitChance(falling, 0, -1, 1), 0.0f);
    EXPECT_EQ(aiHitChance(falling, 0, 1, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Equal neighbouring fractions give a real chance, not NaN.
    EXPECT_FLOAT_EQ(aiHitChance(equal, 0, 1, 1), 0.4f);
}

// aiShooterUp turns the up vector by pitch and yaw: pitch 90 tips it onto +x, and pitch -90 with
// yaw 90 onto -y. aiSideAxis gives the normalized cross product of direction and up, so +x with up
// +z yields -y. A direction parallel to up, or inputs whose cross product is only 1e-8 long, yield
// the zero vector.
TEST(AccuracyAimTest, Axes) {
    expectNear(aiShooterUp(0, 0), {0, 0, 1}, "level");
    expectNear(aiShooterUp(90, 0), {1, 0, 0}, "looking down");
    expectNear(aiShooterUp(-90, 90), {0, -1, 0}, "looking up, yaw 90");
    expectNear(aiSideAxis({2, 0, 0}, {0, 0, 1}), {0, -1, 0}, "right of +x");
    expectNear(aiSideAxis({0, 1, 0}, {0, 0, 1}), {1, 0, 0}, "right of +y");
    EXPECT_EQ(aiSideAxis({0, 0, 3}, {0, 0, 1}), (Vec3{0, 0, 0}));
    EXPECT_EQ(aiSideAxis({1e-4f, 0, 0}, {0, 1e-4f, 0}), (Vec3{0, 0, 0}));
}

// Side is -y and up is +z. For a player, the sideways offset runs from -8 to +8 along side as r1
// goes from 0 to 1. The height offset runs from +10 down to -34 as r2 goes from 0 to 1, so 0.5 and
// 0.5 give z 38. For the AI, chance 0 spreads the sideways offset to 15 either way, while chance 1
// narrows it to 1.5.
TEST(AccuracyAimTest, HitPoints) {
    const Vec3 target{100, 0, 50}, side{0, -1, 0}, up{0, 0, 1};
    const struct {
        bool player;
        float chance, r1, r2;
        Vec3 point;
    } cases[] = {
        {true, 0.5f, 1, 0, {100, -8, 60}},    {true, 0.5f, 0, 1, {100, 8, 16}},
        {true, 0.5f, 0.5f, 0.5f, {100, 0, 38}}, {false, 1, 1, 1, {100, -1.5f, 34}},
        {false, 0, 0, 1, {100, 15, 12}},       {false, 0, 1, 0, {100, -15, 56}},
    };
    for (const auto& c : cases)
        expectNear(aiHitPoint(target, side, up, c.player, c.chance, c.r1, c.r2), c.point, "hit point");
}

// Misses land 16 back along the direction, taking x from 100 to 84. The AI miss sits
// kAiMissSideOffset off to one side, along the side axis only when r1 exceeds 0.5, with height 50
// ± 12 set by r. The player miss uses a side distance of 8 to 16 and a height of 60 down to 16.
TEST(AccuracyAimTest, MissPointsLandBesideTheTarget) {
    const Vec3 target{100, 0, 50}, dir{1, 0, 0}, side{0, -1, 0}, up{0, 0, 1};
    for (float r1 : {0.0f, 0.5f, 0.51f, 1.0f}) {
        for (float r : {0.0f, 0.3f, 1.0f}) {
            const Vec3 other = aiMissPoint(target, dir, side, up, false, r1, r, r);
            EXPECT_FLOAT_EQ(other[0], 84.0f);
            EXPECT_FLOAT_EQ(std::fabs(other[1]), kAiMissSideOffset);
            EXPECT_EQ(other[1] < 0, r1 > 0.5f);  // r1 above one half: the side axis' way
            EXPECT_FLOAT_EQ(other[2], 50 + (2 * r - 1) * 12);
            const Vec3 player = aiMissPoint(target, dir, side, up, true, r1, r, r);
            EXPECT_FLOAT_EQ(std::fabs(player[1]), (r + 1) * 8);
            EXPECT_FLOAT_EQ(player[2], 60 - 44 * r);
        }
    }
}

TEST(AccuracyAimTest, TheMissOffsetIsTheFloatNearestTheRootOf1350) {
    // Has python3 round sqrt(1350) to a 32-bit float and print it. The constant must equal that
    // value exactly, and the fixed string pins the child's output as well.
    const tlm::test::ChildResult r = tlm::test::runChild(
        {"/usr/bin/python3", "-c",
         "import math, struct; print(repr(struct.unpack('<f', struct.pack('<f', math.sqrt(1350)))[0]))"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(static_cast<double>(kAiMissSideOffset), std::stod(r.out));
    EXPECT_EQ(r.out, "36.742347717285156\n");
}

namespace accuracy_test {

class AccuracyGraphCacheTest : public ::testing::Test {
protected:
    // Key names appear in mixed case (rifle) and lower case (broken, nested), so key lookup must
    // ignore case. Graph files sit under accuracy/aivsai or accuracy/aivsplayer by target kind.
    // broken.accu counts three pairs but holds two, so it fails to parse. nested names a file in a
    // subdirectory and has an empty player value.
    void SetUp() override {
        folder.add("weapons/sp/rifle", tlm::test::weaponFile({{"aivsaiAccuracyGraph", "rifle_ai.accu"},
                                                              {"aivsplayerAccuracyGraph", "rifle_player.accu"}}));
        folder.add("weapons/sp/broken", tlm::test::weaponFile({{"aivsaiaccuracygraph", "broken.accu"}}));
        folder.add("weapons/sp/nested", tlm::test::weaponFile({{"aivsaiaccuracygraph", "sub/n.accu"},
                                                               {"aivsplayeraccuracygraph", ""}}));
        folder.add("accuracy/aivsai/rifle_ai.accu", "WEAPONACCUFILE 2 0 1 1 0.2");
        folder.add("accuracy/aivsplayer/rifle_player.accu", "WEAPONACCUFILE 2 0 0.5 1 0.1");
        folder.add("accuracy/aivsai/broken.accu", "WEAPONACCUFILE 3 0 1 1 0.2");
        folder.add("accuracy/aivsai/sub/n.accu", "WEAPONACCUFILE 2 0 1 1 0.2");
        folder.addEntityMap("m", {});
        // An empty entity map is enough for World to load and reach the folder's files.
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(AccuracyGraphCacheTest, GraphsByTargetKindAreReadOnce) {
    // The weapon name matches regardless of case. The player graph at 2000 is halfway from 0.5 to
    // 0.1, giving 0.3.
    const AccuracyGraph* ai = accuracyGraph(*world, "RIFLE", false);
    const AccuracyGraph* player = accuracyGraph(*world, "rifle", true);
    ASSERT_TRUE(ai && player);
    EXPECT_FLOAT_EQ(evalAccuracyGraph(*ai, 2000), 0.6f);
    EXPECT_FLOAT_EQ(evalAccuracyGraph(*player, 2000), 0.3f);
    // After the file is removed, the cached pointer still comes back, and the cache holds only the
    // two paths read so far.
    folder.remove("accuracy/aivsai/rifle_ai.accu");
    EXPECT_EQ(accuracyGraph(*world, "rifle", false), ai);
    EXPECT_EQ(world->combat.accuracyGraphs.size(), 2u);
}

TEST_F(AccuracyGraphCacheTest, FailuresAreRemembered) {
    // A parse failure is cached as absent: fixing the file later still gives nullptr, and the
    // failing path has one cache entry.
    EXPECT_EQ(accuracyGraph(*world, "broken", false), nullptr);
    folder.add("accuracy/aivsai/broken.accu", "WEAPONACCUFILE 2 0 1 1 0.2");
    EXPECT_EQ(accuracyGraph(*world, "broken", false), nullptr);
    EXPECT_EQ(world->combat.accuracyGraphs.count("accuracy/aivsai/broken.accu"), 1u);
}

TEST_F(AccuracyGraphCacheTest, NoGraphWithoutWeaponValueOrPlainName) {
    // Null comes back for an unknown weapon, a missing key, an empty value, and a value containing
    // a directory separator.
    EXPECT_EQ(accuracyGraph(*world, "ghost", false), nullptr);
    EXPECT_EQ(accuracyGraph(*world, "broken", true), nullptr);  // no key
    EXPECT_EQ(accuracyGraph(*world, "nested", true), nullptr);  // empty value
    EXPECT_EQ(accuracyGraph(*world, "nested", false), nullptr);  // a path, not a name
}

}  // namespace accuracy_test
