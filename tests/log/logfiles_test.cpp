/*
 * Checks the helpers behind session logs directly in this process. It covers deciding from an
 * environment value, a --cvar argument and the version string whether logging and events are
 * wanted. It also covers finding the executable and the default log folder, building and parsing
 * log file names, and pruning a folder of old sessions. ScopedEnv sets or unsets one variable for
 * a scope, and each TZ change is followed by tzset so local time sees it. PruneTest fills a
 * temporary folder with fake sessions and compares the names that survive as a set.
 */
#include "log/logfiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

#include "log/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tlm::log {
namespace {

namespace fs = std::filesystem;
using tlm::test::ScopedEnv;
using tlm::test::TempDir;

TEST(LogSwitches, EnvironmentThenCommandLineThenVersionDecide) {
    struct Case {
        const char* env;
        const char* cvar;
        const char* version;
        bool wanted;
    };
    // Read by the cases: a non-empty environment value decides, and only "0" turns logging off. An
    // empty environment value passes to the argument, and an empty argument passes to the version.
    // Among the versions, "v0.3.0", "V0.1" and "0.9" give true, while "1.2", "v10.0" and "v0" give
    // false.
    const Case cases[] = {
        {"0", "1", "v0.3.0", false},    // "0" turns the log off
        {"00", "0", "v1.0", true},      // anything else that is not empty turns it on
        {"no", nullptr, "v1.0", true},
        {"false", nullptr, "v1.0", true},
        {"0x", nullptr, "v1.0", true},
        {"", "0", "v0.3.0", false},     // empty environment value is ignored
        {"", "", "v0.3.0", true},       // nothing counts: the pre-release default
        {nullptr, nullptr, "1.2", false},
        {nullptr, nullptr, "V0.1", true},
        {nullptr, nullptr, "0.9", true},
        {nullptr, nullptr, "v10.0", false},
        {nullptr, nullptr, "v0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "(null)") + " / " + (c.cvar ? c.cvar : "(null)") + " / " +
                     c.version);
        EXPECT_EQ(loggingWanted(c.version, true, c.env, c.cvar), c.wanted);
    }
    // With the second argument false and no switches, even a pre-release version gives false.
    EXPECT_FALSE(loggingWanted("v0.3.0", false, nullptr, nullptr));
}

// A non-empty second argument decides, and "0" turns events off even when the third argument is
// "1". Otherwise a non-empty third argument decides, and otherwise the first argument does.
TEST(LogSwitches, EventsFollowTheirSwitchesElseTheLog) {
    EXPECT_TRUE(eventsWanted(true, nullptr, nullptr));
    EXPECT_FALSE(eventsWanted(false, nullptr, ""));
    EXPECT_FALSE(eventsWanted(true, "0", "1"));
    EXPECT_TRUE(eventsWanted(false, "", "yes"));
    EXPECT_FALSE(eventsWanted(true, "", "0"));
}

TEST(LogSwitches, CvarArgumentTakesTheLastMatchIgnoringCase) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> value;
    };
    // The name before "=" matches without regard to case but must match whole, so "tlm_logx" does
    // not count. A bare name gives "1", the value is everything after the first "=", the last
    // match wins, and "-cvar" or a trailing "--cvar" gives nothing.
    const std::vector<Case> cases = {
        {{"prog", "--cvar", "TLM_LOG=1"}, "1"},
        {{"prog", "--cvar", "tlm_log"}, "1"},
        {{"prog", "--cvar", "tlm_log="}, ""},
        {{"prog", "--cvar", "tlm_log=a=b"}, "a=b"},
        {{"prog", "--cvar", "tlm_log=0", "--cvar", "Tlm_Log=2"}, "2"},
        {{"prog", "x", "--cvar"}, std::nullopt},  // last argument: no value follows
        {{"prog", "--cvar", "tlm_logx=1"}, std::nullopt},
        {{"prog", "--cvar"}, std::nullopt},
        {{"prog", "-cvar", "tlm_log=1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(cvarArgument(static_cast<int>(c.args.size()), c.args.data(), "tlm_log"), c.value);
    }
}

TEST(LogSwitches, ProgramLogWantedReadsEnvironmentThenCommandLine) {
    const char* on[] = {"prog", "--cvar", "tlm_log=1"};
    const char* off[] = {"prog", "--cvar", "tlm_log=0"};
    {
        // TLM_LOG "0" outranks "--cvar tlm_log=1".
        ScopedEnv env("TLM_LOG", "0");
        EXPECT_FALSE(programLogWanted(3, on));
    }
    {
        // "no" is a non-empty value other than "0", so it turns logging on despite the argument.
        ScopedEnv env("TLM_LOG", "no");
        EXPECT_TRUE(programLogWanted(3, off));
    }
    {
        ScopedEnv env("TLM_LOG", "");
        EXPECT_FALSE(programLogWanted(3, off));
        EXPECT_TRUE(programLogWanted(3, on));
        // The test binary is a development build: no log by default.
        EXPECT_FALSE(programLogWanted(1, on));
    }
}

TEST(LogFacts, BuildFactsAndExecutablePath) {
    // These values are fixed for the build that runs the tests, and executablePath must name this
    // very test binary.
    EXPECT_EQ(buildVersion(), "v0.3.0");
    EXPECT_EQ(buildType(), "Release");
    fs::path exe = executablePath();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "tlm_log_tests");
    EXPECT_TRUE(fs::is_regular_file(exe));
}

// Only the usr layout passes: the executable sits in "bin" next to "share/talmora". The opt layout
// lacks the "talmora" folder, the dev executable is not in "bin", and an empty path is refused.
TEST(LogFacts, InstalledCopyNeedsBinAndShareTalmora) {
    TempDir dir;
    fs::create_directories(dir / "usr" / "bin");
    fs::create_directories(dir / "usr" / "share" / "talmora");
    fs::create_directories(dir / "opt" / "bin");
    fs::create_directories(dir / "opt" / "share");
    fs::create_directories(dir / "dev" / "build");
    fs::create_directories(dir / "dev" / "share" / "talmora");
    EXPECT_TRUE(inAppBundle((dir / "usr" / "bin" / "talmora").string()));
    EXPECT_FALSE(inAppBundle((dir / "opt" / "bin" / "talmora").string()));
    EXPECT_FALSE(inAppBundle((dir / "dev" / "build" / "talmora").string()));
    EXPECT_FALSE(inAppBundle(""));
}

TEST(LogFacts, DefaultLogDirRule) {
    struct Case {
        std::optional<std::string> logDir, state, home;
        fs::path expected;
    };
    // A non-empty TLM_LOG_DIR is used as given. Otherwise an absolute XDG_STATE_HOME gets
    // "talmora" appended, and a relative or empty one falls back to HOME/.local/state/talmora.
    // With no usable home the result is an empty path.
    const Case cases[] = {
        {"/logs", "/state", "/home/ann", "/logs"},
        {"", "/state", "/home/ann", "/state/talmora"},
        {std::nullopt, "relative", "/home/ann", "/home/ann/.local/state/talmora"},
        {std::nullopt, "", "/home/ann", "/home/ann/.local/state/talmora"},
        {std::nullopt, std::nullopt, std::nullopt, fs::path()},
        {"", "rel", std::nullopt, fs::path()},
    };
    for (const auto& c : cases) {
        ScopedEnv a("TLM_LOG_DIR", c.logDir);
        ScopedEnv b("XDG_STATE_HOME", c.state);
        ScopedEnv h("HOME", c.home);
        EXPECT_EQ(defaultLogDir(), c.expected);
    }
}

TEST(LogNames, SessionStemUsesLocalTime) {
    // In POSIX TZ syntax "UTC-2" is two hours ahead of UTC, so time 0 becomes 02:00:00. A
    // non-empty third argument is appended after a dash.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    EXPECT_EQ(sessionStem("talmora", 0, ""), "talmora-19700101-000000");
    EXPECT_EQ(sessionStem("tlmserver", 1767225599, "28960"), "tlmserver-20251231-235959-28960");
    ScopedEnv tz2("TZ", "UTC-2");
    tzset();
    EXPECT_EQ(sessionStem("talmora", 0, ""), "talmora-19700101-020000");
}

TEST(LogNames, ParseLogNameGrammar) {
    struct Case {
        const char* name;
        bool accepted;
        const char* program;
        const char* session;
        bool trace;
    };
    // Accepted names have the program, an 8-digit date, a 6-digit time, at most two numeric parts,
    // and an optional "-trace-" followed by six digits or "crash" and a counter, ending in ".log".
    // The session field drops the trace part, a counter of "-1" is refused while "-2" is accepted,
    // and "tlmview" and the capitalized program name are refused.
    const Case cases[] = {
        {"talmora-20260102-030405.log", true, "talmora", "talmora-20260102-030405", false},
        {"talmora-20260102-030405-2.log", true, "talmora", "talmora-20260102-030405-2", false},
        {"tlmserver-20260102-030405-2-28960.log", true, "tlmserver", "tlmserver-20260102-030405-2-28960", false},
        {"tlmserver-20260102-030405-28960.log", true, "tlmserver", "tlmserver-20260102-030405-28960", false},
        {"talmora-20260102-030405-trace-121314.log", true, "talmora", "talmora-20260102-030405", true},
        {"talmora-20260102-030405-trace-crash.log", true, "talmora", "talmora-20260102-030405", true},
        {"tlmserver-20260102-030405-28960-trace-121314.log", true, "tlmserver", "tlmserver-20260102-030405-28960",
         true},
        // A dump made when its name was taken in the same second still belongs to the session.
        {"talmora-20260102-030405-trace-121314-2.log", true, "talmora", "talmora-20260102-030405", true},
        {"talmora-20260102-030405-trace-12131.log", false, "", "", false},
        {"talmora-20260102-030405-trace-1213145.log", false, "", "", false},
        {"talmora-20260102-030405-trace-121314-1.log", false, "", "", false},
        {"talmora-20260102-030405-trace-Crash.log", false, "", "", false},
        {"talmora-20260102-030405-.log", false, "", "", false},
        {"talmora-2026010-030405.log", false, "", "", false},
        {"talmora-202601023-030405.log", false, "", "", false},
        {"talmora-20260102-03040.log", false, "", "", false},
        {"talmora-20260102-0304056.log", false, "", "", false},
        {"talmora-20260102-030405-a.log", false, "", "", false},
        {"talmora-20260102-030405-1-2-3.log", false, "", "", false},
        {"tlmview-20260102-030405.log", false, "", "", false},
        {"Talmora-20260102-030405.log", false, "", "", false},
        {"talmora-20260102-030405.txt", false, "", "", false},
        {"talmora-20260102-030405.log.1", false, "", "", false},
        {"talmora.log", false, "", "", false},
        {".log", false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LogName> name = parseLogName(c.name);
        ASSERT_EQ(name.has_value(), c.accepted);
        if (!name) continue;
        EXPECT_EQ(name->program, c.program);
        EXPECT_EQ(name->session, c.session);
        EXPECT_EQ(name->trace, c.trace);
    }
}

TEST(LogNames, LegacyNames) {
    // A single digit from 1 to 9 after "talmora-" is legacy, while 0 and 10 are not, and only
    // ".log.1" counts as a legacy rotated name.
    for (const char* name : {"talmora.log", "talmora.log.1", "talmora-1.log", "talmora-3.log", "talmora-9.log"}) {
        EXPECT_TRUE(legacyLogName(name)) << name;
    }
    for (const char* name : {"talmora-10.log", "talmora-0.log", "talmora.log.2", "tlmserver.log", "talmora-a.log",
                             "xtalmora.log"}) {
        EXPECT_FALSE(legacyLogName(name)) << name;
    }
}

// A log folder filled with fake sessions.
class PruneTest : public ::testing::Test {
protected:
    // Files are filled with x's, so the size cap works on exact byte counts.
    void add(const std::string& name, std::size_t bytes = 10) { tlm::test::writeFile(dir / name, std::string(bytes, 'x')); }

    // Day 10+i means a larger i is a newer session; client(20) is day 30.
    static std::string client(int i) { return "talmora-202601" + std::to_string(10 + i) + "-120000"; }
    static std::string server(int i) { return "tlmserver-202601" + std::to_string(10 + i) + "-120000"; }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir;
};

TEST_F(PruneTest, KeepsTenNewestSessionsOfEachProgramWithTheirDumps) {
    for (int i = 0; i < 11; ++i) {
        add(client(i) + ".log");
        add(client(i) + "-trace-101010.log");
    }
    for (int i = 0; i < 12; ++i) add(server(i) + ".log");
    add(client(0) + "-trace-crash.log");
    add(client(0) + "-trace-101010-2.log");
    add("notes.txt");
    add("talmora-10.log");
    fs::create_directory(dir / (client(0) + "-2.log"));  // a folder is never deleted

    // The current session client(20) has no file but counts as one of the client's ten, so clients
    // 2 to 10 stay. Servers 2 to 11 stay, which is ten, and client(0) goes with all its dumps. The
    // size cap of 104857600 bytes is far above what was written, and the non-matching files and
    // the folder are left alone.
    pruneLogs(dir.path(), client(20), 10, 104857600);

    std::set<std::string> expected = {"notes.txt", "talmora-10.log", client(0) + "-2.log"};
    for (int i = 2; i < 11; ++i) {
        expected.insert(client(i) + ".log");
        expected.insert(client(i) + "-trace-101010.log");
    }
    for (int i = 2; i < 12; ++i) expected.insert(server(i) + ".log");
    EXPECT_EQ(files(), expected);
}

TEST_F(PruneTest, DeletesLegacyNamesAndNeverTheCurrentSession) {
    for (const char* legacy : {"talmora.log", "talmora.log.1", "talmora-3.log"}) add(legacy);
    add(client(9) + ".log", 500);  // the starting session's own dump, larger than the cap alone
    add(client(9) + "-trace-101010.log", 500);
    add(client(1) + ".log", 10);
    add(server(0) + ".log", 10);

    // The legacy names go, and all other sessions go to meet the 100-byte cap. The current
    // session's 1000 bytes stay even though they alone exceed the cap.
    pruneLogs(dir.path(), client(9), 10, 100);

    EXPECT_EQ(files(), (std::set<std::string>{client(9) + ".log", client(9) + "-trace-101010.log"}));
}

TEST_F(PruneTest, SizeCapRemovesOldestSessionsOfEitherProgram) {
    add(client(1) + ".log", 40);
    add(server(2) + ".log", 40);
    add(server(2) + "-trace-crash.log", 10);
    add(client(3) + ".log", 40);
    add(server(4) + ".log", 40);

    // There are 170 bytes against a cap of 90. Dropping client(1) leaves 130, and dropping
    // server(2) with its dump leaves 80, which fits, so the two newest stay.
    pruneLogs(dir.path(), server(5), 10, 90);

    EXPECT_EQ(files(), (std::set<std::string>{client(3) + ".log", server(4) + ".log"}));
}

TEST_F(PruneTest, KeepZeroLeavesOnlyTheCurrentSession) {
    for (int i = 0; i < 3; ++i) add(client(i) + ".log");
    add(server(0) + ".log");
    // With keep 0 only the current session's files survive.
    pruneLogs(dir.path(), client(2), 0, 104857600);
    EXPECT_EQ(files(), (std::set<std::string>{client(2) + ".log"}));
}

TEST_F(PruneTest, LockedLiveLogOfAnotherProgramSurvives) {
    // A dedicated server that runs for weeks holds the oldest log, locked.
    add(server(0) + "-28960.log", 60);
    add(server(0) + "-28960-trace-101010.log", 60);
    for (int i = 1; i < 12; ++i) add(server(i) + ".log", 10);
    add(client(1) + ".log", 10);
    int fd = open((dir / (server(0) + "-28960.log")).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so fileLocked reports true while this
    // descriptor holds the exclusive lock.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(fileLocked(dir / (server(0) + "-28960.log")));

    // The locked session and its dump are skipped, so older unlocked sessions of either program
    // are deleted to meet the count and the size cap.
    pruneLogs(dir.path(), client(20), 10, 200);

    std::set<std::string> names = files();
    EXPECT_EQ(names.count(server(0) + "-28960.log"), 1u);
    EXPECT_EQ(names.count(server(0) + "-28960-trace-101010.log"), 1u);
    EXPECT_EQ(names.count(server(1) + ".log"), 0u);  // the oldest unlocked ones went instead
    EXPECT_EQ(names.count(client(1) + ".log"), 0u);
    EXPECT_EQ(names.count(server(11) + ".log"), 1u);
    close(fd);
    EXPECT_FALSE(fileLocked(dir / (server(0) + "-28960.log")));

    // Once the lock is released, the same session is deleted like any other.
    pruneLogs(dir.path(), client(20), 10, 100);
    EXPECT_EQ(files().count(server(0) + "-28960.log"), 0u);
}

TEST_F(PruneTest, MissingFolderPrunesNothing) {
    // A folder that does not exist is not created, and nothing fails even with a cap of 0.
    pruneLogs(dir / "missing", client(1), 10, 0);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace tlm::log
