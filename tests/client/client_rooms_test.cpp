// The client's rooms include one another only downward: tools/client-rooms over the real
// folder, and over small folders that break the rule.

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace client_rooms_test {

// Runs the Python checker tools/client-rooms as a child process over a client source folder,
// allowing it two minutes, and checks its exit code and output. The real src/client tree must pass
// with no output. Small temporary trees, written file by file through writeFile, each keep or
// break the rule that a room includes only itself or rooms below it. Each fault must yield exactly
// one line naming the file and line. A folder that does not exist makes the checker exit with 2
// and a message on standard error.
tlm::test::ChildResult runCheck(const std::filesystem::path& client) {
    tlm::test::ChildOptions options;
    options.timeout = std::chrono::milliseconds(120000);
    return tlm::test::runChild(
        {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tools/client-rooms", client.string()}, options);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Creates the room folders on the way, since every case names files under folders that do not
    // yet exist in the fresh temporary directory.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(ClientRooms, TheClientsIncludesRunDownward) {
    const auto result = runCheck(std::filesystem::path(TLM_SOURCE_DIR) / "src" / "client");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(ClientRooms, EachFaultIsReported) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        int exitCode;
        std::string out;
    };
    // Across the cases, the room listed later in the message is the higher one. So play may
    // include menus and state, while state including app and menus including play each fail.
    const std::vector<Case> cases = {
        {"downward and within a room",
         {{"play/a.cpp", "#include \"client/play/a.hpp\"\n#include \"client/state/client_app.hpp\"\n"},
          {"play/a.hpp", "#include \"client/menus/b.hpp\"\n"}},
         0,
         ""},
        {"upward",
         {{"state/a.hpp", "#pragma once\n\n#include \"client/app/main_loop.hpp\"\n"}},
         1,
         "state/a.hpp:3: 'state' includes the higher room 'app'\n"},
        {"a spaced directive", {{"menus/a.cpp", "#  include \"client/play/b.hpp\"\n"}}, 1,
         "menus/a.cpp:1: 'menus' includes the higher room 'play'\n"},
        {"a file outside the rooms", {{"loose.cpp", "int x;\n"}}, 1,
         "loose.cpp:1: not in a room (state, host, menus, view, net, play, commands, app, shot, start)\n"},
        {"an unknown room", {{"extra/a.cpp", "int x;\n"}}, 1,
         "extra/a.cpp:1: not in a room (state, host, menus, view, net, play, commands, app, shot, start)\n"},
        {"an include of an unknown room", {{"app/a.cpp", "#include \"client/misc/b.hpp\"\n"}}, 1,
         "app/a.cpp:1: includes the unknown room 'misc'\n"},
        {"an include of a loose client file", {{"app/a.cpp", "#include \"client/client_app.hpp\"\n"}}, 1,
         "app/a.cpp:1: includes a client file outside the rooms\n"},
    };
    for (const Case& c : cases) {
        tlm::test::TempDir dir;
        // Each case gets its own TempDir, so the files of one case never reach the next.
        for (const auto& [name, text] : c.files) writeFile(dir / "client" / name, text);
        const auto result = runCheck(dir / "client");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.name;
    }
}

TEST(ClientRooms, AMissingFolderIsAnError) {
    tlm::test::TempDir dir;
    // The path names a folder that was never created inside the temporary directory.
    const auto result = runCheck(dir / "none");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("no folder"), std::string::npos) << result.err;
}

}  // namespace client_rooms_test
