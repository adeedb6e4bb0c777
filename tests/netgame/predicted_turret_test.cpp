// The client's own turret shots: when a command fires, how many shots it fires, and how long
// predicted shots are remembered.

#include "netgame/predicted_turret.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <vector>

namespace predicted_turret_test {

using tlm::netgame::PredictedTurret;

// One command sent to the turret: its time in milliseconds, whether fire is held, and the number
// of shots the test expects that command to return.
struct Command {
    int time;
    bool fire;
    int shots;  // expected
};

// With a 120 ms interval the shots land at 1000, 1150 and 1300, the next multiple of the 50 ms
// command spacing. A 400 ms gap returns four shots at once, and the next is due 50 ms later. A
// command at or before the last time returns nothing. Releasing fire leaves the schedule as it is,
// so the press at 1100 waits for 1200.
TEST(PredictedTurretTest, ShotsFollowTheFireIntervalRoundedUpToFrames) {
    struct Case {
        const char* name;
        int interval;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {"0.12 s fires 150 ms apart", 120,
         {{1000, true, 1}, {1050, true, 0}, {1100, true, 0}, {1150, true, 1}, {1250, true, 0}, {1300, true, 1}}},
        {"a 400 ms gap fires four and reschedules", 50,
         {{1000, true, 1}, {1400, true, 4}, {1450, true, 1}, {1500, true, 1}}},
        {"no interval counts as 50 ms", 0, {{1000, true, 1}, {1050, true, 1}, {1075, true, 0}, {1100, true, 1}}},
        {"an old command fires nothing", 50, {{1000, true, 1}, {1000, true, 0}, {950, true, 0}, {1050, true, 1}}},
        {"a new press after a pause fires at once", 200,
         {{1000, true, 1}, {1050, false, 0}, {1100, true, 0}, {1200, true, 1}, {1250, false, 0}, {1300, true, 0},
          {1450, false, 0}, {1500, true, 1}}},
        {"no fire, no shots", 50, {{1000, false, 0}, {1050, false, 0}}},
    };
    for (const Case& c : cases) {
        PredictedTurret turret;
        int total = 0;
        for (const Command& command : c.commands) {
            EXPECT_EQ(turret.command(7, command.time, command.fire, c.interval), command.shots)
                << c.name << " at " << command.time;
            total += command.shots;
        }
        // The shots a case returns are all kept in predictedShots, so its size equals the sum of
        // the expected shots.
        EXPECT_EQ(turret.predictedShots.size(), size_t(total)) << c.name;
    }
}

// A shot exactly 1000 ms older than the command stays, and one 1001 ms older goes. So at 2001 the
// shot at 1000 drops, and at 2100 the one at 1050 drops. Commands without fire prune too.
TEST(PredictedTurretTest, ShotsOlderThanASecondAreForgotten) {
    PredictedTurret turret;
    turret.command(7, 1000, true, 50);
    turret.command(7, 1050, true, 50);
    turret.command(7, 2000, false, 50);
    EXPECT_EQ(turret.predictedShots, (std::deque<int>{1000, 1050}));
    turret.command(7, 2001, false, 50);
    EXPECT_EQ(turret.predictedShots, (std::deque<int>{1050}));
    turret.command(7, 2100, false, 50);
    EXPECT_TRUE(turret.predictedShots.empty());
}

// After one shot at 1000 with a 120 ms interval, firing() holds while the last command is before
// 1000 + 3 × 120 = 1360 and ends at 1360, so the unrounded interval counts here.
TEST(PredictedTurretTest, FiringLastsThreeIntervalsAfterTheLastShot) {
    struct Case {
        int lastCommand;
        bool firing;
    };
    for (const Case c : {Case{1000, true}, Case{1350, true}, Case{1359, true}, Case{1360, false}}) {
        PredictedTurret turret;
        EXPECT_FALSE(turret.firing());
        turret.command(7, 1000, true, 120);
        // A non-firing command moves the turret's time forward without a shot.
        if (c.lastCommand != 1000) turret.command(7, c.lastCommand, false, 120);
        EXPECT_EQ(turret.firing(), c.firing) << c.lastCommand;
    }
}

// A weapon file's fire time may be as long as an int holds: nothing overflows, the first
// shot fires and no other comes.
TEST(PredictedTurretTest, AnIntervalAsLongAsAnIntFiresOnce) {
    PredictedTurret turret;
    const int longest = std::numeric_limits<int>::max();
    EXPECT_EQ(turret.command(5, 1000, true, longest), 1);
    EXPECT_TRUE(turret.firing());
    // The next fire time stays at the int's largest value, not 1000 plus the interval.
    EXPECT_EQ(turret.nextFireTime, longest);
    EXPECT_EQ(turret.command(5, 1050, true, longest), 0);
    EXPECT_EQ(turret.command(5, 1100, false, longest), 0);
    EXPECT_TRUE(turret.firing());
}

TEST(PredictedTurretTest, AnotherTurretStartsAfresh) {
    PredictedTurret turret;
    turret.command(7, 1000, true, 50);
    // A command for turret 8 fires even though its time, 900, is before turret 7's 1000, and
    // turret 7's shot is gone.
    EXPECT_EQ(turret.command(8, 900, true, 50), 1) << "the time of the other turret does not hold";
    EXPECT_EQ(turret.turret, 8);
    EXPECT_EQ(turret.predictedShots, (std::deque<int>{900}));
    turret.clear();
    EXPECT_EQ(turret.turret, -1);
    EXPECT_FALSE(turret.hasCommand);
    EXPECT_EQ(turret.nextFireTime, -1);
    EXPECT_TRUE(turret.predictedShots.empty());
}

}  // namespace predicted_turret_test
