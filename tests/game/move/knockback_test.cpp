/*
 * Checks applyKnockback and lookAtKillerYaw as plain functions on a PlayerState, with no map or
 * Mover. A knockback is given as amount, direction, a damping flag and a strong flag, and the last
 * argument scales the push. The tests look at the velocity gained, pmTime and knockbackActive.
 */
#include "game/move/player_move.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

// The table fits a push of 0.002 × k per unit of direction and a pmTime of 2k but at least 50,
// with k held to 60 for both; k = 0 does nothing.
TEST(Knockback, PushByStanceAndStrength) {
    struct Case {
        const char* what;
        int32_t stance;
        bool strong;
        int32_t amount;
        float push;  // velocity gained along +x
        int32_t pmTime;
    };
    const Case cases[] = {
        {"strong 100 standing: k 30", 0, true, 100, 0.12f, 60},
        {"strong 100 crouching: k 15", 1, true, 100, 0.06f, 50},
        {"strong 100 prone: k 2", 2, true, 100, 0.008f, 50},
        {"weak 100 standing: k 5", 0, false, 100, 0.02f, 50},
        {"weak 10 prone: k 0, nothing", 2, false, 10, 0.0f, 0},
        {"strong 1000 standing: k 300 held to 60", 0, true, 1000, 0.24f, 120},
    };
    for (const Case& c : cases) {
        PlayerState s;
        s.stance = Stance(c.stance);
        // The direction {2, 0, 0} has length 2, so for k 30 the push is 0.002 × 30 × 2 = 0.12.
        applyKnockback(s, {c.amount, {2, 0, 0}, false, c.strong}, 1.0f);
        EXPECT_FLOAT_EQ(s.velocity[0], c.push) << c.what;
        EXPECT_EQ(s.pmTime, c.pmTime) << c.what;
        EXPECT_EQ(s.knockbackActive, c.pmTime != 0) << c.what;
    }
}

// With the flag set, the push on z is added to the existing 100 before all of z is multiplied by
// 0.25, while y is not damped; a running timer of 300 is kept and knockbackActive stays false.
TEST(Knockback, ScaleDampingAndRunningTimer) {
    PlayerState s;
    s.velocity = {0, 0, 100};
    s.pmTime = 300;
    applyKnockback(s, {100, {0, 3, 4}, true, true}, 10.0f);
    EXPECT_FLOAT_EQ(s.velocity[1], 0.6f * 1.2f);
    EXPECT_FLOAT_EQ(s.velocity[2], (100.0f + 0.8f * 1.2f) * 0.25f);
    EXPECT_EQ(s.pmTime, 300);
    EXPECT_FALSE(s.knockbackActive);
}

// A zero direction gives no push, yet a strong knockback still starts its 60 ms timer and sets
// knockbackActive.
TEST(Knockback, NoDirection) {
    PlayerState weak;
    applyKnockback(weak, {100, {0, 0, 0}, false, false}, 1.0f);
    EXPECT_EQ(weak.pmTime, 0);
    PlayerState strong;
    applyKnockback(strong, {100, {0, 0, 0}, false, true}, 1.0f);
    EXPECT_EQ(strong.velocity, (Vec3{0, 0, 0}));
    EXPECT_EQ(strong.pmTime, 60);
    EXPECT_TRUE(strong.knockbackActive);
}

TEST(Knockback, LookAtKillerYaw) {
    // With the flag set, the given yaw is returned cut to its integer part.
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {10, 10, 0}, true, 123.9f), 123.0f);
    // Same x and y leaves no horizontal direction, and the yaw is 0.
    EXPECT_EQ(lookAtKillerYaw({5, 5, 0}, {5, 5, 100}, false, 0), 0.0f);
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {0, 10, 0}, false, 0), 90.0f);
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {0, -10, 0}, false, 0), 270.0f);
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {-10, 0, 0}, false, 0), 180.0f);
    // The integer part is taken before wrapping: -0.57 degrees is 0, -90.5 is 270.
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {10, -0.1f, 0}, false, 0), 0.0f);
    EXPECT_EQ(lookAtKillerYaw({0, 0, 0}, {-0.0087262f, -0.9999619f, 0}, false, 0), 270.0f);
}
