/*
 * Tests how FogState moves between fog settings and the shader constants it produces, then how
 * runFogCommand parses the queued fog text. command sets linear fog and commandExp sets
 * exponential fog. When fog is off or the fog kind changes, the new setting applies at once;
 * otherwise the state blends from the current mix toward `to` until endMs. current(now) returns
 * the blended FogSetting, and consts(now) turns it into scale and shift, or a negated density,
 * plus colours divided by 255.
 */
#include "game/world/fog_command.hpp"
#include "game/world/fog_state.hpp"

#include <gtest/gtest.h>

namespace fog_state_test {

using tlm::game::FogSetting;
using tlm::game::FogState;

// With no fog the constants are off and the shift is 1, so the factor works out to 1 (no fog) at
// every distance.
TEST(FogState, ValueInitializedShowsNoFog) {
    const FogState fog{};
    EXPECT_EQ(fog.current(0), FogSetting{});
    EXPECT_FALSE(fog.consts(100).on);
    EXPECT_EQ(fog.consts(100).shift, 1.0f);
}

TEST(FogState, LinearCommandWhileOffSwitchesAtOnce) {
    FogState fog;
    // The arguments are start, end, red, green, blue, transition ms and now. Because fog was off,
    // the 2000 ms transition is skipped. Green 0.5 rounds to the byte 128.
    fog.command(100.0f, 1100.0f, 1.0f, 0.5f, 0.0f, 2000, 5000);
    const FogSetting want{true, false, 0.0f, 100.0f, 1100.0f, {255, 128, 0}};
    EXPECT_EQ(fog.current(5000), want);
    const auto consts = fog.consts(5000);
    EXPECT_TRUE(consts.on);
    // The scale is -1/(end-start) = -1/1000 and the shift is end/(end-start) = 1100/1000 = 1.1, so
    // the factor runs from 1 at start down to 0 at end.
    EXPECT_FLOAT_EQ(consts.scale, -1.0f / 1000.0f);
    EXPECT_FLOAT_EQ(consts.shift, 1.1f);
    EXPECT_FLOAT_EQ(100.0f * consts.scale + consts.shift, 1.0f);   // clear at the start
    EXPECT_NEAR(1100.0f * consts.scale + consts.shift, 0.0f, 1e-6);  // full at the end
    // The constant colour comes from the stored byte (128/255), not from the 0.5 that was passed
    // in.
    EXPECT_FLOAT_EQ(consts.color[1], 128.0f / 255.0f);
}

TEST(FogState, SecondLinearCommandBlendsStartEndAndColour) {
    FogState fog;
    fog.command(0.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    // Linear after linear blends over 2000 ms, starting at 100. At 600 the fraction is 0.25,
    // giving start 250, end 1500 and grey 255*0.25 = 63.75, truncated to 63. Past 2100 the target
    // is held.
    fog.command(1000.0f, 3000.0f, 1.0f, 1.0f, 1.0f, 2000, 100);
    struct Case {
        int64_t now;
        float start, end;
        uint8_t grey;
    };
    for (const Case& c : {Case{100, 0, 1000, 0}, Case{600, 250, 1500, 63}, Case{1100, 500, 2000, 127},
                          Case{2100, 1000, 3000, 255}, Case{9000, 1000, 3000, 255}}) {
        SCOPED_TRACE(c.now);
        const FogSetting s = fog.current(c.now);
        EXPECT_TRUE(s.on);
        EXPECT_FLOAT_EQ(s.start, c.start);
        EXPECT_FLOAT_EQ(s.end, c.end);
        EXPECT_EQ(s.color[0], c.grey);  // truncated
    }
    // At exactly endMs the target setting itself.
    EXPECT_EQ(fog.current(fog.endMs), fog.to);
    // A command in the middle starts from the blended fog.
    fog.command(0.0f, 500.0f, 0.0f, 0.0f, 0.0f, 1000, 1100);
    // The third command starts at 1100, halfway through the blend. So `from` takes the blended
    // start of 500 and the grey of 127, not the first setting.
    EXPECT_FLOAT_EQ(fog.from.start, 500.0f);
    EXPECT_EQ(fog.from.color[0], 127);
}

TEST(FogState, ExponentialAfterLinearSwitchesAtOnceAndBlendsFromExponential) {
    FogState fog;
    fog.command(0.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    // commandExp takes density, red, green, blue, ms and now. Because the previous fog was linear,
    // endMs is just now and the 4000 ms is ignored.
    fog.commandExp(0.002f, 0.0f, 0.0f, 1.0f, 4000, 10);
    EXPECT_EQ(fog.endMs, 10);
    EXPECT_TRUE(fog.current(10).exponential);
    const auto consts = fog.consts(10);
    EXPECT_EQ(consts.exponential, 1);
    // consts stores the density negated, so 0.002 becomes -0.002.
    EXPECT_FLOAT_EQ(consts.density, -0.002f);
    EXPECT_FLOAT_EQ(consts.color[2], 1.0f);
    fog.commandExp(0.004f, 0.0f, 0.0f, 1.0f, 4000, 20);
    EXPECT_EQ(fog.endMs, 4020);
    // Exponential after exponential blends. At 2020, halfway between 20 and 4020, the density is
    // (0.002+0.004)/2 = 0.003.
    EXPECT_FLOAT_EQ(fog.current(2020).density, 0.003f);
    // A linear command after exponential fog applies at once too.
    fog.command(0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 4000, 30);
    EXPECT_EQ(fog.endMs, 30);
}

TEST(FogState, EqualStartAndEndGiveConstantsThatAreOff) {
    FogState fog;
    // Start equal to end would make -1/(end-start) divide by zero. The setting stays on, but
    // consts reports off with scale 0, shift 1 and colour 0.
    fog.command(500.0f, 500.0f, 1.0f, 0.0f, 0.0f, 0, 0);
    EXPECT_TRUE(fog.current(0).on);
    const auto consts = fog.consts(0);
    EXPECT_FALSE(consts.on);
    EXPECT_EQ(consts.scale, 0.0f);
    EXPECT_EQ(consts.shift, 1.0f);
    EXPECT_EQ(consts.color[0], 0.0f);
}

TEST(FogState, ColourChannelsAreRoundedAndClamped) {
    FogState fog;
    // Each channel is clamped to 0..1 and then rounded to a byte: -0.5 gives 0, 2.0 gives 255 and
    // 0.5 gives 128.
    fog.command(0.0f, 1.0f, -0.5f, 2.0f, 0.5f, 0, 0);
    EXPECT_EQ(fog.to.color, (std::array<uint8_t, 3>{0, 255, 128}));
}

TEST(FogCommand, TheWorldsTextsStartTheirFogs) {
    // The texts setcullfog and setexpfog queue.
    FogState fog;
    // The fields are start, end, a third number, red, green, blue and ms. Here the third number is
    // 1, which gives linear fog, and since fog was off the 500 ms does not delay it.
    tlm::game::runFogCommand(fog, "100 1100 1 0 0.5 1 500", 1000);
    EXPECT_EQ(fog.current(1000), (FogSetting{true, false, 0.0f, 100.0f, 1100.0f, {0, 128, 255}}));
    tlm::game::runFogCommand(fog, "200 1200 1 0 0.5 1 500", 2000);
    EXPECT_EQ(fog.endMs, 2500) << "linear after linear blends";
    EXPECT_FLOAT_EQ(fog.current(2250).start, 150.0f);
    // A third number of 0.0005 gives exponential fog with start 0 and end 1, and the switch from
    // linear happens at once.
    tlm::game::runFogCommand(fog, "0 1 0.0005 0.5 0.5 0.5 2000", 3000);
    EXPECT_EQ(fog.current(3000), (FogSetting{true, true, 0.0005f, 0.0f, 1.0f, {128, 128, 128}}));
    EXPECT_EQ(fog.endMs, 3000) << "exponential after linear switches at once";
    EXPECT_FLOAT_EQ(fog.consts(3000).density, -0.0005f);
}

TEST(FogCommand, MissingNumbersTakeTheirDefaults) {
    struct Case {
        const char* text;
        FogSetting want;
        int64_t endMs;
    };
    // Parsing stops at the first missing or unreadable number, and the rest keep their defaults.
    // In "1 2 0.5 x 1" the x stops it, so green stays 0. The fog is exponential with start 0 and
    // end 1 rather than 1 and 2. A missing ms gives endMs = now.
    for (const Case& c : {Case{"", {true, false, 0.0f, 0.0f, 0.0f, {0, 0, 0}}, 10},
                          Case{"50 60", {true, false, 0.0f, 50.0f, 60.0f, {0, 0, 0}}, 10},
                          Case{"50 60 2 1", {true, false, 0.0f, 50.0f, 60.0f, {255, 0, 0}}, 10},
                          Case{"1 2 0.5 x 1", {true, true, 0.5f, 0.0f, 1.0f, {0, 0, 0}}, 10}}) {
        FogState fog;
        tlm::game::runFogCommand(fog, c.text, 10);
        EXPECT_EQ(fog.to, c.want) << c.text;
        EXPECT_EQ(fog.endMs, c.endMs) << c.text;
    }
}

TEST(FogCommand, TransitionTimesOutsideTheIntRangeAreHeld) {
    struct Case {
        const char* text;
        int64_t endMs;
    };
    // The ms field is clamped to the int32 range: 1e30 adds 2147483647 and -1e30 adds -2147483648.
    // NaN counts as 0, and 250.9 truncates to 250.
    for (const Case& c : {Case{"0 10 1 0 0 0 1e30", 1000 + 2147483647LL}, Case{"0 10 1 0 0 0 -1e30", 1000 - 2147483648LL},
                          Case{"0 10 1 0 0 0 nan", 1000}, Case{"0 10 1 0 0 0 250.9", 1250}}) {
        FogState fog;
        fog.command(0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0, 0);  // linear fog on: the next one blends
        tlm::game::runFogCommand(fog, c.text, 1000);
        EXPECT_EQ(fog.endMs, c.endMs) << c.text;
    }
}

}  // namespace fog_state_test
