/*
 * Checks how actors yield to the player and to each other: updateFollowed decides whom an actor
 * yields to and when it lets go, yieldFollowed steps it aside through a YieldMove callback,
 * followClear tests a spot and pushes the actors standing there, and scanFollowed and
 * standOrFollow pick a neighbour. The follow switches are read from the TLM_FOLLOW_SCAN and
 * TLM_ACTOR_FOLLOW environment variables; each test resets them on entry and unsets and resets
 * them on exit so that no setting leaks into later tests. FakeMove stands in for the movement
 * code: it records every delta asked of it and answers each call with a scripted outcome.
 */
#include "game/ai/following.hpp"

#include "game/ai/node_claims.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace following_test {

class FollowingTest : public tlm::test::NodeLevel {
protected:
    void SetUp() override {
        resetFollowSwitches();
        // Two path nodes: node 0 at the origin and node 1 at (300, 300), which one test moves next
        // to an actor.
        build({aiNode("node_pathnode", {0, 0, 0}), aiNode("node_pathnode", {300, 300, 0})});
        // The player counts as standing still unless a test sets playerMoved.
        world->frameState.playerMoved = false;
    }
    void TearDown() override {
        unsetenv("TLM_FOLLOW_SCAN");
        unsetenv("TLM_ACTOR_FOLLOW");
        resetFollowSwitches();
    }
    Entity& player() { return *world->player; }

    // A slide record standing on the world at the start point.
    static ActorSlide slideAt(const Vec3& start) {
        ActorSlide s;
        s.origin = start;
        // A velocity that is not zero, so a test can see when a yield that gives up zeroes it.
        s.velocity = {7, 8, 0};
        s.groundEntityNum = kWorldEntityNumber;
        s.supported = true;
        s.supportNormalZ = 1.0f;
        return s;
    }
};

// A move that takes the whole delta, or stops where told with a blocker and its push.
struct FakeMove {
    // A default Step is a full, unblocked move that ends on world ground.
    struct Step {
        bool moves = true;
        int32_t blocker = kNoEntityNumber;
        std::array<float, 2> push{};
        bool stuck = false;
        int32_t ground = kWorldEntityNumber;
    };
    // Outcomes are taken in call order; calls past the end of the list use a default Step.
    std::vector<Step> steps;
    std::vector<Vec3> deltas;  // as asked

    YieldMove fn() {
        return [this](ActorSlide& s) {
            // The outcome is chosen by the number of earlier calls, before this call's delta is
            // recorded.
            const Step step = deltas.size() < steps.size() ? steps[deltas.size()] : Step{};
            deltas.push_back(s.delta);
            // A stuck step returns false without touching the slide record.
            if (step.stuck) return false;
            // Only the horizontal part of the delta is applied; z stays as it was.
            if (step.moves) s.origin = add(s.origin, Vec3{s.delta[0], s.delta[1], 0.0f});
            s.blockerNum = step.blocker;
            s.blockPush = step.push;
            s.groundEntityNum = step.ground;
            // Every successful step sets velocity to (1, 1, 1), so a test can tell whether
            // yieldFollowed restored or cleared it afterward.
            s.velocity = {1, 1, 1};
            return true;
        };
    }
};

float length2d(const Vec3& v) { return std::hypot(v[0], v[1]); }

TEST_F(FollowingTest, APlayerAboutToWalkIntoAnActorMakesItYield) {
    // The player stands 40 units off on -x; at 100 units per second the actor yields and at 99 it
    // does not, so the speed limit for this gap lies between the two.
    struct Case {
        const char* what;
        std::function<void(Entity&)> setUp;
        Vec3 playerVelocity;
        bool yields;
    } cases[] = {
        {"walking into it within 0.1 s", [](Entity&) {}, {100, 0, 0}, true},
        {"still, 40 units off", [](Entity&) {}, {0, 0, 0}, false},
        {"too slow to reach it", [](Entity&) {}, {99, 0, 0}, false},
        {"dontavoidplayer", [](Entity& a) { a.object->set("dontavoidplayer", int32_t{1}); }, {100, 0, 0}, false},
        {"dontavoidplayer as text counts as absent", [](Entity& a) { a.object->set("dontavoidplayer", "1"); },
         {100, 0, 0}, true},
        {"on a turret", [](Entity& a) { a.ai.states[0] = kAiTurret; }, {100, 0, 0}, false},
        {"not stopping at the player", [](Entity& a) { a.ai.stopAtPlayer = false; }, {100, 0, 0}, false},
        {"the player's enemy", [](Entity& a) { a.object->set("team", "axis"); }, {100, 0, 0}, false},
    };
    // Each case spawns a new actor at (0, 200); the previous one is moved to (400, -400) at the
    // end of its case.
    place(player(), {-40, 200, 0});
    for (const Case& c : cases) {
        Entity& a = soldier("allies", {0, 200, 0});
        c.setUp(a);
        player().velocity = c.playerVelocity;
        updateFollowed(*world, a);
        EXPECT_EQ(a.ai.followed, c.yields ? &player() : nullptr) << c.what;
        a.object->set("origin", Vec3{400, -400, 0});  // out of the next case's way
    }
}

TEST_F(FollowingTest, AnActorAtItsNodeYieldsOnlyToAStillPlayerWhoGetsTheNode) {
    Entity& a = soldier("allies", {0, 0, 0});
    // Node 0 is at the actor's spot, so the actor counts as standing on its claimed node.
    claimNode(*world, a, 0, false);
    ASSERT_EQ(a.claimedNode, 0);
    ASSERT_TRUE(nearClaimedNode(*world, a));
    place(player(), {-20, 0, 0});
    // While the player moved this frame, the actor neither yields nor hands over its node.
    world->frameState.playerMoved = true;
    updateFollowed(*world, a);
    EXPECT_EQ(a.ai.followed, nullptr);
    EXPECT_EQ(player().claimedNode, -1);
    // With the player still, the actor yields and its claim on node 0 passes to the player.
    world->frameState.playerMoved = false;
    updateFollowed(*world, a);
    EXPECT_EQ(a.ai.followed, &player());
    EXPECT_EQ(player().claimedNode, 0);
    EXPECT_NE(a.claimedNode, 0);
}

TEST_F(FollowingTest, AFollowedActorIsDroppedWhenFarOrWaitingForTheFollower) {
    struct Case {
        const char* what;
        float distance;
        bool waitsForFollower;
        bool kept;
    } cases[] = {
        {"37 units off", 37.0f, false, true},
        {"37.5 units off", 37.5f, false, false},
        {"near but waiting for its follower", 10.0f, true, false},
    };
    for (const Case& c : cases) {
        Entity& e = soldier("allies", {100, 100, 0});
        // The second actor stands 50 units higher in every case; the cut-off falls between 37 and
        // 37.5 units of offset along x.
        Entity& f = soldier("allies", {100.0f + c.distance, 100, 50});
        e.ai.followed = &f;
        f.ai.followed = &e;
        if (c.waitsForFollower) f.ai.waitFor = &e;
        updateFollowed(*world, e);
        EXPECT_EQ(e.ai.followed, c.kept ? &f : nullptr) << c.what;
        // Dropping a far actor clears the link both ways; when the followed one waits for its
        // follower, only the follower's link is cleared.
        EXPECT_EQ(f.ai.followed, c.kept || c.waitsForFollower ? &e : nullptr) << c.what;
        e.object->set("origin", Vec3{-300, 300, 0});
        f.object->set("origin", Vec3{-300, 400, 0});
    }
}

TEST_F(FollowingTest, OneBehindThePathIsDroppedOnlyWhileWalkingOutsideAWaitChain) {
    struct Case {
        const char* what;
        bool onPath;
        bool headsWaitChain;
        float lookX;
        bool kept;
    } cases[] = {
        {"walking away from it", true, false, 1.0f, false},
        {"walking towards it", true, false, -1.0f, true},
        {"standing", false, false, 1.0f, true},
        {"heading a wait chain", true, true, 1.0f, true},
    };
    for (const Case& c : cases) {
        Entity& e = soldier("allies", {100, 100, 0});
        // lookDir +x points away from the actor behind, and -x points toward it.
        Entity& f = soldier("allies", {68, 100, 0});  // 32 units behind along x
        e.ai.followed = &f;
        e.ai.animMode = 1;
        // No path counts as standing, which keeps the link whatever lookDir says.
        e.path.count = c.onPath ? 2 : 0;
        e.path.lookDir = {c.lookX, 0.0f};
        // An actor that is its own waitRoot heads a wait chain and keeps the link even while
        // walking away.
        if (c.headsWaitChain) e.ai.waitRoot = &e;
        updateFollowed(*world, e);
        EXPECT_EQ(e.ai.followed, c.kept ? &f : nullptr) << c.what;
        e.object->set("origin", Vec3{-300, 300, 0});
        f.object->set("origin", Vec3{-300, 400, 0});
    }
}

TEST_F(FollowingTest, AFreedFollowedEntityIsForgotten) {
    Entity& e = soldier("allies", {100, 100, 0});
    Entity& f = soldier("allies", {110, 100, 0});
    e.ai.followed = &f;
    world->freeEntity(f);
    updateFollowed(*world, e);
    EXPECT_EQ(e.ai.followed, nullptr);
}

TEST_F(FollowingTest, YieldingToAPlayerSteps3UnitsAsideOfHisWayAtLeast) {
    struct Case {
        const char* what;
        Vec3 velocity;
        Vec3 angles;
        Vec3 delta;  // of the first attempt
    } cases[] = {
        {"still, facing +x: the actor on its left steps left", {0, 0, 0}, {0, 0, 0}, {0, 3, 0}},
        {"still, facing +y: the actor on its right steps right", {0, 0, 0}, {0, 90, 0}, {3, 0, 0}},
        {"walking +x slowly", {40, 0, 0}, {0, 180, 0}, {0, 3, 0}},
        {"running +x", {200, 0, 0}, {0, 180, 0}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        Entity& e = soldier("allies", {10, 110, 0});
        // The actor stands at (10, 10) from the player; facing +x, the player's left is +y, so the
        // step goes +y, and facing +y its right is +x.
        place(player(), {0, 100, 0});
        player().velocity = c.velocity;
        player().object->set("angles", c.angles);
        e.ai.followed = &player();
        // After a yield to the player the expected flags are 0x1, so bits 0x18 are cleared and bit
        // 0x1 is kept.
        e.ai.sidestepFlags = 0x18 | 0x1;
        const Vec3 start{10, 110, 0};
        ActorSlide slide = slideAt(start);
        FakeMove move;
        EXPECT_TRUE(yieldFollowed(*world, e, slide, move.fn(), start)) << c.what;
        ASSERT_EQ(move.deltas.size(), 1u) << c.what;
        EXPECT_NEAR(move.deltas[0][0], c.delta[0], 1e-4) << c.what;
        EXPECT_NEAR(move.deltas[0][1], c.delta[1], 1e-4) << c.what;
        EXPECT_EQ(e.ai.sidestepFlags, 0x1) << c.what;
        e.object->set("origin", Vec3{-300, 300, 0});
    }
}

TEST_F(FollowingTest, YieldingToAnActorStepsAwayAtLeastOneAndAHalfUnits) {
    Entity& e = soldier("allies", {103, 104, 0});
    Entity& f = soldier("allies", {100, 100, 0});
    e.ai.followed = &f;
    const Vec3 start{103, 104, 0};
    ActorSlide slide = slideAt(start);
    FakeMove move;
    EXPECT_TRUE(yieldFollowed(*world, e, slide, move.fn(), start));
    ASSERT_EQ(move.deltas.size(), 1u);
    // The actor is offset (3, 4) from the other, a distance of 5, so a 1.5-unit step away is 1.5 *
    // (0.6, 0.8) = (0.9, 1.2).
    EXPECT_NEAR(move.deltas[0][0], 0.9f, 1e-5);
    EXPECT_NEAR(move.deltas[0][1], 1.2f, 1e-5);
    EXPECT_NEAR(slide.origin[0], 103.9f, 1e-4);
}

TEST_F(FollowingTest, AnActorOnTheSpotOfItsFollowedOneTakesARandomDirection) {
    Entity& e = soldier("allies", {100, 100, 0});
    Entity& f = soldier("allies", {100, 100, 0});
    e.ai.followed = &f;
    WorldRandom expected = world->combat.random;
    // A copy of the world generator predicts the two draws; each maps a draw to between -1 and 1
    // by 2 * d / 32768 - 1, and the pair is normalised and scaled to 1.5.
    const float x = 2.0f * float(expected.draw()) / 32768.0f - 1.0f;
    const float y = 2.0f * float(expected.draw()) / 32768.0f - 1.0f;
    const float len = std::hypot(x, y);
    const Vec3 start{100, 100, 0};
    ActorSlide slide = slideAt(start);
    FakeMove move;
    EXPECT_TRUE(yieldFollowed(*world, e, slide, move.fn(), start));
    // The world generator must end in the copy's state, so exactly two draws are used.
    EXPECT_EQ(world->combat.random.state, expected.state);
    EXPECT_NEAR(move.deltas[0][0], 1.5f * x / len, 1e-5);
    EXPECT_NEAR(move.deltas[0][1], 1.5f * y / len, 1e-5);
}

TEST_F(FollowingTest, ABlockedYieldSidestepsAlongTheBlocksPush) {
    Entity& e = soldier("allies", {110, 100, 0});
    Entity& f = soldier("allies", {100, 100, 0});
    e.ai.followed = &f;
    const Vec3 start{110, 100, 0};
    struct Case {
        const char* what;
        int32_t entryFlags;
        Vec3 second;  // the delta of the sidestep
        int32_t flags;
    } cases[] = {
        {"no earlier side", 0x1, {1.125f, 0, 0}, 0x1 | 0x8},
        {"the other side before: blended into the straight delta", 0x10, {1.5f + 0.33f * 1.125f, 0, 0}, 0x8},
    };
    for (const Case& c : cases) {
        e.ai.sidestepFlags = c.entryFlags;
        ActorSlide slide = slideAt(start);
        FakeMove move;
        // The straight step (1.5 along +x) is stopped by a wall pushing along +y.
        move.steps = {{false, kWorldEntityNumber, {0, 4}}, {}};
        EXPECT_TRUE(yieldFollowed(*world, e, slide, move.fn(), start)) << c.what;
        ASSERT_EQ(move.deltas.size(), 2u) << c.what;
        EXPECT_NEAR(move.deltas[1][0], c.second[0], 1e-5) << c.what;
        EXPECT_NEAR(move.deltas[1][1], c.second[1], 1e-5) << c.what;
        EXPECT_EQ(e.ai.sidestepFlags, c.flags) << c.what;
    }
}

TEST_F(FollowingTest, AYieldThatFindsNoRoomGivesUpAndPassesThePressureBack) {
    struct Case {
        const char* what;
        const char* actorFollow;
        std::vector<FakeMove::Step> steps;
        size_t moves;
        bool passedBack;
    } cases[] = {
        {"nothing blocked the short step", nullptr, {{false}}, 1, true},
        {"both sidesteps blocked", nullptr,
         {{false, kWorldEntityNumber, {0, 1}}, {false, kWorldEntityNumber, {1, 0}}, {false, kWorldEntityNumber, {1, 0}}},
         3, true},
        {"the second sidestep unblocked", nullptr, {{false, kWorldEntityNumber, {0, 1}}, {false}}, 2, true},
        {"passing on switched off", "0", {{false}}, 1, false},
    };
    for (const Case& c : cases) {
        // The switch is reset before the variable is set or cleared, so its next use in this case
        // sees the new value.
        resetFollowSwitches();
        if (c.actorFollow) setenv("TLM_ACTOR_FOLLOW", c.actorFollow, 1);
        else unsetenv("TLM_ACTOR_FOLLOW");
        Entity& e = soldier("allies", {110, 100, 0});
        Entity& f = soldier("allies", {100, 100, 0});
        e.ai.followed = &f;
        e.ai.sidestepFlags = 0x8 | 0x2;
        const Vec3 start{110, 100, 0};
        ActorSlide slide = slideAt(start);
        FakeMove move;
        move.steps = c.steps;
        EXPECT_TRUE(yieldFollowed(*world, e, slide, move.fn(), start)) << c.what;
        EXPECT_EQ(move.deltas.size(), c.moves) << c.what;
        // On giving up, the slide is put back at the start, stopped and on world ground, with the
        // followed actor reported as blocker and as the bumped entity.
        EXPECT_EQ(slide.origin, start) << c.what;
        EXPECT_EQ(slide.velocity, (Vec3{0, 0, 0})) << c.what;
        EXPECT_EQ(slide.groundEntityNum, kWorldEntityNumber) << c.what;
        EXPECT_EQ(slide.blockerNum, f.number) << c.what;
        EXPECT_EQ(e.ai.bumpedEntityNum, f.number) << c.what;
        // Entry flags 0x8 | 0x2 leave 0x2: bit 0x8 is cleared whichever way the yield ends.
        EXPECT_EQ(e.ai.sidestepFlags, 0x2) << c.what;
        // Passing the pressure back makes the followed actor yield to this one; with
        // TLM_ACTOR_FOLLOW set to "0" that link is not made.
        EXPECT_EQ(f.ai.followed, c.passedBack ? &e : nullptr) << c.what;
        e.object->set("origin", Vec3{-300, 300, 0});
        f.object->set("origin", Vec3{-300, 400, 0});
    }
}

TEST_F(FollowingTest, AStuckOrAirborneYieldEndsAtOnce) {
    Entity& e = soldier("allies", {110, 100, 0});
    Entity& f = soldier("allies", {100, 100, 0});
    e.ai.followed = &f;
    e.ai.sidestepFlags = 0x10;
    const Vec3 start{110, 100, 0};
    ActorSlide slide = slideAt(start);
    FakeMove stuck;
    stuck.steps = {{true, kNoEntityNumber, {}, true}};
    // A stuck move ends the yield with false and clears every sidestep flag.
    EXPECT_FALSE(yieldFollowed(*world, e, slide, stuck.fn(), start));
    EXPECT_EQ(e.ai.sidestepFlags, 0);

    // In the air after a step that did not get away: kept where the step ended.
    FakeMove air;
    // The step does not move, is pushed, and ends with no ground entity; the yield stops after
    // this one try and keeps the airborne result.
    air.steps = {{false, kWorldEntityNumber, {0, 1}, false, kNoEntityNumber}};
    slide = slideAt(start);
    EXPECT_TRUE(yieldFollowed(*world, e, slide, air.fn(), start));
    EXPECT_EQ(air.deltas.size(), 1u);
    EXPECT_EQ(slide.groundEntityNum, kNoEntityNumber);
    EXPECT_EQ(e.ai.bumpedEntityNum, kNoEntityNumber);
}

TEST_F(FollowingTest, AYieldIntoOtherActorsFailsAndMakesThemYield) {
    Entity& e = soldier("allies", {100, 100, 0});
    Entity& f = soldier("allies", {80, 100, 0});
    // With the spot at (110, 100) this actor is 25 units from it and 35 from e, so it counts as in
    // the way and is made to yield.
    Entity& inWay = soldier("allies", {135, 100, 0});   // 35 from e, within 30 of the spot
    Entity& atNode = soldier("allies", {125, 120, 0});  // stands on its node
    Entity& high = soldier("allies", {130, 100, 90});
    Entity& beside = soldier("allies", {100, 120, 0});  // already within 30 of e
    // Node 1 is moved onto the second actor's spot so its claim leaves it standing at its node,
    // which exempts it from being pushed.
    world->pathNodes[1].object->set("origin", Vec3{125, 120, 0});
    claimNode(*world, atNode, 1, false);
    ASSERT_EQ(atNode.claimedNode, 1);
    e.ai.followed = &f;
    // The spot is reported blocked; only the actor in the way is made to yield, while the one at
    // its node, the one 90 units up, the one already 20 from e and the followed actor are all left
    // alone.
    EXPECT_FALSE(followClear(*world, e, {110, 100, 0}));
    EXPECT_EQ(inWay.ai.followed, &e);
    EXPECT_EQ(atNode.ai.followed, nullptr);
    EXPECT_EQ(high.ai.followed, nullptr);
    EXPECT_EQ(beside.ai.followed, nullptr);
    EXPECT_EQ(f.ai.followed, nullptr);
    // The followed actor and actors already near do not count.
    EXPECT_TRUE(followClear(*world, e, {85, 110, 0}));

    unsetenv("TLM_ACTOR_FOLLOW");
    // With this value the spot is still reported blocked, but the actor in the way is no longer
    // made to yield.
    setenv("TLM_ACTOR_FOLLOW", "0ff", 1);
    resetFollowSwitches();
    inWay.ai.followed = nullptr;
    EXPECT_FALSE(followClear(*world, e, {110, 100, 0}));
    EXPECT_EQ(inWay.ai.followed, nullptr);
}

TEST_F(FollowingTest, AStandingActorPicksANeighbour) {
    Entity& e = soldier("allies", {0, 200, 0});
    Entity& far = soldier("allies", {40, 200, 0});
    Entity& near = soldier("allies", {20, 210, 0});
    // The nearer neighbour, about 22 units off, wins over the one 40 units off.
    scanFollowed(*world, e);
    EXPECT_EQ(e.ai.followed, &near);
    // This actor exists only to be passed over.
    static_cast<void>(far);

    // At its claimed node it yields only to a neighbour that pushes somebody.
    Entity& atNode = soldier("allies", {0, 0, 0});
    claimNode(*world, atNode, 0, false);
    Entity& idle = soldier("allies", {10, 0, 0});
    scanFollowed(*world, atNode);
    EXPECT_EQ(atNode.ai.followed, nullptr);
    // Once the idle neighbour reports having bumped the player, the actor at its node yields to
    // it.
    idle.ai.bumpedEntityNum = player().number;
    scanFollowed(*world, atNode);
    EXPECT_EQ(atNode.ai.followed, &idle);

    // Switched off.
    setenv("TLM_FOLLOW_SCAN", "0", 1);
    // With TLM_FOLLOW_SCAN set to "0" the scan picks nobody, though a neighbour is 22 units away.
    resetFollowSwitches();
    e.ai.followed = nullptr;
    scanFollowed(*world, e);
    EXPECT_EQ(e.ai.followed, nullptr);
}

TEST_F(FollowingTest, StandOrFollowWalksOnlyWhileYieldingAndMoving) {
    struct Case {
        const char* what;
        bool neighbour;
        Vec3 velocity;
        std::string script;
        int32_t moveMode;
    } cases[] = {
        {"alone", false, {0, 0, 0}, "cover_stand", 0},
        {"yielding and moving", true, {2, 0, 0}, "move", 2},
        {"yielding, barely moving", true, {1, 0, 0}, "cover_stand", 1},
    };
    // A neighbour 10 units off is taken as followed; a speed of 2 switches to the move script with
    // moveMode 2, while a speed of 1 keeps the given script with moveMode 1, and an actor alone
    // gets moveMode 0.
    for (const Case& c : cases) {
        Entity& e = soldier("allies", {200, -200, 0});
        Entity* other = c.neighbour ? &soldier("allies", {210, -200, 0}) : nullptr;
        e.velocity = c.velocity;
        standOrFollow(*world, e, "cover_stand");
        EXPECT_EQ(e.ai.followed, other) << c.what;
        EXPECT_EQ(e.animScript, c.script) << c.what;
        EXPECT_EQ(e.ai.moveMode, c.moveMode) << c.what;
        e.object->set("origin", Vec3{-300, 300, 0});
        if (other) other->object->set("origin", Vec3{-300, 400, 0});
    }
}

}  // namespace following_test
