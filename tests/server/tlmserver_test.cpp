// The tlmserver program run as a child: its command-line errors, help, folder check, a short
// demo match and the log named after its port.

#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tlmserver_test {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::runChild;

std::string tlmReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string serverProgram() { return std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver"; }

ChildOptions quiet(const std::filesystem::path& state) {
    ChildOptions options;
    options.setEnv["XDG_STATE_HOME"] = state.string();
    options.unsetEnv.push_back("TLM_LOG");
    return options;
}

TEST(TlmServer, CommandLineErrorsHelpAndAnUnusableFolder) {
    tlm::test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    };
    const std::string empty = (dir.path() / "empty").string();
    std::filesystem::create_directories(empty);
    const std::vector<Case> cases = {
        {{}, 2, "", "tlmserver: error: missing <main-dir>"},
        {{"--help"}, 0, "usage: tlmserver", ""},
        {{"-h"}, 0, "usage: tlmserver", ""},
        {{empty, "mp_demo"}, 1, "", "tlmserver: error: "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        std::vector<std::string> argv = {serverProgram()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::filesystem::path state = dir.path() / ("state" + std::to_string(index++));
        ChildOptions options = quiet(state);
        options.setEnv["TLM_LOG"] = "1";
        const ChildResult r = runChild(argv, options);
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.code == 2) EXPECT_NE(r.err.find("usage: tlmserver"), std::string::npos);  // the usage follows the error
        // Help and command-line errors end the run before any log starts; a folder error is
        // logged too.
        std::string logged;
        if (std::filesystem::exists(state))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(state))
                if (entry.is_regular_file()) logged += tlmReadFile(entry.path());
        if (c.code == 1) {
            EXPECT_NE(logged.find("tlmserver: error: "), std::string::npos);
        } else {
            EXPECT_TRUE(logged.empty()) << logged;
        }
    }
}

TEST(TlmServer, DemoMatchRunsAndItsLogCarriesThePort) {
    tlm::test::TempDir dir;
    const std::filesystem::path game = dir.path() / "demo-game";
    tlm::test::writeDemoGame(game);
    ChildOptions options = quiet(dir.path() / "state");
    options.setEnv["TLM_LOG"] = "1";
    options.setEnv["TLM_NAV_CACHE"] = (dir.path() / "nav").string();
    options.timeout = std::chrono::milliseconds(60000);
    const ChildResult r = runChild({serverProgram(), game.string(), "mp_demo", "dm", "--port", "0", "--bots", "2",
                                    "--seconds", "2", "--no-console"},
                                   options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t start = r.out.find("tlmserver: mp_demo dm on UDP ");
    ASSERT_NE(start, std::string::npos) << r.out;
    const size_t logLine = r.out.find("tlmserver: log ");
    ASSERT_NE(logLine, std::string::npos) << r.out;
    EXPECT_GT(logLine, start);  // the log is renamed once the port is known
    // The log's name ends in the bound port.
    size_t digits = start + std::string("tlmserver: mp_demo dm on UDP ").size();
    std::string port;
    while (digits < r.out.size() && std::isdigit(static_cast<unsigned char>(r.out[digits]))) port += r.out[digits++];
    ASSERT_FALSE(port.empty());
    const size_t end = r.out.find('\n', logLine);
    const std::string path = r.out.substr(logLine + 15, end - logLine - 15);
    EXPECT_NE(std::filesystem::path(path).stem().string().find(port), std::string::npos) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(TlmServer, LinksNoWindowingOrSoundLibrary) {
    const ChildResult r = runChild({"/usr/bin/ldd", serverProgram()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("libz"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SDL"), std::string::npos) << r.out;
}

}  // namespace tlmserver_test
