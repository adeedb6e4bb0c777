// The view runs one world frame behind the level time.

#include "game/world/view_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace view_time_test {

TEST(ViewTime, OneFrameBehindAndNeverNegative) {
    struct Case {
        int64_t levelTime;
        float fraction;
        int64_t expected;
    };
    // With 50 ms frames the view time is levelTime - 50 + 50 * fraction, rounded down and clamped
    // at 0. So 0.999 gives 999.95, read as 999, and 20 with 0.5 gives -5, read as 0. Fractions
    // outside 0 to 1 are clamped, and NaN counts as 0.
    const std::vector<Case> cases = {
        {1000, 0.0f, 950}, {1000, 0.5f, 975}, {1000, 0.999f, 999}, {1000, 1.0f, 1000},
        {0, 0.0f, 0},      {20, 0.5f, 0},     {30, 0.5f, 5},       {1000, NAN, 950},
        {1000, -2.0f, 950}, {1000, 7.0f, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tlm::game::viewTime(c.levelTime, c.fraction), c.expected) << c.levelTime << " " << c.fraction;
}

}  // namespace view_time_test
