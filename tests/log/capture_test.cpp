/*
 * Tests the log capture helpers: elapsed-time prefixes, the monotonic clock, which lines survive
 * the size cap, null-device detection and the line writer. WriterTest builds a Capture without
 * pipes, with logFd appending to a temporary file. Its feed puts bytes straight into pendingOut or
 * pendingErr and then calls takeLinesLocked, so each test checks three things: the file's lines,
 * the leftover pending text and the written count. Lines from stream 1 get a "!" marker and other
 * lines get a space.
 */
#include "log/capture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "log/log_lines.hpp"
#include "support/temp_dir.hpp"

namespace tlm::log {
namespace {

TEST(ElapsedPrefix, MinutesSecondsMilliseconds) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // Worked case: 83456 ms is 1 minute, 23 s and 456 ms, giving "[01:23.456]". Negative input
    // clamps to zero. Minutes never wrap into hours: 6000000 ms is 100 minutes, and the minute
    // field widens past two digits.
    const Case cases[] = {
        {0, "[00:00.000]"},          {-5, "[00:00.000]"},          {83456, "[01:23.456]"},
        {59999, "[00:59.999]"},      {6000000, "[100:00.000]"},   {599999, "[09:59.999]"},
        {3599999, "[59:59.999]"},    {60000LL * 123456789012LL + 1234, "[123456789012:01.234]"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsedPrefix(c.ms), c.text) << c.ms;
}

TEST(MonoMs, NeverGoesBack) {
    std::int64_t a = monoMs();
    std::int64_t b = monoMs();
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0);
}

TEST(KeepAfterCap, ErrorsWarningsAndLifecycle) {
    struct Case {
        const char* line;
        bool isErr;
        bool kept;
    };
    // The cases show these rules. A stderr line is always kept. The "[ev] life " and "[ev] net "
    // events are kept, but "[ev] netx" and other events are not. "error", "warning", "fatal" and
    // "failed" match in any letter case as substrings, so "errors" is kept. A bare "warn" is not
    // kept.
    const Case cases[] = {
        {"anything", true, true},
        {"anything", false, false},
        {"[ev] life map start", false, true},
        {"[ev] net connect", false, true},
        {"[ev] netx", false, false},
        {"[ev] conn summary", false, false},
        {"Script Error in foo", false, true},
        {"WARNING: low memory", false, true},
        {"a Fatal thing", false, true},
        {"connect FAILED", false, true},
        {"errors", false, true},
        {"warn", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(keepAfterCap(c.line, c.isErr), c.kept) << c.line;
}

TEST(IsDevNull, OnlyTheNullDevice) {
    tlm::test::TempDir dir;
    // One descriptor each for the null device, a regular file and a pipe's read end. -1 must give
    // false rather than fail, and all four descriptors, including the pipe's write end, are closed
    // at the end.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int file = open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_TRUE(isDevNull(null));
    EXPECT_FALSE(isDevNull(file));
    EXPECT_FALSE(isDevNull(fds[0]));
    EXPECT_FALSE(isDevNull(-1));
    for (int fd : {null, file, fds[0], fds[1]}) close(fd);
}

// A capture without pipes whose writer goes to a temporary file.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture.logFd = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(capture.logFd, 0);
        // 20971520 is 20 × 1048576, which is the "20 MB" named in the cap notice. The hard cap is
        // 24 × 1048576.
        capture.softCap = 20971520;
        capture.hardCap = 25165824;
        capture.startMs = monoMs();
        // The home "/home/ann" is masked to "~" in written lines, as the expected output shows.
        capture.redactor = Redactor("/home/ann");
    }
    void TearDown() override { close(capture.logFd); }

    // Stream 1 appends to pendingErr and any other stream to pendingOut. final also flushes a tail
    // that has no line feed.
    void feed(int stream, const std::string& bytes, bool final = false) {
        (stream == 1 ? capture.pendingErr : capture.pendingOut) += bytes;
        takeLinesLocked(capture, stream, final);
    }

    // The log's lines with their prefixes removed; the mark stays.
    std::vector<std::string> lines() { return tlm::test::withoutPrefixes(tlm::test::readFile(dir / "log")); }

    tlm::test::TempDir dir;
    Capture capture;
};

TEST_F(WriterTest, LinesAreCutAtLineFeedsAndMasked) {
    // Traced: "plain\r\n" gives " plain", and "two\r\r\n" gives " two\r" because only one carriage
    // return is dropped. The lone "\n" gives the empty line " ". "first half" stays pending until
    // a line feed arrives or final is set.
    feed(0, "plain\r\ntwo\r\r\n\nfirst half");
    feed(1, "oops at /home/ann/x\n");
    EXPECT_EQ(capture.pendingOut, "first half");
    feed(0, ", second half\nrest", true);
    EXPECT_EQ(lines(), (std::vector<std::string>{" plain", " two\r", " ", "! oops at ~/x",
                                                 " first half, second half", " rest"}));
    EXPECT_TRUE(capture.pendingOut.empty());
    // written counts the bytes in the file, markers and prefixes included.
    EXPECT_EQ(capture.written, tlm::test::readFile(dir / "log").size());
}

TEST_F(WriterTest, LongLinesAreSplitInto16KiBPieces) {
    // 40000 = 16384 + 16384 + 7232, so this ended line yields three pieces. The stderr feed has no
    // line feed, so it emits two full pieces and keeps the remaining 5 bytes pending.
    feed(0, std::string(40000, 'a') + "\n");
    feed(1, std::string(16384 * 2 + 5, 'b'));
    EXPECT_EQ(capture.pendingErr, std::string(5, 'b'));
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], " " + std::string(16384, 'a'));
    EXPECT_EQ(got[1], " " + std::string(16384, 'a'));
    EXPECT_EQ(got[2], " " + std::string(7232, 'a'));
    EXPECT_EQ(got[3], "! " + std::string(16384, 'b'));
    EXPECT_EQ(got[4], "! " + std::string(16384, 'b'));
}

TEST_F(WriterTest, HeaderLinesHaveNoPrefix) {
    // With the third argument false, the line gets neither prefix nor marker, but masking still
    // applies.
    writeLineLocked(capture, "log: /home/ann/logs/x.log", false, false);
    EXPECT_EQ(tlm::test::readFile(dir / "log"), "log: ~/logs/x.log\n");
}

TEST_F(WriterTest, SoftCapKeepsImportantLinesAndHardCapEndsWriting) {
    // Only 20 bytes are left before the soft cap. "short" fits, and the next line crosses the cap,
    // so the notice is written once. After that, "ordinary" and "[ev] ent added" are dropped,
    // while the stderr line, the life event and the ERROR line are kept.
    capture.written = capture.softCap - 20;
    writeLineLocked(capture, "short", false, true);  // fits
    writeLineLocked(capture, "this line crosses the cap", false, true);
    writeLineLocked(capture, "ordinary", false, true);
    writeLineLocked(capture, "on stderr", true, true);
    writeLineLocked(capture, "[ev] life intermission", false, true);
    writeLineLocked(capture, "[ev] ent added", false, true);
    writeLineLocked(capture, "Script ERROR here", false, true);
    std::vector<std::string> got = lines();
    EXPECT_EQ(got, (std::vector<std::string>{
                       " short", " log capped at 20 MB: from here only errors, warnings and lifecycle lines",
                       "! on stderr", " [ev] life intermission", " Script ERROR here"}));
    // At the hard cap nothing more is written, not even a stderr line.
    capture.written = capture.hardCap;
    writeLineLocked(capture, "late error", true, true);
    EXPECT_EQ(lines().size(), got.size());
}

TEST_F(WriterTest, LineThatCrossesTheCapSurvivesWhenImportant) {
    // The notice states the soft cap in MB, so 3 × 1048576 reads "3 MB". An important line that
    // crosses the cap is still written after the notice.
    capture.softCap = 1048576 * 3;
    capture.written = capture.softCap - 5;
    writeLineLocked(capture, "load failed", false, true);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           " log capped at 3 MB: from here only errors, warnings and lifecycle lines",
                           " load failed"}));
}

}  // namespace
}  // namespace tlm::log
