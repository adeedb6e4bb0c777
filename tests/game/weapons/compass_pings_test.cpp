// The enemy pings the compass shows.

#include "game/weapons/weapons_state.hpp"

#include <gtest/gtest.h>

namespace compass_pings_test {

using tlm::game::CompassPings;

TEST(CompassPings, ActiveEnemyPingsKeepKeyOrderAndFadeAfterTheirEnd) {
    CompassPings table;
    table.pings[7] = {1000, true, {1, 2}};
    table.pings[3] = {2000, true, {3, 4}};
    table.pings[5] = {1500, false, {5, 6}};  // a friendly
    table.pings[9] = {0, true, {7, 8}};      // none
    struct Case {
        int64_t now;
        float fade;
        std::vector<int64_t> untils;
    };
    // Only enemy pings with an end above 0 come back, in key order, so key 3 comes before 7. A
    // ping stays until now passes its end plus fade times 1000: with fade 2, 1000 lasts to 3000
    // and drops at 3001; with fade 0 it drops at 1001.
    for (const Case& c : {Case{500, 2, {2000, 1000}}, Case{3000, 2, {2000, 1000}}, Case{3001, 2, {2000}},
                          Case{4000, 2, {2000}}, Case{4001, 2, {}}, Case{1000, 0, {2000, 1000}},
                          Case{1001, 0, {2000}}}) {
        std::vector<int64_t> got;
        for (const CompassPings::Ping& p : table.activeEnemyPings(c.now, c.fade)) got.push_back(p.until);
        EXPECT_EQ(got, c.untils) << c.now << " " << c.fade;
    }
    // The front ping is key 3's.
    EXPECT_EQ(table.activeEnemyPings(0, 2).front().position, (std::array<float, 2>{3, 4}));
}

}  // namespace compass_pings_test
