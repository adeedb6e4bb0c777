#include "support/child_process.hpp"

#include <gtest/gtest.h>

// The counting operator new lives in its own program so that it does not replace the
// allocator of every game test.
TEST(PlayerMoveAllocations, MovesAllocateNothing) {
    const tlm::test::ChildResult r = tlm::test::runChild({tlm::test::testProgram("move_alloc_prog")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "allocations 0\n");
}
