/*
 * Tests the log header helpers. crashReportsSince picks core dumps newer than the program's latest
 * main log, tlmFlags lists TLM_ environment entries, and systemLine describes the machine.
 * headerBlock joins these into the opening lines of the log. CrashReportTest sets file
 * modification times relative to one shared now, so results depend on ages and not on names.
 * ScopedEnv sets or unsets a variable for the test's scope.
 */
#include "log/header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "log/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;
using tlm::test::ScopedEnv;
using tlm::test::TempDir;

class CrashReportTest : public ::testing::Test {
protected:
    // Creates a file whose last write lies `age` seconds before now.
    void touch(const fs::path& path, int age) {
        tlm::test::writeFile(path, "x");
        fs::last_write_time(path, now - std::chrono::seconds(age));
    }
    std::vector<std::string> reports(const std::string& program, const std::vector<std::string>& prefixes) {
        return crashReportsSince(logs.path(), program, crashes.path().string(), prefixes);
    }

    TempDir logs, crashes;
    // All touches use this single instant, so the ages in seconds compare exactly.
    fs::file_time_type now = fs::file_time_type::clock::now();
};

TEST_F(CrashReportTest, ListsTheProgramsNewerCoreDumpsNewestFirst) {
    // The newest talmora main log is the 50 s old one, so only dumps younger than 50 s qualify.
    // The trace dump and the tlmserver log are not main logs for this program.
    touch(logs / "talmora-20260101-120000.log", 100);
    touch(logs / "talmora-20260101-110000.log", 50);  // the newest main log is not the newest name
    touch(logs / "talmora-20260101-120000-trace-crash.log", 5);  // dumps do not count
    touch(logs / "tlmserver-20260101-120000.log", 5);            // nor do other programs
    touch(crashes / "core.talmora.1000.abc.41.1700000000000000.zst", 40);
    touch(crashes / "core.tlmview.1000.abc.42.1700000000000000.zst", 30);
    touch(crashes / "core.talmora.1000.abc.43.1700000000000000", 20);
    touch(crashes / "core.talmora.1000.abc.44.1700000000000000.zst", 10);
    touch(crashes / "core.talmora.1000.abc.45.1700000000000000.zst", 60);  // older than the log
    touch(crashes / "core.tlmserver.1000.abc.46.1700000000000000.zst", 1);  // another program
    touch(crashes / "core.talmorax.1000.abc.47.1700000000000000.zst", 1);   // another program's name
    touch(crashes / "talmora.1000.abc.48.zst", 1);                         // no "core." prefix

    // The expected list runs newest first: 44 at 10 s, 43 at 20 s (with no ".zst"), then 42 at 30
    // s for tlmview, which is matched through the "tlmview-" prefix. It stops at three entries,
    // leaving out 41, which is 40 s old. talmorax does not count as talmora.
    EXPECT_EQ(reports("talmora", {"Talmora-", "tlmview-"}),
              (std::vector<std::string>{"core.talmora.1000.abc.44.1700000000000000.zst",
                                        "core.talmora.1000.abc.43.1700000000000000",
                                        "core.tlmview.1000.abc.42.1700000000000000.zst"}));
    EXPECT_EQ(reports("tlmserver", {"tlmserver-"}),
              (std::vector<std::string>{"core.tlmserver.1000.abc.46.1700000000000000.zst"}));
}

TEST_F(CrashReportTest, NothingWithoutAnEarlierMainLogOrCrashFolder) {
    // A trace log alone is not a main log, so nothing is reported until the main log appears. A
    // missing crash folder or a missing log folder gives an empty list rather than an error.
    touch(logs / "talmora-20260101-120000-trace-121212.log", 100);
    touch(crashes / "core.talmora.1.2.3.4.zst", 1);
    EXPECT_TRUE(reports("talmora", {"Talmora-"}).empty());

    touch(logs / "talmora-20260101-120000.log", 100);
    EXPECT_EQ(reports("talmora", {"Talmora-"}).size(), 1u);
    EXPECT_TRUE(crashReportsSince(logs.path(), "talmora", (crashes / "missing").string(), {"Talmora-"}).empty());
    EXPECT_TRUE(crashReportsSince(logs / "missing", "talmora", crashes.path().string(), {"Talmora-"}).empty());
}

TEST(HeaderLines, FlagsAreTheSortedTlmEntries) {
    // The baseline is taken from the runner's own environment. TLMX lacks the "TLM_" prefix, so
    // only two entries are added.
    std::vector<std::string> before = tlmFlags();
    for (const auto& flag : before) EXPECT_EQ(flag.rfind("TLM_", 0), 0u) << flag;
    ScopedEnv a("TLM_NET_TRACE", "1");
    ScopedEnv b("TLM_LOG_DIR", "/tmp/x");
    ScopedEnv c("TLMX", "1");
    std::vector<std::string> flags = tlmFlags();
    EXPECT_EQ(flags.size(), before.size() + 2);
    EXPECT_TRUE(std::is_sorted(flags.begin(), flags.end()));
    auto dir = std::find(flags.begin(), flags.end(), "TLM_LOG_DIR=/tmp/x");
    auto net = std::find(flags.begin(), flags.end(), "TLM_NET_TRACE=1");
    ASSERT_NE(dir, flags.end());
    ASSERT_NE(net, flags.end());
    // Sorting puts "TLM_LOG_DIR" before "TLM_NET_TRACE".
    EXPECT_LT(dir, net);
}

TEST(HeaderLines, SystemLineNamesLinuxCoresAndMemory) {
    // The line starts with "Linux ", includes the online core count from sysconf, and ends with "
    // GB".
    std::string line = systemLine();
    EXPECT_EQ(line.rfind("Linux ", 0), 0u) << line;
    EXPECT_NE(line.find(", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, "), std::string::npos)
        << line;
    EXPECT_EQ(line.substr(line.size() - 3), " GB") << line;
}

TEST(HeaderLines, BlockInOrder) {
    // With TZ=UTC and tzset, a session time of 86400 s renders as one day after the epoch with a
    // "+0000" offset.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    CaptureOptions options;
    options.displayName = "tlmserver";
    options.traceMessages = {"TLM_NET_TRACE=1", "ignored x (not a trace switch)"};
    std::vector<std::string> lines = headerBlock(options, 86400, "/logs/tlmserver-19700102-000000.log",
                                                 {"core.tlmserver.1", "core.tlmserver.2"});
    // The nine lines are the title, binary, system, log and flags lines, then one line per trace
    // message and one per crash report. Trace messages are copied exactly as given.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Talmora log, tlmserver v0.3.0 (Release), session 1970-01-02 00:00:00 +0000");
    EXPECT_EQ(lines[1], "binary: development build, " + executablePath());
    EXPECT_EQ(lines[2], "system: " + systemLine());
    EXPECT_EQ(lines[3], "log: /logs/tlmserver-19700102-000000.log");
    EXPECT_EQ(lines[4].rfind("flags: ", 0), 0u);
    EXPECT_EQ(lines[5], "traces: TLM_NET_TRACE=1");
    EXPECT_EQ(lines[6], "traces: ignored x (not a trace switch)");
    EXPECT_EQ(lines[7], "previous session: crash report core.tlmserver.1");
    EXPECT_EQ(lines[8], "previous session: crash report core.tlmserver.2");
}

TEST(HeaderLines, FlagsLineSaysNoneWithoutTlmVariables) {
    std::vector<std::unique_ptr<ScopedEnv>> cleared;
    for (const auto& flag : tlmFlags()) {
        // Unsets every current TLM_ variable; each ScopedEnv restores its variable when the vector
        // is destroyed. With no traces or reports, index 4 is the flags line.
        cleared.push_back(std::make_unique<ScopedEnv>(flag.substr(0, flag.find('=')), std::nullopt));
    }
    EXPECT_EQ(headerBlock({}, 0, "l", {})[4], "flags: none");
    ScopedEnv a("TLM_NET_TRACE", "1");
    ScopedEnv b("TLM_LOG_DIR", "/x");
    // The flags are joined by single spaces in sorted order.
    EXPECT_EQ(headerBlock({}, 0, "l", {})[4], "flags: TLM_LOG_DIR=/x TLM_NET_TRACE=1");
}

}  // namespace
}  // namespace tlm::log
