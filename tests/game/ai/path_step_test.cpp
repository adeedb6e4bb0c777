/*
 * Tests the step a walking actor takes along its path when other actors, or the player, are in the
 * way. It covers who detours and who holds in a head-on meeting, waiting behind a stander, joining
 * another actor's wait chain, slowing behind or overtaking a leader, and stopping for a close
 * enemy player. It also covers wait-chain resolution, splicing a detour into a full path,
 * rejoining at a look point, and whether a bump should shrink a follow. Each test builds walkers
 * with the fixture helper, calls stepActorPath or another path function directly, and reads the
 * return code and the path and ai fields it wrote. The return codes checked are 0 where the actor
 * goes on, 1 where it stops or waits, and 2 where a running leader makes it walk.
 */
#include "game/ai/path_step.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/ai_fields.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;
using tlm::script::Value;

namespace path_step_test {

class PathStepTest : public tlm::test::SoldierLevelTest {
protected:
    // One soldier slot at the origin and a level time of 1000, so the timed results checked below
    // (keepNodeUntil at +500, yieldUntil at +1000) have fixed values.
    void SetUp() override {
        level({{0, 0, 0}});
        world->levelTime = 1000;
    }
    // Spawns soldier 0 at `at`, moving along x at `speed`, and gives it a ready path stored goal
    // first: points[0] at at+400, points[1] at at+200 and points[2] at `at` itself, so index
    // count-1 is the point nearest the actor. It looks along +x 100 ahead with offset 50, and
    // moveMode 2 unless the caller passes another.
    Entity* walker(const Vec3& at, float speed, int32_t moveMode = 2) {
        Entity* e = soldier(0, at);
        EXPECT_NE(e, nullptr);
        e->velocity = {speed, 0, 0};
        e->ai.animMode = 1;
        e->ai.moveMode = moveMode;
        e->ai.lastThinkTime = world->levelTime;
        e->ai.subState = 0;
        ActorPath& p = e->path;
        p = ActorPath{};
        for (int32_t i = 0; i < 3; ++i) {
            p.points[static_cast<size_t>(i)] = {{at[0] + 200.0f * static_cast<float>(2 - i), at[1], at[2]}, {1, 0}, 200, -1};
        }
        // The last point is the actor's own spot, so it has no segment onward.
        p.points[2].len = 0;
        p.points[2].dir = {};
        p.count = p.total = 3;
        p.lookIndex = 1;
        p.lookDir = {1, 0};
        p.farDir = {1, 0};
        p.lookDist = 100;
        p.lookOffset = 50;
        p.lookBudget = 1000;
        p.progressPoint = at;
        p.goalPos = p.points[0].pos;
        // The path counts as built at time 1, which followShrink compares with a door's disconnect
        // time.
        p.buildTime = 1;
        return e;
    }
};

// The walkers start 25 apart and face each other; only the higher-numbered one changes its path.
TEST_F(PathStepTest, HeadOnTheHigherNumberDetoursAndTheLowerGoesOn) {
    Entity* low = walker({25, 0, 0}, -100);
    low->path.lookDir = {-1, 0};
    low->path.farDir = {-1, 0};
    Entity* high = walker({0, 0, 0}, 100);
    // The test relies on spawn order giving the second walker the larger number.
    ASSERT_GT(high->number, low->number);
    EXPECT_EQ(stepActorPath(*world, *low, false, false), 0);
    EXPECT_EQ(low->path.detourEntity, kNoEntityNumber);
    EXPECT_EQ(low->path.count, 3);

    EXPECT_EQ(stepActorPath(*world, *high, false, false), 0);
    EXPECT_EQ(high->path.detourEntity, low->number);
    // A detour index above 0 means points were spliced in toward the blocker.
    EXPECT_GT(high->path.detourIndex, 0);
    EXPECT_EQ(high->ai.yieldUntil, world->levelTime + 1000);
    // The detour passes on the right of the blocker (-y) first.
    const PathPoint& near = high->path.points[static_cast<size_t>(high->path.count - 1)];
    EXPECT_LT(near.pos[1], -20.0f);
}

// At speed 0.5 the lower-numbered walker is close to standing, so it holds instead of going on.
TEST_F(PathStepTest, TheLowerNumberStopsWhenItHoldsOrStandsClose) {
    Entity* low = walker({25, 0, 0}, 0.5f);
    low->path.lookDir = {-1, 0};
    low->path.farDir = {-1, 0};
    walker({0, 0, 0}, 100);
    EXPECT_EQ(stepActorPath(*world, *low, false, false), 1);
    EXPECT_EQ(low->ai.keepNodeUntil, world->levelTime + 500);
    // The second call answers from the hold set by the first, which still runs until 1500.
    EXPECT_EQ(stepActorPath(*world, *low, false, false), 1);  // held
}

// Both actors use moveMode 0 and the stander has animMode 0, so it counts as standing in the way.
TEST_F(PathStepTest, WithoutRoomTheActorWaitsAndMarksTheDetourEveryTwoSeconds) {
    Entity* stander = walker({25, 0, 0}, 0, 0);
    stander->ai.animMode = 0;
    Entity* e = walker({0, 0, 0}, 100, 0);
    e->path.lookOffset = 0;
    e->path.stopIndex = 2;
    world->levelTime = 1000;  // (1000 / 500) mod 4 = 2: wait
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    EXPECT_EQ(e->ai.waitRoot, e);
    EXPECT_EQ(e->ai.waitFor, stander);
    EXPECT_EQ(e->ai.keepNodeUntil, 1500);
    // Waiting leaves the detour index at 0; nothing is spliced.
    EXPECT_EQ(e->path.detourIndex, 0);

    world->levelTime = 2000;  // the window of the 2 s: the detour is marked
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    // Marking only sets the detour index to -1 and keeps all three points.
    EXPECT_EQ(e->path.detourIndex, -1);
    EXPECT_EQ(e->path.count, 3);

    e->path.detourIndex = 1;  // a detour made already: the path goes
    // 4000 / 500 = 8, and 8 mod 4 = 0: the same window as at 2000.
    world->levelTime = 4000;
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    EXPECT_EQ(e->path.count, 0);
}

// The first actor heads its own chain (waitRoot is itself) and holds until 1500 behind the stander
// at 60.
TEST_F(PathStepTest, AThirdActorJoinsTheChainOfTheFirstWaiter) {
    Entity* stander = walker({60, 0, 0}, 0, 0);
    stander->ai.animMode = 0;
    Entity* first = walker({35, 0, 0}, 0, 0);
    first->ai.waitRoot = first;
    first->ai.waitFor = stander;
    first->ai.keepNodeUntil = world->levelTime + 500;
    Entity* third = walker({0, 0, 0}, 100, 0);
    EXPECT_EQ(stepActorPath(*world, *third, false, false), 1);
    EXPECT_EQ(third->ai.waitRoot, first);
    EXPECT_EQ(third->ai.waitFor, stander);
    // The joiner copies the root's hold time instead of starting its own.
    EXPECT_EQ(third->ai.keepNodeUntil, world->levelTime + 500);
}

// A leader 20 ahead running (moveMode 3) at 150, faster than the follower's 100, makes the
// follower walk without a detour.
TEST_F(PathStepTest, ARunningLeaderMakesItWalkAndASlowerOneIsMarkedForOvertaking) {
    Entity* leader = walker({20, 0, 0}, 150, 3);
    Entity* e = walker({0, 0, 0}, 100);
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 2);
    EXPECT_EQ(e->path.detourIndex, 0);

    leader->velocity = {50, 0, 0};
    // At 50 the leader is slower than the follower, so it goes on with the detour marked (-1)
    // against the leader.
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 0);
    EXPECT_EQ(e->path.detourIndex, -1);
    EXPECT_EQ(e->path.detourEntity, leader->number);
}

TEST_F(PathStepTest, AnEnemyPlayerCloseAheadStopsTheActor) {
    Entity* e = walker({0, 0, 0}, 100);
    Entity* player = world->player;
    ASSERT_NE(player, nullptr);
    player->object->set("team", "allies");
    player->object->set("origin", Vec3{50, 0, 0});
    // The player counts only when close: 50 ahead is too far, 20 ahead stops the actor.
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 0);  // 50 away: ignored
    EXPECT_EQ(e->path.count, 3);

    player->object->set("origin", Vec3{20, 0, 0});
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    EXPECT_EQ(e->ai.keepNodeUntil, world->levelTime + 500);
    EXPECT_EQ(e->path.count, 3);  // not its enemy: the path stays

    // Clears the hold from the last step so the next call decides anew.
    e->ai.keepNodeUntil = 0;
    e->object->set("enemy", Value(player->object));
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    EXPECT_EQ(e->path.count, 0);
}

// Both standers are the same distance away, sqrt(25² + 5²); the one spawned first wins.
TEST_F(PathStepTest, EqualDistancesKeepTheFirstMet) {
    Entity* a = walker({25, 5, 0}, 0, 0);
    Entity* b = walker({25, -5, 0}, 0, 0);
    a->ai.animMode = b->ai.animMode = 0;
    Entity* e = walker({0, 0, 0}, 100, 0);
    e->path.lookOffset = 0;
    e->path.stopIndex = 2;
    world->levelTime = 1000;
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 1);
    EXPECT_EQ(e->ai.waitFor, a);
}

// x points at mid and mid at head; head roots its own chain and waits for the obstacle.
TEST_F(PathStepTest, WaitChainsResolveToALiveHeadAndDropLoops) {
    Entity* head = walker({0, 0, 0}, 0, 0);
    Entity* mid = walker({40, 0, 0}, 0, 0);
    Entity* x = walker({80, 0, 0}, 0, 0);
    Entity* obstacle = walker({-40, 0, 0}, 0, 0);
    head->ai.waitRoot = head;
    head->ai.waitFor = obstacle;
    head->ai.keepNodeUntil = world->levelTime + 100;
    mid->ai.waitRoot = head;
    x->ai.waitRoot = mid;
    resolveBlocker(*world, *x);
    EXPECT_EQ(x->ai.waitRoot, head);
    EXPECT_EQ(x->ai.waitFor, obstacle);

    // A head whose hold has run out no longer counts as a live head.
    head->ai.keepNodeUntil = world->levelTime - 10;  // stopped holding
    x->ai.waitRoot = mid;
    resolveBlocker(*world, *x);
    EXPECT_EQ(x->ai.waitRoot, nullptr);

    // A loop without a head is cleared after 64 links.
    head->ai.waitRoot = mid;
    mid->ai.waitRoot = head;
    x->ai.waitRoot = mid;
    resolveBlocker(*world, *x);
    EXPECT_EQ(x->ai.waitRoot, nullptr);
    EXPECT_EQ(x->ai.waitFor, nullptr);
}

// The path is filled to kMaxPathPoints points 10 apart, ending at the actor's spot, and the detour
// rejoins it at index 30.
TEST_F(PathStepTest, DetourRejoiningAt30DropsDestinationPoints) {
    Entity* e = walker({-300, 0, 0}, 100);
    ActorPath& p = e->path;
    for (int32_t i = 0; i < kMaxPathPoints; ++i) {
        p.points[static_cast<size_t>(i)] = {{-300.0f + 10.0f * static_cast<float>(31 - i), 0, 0}, {1, 0}, 10, -1};
    }
    p.count = p.total = kMaxPathPoints;
    const std::vector<int32_t> none;
    ASSERT_TRUE(pathDetour(*world, *e, {-300, 0, 0}, {-280, -40, 0}, {-260, -40, 0}, 30, none, 0x820011, false));
    EXPECT_LE(p.count, kMaxPathPoints);
    EXPECT_EQ(p.count, p.total);
    // The kept path points plus the spliced detour points fill the path and never overflow it.
    EXPECT_EQ(p.count, 29 + p.detourIndex + 1);
    const PathPoint& near = p.points[static_cast<size_t>(p.count - 1)];
    EXPECT_NEAR(near.pos[0], -280, 0.5f);
    EXPECT_NEAR(near.pos[1], -40, 0.5f);
}

// Point 1 has zero length at height 16, and point 2 lies at height 40.
TEST_F(PathStepTest, LookPointRejoinOverAZeroLengthSegmentKeepsItsHeight) {
    Entity* e = walker({0, 0, 0}, 100);
    ActorPath& p = e->path;
    p.points[1] = {{200, 0, 16}, {1, 0}, 0, -1};  // zero length
    p.points[2].pos[2] = 40;
    p.lookIndex = 1;
    p.lookOffset = 30;
    p.stopIndex = 3;  // no rejoin at path points
    const std::vector<int32_t> none;
    ASSERT_TRUE(pathDetour(*world, *e, {0, 0, 0}, {20, -40, 0}, {60, -40, 0}, 0, none, 0x820011, true));
    const PathPoint& look = p.points[2];
    // The look point is 30 back from x 200, giving x 170, and takes its height from the
    // zero-length point, not from point 2. The zero length must not turn the x into NaN.
    EXPECT_EQ(look.pos[2], 16);
    EXPECT_FALSE(std::isnan(look.pos[0]));
    EXPECT_NEAR(look.pos[0], 170, 1e-3f);
    EXPECT_EQ(look.node, -1);
}

// The path was built at time 5.
TEST_F(PathStepTest, FollowShrinkByWhatWasBumped) {
    Entity* e = walker({0, 0, 0}, 100);
    Entity* other = walker({100, 0, 0}, 0, 0);
    e->path.buildTime = 5;
    // Bumping nothing, or the world, shrinks the follow.
    EXPECT_TRUE(followShrink(*world, *e, kNoEntityNumber));
    EXPECT_TRUE(followShrink(*world, *e, kWorldEntityNumber));
    EXPECT_FALSE(followShrink(*world, *e, other->number));
    e->ai.yieldUntil = world->levelTime + 1;
    // Another actor shrinks it only while e is yielding.
    EXPECT_TRUE(followShrink(*world, *e, other->number));
    Entity* door = spawn("script_brushmodel");
    door->pathsDisconnectTime = 4;
    // A door disconnected at 4, before the build at 5, shrinks the follow; one disconnected at 6,
    // or one still connected, does not.
    EXPECT_TRUE(followShrink(*world, *e, door->number));
    door->pathsDisconnectTime = 6;
    EXPECT_FALSE(followShrink(*world, *e, door->number));
    door->pathsConnected = true;
    door->pathsDisconnectTime = 0;
    EXPECT_FALSE(followShrink(*world, *e, door->number));
}

// A soldier fresh from its spawner is given its first path: the path starts with a look
// ahead, so the first step keeps it instead of dropping it and standing the soldier.
class FirstPathTest : public tlm::test::SoldierLevelTest {};

// Two nodes 200 apart, linked both ways.
TEST_F(FirstPathTest, ANewSoldierKeepsItsFirstPathAndLooksAlongIt) {
    std::vector<tlm::test::AiNode> nodes(2);
    nodes[0].origin = {0, 0, 0};
    nodes[0].links = {{1, 200.0f}};
    nodes[1].origin = {200, 0, 0};
    nodes[1].links = {{0, 200.0f}};
    moreEntities = tlm::test::nodeEntities(nodes);
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    map.paths(tlm::test::pathLump({nodes[0].links, nodes[1].links}, tlm::test::codedVisibility(std::string(1, '\0'))));
    level({{0, 0, 0}}, {0, -400, 0}, map);
    Entity* e = soldier(0, {0, 0, 0});
    ASSERT_NE(e, nullptr);
    // A fresh path to node 1 comes with a look distance and a look direction along +x.
    ASSERT_TRUE(pathToPoint(*world, *e, {200, 0, 0}, false));
    EXPECT_GT(e->path.lookDist, 0.0f);
    EXPECT_NEAR(e->path.lookDir[0], 1.0f, 1e-4f);
    EXPECT_NEAR(e->path.lookDir[1], 0.0f, 1e-4f);
    e->ai.animMode = 1;
    e->ai.moveMode = 2;
    EXPECT_EQ(stepActorPath(*world, *e, false, false), 0);
    EXPECT_EQ(e->path.count, 2);
    // The step keeps both points with node 1 as the goal, so the first path is not dropped.
    EXPECT_EQ(e->path.points[0].node, 1);
}

}  // namespace path_step_test
