/*
 * Checks the plain data and pure helpers of player movement. These are the PlayerState defaults,
 * the multiplayerMoveParams values, the four-slot event ring filled by addPlayerEvent, the
 * footstep and weapon-lowering queries, and the landingOutcome and jumpSlowdownScale tables. None
 * of these tests runs a move or builds a map.
 */
#include "game/move/player_move.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

TEST(MoveRecords, FreshStateDefaults) {
    const PlayerState s;
    EXPECT_EQ(s.targetViewHeight, 60);
    EXPECT_EQ(s.currentViewHeight, 60.0f);
    EXPECT_EQ(s.viewHeightBlendStart, -1);
    EXPECT_EQ(s.jumpTime, -100000);
    EXPECT_EQ(s.forcedStance, -1);
    EXPECT_EQ(s.aimSpread, 255.0f);
    EXPECT_EQ(s.commandTime, 0);
    EXPECT_FALSE(s.onGround);
}

TEST(MoveRecords, MultiplayerParams) {
    const MoveParams p = multiplayerMoveParams();
    EXPECT_EQ(p.speed, 190);
    EXPECT_EQ(p.gravity, 800.0f);
    EXPECT_EQ(p.friction, 5.5f);
    EXPECT_EQ(p.jumpHeight, 39.0f);
    EXPECT_EQ(p.contentsMask, 0x0281C011u);
    EXPECT_EQ(p.passEntity, -1);
    EXPECT_EQ(p.mins, (Vec3{-15, -15, 0}));
    EXPECT_EQ(p.maxs, (Vec3{15, 15, 70}));
    EXPECT_EQ(p.mantleAnims, nullptr);
    EXPECT_EQ(p.hipSpreadStandMin, 0.0f);
    EXPECT_EQ(p.fallDamageMinHeight, 256.0f);
    EXPECT_EQ(p.fallDamageMaxHeight, 480.0f);
    EXPECT_EQ(p.breath.holdTime, 4.5f);
    EXPECT_EQ(p.breath.outOfBreathScale, 4.5f);
    EXPECT_EQ(p.foliageSlowInterval, 1500);
    EXPECT_TRUE(p.jumpSlowdown);
    EXPECT_TRUE(p.proneChecks);
    EXPECT_EQ(p.spectatorSpeedScale, 2.0f);
}

TEST(MoveRecords, EventRingKeepsTheLastFour) {
    PlayerState s;
    // Five events go into four slots, so the oldest one is overwritten.
    for (int32_t e = 1; e <= 5; ++e) addPlayerEvent(s, e, e * 10);
    EXPECT_EQ(s.eventSequence, 5u);
    // Slot = sequence modulo 4: event 5 overwrote event 1 in slot 0.
    EXPECT_EQ(s.events[0], 5);
    EXPECT_EQ(s.events[1], 2);
    EXPECT_EQ(s.events[3], 4);
    EXPECT_EQ(s.eventParms[0], 50);
}

TEST(MoveRecords, EventRingIgnoresZeroAndKeepsLowBits) {
    PlayerState s;
    // Event 0 is dropped and does not advance the sequence.
    addPlayerEvent(s, 0, 7);
    EXPECT_EQ(s.eventSequence, 0u);
    // The event keeps its low 8 bits (0x1FF becomes 0xFF) and the parameter its low 16 bits
    // (0x12345 becomes 0x2345).
    addPlayerEvent(s, 0x1FF, 0x12345);
    EXPECT_EQ(s.eventSequence, 1u);
    EXPECT_EQ(s.events[0], 0xFF);
    EXPECT_EQ(s.eventParms[0], 0x2345);
}

TEST(MoveRecords, FootstepRules) {
    const MoveParams base = multiplayerMoveParams();
    struct Case {
        int32_t viewHeight;
        bool adsSlow;
        bool rules;
        float minSpeed;
        float speed;
        bool allowed;
    };
    // A target view height of 40 or 11, ads slowing, or a speed under footstepMinSpeed each block
    // steps. With footstepRules off every case is allowed, and a speed equal to the minimum
    // passes.
    const Case cases[] = {
        {60, false, true, 0, 0, true},    {40, false, true, 0, 100, false}, {11, false, true, 0, 100, false},
        {60, true, true, 0, 100, false},  {60, false, true, 50, 49, false}, {60, false, true, 50, 50, true},
        {11, true, false, 50, 0, true},
    };
    for (const Case& c : cases) {
        PlayerState s;
        s.targetViewHeight = c.viewHeight;
        s.adsSlow = c.adsSlow;
        MoveParams p = base;
        p.footstepRules = c.rules;
        p.footstepMinSpeed = c.minSpeed;
        EXPECT_EQ(footstepAllowed(s, c.speed, p), c.allowed) << c.viewHeight << " " << c.speed;
    }
}

TEST(MoveRecords, WeaponLoweringQueries) {
    PlayerState s;
    // Outside ladders and mantles, only the flag passed in lowers the weapon.
    EXPECT_FALSE(moveLowersWeapon(s, false));
    EXPECT_TRUE(moveLowersWeapon(s, true));
    s.onLadder = true;
    EXPECT_TRUE(moveLowersWeapon(s, false));
    s.onLadder = false;
    s.mantling = true;
    for (int32_t row = 0; row <= 6; ++row) {
        s.mantleTransition = row;
        // Mantle transition rows 0 to 4 lower the weapon; rows 5 and 6 do not.
        EXPECT_EQ(mantleLowersWeapon(s), row < 5) << row;
        EXPECT_EQ(moveLowersWeapon(s, false), row < 5) << row;
    }
}

TEST(MoveRecords, LandingOutcomes) {
    constexpr uint32_t kWood = 21u << 20;
    struct Case {
        const char* what;
        float height;
        uint32_t flags;
        bool noDamage;
        int32_t percent, pmTime, event, parm;
        float scale;
        bool slowdown;
    };
    // At 300 units, (300 - 256) / (480 - 256) = 0.196 gives 19 percent, and velocityScale is 0.5 -
    // 0.0105 × 19 = 0.3005. Flags 0x1 and 0x2 and noDamage turn damage or slowdown off. Without
    // damage the event falls to the 93 block, then to 1, then to 24, and gives none under 4 units.
    const Case cases[] = {
        {"300 units: 19 percent", 300, kWood, false, 19, 1165, 116 + 21, 19, 0.5f - 0.0105f * 19, true},
        {"exactly the maximum height", 480, kWood, false, 100, 0, 116 + 21, 100, 0.67f, false},
        {"above the maximum", 900, 0, false, 100, 0, 116, 100, 0.67f, false},
        {"43 percent and up: 2000 ms", 352.32f, kWood, false, 43, 2000, 137, 43, 0.2f, true},
        {"slick ground is not slowed", 300, kWood | 0x2, false, 19, 0, 137, 19, 0.67f, false},
        {"no damage surface", 300, kWood | 0x1, false, 0, 0, 93 + 21, 24, 0.67f, false},
        {"dead players take none", 300, kWood, true, 0, 0, 93 + 21, 24, 0.67f, false},
        {"untyped surface lands with type 0", 300, kWood | 0x2000, false, 19, 1165, 116, 19, 0.3005f, true},
        {"at the minimum height: no damage", 256, 0, false, 0, 0, 93, 24, 0.67f, false},
        {"12 units: hard landing, dip 0", 12, kWood, false, 0, 0, 93 + 21, 0, 0.67f, false},
        {"20 units: dip 4", 20, kWood, false, 0, 0, 93 + 21, 4, 0.67f, false},
        {"10 units on wood: soft", 10, kWood, false, 0, 0, 1 + 21, 0, 1, false},
        {"10 units on type 0: no event", 10, 0, false, 0, 0, 0, 0, 1, false},
        {"4 units: quiet step", 4, kWood, false, 0, 0, 24 + 21, 0, 1, false},
        {"6 units on 0x2000: no event", 6, kWood | 0x2000, false, 0, 0, 0, 0, 1, false},
        {"3.9 units: nothing", 3.9f, kWood, false, 0, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // The minimum and maximum fall heights of 256 and 480 match multiplayerMoveParams.
        const LandingOutcome o = landingOutcome(c.height, c.flags, c.noDamage, 256, 480);
        EXPECT_EQ(o.percent, c.percent) << c.what;
        EXPECT_EQ(o.pmTime, c.pmTime) << c.what;
        EXPECT_EQ(o.event, c.event) << c.what;
        EXPECT_EQ(o.eventParm, c.parm) << c.what;
        EXPECT_FLOAT_EQ(o.velocityScale, c.scale) << c.what;
        EXPECT_EQ(o.slowdown, c.slowdown) << c.what;
    }
    // Plain flags give the same 0.3005 scale as wood, so the surface type does not change the
    // scale.
    EXPECT_FLOAT_EQ(landingOutcome(300, 0, false, 256, 480).velocityScale, 0.3005f);
}

TEST(MoveRecords, ViewDipGrowsInStepsUpTo24) {
    // 12 units is the last height with a dip of 0. Above it the dip rises by 4 per band and stops
    // at 24.
    const std::pair<float, int32_t> cases[] = {{12, 0}, {12.5f, 4}, {37.9f, 4}, {38, 8}, {142, 24}, {1e30f, 24}};
    for (const auto& [height, dip] : cases) {
        EXPECT_EQ(landingOutcome(height, 0, true, 256, 480).viewDip, dip) << height;
    }
}

TEST(MoveRecords, JumpSlowdownScale) {
    EXPECT_FLOAT_EQ(jumpSlowdownScale(0, true), 1.0f);
    // Grows linearly from 1 at 0 ms to 2.5 at 1700 ms. With the flag off it stays 1.
    EXPECT_FLOAT_EQ(jumpSlowdownScale(1000, true), 1.0f + 1000 * 1.5f / 1700);
    EXPECT_FLOAT_EQ(jumpSlowdownScale(1699, true), 1.0f + 1699 * 1.5f / 1700);
    EXPECT_FLOAT_EQ(jumpSlowdownScale(1700, true), 2.5f);
    EXPECT_FLOAT_EQ(jumpSlowdownScale(1000, false), 1.0f);
}
