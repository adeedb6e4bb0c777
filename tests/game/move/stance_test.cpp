/*
 * Checks how the player's stance moves between the values 0, 1 and 2, which the tests pair with
 * view heights 60, 40 and 11. It covers one-step changes, refusals under a low ceiling, and going
 * prone only on ground with room for the body. It also checks the view height blend curve, turning
 * a prone body, proneBodyFits and proneClampYaw. Most cases build a map, force stance fields on
 * the Mover fixture's state, run player moves and then read the state back. The blend and fit
 * helpers are also called directly.
 */
#include "game/move/move_internal.hpp"
#include "move_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;
using tlm::test::MapBuilder;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::hasEvent;
using tlm::test::kOnFloor;
using tlm::test::makeProne;

namespace {

// Lets case tables give stances as plain integers. Every other input field keeps its default.
PlayerInput stanceInput(int32_t request) {
    PlayerInput in;
    in.stanceRequest = Stance(request);
    return in;
}

// A 40-unit closet around the origin: no prone body fits in it.
MapBuilder closetMap() {
    // The four boxes wall off everything but an open interior running from -20 to 20 in x and y,
    // 128 high.
    MapBuilder map = roomMap();
    map.box({-60, -60, 0}, {-20, 60, 128});
    map.box({20, -60, 0}, {60, 60, 128});
    map.box({-20, -60, 0}, {20, -20, 128});
    map.box({-20, 20, 0}, {20, 60, 128});
    return map;
}

}  // namespace

TEST(Stance, ChangesOneStepPerMove) {
    struct Case {
        int32_t from;
        int32_t request;
        int32_t first;
        int32_t second;
    };
    // Each row is start stance, requested stance, and the stance after the first and second move.
    // For example, {0, 2, 1, 2} passes through 1 on its way to 2, while {1, 0, 0, 0} arrives in a
    // single move.
    const Case cases[] = {{0, 2, 1, 2}, {2, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {2, 1, 1, 1}};
    for (const Case& c : cases) {
        Mover m(roomMap(), kOnFloor);
        m.run({}, 1);
        m.state.stance = Stance(c.from);
        // The target view height is forced together with the stance, so the first stance move
        // starts from a consistent state.
        m.state.targetViewHeight = c.from == 2 ? 11 : c.from == 1 ? 40 : 60;
        m.run(stanceInput(c.request), 1);
        EXPECT_EQ(m.state.stance, Stance(c.first)) << c.from << " to " << c.request;
        m.run(stanceInput(c.request), 1);
        EXPECT_EQ(m.state.stance, Stance(c.second)) << c.from << " to " << c.request;
        const int32_t height = c.second == 2 ? 11 : c.second == 1 ? 40 : 60;
        EXPECT_EQ(m.state.targetViewHeight, height);
        // Ten more moves let the blend finish: the current height reaches the target and
        // viewHeightBlendStart returns to -1, which means no blend is running.
        m.run(stanceInput(c.request), 10);
        EXPECT_FLOAT_EQ(m.state.currentViewHeight, float(height));
        EXPECT_EQ(m.state.viewHeightBlendStart, -1);
    }
}

TEST(Stance, CeilingRefusesRising) {
    struct Case {
        const char* what;
        float ceiling;
        int32_t from;
        int32_t request;
        bool quiet;
        int32_t stance;  // after two moves
        int32_t event;   // 0: none
        int32_t parm;
    };
    // Under a ceiling at 60, a prone body may rise to 1 but not to 0, so it ends at 1 after two
    // moves. Under 45 no rise fits and it stays at 2. A quiet request is refused without raising
    // any event, so eventSequence stays 0.
    const Case cases[] = {
        {"prone under 60 asks to stand", 60, 2, 0, false, 1, 141, 1},
        {"prone under 45 asks to stand", 45, 2, 0, false, 2, 142, 1},
        {"prone under 45 asks to crouch", 45, 2, 1, false, 2, 142, 2},
        {"crouched under 60 asks to stand", 60, 1, 0, false, 1, 141, 1},
        {"quiet refusal", 60, 1, 0, true, 1, 0, 0},
        {"room to stand", 90, 2, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MapBuilder map = roomMap();
        // A 16-thick slab spans the whole room with its underside at the case's ceiling height.
        map.box({-256, -256, c.ceiling}, {256, 256, c.ceiling + 16});
        Mover m(map, kOnFloor);
        // Prone body checks are turned off, so only the ceiling room differs between cases.
        m.params.proneChecks = false;
        m.run(stanceInput(c.from), 1);
        m.state.stance = Stance(c.from);
        m.state.targetViewHeight = c.from == 2 ? 11 : 40;
        PlayerInput in = stanceInput(c.request);
        in.quietStance = c.quiet;
        m.run(in, 2);
        EXPECT_EQ(m.state.stance, Stance(c.stance)) << c.what;
        if (c.event != 0) {
            EXPECT_TRUE(hasEvent(m.state, c.event, c.parm)) << c.what;
        } else {
            EXPECT_EQ(m.state.eventSequence, 0u) << c.what;
        }
    }
}

TEST(Stance, ProneNeedsGroundAndRoomForTheBody) {
    struct Case {
        const char* what;
        bool closet;
        float height;
        bool quiet;
        bool prone;
        bool event;
    };
    // The closet refuses prone and sets proneBlocked whether or not the request is quiet, but only
    // the loud request raises event 141. At 300 above the floor the request fails with no event
    // and no block.
    const Case cases[] = {{"open floor", false, 0, false, true, false},
                          {"closet", true, 0, false, false, true},
                          {"closet, quiet", true, 0, true, false, false},
                          {"in the air", false, 300, false, false, false}};
    for (const Case& c : cases) {
        // Each start sits 0.125 above the floor, plus the case's height.
        Mover m(c.closet ? closetMap() : roomMap(), {0, 0, 0.125f + c.height});
        m.state.stance = Stance::Crouching;
        m.state.targetViewHeight = 40;
        PlayerInput in = stanceInput(2);
        in.quietStance = c.quiet;
        in.yaw = 30;
        m.run(in, 1);
        EXPECT_EQ(m.state.stance == Stance::Prone, c.prone) << c.what;
        EXPECT_EQ(hasEvent(m.state, 141), c.event) << c.what;
        EXPECT_EQ(m.state.proneBlocked, c.closet) << c.what;
        if (c.prone) {
            // Going prone takes the body yaw from the view yaw.
            EXPECT_FLOAT_EQ(m.state.proneYaw, 30.0f);
        }
    }
}

TEST(Stance, ViewHeightFollowsTheCurves) {
    struct Case {
        int32_t target;
        bool down;
        int64_t elapsed;
        float height;
        bool ends;
    };
    // Each row is target, direction, elapsed ms, expected height, and whether the blend has ended.
    // Traced: going down to 40, the height is 60 at 0 ms, 51.2 at 100 ms and 40 at 200 ms, where
    // the blend ends. Going up to 60, it is 51.2 at 100 ms and 59.5 at 199 ms, and it only ends
    // well past the curve. A negative elapsed, meaning a start after commandTime, gives 40 when
    // the target is 11.
    const Case cases[] = {
        {40, true, 0, 60, false},      {40, true, 100, 51.2f, false}, {40, true, 200, 40, true},
        {40, false, 200, 25, false},   {40, false, 30, 10.88f, false}, {11, true, 200, 15, false},
        {11, true, -3, 40, false},     {11, true, 400, 11, true},     {60, false, 100, 51.2f, false},
        {60, false, 199, 59.5f, false}, {60, false, 5000, 60, true},
    };
    for (const Case& c : cases) {
        PlayerState s;
        s.targetViewHeight = c.target;
        s.viewHeightBlendDown = c.down;
        s.commandTime = 10000;
        // The blend start is placed the case's elapsed ms before the command time.
        s.viewHeightBlendStart = 10000 - c.elapsed;
        pmove::updateViewHeight(s);
        EXPECT_NEAR(s.currentViewHeight, c.height, 1e-4f) << c.target << " after " << c.elapsed;
        EXPECT_EQ(s.viewHeightBlendStart == -1, c.ends) << c.target << " after " << c.elapsed;
    }
}

TEST(Stance, ProneBodyTurnsTowardTheViewWithinRange) {
    struct Case {
        const char* what;
        bool closet;
        bool checks;
        float proneYaw;
        float deltaYaw;
        bool blocked;
    };
    // The view is 100 degrees from the body; the body turns 55 degrees per second at most
    // and the view is kept within 85 degrees of it.
    const Case cases[] = {{"every turn refused", true, true, 0, -15, true},
                          {"open floor", false, true, 2.75f, -12.25f, false},
                          {"without checks", true, false, 2.75f, -12.25f, false}};
    // Traced on open floor: the body turns 2.75 degrees to 2.75. The view is then pulled back by
    // 12.25 to 87.75, exactly 85 from the body. In the closet every turn is refused, so the body
    // stays at 0 and the view is pulled back by 15 to 85.
    for (const Case& c : cases) {
        Mover m(c.closet ? closetMap() : roomMap(), kOnFloor);
        m.params.proneChecks = c.checks;
        m.run(stanceInput(2), 1);
        makeProne(m.state);
        m.state.proneYaw = 0;
        PlayerInput in = stanceInput(2);
        in.yaw = 100;
        m.run(in, 1);
        EXPECT_NEAR(m.state.proneYaw, c.proneYaw, 1e-3f) << c.what;
        EXPECT_NEAR(m.state.deltaYaw, c.deltaYaw, 1e-3f) << c.what;
        EXPECT_NEAR(m.state.lastYaw, 100 + c.deltaYaw, 1e-3f) << c.what;
        EXPECT_EQ(m.state.proneBlocked, c.blocked) << c.what;
    }
}

TEST(Stance, ProneBodyFitsTheGround) {
    MapBuilder map = roomMap();
    map.box({-200, 100, 0}, {200, 140, 128});  // a wall behind a player looking along -y
    map.box({-200, -500, 0}, {200, -300, 40});  // a block ahead of the same player
    const tlm::test::CollisionMap world(map);
    // A unit normal with an upward part of only 0.6, used as steep ground.
    const Vec3 steep = {0.8f, 0, 0.6f};
    struct Case {
        const char* what;
        Vec3 position;
        float yaw;
        bool needGround;
        const Vec3* normal;
        bool fits;
    };
    // At y 60 facing -y, the wall 40 behind the player stops the fit. At y -250, the block 50
    // ahead does not.
    const Case cases[] = {
        {"open floor", {0, -100, 0.125f}, 0, true, nullptr, true},
        {"wall behind", {0, 60, 0.125f}, 270, true, nullptr, false},
        {"wall ahead only", {0, -250, 0.125f}, 270, true, nullptr, true},
        {"in the air, ground needed", {0, -100, 300}, 0, true, nullptr, false},
        {"in the air, no ground needed", {0, -100, 300}, 0, false, nullptr, true},
        {"steep ground", {0, -100, 0.125f}, 0, true, &steep, false},
    };
    for (const Case& c : cases) {
        // The false, -1, 66, 15 and 30 arguments are the same for every case; only position, yaw,
        // needGround and normal vary.
        EXPECT_EQ(proneBodyFits(world.world, c.position, false, c.needGround, c.normal, -1, c.yaw, 66, 15, 30),
                  c.fits)
            << c.what;
    }
}

TEST(Stance, ProneClampYaw) {
    PlayerState s;
    s.proneYaw = 350;
    // A standing state gets the yaw back unchanged.
    EXPECT_FLOAT_EQ(proneClampYaw(s, 120, 85), 120);  // standing: unchanged
    makeProne(s);
    struct Case {
        float yaw;
        float clamped;
    };
    // With the body at 350 and a limit of 85, the allowed range runs from 265 up through 0 to 75.
    // A yaw outside it goes to the nearer edge: 200 is 65 from 265, so it gives 265, and 160 is 85
    // from 75, so it gives 75.
    const Case cases[] = {{10, 10}, {75, 75}, {90, 75}, {250, 265}, {200, 265}, {160, 75}, {265, 265}};
    for (const Case& c : cases) EXPECT_NEAR(proneClampYaw(s, c.yaw, 85), c.clamped, 1e-3f) << c.yaw;
}

TEST(Stance, ProneOnSteepGroundOrWhereTheBodyDoesNotFit) {
    struct Case {
        const char* what;
        MapBuilder map;
        Vec3 start;
        bool event;
        bool blocked;
    };
    MapBuilder steep = roomMap();
    steep.ramp({-100, -100, 0}, {100, 100, 400});
    // The steep ramp raises the event without blocking. In the air, only the closet blocks and
    // raises the event; open air does neither.
    Case cases[] = {{"open floor", roomMap(), kOnFloor, false, false},
                    {"steep ramp", steep, {0, 0, 250}, true, false},
                    {"in the air in a closet", closetMap(), {0, 0, 60}, true, true},
                    {"in the air in the open", roomMap(), {0, 0, 200}, false, false}};
    for (Case& c : cases) {
        Mover m(c.map, c.start);
        makeProne(m.state);
        bool event = false;
        bool blocked = false;
        // Up to ten moves are run, stopping at the first event; blocked is read from that same
        // move.
        for (int i = 0; i < 10 && !event; ++i) {
            m.run(stanceInput(2), 1);
            event = hasEvent(m.state, 141);
            blocked = m.state.proneBlocked;
        }
        EXPECT_EQ(event, c.event) << c.what;
        EXPECT_EQ(blocked, c.blocked) << c.what;
    }
}
