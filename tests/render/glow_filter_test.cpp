/*
 * Checks how filterPlan splits a blur of given sigmas, from a source size to a target size, into
 * at most 16 tap passes. It also checks how filterPass1d builds the taps of one axis and drops
 * light tail pairs, and how gammaFrom, zFeatherFrom and specColorScaleDvar read display settings.
 * Each tap stands for a pair of samples, one at its offset and one at the mirror, so a full
 * kernel's doubled weights add up to about one. The plan tests tell a pass's axis by which offset
 * components of its first two taps are zero.
 */
#include "render/glow_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace glow_filter_test {

using namespace tlm::game;

// The sum of the weights with every tap sampled at its offset and its mirror.
float mirroredSum(const FilterPass& pass) {
    // Only the first `count` taps are summed, so entries past the count never count. For example,
    // 8 taps give 16 samples, each tap weight counted twice.
    float sum = 0.0f;
    for (int i = 0; i < pass.count; ++i)
        sum += 2.0f * pass.taps[std::size_t(i)].weight;
    return sum;
}

// With no change of size and sigma 1 the whole blur fits one 2D pass of 8 taps, so 16 samples.
TEST(FilterPlan, EqualSizesAndSigmaOneGiveOne2dPass) {
    const auto plan = filterPlan(64, 64, 64, 64, 1.0f, 1.0f);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].count, 8);
    EXPECT_NEAR(mirroredSum(plan[0]), 1.0f, 1e-5);
    // Taps come in mirrored x pairs.
    EXPECT_EQ(plan[0].taps[0].u, -plan[0].taps[1].u);
    // The pair shares its row: tap 1 is tap 0 reflected through the centre column.
    EXPECT_EQ(plan[0].taps[0].v, plan[0].taps[1].v);
}

// Each 1D pass blurs one axis by a fixed amount, and the loop replays that on a pair of remaining
// radii to check that the plan stops only once both are small.
TEST(FilterPlan, SigmaTenAlternates1dPassesUntilBothFallBelowTheFloor) {
    const auto plan = filterPlan(64, 64, 64, 64, 10.0f, 10.0f);
    ASSERT_GE(plan.size(), 4u);
    float rx = 10.0f, ry = 10.0f;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(i);
        // A pass counts as horizontal when its first two taps have zero v and tap 1 moves in u,
        // and as vertical the other way round. Exactly one of the two must hold.
        const bool alongX = plan[i].taps[0].v == 0.0f && plan[i].taps[1].v == 0.0f && plan[i].taps[1].u != 0.0f;
        const bool alongY = plan[i].taps[0].u == 0.0f && plan[i].taps[1].u == 0.0f && plan[i].taps[1].v != 0.0f;
        ASSERT_TRUE(alongX != alongY);
        if (i > 0) {
            const bool wasX = plan[i - 1].taps[1].v == 0.0f;
            EXPECT_NE(alongX, wasX);  // they alternate
        }
        float& r = alongX ? rx : ry;
        // Each pass removes 42.22076 from r squared, and the threshold is that amount's square
        // root, so r never goes negative. For example, a radius of 10 becomes sqrt(100 - 42.22) ≈
        // 7.60, then sqrt(57.78 - 42.22) ≈ 3.94, and then drops to 0.
        r = r < 6.4977503f ? 0.0f : std::sqrt(r * r - 42.22076f);
        // Only the dropped tail taps are missing from a 1D pass.
        EXPECT_LE(mirroredSum(plan[i]), 1.0f + 1e-5f);
        EXPECT_GT(mirroredSum(plan[i]), 0.98f);
    }
    // Both radii must end under this floor once the plan runs out.
    EXPECT_LT(rx, 0.32950512f);
    EXPECT_LT(ry, 0.32950512f);
}

TEST(FilterPlan, NeverMoreThan16Passes) {
    // A sigma far too large for either axis is cut off at the 16-pass cap rather than growing the
    // plan.
    EXPECT_EQ(filterPlan(64, 64, 64, 64, 1000.0f, 3.0f).size(), 16u);
    EXPECT_EQ(filterPlan(256, 256, 64, 64, 500.0f, 500.0f).size(), 16u);
    // A sigma this small needs no pass at all.
    EXPECT_TRUE(filterPlan(64, 64, 64, 64, 0.2f, 0.2f).empty());
}

TEST(FilterPlan, ADownscaleStartsWithA2dPassOverTheSourceSize) {
    // Going from 256x128 to 64x32 is a ratio of 4 on both axes, and the first pass still blurs in
    // 2D with 8 taps.
    const auto plan = filterPlan(256, 128, 64, 32, 1.0f, 1.0f);
    ASSERT_GE(plan.size(), 1u);
    EXPECT_EQ(plan[0].count, 8);
    // Ratio 4 is even: the pair starts half a texel off centre, offsets in source texels.
    EXPECT_GT(plan[0].taps[1].u, 0.5f / 256.0f);
    EXPECT_LT(plan[0].taps[1].u, 1.5f / 256.0f);
    EXPECT_NEAR(mirroredSum(plan[0]), 1.0f, 1e-5);
}

TEST(FilterPass1d, SigmaOneKeepsTheTapsOfWeightAtLeastOnePercent) {
    const FilterPass pass = filterPass1d(1.0f, 1, 100);
    ASSERT_EQ(pass.count, 2);
    EXPECT_GE(pass.taps[1].weight, 0.01f);
    // Tap 2's weight is zero, so the slots past `count` are left empty.
    EXPECT_EQ(pass.taps[2].weight, 0.0f);
    for (int i = 0; i < pass.count; ++i) {
        EXPECT_EQ(pass.taps[std::size_t(i)].u, 0.0f);
        EXPECT_GT(pass.taps[std::size_t(i)].v, 0.0f);
    }
    // Only the kept taps are summed, which is why the tolerance is 0.02 rather than a tight bound.
    EXPECT_NEAR(mirroredSum(pass), 1.0f, 0.02f);
    // Sigma 6 drops only the last pair (weight 0.0074).
    const FilterPass wide = filterPass1d(6.0f, 0, 100);
    // Seven taps are kept. The last kept weight, 0.0155, is above the 1 percent cut, and the
    // dropped one, 0.0074, is under it.
    EXPECT_EQ(wide.count, 7);
    EXPECT_NEAR(wide.taps[6].weight, 0.0155f, 1e-4);
    EXPECT_EQ(wide.taps[0].v, 0.0f);
}

TEST(DisplaySettings, GammaAndFeatherReaders) {
    using Settings = std::map<std::string, std::string>;
    // r_gamma is held to the range 0.5 to 3. r_ignorehwgamma set to 1 forces 1.0, and a missing
    // r_gamma also gives 1.0.
    EXPECT_EQ(gammaFrom(Settings{{"r_gamma", "5"}}), 3.0f);
    EXPECT_EQ(gammaFrom(Settings{{"r_gamma", "0.1"}}), 0.5f);
    EXPECT_EQ(gammaFrom(Settings{{"r_gamma", "1.6"}, {"r_ignorehwgamma", "0"}}), 1.6f);
    EXPECT_EQ(gammaFrom(Settings{{"r_gamma", "1.6"}, {"r_ignorehwgamma", "1"}}), 1.0f);
    EXPECT_EQ(gammaFrom(Settings{}), 1.0f);
    // With both spellings present the result is false, so the r_zFeather value decides. Any
    // nonzero value is true, and the setting defaults to on when absent.
    EXPECT_FALSE(zFeatherFrom(Settings{{"r_zFeather", "0"}, {"r_zfeather", "1"}}));
    EXPECT_FALSE(zFeatherFrom(Settings{{"r_zfeather", "0"}}));
    EXPECT_TRUE(zFeatherFrom(Settings{{"r_zfeather", "2"}}));
    EXPECT_TRUE(zFeatherFrom(Settings{}));
}

TEST(DisplaySettings, SpecularColourScaleIsHeldAndReadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process for each child
    // Each case gives an env value and the expected scale in hundredths. "0" is raised to 0.01 and
    // "500" is held to 100, while unset gives 1.0.
    struct Case {
        const char* value;
        int hundredths;
    };
    for (const Case& c : {Case{"2.5", 250}, Case{"0", 1}, Case{"500", 10000}, Case{nullptr, 100}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // Because the scale is read once and then held, each case must run in its own child
        // process. The child exits with 3 only when changing the env var afterwards leaves the
        // scale as it was and the scale matches the case.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("TLM_SPEC_SCALE", c.value, 1);
                else
                    unsetenv("TLM_SPEC_SCALE");
                const float scale = specColorScaleDvar();
                setenv("TLM_SPEC_SCALE", "3", 1);
                const bool kept = specColorScaleDvar() == scale;
                std::exit(kept && std::lround(scale * 100.0f) == c.hundredths ? 3 : 4);
            },
            testing::ExitedWithCode(3), "");
    }
}

}  // namespace glow_filter_test
