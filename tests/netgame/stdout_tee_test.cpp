// The standard output tee in a child program, alone and beside the log's output capture.
#include "netgame/stdout_tee.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/log_child.hpp"
#include "netgame/tee_payload.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace stdout_tee_test {

using tlm::test::teePayload;

// Joins every file in the log folder in directory iteration order, whose order is unspecified, so
// the checks below only search for substrings.
std::string logText(const std::filesystem::path& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) text += tlm::test::readFile(entry.path());
    return text;
}

TEST(StdoutTee, EveryByteReachesTheRealOutputAndTake) {
    struct Case {
        std::string order;
        std::string taken;   // stages the tee passes to take()
        std::string logged;  // stages the log holds
    };
    // Each digit string names payload stages. In "before-log-first" the log stops after stage 0
    // and the tee after stage 1, so take() gets "01" and the log only "0".
    const Case cases[] = {
        {"alone", "0", ""},
        {"before-tee-first", "0", "01"},
        {"before-log-first", "01", "0"},
        {"after-tee-first", "0", "01"},
        {"after-log-first", "01", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        tlm::test::TempDir dir;
        const auto logs = dir / "logs";
        std::filesystem::create_directories(logs);
        tlm::test::ChildOptions options;
        tlm::test::unsetOtherTlmVariables(options);
        // The child gets the order, the log folder and the path that receives what take()
        // returned.
        const auto child = tlm::test::runChild(
            {tlm::test::testProgram("stdout_tee_prog"), c.order, logs.string(), (dir / "taken").string()}, options);
        ASSERT_EQ(child.exitCode, 0) << child.err;

        // Compared by size first: a failure should not print 450 KB.
        const std::string real = teePayload(0) + teePayload(1) + teePayload(2);
        ASSERT_EQ(child.out.size(), real.size());
        EXPECT_TRUE(child.out == real);

        std::string taken;
        // A digit character becomes its stage number, so '1' gives teePayload(1).
        for (char stage : c.taken) taken += teePayload(stage - '0');
        const std::string got = tlm::test::readFile(dir / "taken");
        ASSERT_EQ(got.size(), taken.size());
        EXPECT_TRUE(got == taken);

        const std::string log = logText(logs);
        for (char stage : std::string("012")) {
            const std::string last = std::string("stage ") + stage + " line 1999\n";
            EXPECT_EQ(log.find(last) != std::string::npos, c.logged.find(stage) != std::string::npos) << last;
        }
    }
}

}  // namespace stdout_tee_test
