#include "game/bots/bot_aim.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

namespace bot_aim_test {

TEST(BotTurn, StepsTheShortWayAndWraps) {
    struct Case {
        float current, goal, step, turned;
    };
    const Case cases[] = {
        {0, 90, 10, 10},       // held to the step
        {0, 5, 10, 5},         // reaches the goal
        {0, -90, 22.5f, -22.5f},
        {170, -170, 30, -170},  // across 180 the short way
        {-175, 175, 2, -177},   // the short way runs down through -180
        {-179, 179, 5, 179},    // and wraps there
        {10, 10, 5, 10},
        {0, 350, 5, -5},       // goals beyond 180 wrap
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(botTurn(c.current, c.goal, c.step), c.turned) << c.current << " " << c.goal;
}

}  // namespace bot_aim_test
