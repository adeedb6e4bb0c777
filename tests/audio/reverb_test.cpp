/*
 * Tests the environment reverb model: its room and priority name lookups, which activate and
 * deactivate requests it accepts, and how dry and wet levels glide over ticks. Each case in the
 * request table builds a fresh EnvReverb and applies one request. It then ticks the stated number
 * of milliseconds and reads the ruling slot's levels. The last test shows that a higher slot keeps
 * control while a lower one waits, and that each handover glides from the levels being heard.
 */
#include "audio/reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace reverb_test {

using tlm::audio::EnvReverb;

// Calls tick(1) once per millisecond, so each glide is sampled after exactly `ms` one-millisecond
// steps, as the cases' tickMs column counts them.
void ticks(EnvReverb& r, int ms) {
    for (int i = 0; i < ms; ++i) r.tick(1);
}

// Lookups are case-sensitive, so "Cave" and "Level" give -1. roomName returns an empty string
// outside 0..25, so both 26 and -1 miss.
TEST(EnvReverb, RoomAndPriorityNames) {
    EXPECT_EQ(EnvReverb::roomIndex("generic"), 0);
    EXPECT_EQ(EnvReverb::roomIndex("cave"), 8);
    EXPECT_EQ(EnvReverb::roomIndex("psychotic"), 25);
    EXPECT_EQ(EnvReverb::roomIndex("Cave"), -1);
    EXPECT_EQ(EnvReverb::roomName(21), "sewerpipe");
    EXPECT_EQ(EnvReverb::roomName(26), "");
    EXPECT_EQ(EnvReverb::roomName(-1), "");
    EXPECT_EQ(EnvReverb::priorityIndex("level"), 1);
    EXPECT_EQ(EnvReverb::priorityIndex("shellshock"), 2);
    EXPECT_EQ(EnvReverb::priorityIndex("Level"), -1);
}

TEST(EnvReverb, RequestsAndTheirGlides) {
    struct Case {
        const char* name;
        std::function<bool(EnvReverb&)> act;
        bool accepted;
        int tickMs;
        int ruling;
        float dry, wet;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A fade of 3e6 seconds is 3e9 ms, beyond int32, so it is refused. activateCommand treats
    // negative seconds as 0 and is done after one tick, while activate refuses a negative fade
    // outright.
    const Case cases[] = {
        {"cave half way", [](EnvReverb& r) { return r.activateCommand(1, "cave", 0.5f, 0.8f, 2); }, true, 1000, 1,
         0.75f, 0.4f},
        {"cave done", [](EnvReverb& r) { return r.activateCommand(1, "cave", 0.5f, 0.8f, 2); }, true, 2500, 1, 0.5f,
         0.8f},
        {"zero fade done after 1 ms", [](EnvReverb& r) { return r.activateCommand(2, "arena", 0.2f, 0.6f, 0); }, true,
         1, 2, 0.2f, 0.6f},
        {"room case differs", [](EnvReverb& r) { return r.activateCommand(1, "Cave", 0.5f, 0.8f, 2); }, false, 10, 0,
         1, 0},
        {"dry 1.01", [](EnvReverb& r) { return r.activateCommand(1, "cave", 1.01f, 0.8f, 2); }, false, 10, 0, 1, 0},
        {"wet NaN", [](EnvReverb& r) { return r.activateCommand(1, "cave", 0.5f, std::nanf(""), 2); }, false, 10, 0,
         1, 0},
        {"slot 0", [](EnvReverb& r) { return r.activateCommand(0, "cave", 0.5f, 0.8f, 2); }, false, 10, 0, 1, 0},
        {"slot 3", [](EnvReverb& r) { return r.activate(3, 1, 0.5f, 0.8f, 2); }, false, 10, 0, 1, 0},
        {"room 26", [](EnvReverb& r) { return r.activate(1, 26, 0.5f, 0.8f, 2); }, false, 10, 0, 1, 0},
        {"negative fade", [](EnvReverb& r) { return r.activate(1, 1, 0.5f, 0.8f, -1); }, false, 10, 0, 1, 0},
        {"fade past int32", [](EnvReverb& r) { return r.activateCommand(1, "cave", 0.5f, 0.8f, 3e6f); }, false, 10,
         0, 1, 0},
        {"negative seconds are 0", [](EnvReverb& r) { return r.activateCommand(1, "cave", 0.5f, 0.8f, -4); }, true, 1,
         1, 0.5f, 0.8f},
        {"deactivate slot 0", [](EnvReverb& r) { return r.deactivate(0, 0); }, false, 10, 0, 1, 0},
        {"deactivate with a huge fade saturates",
         [=](EnvReverb& r) {
             // Zero fade plus one tick puts slot 1 at 0.5 and 0.8. The infinite release then hands
             // control to slot 0 starting from those levels, and its glide is too long to move
             // visibly in 1000 ms.
             r.activateCommand(1, "cave", 0.5f, 0.8f, 0);
             r.tick(1);
             return r.deactivateCommand(1, inf);
         },
         true, 1000, 0, 0.5f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvReverb r;
        EXPECT_EQ(c.act(r), c.accepted);
        ticks(r, c.tickMs);
        EXPECT_EQ(r.activeSlot, c.ruling);
        // activeSlot is cast to index slots; every case here leaves it in 0..2.
        const auto& s = r.slots[static_cast<size_t>(r.activeSlot)];
        EXPECT_NEAR(s.dry, c.dry, 1e-4f);
        EXPECT_NEAR(s.wet, c.wet, 1e-4f);
    }
}

TEST(EnvReverb, ShellShockKeepsRulingUntilItEnds) {
    EnvReverb r;
    ASSERT_TRUE(r.activateCommand(2, "dizzy", 0.2f, 1.0f, 0));
    r.tick(1);
    ASSERT_TRUE(r.activateCommand(1, "cave", 0.6f, 0.4f, 1));
    // Slot 1 is recorded as active but cannot take over while slot 2 holds control.
    EXPECT_EQ(r.activeSlot, 2);
    EXPECT_TRUE(r.slots[1].active);

    // Releasing slot 2 hands control to slot 1, which starts from slot 2's heard levels and glides
    // over 100 ms toward its own 0.6 and 0.4. At 50 ms dry is 0.2 + 0.4·0.5 = 0.4 and wet is 1.0 −
    // 0.6·0.5 = 0.7.
    ASSERT_TRUE(r.deactivate(2, 100));
    EXPECT_EQ(r.activeSlot, 1);
    EXPECT_FLOAT_EQ(r.slots[1].dry, 0.2f);  // glides from what was heard
    EXPECT_FLOAT_EQ(r.slots[1].wet, 1.0f);
    ticks(r, 50);
    EXPECT_NEAR(r.slots[1].dry, 0.4f, 1e-4f);
    EXPECT_NEAR(r.slots[1].wet, 0.7f, 1e-4f);
    // By 110 ms the glide has ended, so the level sits on its target and its rate is cleared to
    // zero.
    ticks(r, 60);
    EXPECT_FLOAT_EQ(r.slots[1].dry, 0.6f);
    EXPECT_EQ(r.slots[1].dryRate, 0.0f);

    // A zero-fade release returns control to slot 0, whose levels reach dry 1, wet 0 after a
    // single tick.
    ASSERT_TRUE(r.deactivate(1, 0));
    EXPECT_EQ(r.activeSlot, 0);
    r.tick(1);
    EXPECT_FLOAT_EQ(r.slots[0].dry, 1.0f);
    EXPECT_FLOAT_EQ(r.slots[0].wet, 0.0f);
}

}  // namespace reverb_test
