// Session logs of child programs: capture, header, events, traces, dumps and renames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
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
using tlm::test::readFile;
using tlm::test::TempDir;
using tlm::test::withoutPrefixes;

// Each test gets a fresh temporary HOME. The logs folder inside it is not created by the fixture,
// so tests can check that no folder appears.
class SessionTest : public ::testing::Test {
protected:
    ChildResult run(const std::string& scenario, std::map<std::string, std::string> env = {},
                    std::vector<std::string> args = {}) {
        tlm::test::ChildOptions options;
        // HOME points at the temporary folder, so the header and body show paths under it as "~".
        options.setEnv = {{"TLM_LOG", "1"}, {"TLM_LOG_DIR", logs.string()}, {"HOME", home.path().string()}};
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        // Variables the child would inherit are unset, unless a test sets them, so the parent's
        // environment cannot switch logging, state folders or traces on.
        tlm::test::unsetOtherTlmVariables(options);
        for (const char* name : {"XDG_STATE_HOME", "TEST_TRACE_LINE"}) {
            if (options.setEnv.count(name) == 0) options.unsetEnv.push_back(name);
        }
        // An empty TLM_LOG in the test's map means "unset" rather than "set to empty".
        if (options.setEnv["TLM_LOG"].empty()) {
            options.setEnv.erase("TLM_LOG");
            options.unsetEnv.push_back("TLM_LOG");
        }
        std::vector<std::string> argv = {tlm::test::testProgram("log_session_prog"), scenario};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildResult child = tlm::test::runChild(argv, options);
        // A timeout is only recorded as a failure, and the child's output is still returned for
        // the later checks.
        EXPECT_FALSE(child.timedOut);
        return child;
    }

    // The value of a "result: key=" line.
    static std::string result(const ChildResult& child, const std::string& key) {
        // Finds the first "result: key=" in standard error and returns the text up to the next
        // line feed. For "result: started=1 on=0\n" and the key "started" it returns "1 on=0". A
        // missing key gives a "<missing key>" text, so the mismatch names it.
        std::string marker = "result: " + key + "=";
        std::size_t at = child.err.find(marker);
        if (at == std::string::npos) return "<missing " + key + ">";
        at += marker.size();
        return child.err.substr(at, child.err.find('\n', at) - at);
    }

    std::vector<fs::path> mainLogs() const {
        std::vector<fs::path> found;
        // Without a logs folder this returns an empty list. Only names that parseLogName accepts
        // as non-trace logs are kept, so dumps and other files are skipped.
        if (!fs::is_directory(logs)) return found;
        for (const auto& entry : fs::directory_iterator(logs)) {
            auto name = parseLogName(entry.path().filename().string());
            if (name && !name->trace) found.push_back(entry.path());
        }
        return found;
    }

    // The one main log's lines after the header block, prefixes removed.
    std::vector<std::string> bodyLines() {
        std::vector<fs::path> found = mainLogs();
        // Header lines carry no elapsed-time prefix, so keeping only prefixed lines drops the
        // header block.
        EXPECT_EQ(found.size(), 1u);
        if (found.empty()) return {};
        std::vector<std::string> lines = tlm::test::splitLines(readFile(found[0]));
        std::vector<std::string> body;
        for (const auto& line : lines) {
            if (auto n = tlm::test::elapsedPrefixLength(line)) body.push_back(line.substr(*n));
        }
        return body;
    }

    TempDir home;
    fs::path logs = home / "logs";
};

TEST_F(SessionTest, CapturedLinesAreTimedMarkedMaskedAndEchoed) {
    ChildResult child = run("basic");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    // The terminal must get everything unchanged: the real HOME, the CRLF, the rcon word and the
    // full address.
    EXPECT_EQ(child.out, "hello from " + home.path().string() + "\ncrlf\r\nrcon secret status 8.8.8.8\npartial");
    EXPECT_EQ(child.err, "oops\n");

    std::vector<fs::path> found = mainLogs();
    ASSERT_EQ(found.size(), 1u);
    std::vector<std::string> lines = tlm::test::splitLines(readFile(found[0]));
    // At least 11 lines are needed: the 5 header lines and the 6 body lines checked below.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0].rfind("Talmora log, talmora v0.3.0 (Release), session ", 0), 0u) << lines[0];
    char resolved[PATH_MAX];
    // realpath gives the canonical program path that the "binary:" header line is compared
    // against.
    ASSERT_NE(realpath(tlm::test::testProgram("log_session_prog").c_str(), resolved), nullptr);
    EXPECT_EQ(lines[1], std::string("binary: development build, ") + resolved);
    EXPECT_EQ(lines[2].rfind("system: Linux ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "log: ~/logs/" + found[0].filename().string());
    EXPECT_EQ(lines[4], "flags: TLM_LOG=1 TLM_LOG_DIR=~/logs");
    std::vector<std::string> body(lines.begin() + 5, lines.end());
    for (const auto& line : body) EXPECT_TRUE(tlm::test::elapsedPrefixLength(line)) << line;
    EXPECT_EQ(bodyLines(), (std::vector<std::string>{" hello from ~", "! oops", " crlf", " rcon *** status 8.8.x.x",
                                                     " display: 1024x768", " partial"}));
}

TEST_F(SessionTest, StandardErrorLinesOfOnePumpComeFirst) {
    ChildResult child = run("order");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(bodyLines(), (std::vector<std::string>{"! err line", " out line"}));
}

TEST_F(SessionTest, NullDeviceOutputGoesOnlyIntoTheLog) {
    ChildResult child = run("devnull");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(bodyLines(), (std::vector<std::string>{" only in the log"}));
}

TEST_F(SessionTest, EventLinesAreBudgetedPerKindAndStayOutOfTheTerminal) {
    ChildResult child = run("events");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(child.out, "printed before the event\n");
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(" [ev] net line " + std::to_string(i));
    for (const char* line : {" [ev] life still written", " [ev] ent ", " [ev] player health 50",
                             " printed before the event", " [ev] cfg after the print",
                             " [ev] net 5 lines suppressed", " [ev] net new window", " [ev] net another window"}) {
        expected.push_back(line);
    }
    EXPECT_EQ(bodyLines(), expected);
}

// TLM_LOG "" is unset by run, so there is no log. The environment switch "0" outranks "--cvar
// tlm_logEvents=1", and with no switch at all events stay off. In every case no log folder must
// appear.
TEST_F(SessionTest, EventsWithoutALogGoToStandardOutputWhenSwitchedOn) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        bool on;
    };
    const Case cases[] = {
        {{{"TLM_LOG", ""}, {"TLM_LOG_EVENTS", "1"}}, {}, true},
        {{{"TLM_LOG", ""}}, {"--cvar", "tlm_logEvents=1"}, true},
        {{{"TLM_LOG", ""}, {"TLM_LOG_EVENTS", "0"}}, {"--cvar", "tlm_logEvents=1"}, false},
        {{{"TLM_LOG", ""}}, {}, false},
        {{{"TLM_LOG", "0"}, {"TLM_LOG_EVENTS", ""}}, {}, false},
    };
    for (const auto& c : cases) {
        ChildResult child = run("events-without-log", c.env, c.args);
        ASSERT_EQ(child.exitCode, 0) << child.err;
        EXPECT_EQ(result(child, "started"), std::string("0 events=") + (c.on ? "1" : "0"));
        EXPECT_EQ(child.out, c.on ? "[ev] life map start\n[ev] ent count 3\n" : "");
        EXPECT_FALSE(fs::exists(logs));
    }
}

TEST_F(SessionTest, TracesReachTheTerminalAndDumpsButNotTheLog) {
    ChildResult child = run("traces");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    std::string dump1 = result(child, "dump1"), dump2 = result(child, "dump2");
    std::string automatic = result(child, "auto");
    // The automatic dump must exist, and the "script error" dump right after it must be refused.
    EXPECT_FALSE(automatic.empty());
    EXPECT_EQ(result(child, "throttled"), "");  // within 10 s of the last dump

    // The terminal sees each trace and a "trace dump (reason): path" line for each dump. The empty
    // trace shows up as an empty line.
    std::string expectedOut = "before traces\n[net] hello 5 at " + home.path().string() + "\n\n[net] long " +
                              std::string(3000, 'z') + "\n" + "trace dump (disconnect): " + automatic + "\n" +
                              "trace dump (command): " + dump1 + "\n" + "trace dump (command): " + dump2 + "\n";
    EXPECT_EQ(child.out, expectedOut);
    EXPECT_EQ(child.err.rfind("[snd] on stderr\n", 0), 0u) << child.err;

    std::vector<fs::path> found = mainLogs();
    ASSERT_EQ(found.size(), 1u);
    std::string stem = found[0].stem().string();
    std::vector<std::string> body = bodyLines();
    EXPECT_EQ(body[0], " before traces");
    // The log body gets only the dump notice, with the path written under "~", and no trace text.
    std::string dumpLine = " trace dump (disconnect): ~/logs/" + fs::path(automatic).filename().string();
    EXPECT_NE(std::find(body.begin(), body.end(), dumpLine), body.end());
    for (const auto& line : body) EXPECT_EQ(line.find("[net]"), std::string::npos) << line;

    // Names: stem-trace-HHMMSS.log, then "-2", "-3" for later dumps in the same second.
    std::vector<std::string> names;
    for (const auto& dump : {automatic, dump1, dump2}) names.push_back(fs::path(dump).filename().string());
    for (const auto& name : names) {
        // The shortest name is the stem, "-trace-" (7 characters), six digits and ".log" (4
        // characters). For a 23-character stem that is 23 + 17 = 40 characters.
        ASSERT_GE(name.size(), stem.size() + 17) << name;
        EXPECT_EQ(name.substr(0, stem.size() + 7), stem + "-trace-");
        std::string hms = name.substr(stem.size() + 7, 6);
        EXPECT_TRUE(std::all_of(hms.begin(), hms.end(), ::isdigit)) << name;
    }
    std::string hms = names[0].substr(stem.size() + 7, 6);
    // The counter names are checked only when all three dumps fell in one second, so a run that
    // crosses a second boundary does not fail.
    if (names[2].substr(stem.size() + 7, 6) == hms) {
        EXPECT_EQ(names, (std::vector<std::string>{stem + "-trace-" + hms + ".log", stem + "-trace-" + hms + "-2.log",
                                                   stem + "-trace-" + hms + "-3.log"}));
    }

    struct stat st{};
    ASSERT_EQ(stat(dump1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> dumped = tlm::test::splitLines(readFile(dump1));
    // The 5 lines are the dump header and the four traces; the empty trace becomes " " once its
    // prefix is removed.
    ASSERT_EQ(dumped.size(), 5u);
    EXPECT_EQ(dumped[0], "trace dump (command) of " + stem + ", the last 60 s of the trace recorder");
    EXPECT_EQ(withoutPrefixes(readFile(dump1)),
              (std::vector<std::string>{dumped[0], " [net] hello 5 at ~", " [snd] on stderr", " ",
                                        " [net] long " + std::string(3000, 'z')}));
}

TEST_F(SessionTest, RingKeepsTheNewestBytesAndSurvivesTinySizes) {
    ChildResult child = run("ring", {{"TLM_LOG", ""}});
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(result(child, "empty"), "0");
    // "long" has no line feed of its own, because result() cuts at the first line feed.
    EXPECT_EQ(result(child, "long"), std::string(15, 'x'));  // 16 bytes: 15 x and the line feed

    // The ring text contains line feeds, so a fixed 100 bytes are taken after the 16-character
    // marker instead of using result().
    std::size_t at = child.err.find("result: wrapped=") + 16;
    std::string wrapped = child.err.substr(at, 100);
    ASSERT_EQ(wrapped.size(), 100u);
    // Each line is 21 bytes: 16 bytes of line 95, then lines 96 to 99.
    EXPECT_EQ(wrapped.substr(5, 11), "] line-095\n");
    EXPECT_EQ(withoutPrefixes(wrapped.substr(16)),
              (std::vector<std::string>{" line-096", " line-097", " line-098", " line-099"}));

    std::string dump = result(child, "dump");
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(fs::path(dump).parent_path(), logs);
    std::vector<std::string> dumped = withoutPrefixes(readFile(dump));
    ASSERT_EQ(dumped.size(), 5u);  // the cut first line is left out
    EXPECT_EQ(dumped[0].rfind("trace dump (command) of talmora-", 0), 0u) << dumped[0];
    EXPECT_EQ(dumped[1], " line-096");
    EXPECT_EQ(result(child, "auto"), "");
}

// Only a free, digits-only suffix is accepted. "7777" was taken in advance, and that file stays in
// place after the failed rename.
TEST_F(SessionTest, RenameTakesOnlyAFreeDigitsSuffix) {
    ChildResult child = run("rename");
    ASSERT_EQ(child.exitCode, 0) << child.err;
    std::string before = result(child, "before");
    std::string oldPath = before.substr(0, before.find(' '));
    std::string oldStem = before.substr(before.find(' ') + 1);
    EXPECT_EQ(oldPath, (logs / (oldStem + ".log")).string());
    EXPECT_EQ(result(child, "taken"), "0");
    EXPECT_EQ(result(child, "letters"), "0");
    EXPECT_EQ(result(child, "slash"), "0");
    EXPECT_EQ(result(child, "empty"), "0");
    EXPECT_EQ(result(child, "port"), "1");
    std::string newPath = (logs / (oldStem + "-28960.log")).string();
    EXPECT_EQ(result(child, "after"), newPath + " " + oldStem + "-28960");

    EXPECT_FALSE(fs::exists(oldPath));
    EXPECT_TRUE(fs::exists(logs / (oldStem + "-7777.log")));
    // A dump written before the rename keeps the old stem in its name.
    EXPECT_TRUE(fs::exists(result(child, "dump")));  // earlier dumps keep their names
    EXPECT_EQ(fs::path(result(child, "dump")).filename().string().rfind(oldStem + "-trace-", 0), 0u);
    std::vector<std::string> lines = withoutPrefixes(readFile(newPath));
    EXPECT_EQ(lines[0].rfind("Talmora log, tlmserver v0.3.0 (Release), session ", 0), 0u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), " after the rename"), lines.end());
}

TEST_F(SessionTest, StartsInTheSameSecondTakeNumberedNames) {
    for (int taken : {1, 9}) {
        ChildResult child;
        // Up to three tries, because the child must create and claim its names within one clock
        // second for the numbering to be tested.
        for (int attempt = 0; attempt < 3; ++attempt) {
            fs::remove_all(logs);
            fs::create_directories(logs);
            child = run("same-second", {{"TEST_TAKEN", std::to_string(taken)}});
            if (result(child, "sameSecond") == "1") break;
        }
        ASSERT_EQ(child.exitCode, 0) << child.err;
        std::string line = result(child, "started");
        // The stem is the text between "stem=" and " path=".
        std::string stem = line.substr(line.find("stem=") + 5, line.find(" path=") - line.find("stem=") - 5);
        // With one name taken, start claims "-2". With the plain name and "-2" to "-9" all taken,
        // start is expected to fail and report an empty path.
        if (taken == 1) {
            EXPECT_EQ(line, "1 stem=" + stem + " path=" + (logs / (stem + "-2.log")).string());
        } else {
            EXPECT_EQ(line, "0 stem=" + stem + " path=");
        }
    }
}

TEST_F(SessionTest, TraceSwitchesComeFromTheTraceLineAndTracesTxt) {
    fs::create_directories(logs);
    // traces.txt in the log folder sets TLM_VM_TRACE=3, and the line starting with "#" is expected
    // to be ignored.
    tlm::test::writeFile(logs / "traces.txt", "TLM_VM_TRACE=3\n# TLM_SOUND_LOG\n");
    ChildResult child = run("switches", {{"TEST_TRACE_LINE", "TLM_NET_TRACE,bogus"}});
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(result(child, "started"), "1 on=1");
    EXPECT_EQ(result(child, "TLM_NET_TRACE"), "1");
    EXPECT_EQ(result(child, "TLM_VM_TRACE"), "3");
    EXPECT_EQ(result(child, "TLM_SOUND_LOG"), "(unset)");
    std::vector<std::string> lines = tlm::test::splitLines(readFile(mainLogs().at(0)));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 8),
              (std::vector<std::string>{"traces: TLM_NET_TRACE=1", "traces: ignored bogus (not a trace switch)",
                                        "traces: TLM_VM_TRACE=3"}));

    // A value already in the environment wins over "=2" in the trace line.
    ChildResult fromEnv = run("switches", {{"TEST_TRACE_LINE", "TLM_NET_TRACE=2"}, {"TLM_NET_TRACE", "7"}});
    EXPECT_EQ(result(fromEnv, "TLM_NET_TRACE"), "7");
}

TEST_F(SessionTest, UnwantedLogAppliesNoSwitchAndMakesNoFolder) {
    // With no log wanted, the trace line is not applied and no folder is created.
    ChildResult child = run("switches", {{"TLM_LOG", ""}, {"TEST_TRACE_LINE", "TLM_NET_TRACE"}});
    ASSERT_EQ(child.exitCode, 0) << child.err;
    EXPECT_EQ(result(child, "started"), "0 on=0");
    EXPECT_EQ(result(child, "TLM_NET_TRACE"), "(unset)");
    EXPECT_FALSE(fs::exists(logs));
}

}  // namespace
}  // namespace tlm::log
