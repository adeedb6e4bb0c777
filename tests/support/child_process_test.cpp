/*
 * Tests the child-process helpers against real shell commands, and also the byte writer and the
 * temporary folder helpers. The runChild cases check the collected output, exit code, signal,
 * timeout, environment edits and fed input. The RunningChild cases follow a child while it runs.
 * Where a step must wait, the child loops until a flag file exists, and the test writes that file
 * only after checking the partial output. Timeout cases pair a ten-second sleep with a short
 * limit, and ordinary waits get a long one.
 */
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <csignal>
#include <gtest/gtest.h>

using namespace tlm::test;

TEST(ChildProcess, CollectsOutputErrorAndExitCode) {
    // printf adds no line end, so out and err hold exactly the bytes written, with nothing
    // trailing.
    auto r = runChild({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
}

TEST(ChildProcess, SetsAndRemovesEnvironmentAndFeedsInput) {
    // The variable is set in the test's own environment, so the child would inherit it unless
    // unsetEnv removes it. The shell's "-unset" default then shows that it was removed, and the
    // value "a=b" checks that an equals sign inside a value survives.
    setenv("TLM_SUPPORT_DROPPED", "x", 1);
    ChildOptions o;
    o.setEnv["TLM_SUPPORT_SET"] = "a=b";
    o.unsetEnv = {"TLM_SUPPORT_DROPPED"};
    o.input = "line\n";
    auto r = runChild({"/bin/sh", "-c", "read l; echo \"$TLM_SUPPORT_SET|${TLM_SUPPORT_DROPPED-unset}|$l\""}, o);
    // Removed before the checks so that no later test inherits it.
    unsetenv("TLM_SUPPORT_DROPPED");
    EXPECT_EQ(r.out, "a=b|unset|line\n");
}

TEST(ChildProcess, ReportsSignalAndTimeout) {
    // The shell kills itself, so it never exits normally: signal is set and exitCode stays at -1.
    auto killed = runChild({"/bin/sh", "-c", "kill -SEGV $$"});
    EXPECT_EQ(killed.signal, SIGSEGV);
    EXPECT_EQ(killed.exitCode, -1);

    ChildOptions o;
    o.timeout = std::chrono::milliseconds(200);
    // The ten-second sleep outlives the 200 ms limit, so it is killed with SIGKILL and reported as
    // timed out.
    auto slow = runChild({"/bin/sleep", "10"}, o);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.signal, SIGKILL);
}

TEST(ChildProcess, MissingProgramExits127) {
    // A program that cannot be started still gives a normal exit, with status 127.
    EXPECT_EQ(runChild({"/nonexistent/program"}).exitCode, 127);
}

TEST(ChildProcess, RunningChildIsReadWhileItRuns) {
    // The child waits for a file the test writes after seeing the first line.
    TempDir dir;
    const std::string flag = (dir / "go").string();
    RunningChild child({"/bin/sh", "-c", "echo port 42; echo note >&2; while [ ! -e " + flag +
                                             " ]; do sleep 0.01; done; echo done; exit 4"});
    // The first line holds "port " at position 0, and "port 42\n" is whole, so the wait returns as
    // soon as it has arrived.
    const size_t at = child.waitForLine("port ", std::chrono::milliseconds(30000));
    ASSERT_EQ(at, 0u) << child.out();
    // "note" went to standard error, and the flag loop holds back "done", so out holds only the
    // first line.
    EXPECT_EQ(child.out(), "port 42\n");
    EXPECT_FALSE(child.exited());
    writeFile(flag, "");
    // "never" is not printed, so this wait ends when the child exits and closes its pipes, long
    // before the timeout.
    EXPECT_EQ(child.waitForLine("never", std::chrono::milliseconds(30000)), std::string::npos);  // ends at the close
    const ChildResult r = child.finish(std::chrono::milliseconds(30000));
    EXPECT_EQ(r.out, "port 42\ndone\n");
    EXPECT_EQ(r.err, "note\n");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(child.exited());

    // finish gives the ten-second sleep only 200 ms, so it kills the child and marks the result as
    // timed out.
    RunningChild slow({"/bin/sleep", "10"});
    const ChildResult late = slow.finish(std::chrono::milliseconds(200));
    EXPECT_TRUE(late.timedOut);
    EXPECT_EQ(late.signal, SIGKILL);
}

TEST(ChildProcess, KeptInputTakesLinesWhileTheChildRuns) {
    ChildOptions o;
    o.input = "first\n";
    o.keepInput = true;
    // "first\n" is written at the start and keepInput leaves the input open, so the second read
    // waits for send. The third read fails only when finish closes the input, which prints
    // "closed".
    RunningChild child({"/bin/sh", "-c", "read a; echo got $a; read b; echo got $b; read c || echo closed"}, o);
    ASSERT_NE(child.waitForLine("got first", std::chrono::milliseconds(30000)), std::string::npos) << child.out();
    EXPECT_TRUE(child.send("second\n"));
    ASSERT_NE(child.waitForLine("got second", std::chrono::milliseconds(30000)), std::string::npos) << child.out();
    const ChildResult r = child.finish(std::chrono::milliseconds(30000));  // closes the input
    EXPECT_EQ(r.out, "got first\ngot second\nclosed\n");
    // finish has closed the input, so send fails.
    EXPECT_FALSE(child.send("late\n"));

    // Without keepInput the empty input is closed at once, so send fails and the read sees end of
    // input.
    RunningChild closed({"/bin/sh", "-c", "read a || echo closed"});
    EXPECT_FALSE(closed.send("line\n"));
    EXPECT_EQ(closed.finish(std::chrono::milliseconds(30000)).out, "closed\n");
}

TEST(ChildProcess, WaitForLineLooksFromTheGivenPosition) {
    RunningChild child({"/bin/sh", "-c", "echo step 1; echo mark; echo step 2"});
    const size_t mark = child.waitForLine("mark", std::chrono::milliseconds(30000));
    // "step 1\n" is 7 bytes, so "mark" starts at 7; "mark\n" ends at 12, where "step 2" begins.
    ASSERT_EQ(mark, 7u) << child.out();
    EXPECT_EQ(child.waitForLine("step ", std::chrono::milliseconds(30000), mark), 12u) << child.out();
    // The only "step 1" is at 0, before the mark, so the wait runs until the pipes close and gives
    // npos.
    EXPECT_EQ(child.waitForLine("step 1", std::chrono::milliseconds(30000), mark), std::string::npos);
    EXPECT_EQ(child.finish(std::chrono::milliseconds(30000)).exitCode, 0);
}

TEST(ChildProcess, ATextEndingInALineEndNeedsNoLineAfterIt) {
    // The child prints its line and then waits, printing nothing, until the test has seen it.
    TempDir dir;
    const std::string flag = (dir / "go").string();
    RunningChild child({"/bin/sh", "-c", "echo ready; printf part; while [ ! -e " + flag +
                                             " ]; do sleep 0.01; done; echo; echo after"});
    // "ready\n" ends in a line end, so it counts as whole even though "part" follows with no line
    // end yet.
    EXPECT_EQ(child.waitForLine("ready\n", std::chrono::milliseconds(30000)), 0u) << child.out();
    EXPECT_EQ(child.out().find("after"), std::string::npos) << child.out();
    // A line not yet ended is not whole, whatever the text holds of it.
    EXPECT_EQ(child.waitForLine("part", std::chrono::milliseconds(300)), std::string::npos) << child.out();
    writeFile(flag, "");
    // After the flag, echo ends the line, and "part" sits at 6, right after "ready\n".
    EXPECT_EQ(child.waitForLine("part", std::chrono::milliseconds(30000)), 6u) << child.out();
    EXPECT_EQ(child.finish(std::chrono::milliseconds(30000)).out, "ready\npart\nafter\n");
}

TEST(ChildProcess, RunningChildTakesASignal) {
    // The shell turns a terminate signal into exit code 7; an unhandled one ends the child.
    RunningChild trapping({"/bin/sh", "-c", "trap 'exit 7' TERM; echo ready; while :; do sleep 0.01; done"});
    ASSERT_EQ(trapping.waitForLine("ready", std::chrono::milliseconds(30000)), 0u) << trapping.out();
    EXPECT_TRUE(trapping.signal(SIGTERM));
    const ChildResult trapped = trapping.finish(std::chrono::milliseconds(30000));
    EXPECT_EQ(trapped.exitCode, 7);
    EXPECT_FALSE(trapped.timedOut);
    // finish has reaped the child, so no signal can be sent.
    EXPECT_FALSE(trapping.signal(SIGTERM));  // reaped

    RunningChild plain({"/bin/sleep", "10"});
    // sleep has no handler for SIGINT, so it ends by that signal, and no timeout is reported.
    EXPECT_TRUE(plain.signal(SIGINT));
    const ChildResult ended = plain.finish(std::chrono::milliseconds(30000));
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_FALSE(ended.timedOut);
}

// Trace: 01, 02 03, 04 05 06 07, "ab" and two zeros, "z" and a zero make 13 bytes, and alignTo(4)
// pads to 16. putU16At(0) then overwrites the first two bytes with EF BE.
TEST(Bytes, WritesLittleEndianAndPatches) {
    Bytes b;
    b.u8(1).u16(0x0302).u32(0x07060504).fixed("ab", 4).cstr("z").alignTo(4);
    b.putU16At(0, 0xBEEF);
    EXPECT_EQ(b.str(), std::string("\xEF\xBE\x03\x04\x05\x06\x07" "ab\0\0" "z\0\0\0\0", 16));
    // Bytes 12 to 15 fit in the 16 written; starting at 13 the write would pass the end and
    // throws.
    EXPECT_NO_THROW(b.putU32At(12, 0));
    EXPECT_THROW(b.putU32At(13, 0), std::out_of_range);
}

TEST(TempDir, RemovesItsFolder) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        // The nested path checks that writeFile creates missing folders, and the embedded zero
        // checks that binary content survives.
        writeFile(dir / "sub/file.bin", std::string("a\0b", 3));
        EXPECT_EQ(readFile(dir / "sub/file.bin"), std::string("a\0b", 3));
    }
    // Leaving the scope removed the whole tree, so reading inside it throws.
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_THROW(readFile(kept / "missing"), std::runtime_error);
}
