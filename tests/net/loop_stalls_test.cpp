#include "loop_stalls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace loop_stalls_test {

using tlm::test::LoopStall;
using tlm::test::LoopStalls;
using tlm::test::runQueueWaitNs;

TEST(LoopStalls, RunQueueWaitIsTheSecondFieldOfSchedstat) {
    struct Case {
        std::string text;
        std::optional<int64_t> wait;
    };
    const std::vector<Case> cases = {
        {"15906011 2553412 4\n", 2553412},
        {"0 0 0", 0},
        {"123456789012345 9223372036854775807 17\n", 9223372036854775807},
        {"5 7", 7},
        {"5 7\n", 7},
        {"", std::nullopt},
        {"15906011\n", std::nullopt},
        {"15906011 ", std::nullopt},
        {"15906011 x 4", std::nullopt},
        {"15906011 -5 4", std::nullopt},
        {"15906011 25x 4", std::nullopt},
        {"15906011 99999999999999999999 4", std::nullopt},
        {"15906011\t2553412 4", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(runQueueWaitNs(c.text), c.wait) << "'" << c.text << "'";
}

// A pass is a stall by the thread's wait for a processor in it, never by its length: a pass
// that slept or blocked for 2 s waited on no run queue. Where the wait cannot be read before
// or after a pass, the pass counts none.
TEST(LoopStalls, PassesThatWaitedForAProcessorAreStalls) {
    struct Pass {
        int64_t from, to;
        std::optional<int64_t> waitNs;  // the thread's wait so far
    };
    LoopStalls stalls(5000000);
    for (const Pass& p : std::vector<Pass>{{0, 3, 5000000},              // no wait
                                           {3, 2003, 5400000},           // blocked 2 s, waited 0.4 ms
                                           {2003, 2190, 185400000},      // waited 180 ms
                                           {2190, 2192, 185900000},      // 0.5 ms
                                           {2192, 2194, 187000000},      // 1.1 ms
                                           {2194, 2196, 187000000},      // none
                                           {2196, 2300, std::nullopt},   // unknown
                                           {2300, 2400, 900000000},      // unknown before
                                           {2400, 2500, 950000000}}) {   // 50 ms
        stalls.passWaited(p.from, p.to, p.waitNs);
    }
    const std::vector<std::vector<int64_t>> expected = {{2003, 2190, 180}, {2192, 2194, 1}, {2400, 2500, 50}};
    ASSERT_EQ(stalls.stalls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const LoopStall& s = stalls.stalls()[i];
        EXPECT_EQ((std::vector<int64_t>{s.from, s.to, s.waitMs}), expected[i]) << i;
    }
}

}  // namespace loop_stalls_test
