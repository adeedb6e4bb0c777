// Fatal signal and uncaught exception reports of child programs, without sanitizers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>

#include "log/log_child.hpp"
#include "log/log_lines.hpp"
#include "log/logfiles.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;
using tlm::test::ChildResult;
using tlm::test::TempDir;

class FatalTest : public ::testing::Test {
protected:
    // The child gets its logs under a temporary HOME, which is why paths mask to "~/logs".
    // TEST_FATAL_EXIT selects between exiting with 128 + signal and dying by the signal, and
    // TLM_LOG=1 is set only when logged. Any other inherited TLM_ variables are unset so the
    // runner's own settings cannot change the outcome. Entries in env override these defaults, and
    // the test program's path is put first in args.
    ChildResult run(std::vector<std::string> args, bool testExit, bool logged = true,
                    std::map<std::string, std::string> env = {}) {
        tlm::test::ChildOptions options;
        options.setEnv = {{"TLM_LOG_DIR", logs.string()}, {"HOME", home.path().string()},
                          {"TEST_FATAL_EXIT", testExit ? "1" : "0"}};
        if (logged) options.setEnv["TLM_LOG"] = "1";
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        tlm::test::unsetOtherTlmVariables(options);
        args.insert(args.begin(), tlm::test::testProgram("fatal_plainprog"));
        ChildResult child = tlm::test::runChild(args, options);
        EXPECT_FALSE(child.timedOut);
        return child;
    }

    // Returns the first directory entry that parseLogName accepts and that is not a trace. It
    // returns an empty path if none exists, so a test must leave only one run's main log in the
    // folder.
    fs::path mainLog() const {
        for (const auto& entry : fs::directory_iterator(logs)) {
            auto name = parseLogName(entry.path().filename().string());
            if (name && !name->trace) return entry.path();
        }
        return {};
    }

    // The crash trace sits next to the main log with the stem plus "-trace-crash.log", so "x.log"
    // gives "x-trace-crash.log".
    fs::path crashTrace() const {
        fs::path log = mainLog();
        return log.parent_path() / (log.stem().string() + "-trace-crash.log");
    }

    // The index of the first line that contains the text, or -1.
    static int find(const std::vector<std::string>& lines, const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

    TempDir home;
    fs::path logs = home / "logs";
};

TEST_F(FatalTest, SegvReportEndsTheLogWithFatalLineAndStack) {
    ChildResult child = run({"segv"}, true);
    EXPECT_EQ(child.exitCode, 128 + SIGSEGV) << child.err;
    EXPECT_NE(child.out.find("last words\n"), std::string::npos);
    EXPECT_EQ(child.err, "fatal: signal; log: ~/logs/" + mainLog().filename().string() + "\n");

    std::vector<std::string> lines = tlm::test::splitLines(tlm::test::readFile(mainLog()));
    // The fatal line carries the "!" stderr marker and, as checked next, an elapsed prefix.
    int fatal = find(lines, "! fatal: signal 11 (SIGSEGV): the log ends here; the core dump is kept by "
                            "systemd-coredump, listed by coredumpctl");
    ASSERT_GE(fatal, 0);
    EXPECT_TRUE(tlm::test::elapsedPrefixLength(lines[fatal]));
    int words = find(lines, "last words");
    EXPECT_GE(words, 0);
    int frame = find(lines, "tlmTestCrashHere");
    // Frames are found by function name; the program's own frames show up as "fatal_plainprog(".
    EXPECT_GT(frame, fatal) << "the stack follows the fatal line";
    EXPECT_GE(find(lines, "fatal_plainprog("), 0);
    EXPECT_EQ(find(lines, "[net] before the crash"), -1);  // traces never enter the log

    // The crash trace must be readable by its owner alone, mode 0600.
    struct stat st{};
    ASSERT_EQ(stat(crashTrace().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> trace = tlm::test::splitLines(tlm::test::readFile(crashTrace()));
    // There are exactly two lines: the dump header and the single trace entry written before the
    // crash.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "trace dump (fatal signal), the whole ring");
    // The crash trace is not masked.
    EXPECT_EQ(tlm::test::withoutPrefixes(trace[1] + "\n")[0], " [net] before the crash in " + home.path().string());
}

TEST_F(FatalTest, WithoutTheTestFlagTheSignalKillsTheProcess) {
    ChildResult child = run({"segv"}, false);
    // Without the flag the child really dies by SIGSEGV, yet the report still reaches the log
    // first.
    EXPECT_EQ(child.signal, SIGSEGV);
    EXPECT_GE(find(tlm::test::splitLines(tlm::test::readFile(mainLog())), "(SIGSEGV)"), 0);
}

TEST_F(FatalTest, UncaughtExceptionIsLoggedBeforeTheAbortReport) {
    ChildResult child = run({"throw"}, true);
    EXPECT_EQ(child.exitCode, 128 + SIGABRT);
    std::vector<std::string> lines = tlm::test::splitLines(tlm::test::readFile(mainLog()));
    // The exception message must come before the SIGABRT report that follows it.
    int message = find(lines, "! fatal: uncaught exception: boom");
    int fatal = find(lines, "! fatal: signal " + std::to_string(SIGABRT) + " (SIGABRT): the log ends here");
    ASSERT_GE(message, 0);
    EXPECT_GT(fatal, message);
}

TEST_F(FatalTest, EachHandledSignalIsNamed) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"},
                          {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGTRAP, "SIGTRAP"}};
    for (const auto& c : cases) {
        // Each case clears the log folder so that mainLog finds only this run's log. The signal
        // number reaches the program as its second argument.
        fs::remove_all(logs);
        ChildResult child = run({"raise", std::to_string(c.signal)}, true);
        EXPECT_EQ(child.exitCode, 128 + c.signal) << c.name;
        std::string expected = "! fatal: signal " + std::to_string(c.signal) + " (" + c.name + "): ";
        EXPECT_GE(find(tlm::test::splitLines(tlm::test::readFile(mainLog())), expected), 0) << c.name;
    }
}

TEST_F(FatalTest, NoTraceNoCrashTraceFile) {
    // "no-trace" skips the tracef call, so the ring is empty and no crash trace file is made.
    ChildResult child = run({"no-trace"}, true);
    EXPECT_EQ(child.exitCode, 128 + SIGSEGV);
    EXPECT_FALSE(fs::exists(crashTrace()));
}

TEST_F(FatalTest, PlantedLinkIsNotFollowed) {
    tlm::test::writeFile(home / "target", "keep");
    // The program plants a symlink at the crash trace path pointing at "target". The target keeps
    // "keep" and the link stays a link, so the writer neither followed nor replaced it.
    ChildResult child = run({"plant"}, true, true, {{"TEST_TARGET", (home / "target").string()}});
    EXPECT_EQ(child.exitCode, 128 + SIGSEGV) << child.err;
    EXPECT_EQ(tlm::test::readFile(home / "target"), "keep");
    EXPECT_TRUE(fs::is_symlink(crashTrace()));
}

TEST_F(FatalTest, WithoutALogTheCrashIsPlain) {
    // Without TLM_LOG no log is started and no logs folder is created. "last words" still appears
    // because it goes through a raw write, while the printf text is lost.
    ChildResult child = run({"segv"}, true, false);
    EXPECT_EQ(child.signal, SIGSEGV);
    EXPECT_EQ(child.out, "last words\n");  // buffered standard output is lost in a crash
    EXPECT_FALSE(fs::exists(logs));
}

}  // namespace
}  // namespace tlm::log
