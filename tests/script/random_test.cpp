/*
 * Checks that MersenneTwister produces the same outputs as std::mt19937 and that copying its state
 * and position resumes the sequence. Also checks how randomUnit and randomInclusive turn raw
 * outputs into floats and bounded integers. Each draw test replays a second generator with the
 * same seed to model the expected result and the number of outputs consumed.
 */
#include "script/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using tlm::script::MersenneTwister;
using tlm::script::randomInclusive;
using tlm::script::randomUnit;

TEST(MersenneTwister, MatchesTheStandardGenerator) {
    for (uint32_t seed : {1u, 5489u, 0u, 0xffffffffu, 123456789u}) {
        MersenneTwister mt(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(mt.next(), reference()) << "seed " << seed << " output " << i;
    }
}

// The C++ standard requires a default-constructed mt19937 to give 4123659995 as its 10000th
// output, so this pins the default seed.
TEST(MersenneTwister, TenThousandthOutputOfTheDefaultSeed) {
    MersenneTwister mt;
    uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = mt.next();
    EXPECT_EQ(v, 4123659995u);
}

TEST(MersenneTwister, StateCopyContinuesTheSameSequence) {
    MersenneTwister a(7);
    for (int i = 0; i < 700; ++i) a.next();
    MersenneTwister b(1);
    // Both the state and the position are copied over, so b continues exactly where a stopped and
    // its own seed no longer matters.
    b.state = a.state;
    b.position = a.position;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.next(), b.next());
}

TEST(RandomDraws, UnitIsTheOutputRoundedToFloatTimesTwoToTheMinus32) {
    MersenneTwister mt(3), reference(3);
    for (int i = 0; i < 1000; ++i) {
        uint32_t out = reference.next();
        float u = randomUnit(mt);
        // The output is rounded to float first and then scaled, so large outputs can reach exactly
        // 1.0.
        EXPECT_EQ(u, std::ldexp(static_cast<float>(out), -32));
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
    }
}

TEST(RandomDraws, OutputsNearTheTopRoundToOne) {
    // Outputs of 2^32 - 128 and above round to 2^32 in single precision.
    EXPECT_EQ(std::ldexp(static_cast<float>(0xffffff80u), -32), 1.0f);
    EXPECT_LT(std::ldexp(static_cast<float>(0xffffff7fu), -32), 1.0f);
}

// Each draw takes one output, masks it to the smallest all-ones value covering range - 1, retries
// when the result is range or more, and adds lo with unsigned wraparound. For -10..10 the range is
// 21 and the mask is 31, so 21 to 31 are redrawn.
TEST(RandomDraws, IntegerDrawsMaskToTheRangeWidthAndRejectTheRest) {
    struct Case {
        int32_t lo, hi;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, 1, 0x1},          // power of two: one bit
        {0, 2, 0x3},          // three values: two bits, one rejected
        {5, 12, 0x7},         // eight values
        {-10, 10, 0x1f},      // twenty-one values
        {0, 0x7fffffff, 0x7fffffff},
        {-2147483647 - 1, 2147483646, 0xffffffff},
    };
    for (const Case& c : cases) {
        MersenneTwister mt(11), reference(11);
        // Unsigned subtraction keeps the full spans from overflowing. For INT32_MIN..2147483646
        // the range is 0xffffffff.
        uint32_t range = static_cast<uint32_t>(c.hi) - static_cast<uint32_t>(c.lo) + 1u;
        for (int i = 0; i < 200; ++i) {
            uint32_t value;
            do value = reference.next() & c.mask;
            while (value >= range);
            ASSERT_EQ(randomInclusive(mt, c.lo, c.hi), static_cast<int32_t>(static_cast<uint32_t>(c.lo) + value))
                << c.lo << ".." << c.hi;
        }
        // Equal next outputs afterwards show that both sides consumed the same number of outputs,
        // retries included.
        EXPECT_EQ(mt.next(), reference.next()) << "outputs consumed for " << c.lo << ".." << c.hi;
    }
}

TEST(RandomDraws, SingleValueRangeTakesNoOutputAndFullRangeTakesOne) {
    MersenneTwister mt(9), reference(9);
    EXPECT_EQ(randomInclusive(mt, 5, 5), 5);
    // For the full span, range + 1 wraps to 0 in 32 bits, and the result is one raw output
    // reinterpreted as int32. The 5..5 draw before it took no output.
    EXPECT_EQ(randomInclusive(mt, -2147483647 - 1, 2147483647), static_cast<int32_t>(reference.next()));
    EXPECT_EQ(mt.next(), reference.next());
}
