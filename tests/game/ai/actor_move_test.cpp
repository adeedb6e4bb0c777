/*
 * Tests actor movement: `moveActor` for a whole frame, `moveActorKind` for a single kind of move,
 * `negotiationTrigger` for entering a traverse, and the decay of `ActorTrail` samples. The fixture
 * builds a room with the player at (0, -400, 0) and one soldier standing at z = 0.125. The helper
 * `pathTo` writes a one-point path straight into the actor, so movement runs without a path
 * search. Environment switches such as `TLM_ACTOR_SLIDE` are read through a cached switch, so
 * tests reset the cache after both setting and unsetting the variable.
 */
#include "game/ai/actor_move.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "soldier_level.hpp"
#include "support/ai_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace tlm::game;
using tlm::script::Value;

namespace actor_move_test {

// The material flag given to the wood floor in the ground-type test; with it, the actor's
// `groundtype` reads "wood".
constexpr uint32_t kWoodFloor = 21u << 20;

class ActorMoveTest : public tlm::test::SoldierLevelTest {
protected:
    void start(const tlm::test::MapBuilder& map = tlm::test::aiRoom()) {
        level({{0, 0, 0}}, {0, -400, 0}, map);
        // The soldier stands 0.125 above the floor, which is why expected heights carry that
        // fraction.
        actor = soldier(0, {0, 0, 0.125f});
        ASSERT_NE(actor, nullptr);
    }
    Vec3 origin() const { return vecField(*actor->object, "origin"); }
    // A one-point path ending at `end`.
    void pathTo(const Vec3& end) {
        ActorPath& p = actor->path;
        // Resets every path field first, so nothing left from an earlier path survives; the
        // progress point is the actor's current origin.
        p = ActorPath{};
        p.points[0].pos = end;
        p.count = p.total = 1;
        p.progressPoint = origin();
        p.goalPos = end;
        p.lookBudget = 1000;
    }
    Entity* actor = nullptr;
};

TEST_F(ActorMoveTest, NoPathAndNobodyToFollowLeavesTheActor) {
    start();
    actor->velocity = {1, 2, 3};
    // With no path and no followed entity, the frame leaves the origin, the velocity and
    // `groundtype` all unchanged.
    moveActor(*world, *actor, 0.05f);
    EXPECT_EQ(origin(), (Vec3{0, 0, 0.125f}));
    EXPECT_EQ(actor->velocity, (Vec3{1, 2, 3}));
    EXPECT_EQ(actor->object->find("groundtype"), nullptr);
}

TEST_F(ActorMoveTest, PlainMoveStopsAtTheWallAndWritesTheBlockBack) {
    start();
    actor->object->set("origin", Vec3{470, 0, 0.125f});
    // From x = 470, a 40-unit plain move would end at 510, so it clips at the east wall. Velocity
    // is then recomputed from the distance actually covered over the 0.05 s frame, and the block
    // direction points back into the room (-1 on x).
    moveActorKind(*world, *actor, 1, {40, 0, 0}, 0.05f);
    const Vec3 o = origin();
    EXPECT_NEAR(o[0], 512 - 15 - 0.125f, 0.01f);
    EXPECT_EQ(actor->ai.bumpedEntityNum, kWorldEntityNumber);
    EXPECT_TRUE(actor->ai.hitSomething);
    EXPECT_FLOAT_EQ(actor->ai.blockPush[0], -1);
    EXPECT_EQ(actor->ai.groundEntityNum, kWorldEntityNumber);
    EXPECT_NEAR(actor->velocity[0], (o[0] - 470) / 0.05f, 0.01f);
    EXPECT_EQ(actor->object->find("groundtype"), nullptr);  // the plain move sets none
}

TEST_F(ActorMoveTest, StuckInSolidNudgesTowardTheNearestNode) {
    // The node stands on a platform 40 high; a farther one on the floor.
    const std::vector<tlm::test::AiNode> nodes = {{"node_pathnode", {100, 0, 60}, {}, {}},
                                                  {"node_pathnode", {300, 0, 0}, {}, {}}};
    moreEntities = tlm::test::nodeEntities(nodes);
    tlm::test::MapBuilder map = tlm::test::aiRoomWithNodes(nodes);
    map.box({-40, -40, 0}, {40, 40, 100});
    map.box({80, -20, 0}, {120, 20, 40});
    start(map);
    struct Case {
        float z;
        float after;
    };
    // The soldier starts inside the 80-wide block, and the nearest node stands on the 40-high
    // platform. From z = 10 it rises the full 8 to 18; from 35 it reaches 40.125, the platform top
    // plus the standing offset; from 50 it stays put; from 75 it drops 8 to 67. x never changes,
    // and the vertical slide is cleared each time.
    const Case cases[] = {{10, 18}, {35, 40.125f}, {50, 50}, {75, 67}};  // +8, +dz, 0, -8
    for (const Case& c : cases) {
        actor->object->set("origin", Vec3{0, 0, c.z});
        actor->ai.slideVelocity = {0, 0, -30};
        moveActorKind(*world, *actor, 1, {10, 0, 0}, 0.05f);
        EXPECT_NEAR(origin()[2], c.after, 0.01f) << c.z;
        EXPECT_EQ(origin()[0], 0) << c.z;
        EXPECT_EQ(actor->ai.slideVelocity[2], 0) << c.z;
    }
}

// Same solid block but no nodes, so the stuck actor is neither nudged nor moved.
TEST_F(ActorMoveTest, StuckWithoutANodeInRangeStaysPut) {
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    map.box({-40, -40, 0}, {40, 40, 100});
    start(map);
    actor->object->set("origin", Vec3{0, 0, 10});
    moveActorKind(*world, *actor, 1, {10, 0, 0}, 0.05f);
    EXPECT_EQ(origin(), (Vec3{0, 0, 10}));
}

TEST_F(ActorMoveTest, StopSoonCoversItsShareAndDropsThePathAfterward) {
    start();
    pathTo({100, 0, 0.125f});
    const int64_t t0 = world->levelTime;
    // Stopping 250 ms ahead, with a 50 ms frame, gives the share traced in the comment below. When
    // level time reaches `stopTime`, the path is dropped and `yieldUntil` cleared.
    actor->ai.stopTime = t0 + 250;
    actor->ai.supported = true;
    actor->ai.supportNormalZ = 1;
    moveActor(*world, *actor, 0.05f);
    // r = 50 / 250: r × (2 − r) = 0.36 of the way.
    EXPECT_NEAR(origin()[0], 36, 0.05f);
    EXPECT_EQ(actor->path.count, 1);
    world->levelTime = t0 + 250;
    moveActor(*world, *actor, 0.05f);
    EXPECT_EQ(actor->path.count, 0);
    EXPECT_EQ(actor->ai.yieldUntil, 0);
    EXPECT_NEAR(origin()[0], 100, 0.05f);  // the last frame covers the rest
}

TEST_F(ActorMoveTest, WithTheSlideOffTheActorIsOnlyDroppedOntoTheGround) {
    start();
    // The switch is cached, so it is reset after setting the variable and again after unsetting
    // it; otherwise later tests would keep the slide off.
    setenv("TLM_ACTOR_SLIDE", "0", 1);
    resetActorSlideSwitch();
    actor->object->set("origin", Vec3{0, 0, 40});
    pathTo({100, 0, 0});
    actor->ai.slideVelocity = {0, 0, -100};
    moveActor(*world, *actor, 0.05f);
    unsetenv("TLM_ACTOR_SLIDE");
    resetActorSlideSwitch();
    const Vec3 o = origin();
    EXPECT_EQ(o[0], 0);
    EXPECT_NEAR(o[2], 0.125f, 0.01f);
    // A drop from 40 to 0.125 in 0.05 s gives a vertical velocity of about -797.5, even though the
    // path led along x.
    EXPECT_NEAR(actor->velocity[2], (o[2] - 40) / 0.05f, 0.01f);
    EXPECT_EQ(actor->ai.slideVelocity[2], -100);  // the slide record is not touched
}

TEST_F(ActorMoveTest, GroundTypeComesFromTheFloorAndIsUndefinedInTheAir) {
    tlm::test::MapBuilder map;
    // A single room whose floor carries `kWoodFloor`, so the ground trace under the actor finds
    // wood.
    map.room({-512, -512, 0}, {512, 512, 256}, 16, map.material("test/wood", 1, kWoodFloor));
    start(map);
    pathTo({100, 0, 0.125f});
    actor->ai.stopTime = world->levelTime + 250;
    moveActor(*world, *actor, 0.05f);
    const Value* type = actor->object->find("groundtype");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->toString(), "wood");

    actor->object->set("origin", Vec3{0, 0, 150});
    // Lifted to 150 with no ground entity, the actor is in the air: `groundtype` is either removed
    // or undefined, and the actor starts to fall.
    actor->ai.groundEntityNum = kNoEntityNumber;
    pathTo({100, 0, 150});
    actor->ai.stopTime = world->levelTime + 250;
    moveActor(*world, *actor, 0.05f);
    type = actor->object->find("groundtype");
    EXPECT_TRUE(type == nullptr || type->isUndefined());
    EXPECT_LT(origin()[2], 150);  // falling
}

TEST_F(ActorMoveTest, NegotiationPointWithinReachPushesTheNegotiationState) {
    const std::vector<tlm::test::AiNode> nodes = {
        {"node_pathnode", {0, 0, 0}, {}, {}}, {"node_negotiation_begin", {20, 0, 0}, {}, {{"animscript", "jump_over"}}}};
    moreEntities = tlm::test::nodeEntities(nodes);
    tlm::test::MapBuilder map = tlm::test::aiRoomWithNodes(nodes);
    start(map);
    actor->object->set("origin", Vec3{10, 0, 0.125f});
    ActorPath& p = actor->path;
    // Points are stored goal first: points[2] is node 0, where travel starts; points[1] is the
    // negotiation begin (node 1) at x = 20; points[0] is the goal. With `stopIndex` 1 pointing at
    // the begin, the actor at x = 10 is 10 units short of it.
    p.points[0] = {{200, 0, 0}, {}, 0, -1};
    p.points[1] = {{20, 0, 0}, {1, 0}, 180, 1};
    p.points[2] = {{0, 0, 0}, {1, 0}, 20, 0};
    p.count = p.total = 3;
    p.stopIndex = 1;
    actor->ai.slideVelocity = {100, 0, 0};  // 70 ms of travel: 7 units
    EXPECT_FALSE(negotiationTrigger(*world, *actor, {10, 0, 0.125f}, true));
    actor->ai.slideVelocity = {200, 0, 0};  // 14 units
    // 14 units would cover the 10-unit gap, yet with the last argument false nothing fires; the
    // next call, with true, triggers and copies the node's `animscript` into `traverseScript`.
    EXPECT_FALSE(negotiationTrigger(*world, *actor, {10, 0, 0.125f}, false));
    ASSERT_TRUE(negotiationTrigger(*world, *actor, {10, 0, 0.125f}, true));
    EXPECT_EQ(actor->ai.traverseScript, "jump_over");
}

TEST_F(ActorMoveTest, FollowerGetsNoMotionYawAndYieldsOncePerLevelTime) {
    start();
    Entity* other = soldier(0, {200, 0, 0.125f});
    ASSERT_NE(other, nullptr);
    actor->ai.followed = other;
    // Animation mode 1 with a followed soldier makes the frame a yield: it records the level time,
    // writes no motion yaw, and steps away from the followed soldier at x = 200 without changing
    // height.
    actor->ai.animMode = 1;
    moveActor(*world, *actor, 0.05f);
    EXPECT_EQ(actor->ai.yieldTime, world->levelTime);
    EXPECT_EQ(actor->object->find("$motionyaw"), nullptr);
    const Vec3 yielded = origin();
    EXPECT_LT(yielded[0], 0.0f) << "a step away from the followed soldier";
    EXPECT_EQ(yielded[2], 0.125f);
    moveActor(*world, *actor, 0.05f);
    EXPECT_EQ(origin(), yielded) << "one yield step per level time";
}

TEST(ActorTrail, AdvanceDecaysOlderSamplesByAge) {
    ActorTrail trail;
    for (auto& s : trail.samples) s = {1, 0};
    trail.current = 3;
    // Advancing from slot 3 closes it and moves to slot 4. Each other slot, k places after the
    // closed one, is scaled by k/(k+1): slot 4 (k = 1) becomes 0.5, and slot 2 (k = 9) becomes
    // 0.9.
    trail.advance();
    EXPECT_EQ(trail.current, 4);
    EXPECT_FLOAT_EQ(trail.samples[3][0], 1);  // the sample just closed keeps its value
    for (int k = 1; k < 10; ++k) {
        const size_t slot = static_cast<size_t>((3 + k) % 10);
        EXPECT_FLOAT_EQ(trail.samples[slot][0], static_cast<float>(k) / static_cast<float>(k + 1)) << k;
    }
}

TEST(ActorTrail, ASampleFadesToATenthOverNineAdvances) {
    // Alternating directions keep the turn test from copying samples over.
    ActorTrail trail;
    for (size_t i = 0; i < 10; ++i) trail.samples[i] = {i % 2 == 0 ? 1.0f : -1.0f, 0};
    trail.current = 0;
    trail.advance();
    for (int i = 0; i < 9; ++i) {
        const size_t c = static_cast<size_t>(trail.current);
        trail.samples[c] = {c % 2 == 0 ? 1.0f : -1.0f, 0};
        trail.advance();
    }
    // The expected tenth equals the product of the factors the previous test checks, 1/2 · 2/3 · …
    // · 9/10.
    EXPECT_NEAR(trail.samples[0][0], 0.1f, 1e-6f);
}

}  // namespace actor_move_test
