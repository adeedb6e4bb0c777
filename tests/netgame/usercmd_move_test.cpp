/*
 * Checks how networked user commands turn into player movement. It covers millisecond steps taken
 * from successive server times, and the packing of move axes and view angles into command fields.
 * It also covers delta-angle arithmetic in 16-bit angle units, decoding of buttons into
 * PlayerInput, and runUsercmd, which cuts a command's time into movement steps. The helpers build
 * a player standing on the room fixture's floor with command time 1000, and compare the movement
 * fields of two states.
 */
#include "netgame/usercmd_move.hpp"

#include "game/move/move_fixture.hpp"
#include "netgame/records.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

using namespace tlm::netgame;
using tlm::game::PlayerInput;
using tlm::game::PlayerState;
using tlm::net::UserCmd;

namespace usercmd_move_test {

// Collision world of the room map, built once per test, so each runUsercmd call traces against the
// same floor.
struct Floor {
    tlm::game::CollisionWorld world = tlm::test::collisionOf(tlm::test::roomMap());
};

// Standing player with commandTime 1000; the runUsercmd tests measure command times against this,
// e.g. a command at 1150 gives 150 ms.
PlayerState standing() {
    PlayerState s;
    s.origin = tlm::test::kOnFloor;
    s.commandTime = 1000;
    return s;
}

// Compares only these eight fields, so states that differ in other members still count as equal
// here.
void expectSameState(const PlayerState& a, const PlayerState& b) {
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.commandTime, b.commandTime);
    EXPECT_EQ(a.bobCycle, b.bobCycle);
    EXPECT_EQ(a.eventSequence, b.eventSequence);
    EXPECT_EQ(a.aimSpread, b.aimSpread);
    EXPECT_EQ(a.stance, b.stance);
    EXPECT_EQ(a.onGround, b.onGround);
}

}  // namespace usercmd_move_test

using namespace usercmd_move_test;

// A previous time of 0 gives 50 ms whatever the new time. Otherwise the difference is taken with
// 32-bit wraparound, a zero or negative difference gives 0, and anything above 1000 is capped at
// 1000.
TEST(UsercmdTimes, Msec) {
    struct Case {
        int previous, time, msec;
    };
    // Wrap cases: INT_MAX-10 to INT_MIN+10 is 21 forward; INT_MIN to INT_MAX wraps to -1 and so
    // gives 0; INT_MAX to INT_MIN+2000 is 2001, capped to 1000.
    const Case cases[] = {
        {0, 12345, 50}, {0, INT_MIN, 50}, {1000, 900, 0}, {1000, 1000, 0}, {1000, 1033, 33}, {1000, 5000, 1000},
        {INT_MAX - 10, INT_MIN + 10, 21},  // across the wrap
        {INT_MIN, INT_MAX, 0},             // a wrapped step back
        {INT_MAX, INT_MIN + 2000, 1000},
    };
    for (const Case& c : cases) EXPECT_EQ(usercmdMsec(c.previous, c.time), c.msec) << c.previous << " " << c.time;
    // The step is the millisecond count in seconds: previous 0 gives 50 ms, i.e. 0.05, and 100 to
    // 166 gives 0.066.
    EXPECT_FLOAT_EQ(usercmdStep(0, 7), 0.05f);
    EXPECT_FLOAT_EQ(usercmdStep(100, 166), 0.066f);
}

TEST(MakeUserCmd, AxesAnglesAndWeapon) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float move, angle;
        int8_t byte;
        int32_t units;
    };
    // Move axes scale by 127, truncate toward zero and clamp to ±127: 0.5 gives 63, -0.999 gives
    // -126, NaN gives 0. Angles use 65536 units per turn, rounded and kept to 16 bits: 90 gives
    // 16384, -90 wraps to 49152, and 359.999 rounds to 65536 and wraps to 0; huge values pin to
    // 0xFFFF or 0.
    const Case cases[] = {
        {1.5f, 359.99f, 127, 65534}, {-2.0f, 359.999f, -127, 0}, {0.5f, 90.0f, 63, 16384},
        {-0.999f, -90.0f, -126, 49152}, {nan, nan, 0, 0}, {1e30f, 1e30f, 127, 0xFFFF},
        {-1e30f, -1e30f, -127, 0},
    };
    for (const Case& c : cases) {
        // Both axes and both angles get the same input, so each case checks each conversion twice;
        // the third angle and the offhand weapon are expected to be 0.
        const UserCmd cmd = makeUserCmd(77, 0x401, c.move, c.move, c.angle, c.angle, 3);
        EXPECT_EQ(cmd.forwardMove, c.byte) << c.move;
        EXPECT_EQ(cmd.rightMove, c.byte) << c.move;
        EXPECT_EQ(cmd.angles[0], c.units) << c.angle;
        EXPECT_EQ(cmd.angles[1], c.units) << c.angle;
        EXPECT_EQ(cmd.angles[2], 0);
        EXPECT_EQ(cmd.serverTime, 77);
        EXPECT_EQ(cmd.buttons, 0x401);
        EXPECT_EQ(cmd.weapon, 3);
        EXPECT_EQ(cmd.offhandWeapon, 0);
    }
}

TEST(CommandAngles, DeltasAndViews) {
    // The angle is turned into 16-bit units and the delta subtracted modulo 65536: 0 − 1 gives
    // 0xFFFF, 45 degrees is 8192 so it cancels exactly, and NaN counts as 0.
    EXPECT_EQ(viewAngleDelta(0.0f, 1), 0xFFFF);
    EXPECT_EQ(viewAngleDelta(45.0f, 8192), 0);
    EXPECT_EQ(viewAngleDelta(std::numeric_limits<float>::quiet_NaN(), 16), 0xFFF0);
    EXPECT_EQ(viewAngleDelta(1e30f, INT_MIN), 0xFFFF);

    UserCmd cmd;
    cmd.angles = {0xFFFF, 10, INT_MAX};
    const int delta[3] = {1, -20, INT_MAX};
    // Adding wraps in 32 bits and keeps the low 16 bits: 0xFFFF+1 is 0, 10−20 is 0xFFF6, and
    // INT_MAX+INT_MAX is −2, i.e. 0xFFFE.
    EXPECT_EQ(withDeltaAngles(cmd, delta).angles, (std::array<int32_t, 3>{0, 0xFFF6, 0xFFFE}));

    cmd.angles = {0, 0x9000, 5};
    // Subtraction keeps the low 16 bits as well: 0x9000−0x8000 is 0x1000, and subtracting INT_MIN
    // leaves 5 because INT_MIN has no low bits set.
    EXPECT_EQ(lessDeltaAngles(cmd, {1, 0x8000, INT_MIN}).angles, (std::array<int32_t, 3>{0xFFFF, 0x1000, 5}));
}

// A complete player-state record takes its delta angles off the command; one byte short, the
// record reads as default fields and the command is left as it is.
TEST(CommandAngles, ViewCommandReadsTheDeltaAnglesOfACompleteRecord) {
    PsFields f;
    f.delta_angles = {1, 0x8000, 7};
    std::vector<uint8_t> ps;
    writePs(ps, f);
    // Only a record of exactly this size counts as complete.
    ASSERT_EQ(ps.size(), 9896u);

    UserCmd cmd;
    cmd.angles = {0, 0x9000, 5};
    // Each angle loses its delta: 0−1, 0x9000−0x8000 and 5−7 give 0xFFFF, 0x1000 and 0xFFFE.
    EXPECT_EQ(viewCommand(cmd, ps).angles, (std::array<int32_t, 3>{0xFFFF, 0x1000, 0xFFFE}));
    ps.pop_back();
    EXPECT_EQ(viewCommand(cmd, ps).angles, cmd.angles);
    EXPECT_EQ(viewCommand(cmd, {}).angles, cmd.angles);
}

TEST(CommandInput, Buttons) {
    struct Case {
        int32_t buttons;
        int stance;
        bool jump, quiet, leanLeft, leanRight, ads, breath;
    };
    // Prone wins over crouch when both are held; the stance key makes the crouch a quiet one;
    // attack sets none of these inputs.
    const Case cases[] = {
        {0, 0, false, false, false, false, false, false},
        {kButtonProne | kButtonCrouch, 2, false, false, false, false, false, false},
        {kButtonCrouch | kButtonStanceKey, 1, false, true, false, false, false, false},
        {kButtonJump | kButtonLeanLeft, 0, true, false, true, false, false, false},
        {kButtonLeanRight | kButtonAds | kButtonHoldBreath | kButtonAttack, 0, false, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        UserCmd cmd;
        cmd.buttons = c.buttons;
        const PlayerInput in = inputFromUsercmd(cmd);
        EXPECT_EQ(in.stanceRequest, tlm::game::Stance(c.stance)) << c.buttons;
        EXPECT_EQ(in.jump, c.jump) << c.buttons;
        EXPECT_EQ(in.quietStance, c.quiet) << c.buttons;
        EXPECT_EQ(in.leanLeft, c.leanLeft) << c.buttons;
        EXPECT_EQ(in.leanRight, c.leanRight) << c.buttons;
        EXPECT_EQ(in.adsButton, c.ads) << c.buttons;
        EXPECT_EQ(in.breathButton, c.breath) << c.buttons;
        // Decoding reports only the buttons: the allowed, dead and frozen flags stay false.
        EXPECT_FALSE(in.adsAllowed || in.breathAllowed || in.dead || in.frozen);
    }
}

TEST(CommandInput, AxesAndAngles) {
    UserCmd cmd;
    cmd.forwardMove = -127;
    cmd.rightMove = 64;
    // 0xC000 is three quarters of a turn: as yaw it reads 270, but as pitch it reads −90, so pitch
    // is mapped into a signed range.
    cmd.angles = {0xC000, 0xC000, 0};
    const PlayerInput in = inputFromUsercmd(cmd);
    EXPECT_FLOAT_EQ(in.forward, -1.0f);
    EXPECT_FLOAT_EQ(in.right, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(in.yaw, 270.0f);
    EXPECT_FLOAT_EQ(in.pitch, -90.0f);
}

TEST(RunUsercmd, SlicesOfSixtySixMilliseconds) {
    const Floor floor;
    const UserCmd cmd = makeUserCmd(1150, kButtonLeanLeft, 1.0f, 0.3f, 10.0f, 30.0f, 0);
    PlayerState run = standing();
    // Command time runs from 1000 to 1150, 150 ms, which runUsercmd cuts into steps of at most 66
    // ms: 66, 66 and 18.
    runUsercmd(floor.world, run, cmd, 1000, nullptr, 5, false);

    PlayerState direct = standing();
    tlm::game::MoveParams params = tlm::game::multiplayerMoveParams();
    params.passEntity = 5;
    const PlayerInput in = inputFromUsercmd(cmd);
    // The same movement done by hand with the multiplayer parameters and the pass entity given to
    // runUsercmd; both states must agree exactly.
    for (const float seconds : {0.066f, 0.066f, 0.018f}) tlm::game::playerMove(floor.world, direct, in, seconds, params);
    expectSameState(run, direct);
    EXPECT_EQ(run.commandTime, 1150);
    EXPECT_GT(run.origin[0], tlm::test::kOnFloor[0]);
}

TEST(RunUsercmd, WhenNothingMoves) {
    const Floor floor;
    const UserCmd walk = makeUserCmd(1100, kButtonJump, 1.0f, 0.0f, 0.0f, 0.0f, 0);
    struct Case {
        const char* what;
        int pmType;
        int previous;
        bool frozen;
    };
    // Nothing moves when the command is not newer than the previous time, when pmType is 5, or
    // when frozen is set.
    const Case cases[] = {
        {"same time", 0, 1100, false},
        {"older time", 0, 1200, false},
        {"intermission", 5, 1000, false},
        {"frozen", 0, 1000, true},
    };
    for (const Case& c : cases) {
        PlayerState s = standing();
        s.pmType = tlm::game::PmType(c.pmType);
        runUsercmd(floor.world, s, walk, c.previous, nullptr, 0, c.frozen);
        EXPECT_EQ(s.origin, tlm::test::kOnFloor) << c.what;
        EXPECT_EQ(s.velocity, (tlm::game::Vec3{})) << c.what;
    }
    PlayerState first = standing();
    // Previous time 0 gives the fixed 50 ms, so commandTime advances from 1000 to 1050 rather than
    // to the command's 1100.
    runUsercmd(floor.world, first, walk, 0, nullptr, 0, false);  // a first command: 50 ms
    EXPECT_EQ(first.commandTime, 1050);
}

TEST(RunUsercmd, SpectatorsFlyAndIgnoreTheWeapon) {
    const Floor floor;
    WeaponMove weapon;
    weapon.params.speedScale = 0.01f;
    const UserCmd cmd = makeUserCmd(1500, 0, 1.0f, 0.0f, -45.0f, 0.0f, 0);
    PlayerState spectator = standing();
    spectator.pmType = tlm::game::PmType::Spectator;
    spectator.origin = {0, 0, 200};
    // The weapon with speed scale 0.01 is passed, yet the spectator still covers more than 50
    // units in 500 ms.
    runUsercmd(floor.world, spectator, cmd, 1000, &weapon, 0, false);
    EXPECT_GT(spectator.origin[2], 200.0f);  // along the pitched view, no gravity
    EXPECT_GT(spectator.origin[0], 50.0f);

    // The weapon's speed scale slows a walking player.
    PlayerState slow = standing(), normal = standing();
    runUsercmd(floor.world, slow, cmd, 1000, &weapon, 0, false);
    runUsercmd(floor.world, normal, cmd, 1000, nullptr, 0, false);
    EXPECT_LT(slow.origin[0], normal.origin[0]);
}

TEST(SayCommand, Texts) {
    EXPECT_EQ(sayCommand(false, "hi there"), "say \x15hi there");
    // The prefix byte is kept even when the text is empty.
    EXPECT_EQ(sayCommand(true, ""), "say_team \x15");
}
