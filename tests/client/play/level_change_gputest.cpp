// The talmora program on two single-player boxes, headless: the first level's script prints
// a message and moves on to the second, and the run ends normally.

#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace level_change_gputest {

TEST(LevelChange, ScriptMessageAndChangeInTheProgram) {
    tlm::test::GameFolder folder;
    const std::vector<tlm::test::MapEntity> box{{{"classname", "worldspawn"}},
                                                {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
    for (const char* map : {"first", "second"})
        folder.addMap(map, tlm::test::MapBuilder().room({-512, -512, 0}, {512, 512, 256}, 16).entities(tlm::test::entityText(box)).build());
    folder.addLevelScript("first", "main()\n{\n    iprintln(\"hello\");\n    changelevel(\"second\");\n}\n");
    folder.addLevelScript("second", "main()\n{\n}\n");
    tlm::test::writeZip(folder.path() / "zk_00.zkd", {{"readme.txt", "fixture"}});

    // The game in a folder of the run's own: the profiles go beside it.
    tlm::test::TempDir root;
    const std::filesystem::path game = root / "game";
    std::filesystem::copy(folder.path(), game, std::filesystem::copy_options::recursive);
    tlm::test::writeFile(root / "players" / "default" / "config.cfg", "seta ui_autoContinue \"1\"\n");
    tlm::test::ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    // The run ends once the second level's load is traced; the time-out only guards it.
    options.setEnv["TLM_START_TRACE"] = "1";
    options.timeout = std::chrono::seconds(120);  // every pass draws its frame
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY", "TLM_MENU_KEYS",
                        "TLM_EXIT_AFTER"};
    const std::string program = std::string(TLM_TEST_BIN_DIR) + "/../../talmora";
    tlm::test::RunningChild child({program, game.string(), "first", "--size", "320x240"}, options);
    const size_t change = child.waitForLine("changing level to second", options.timeout);
    if (change != std::string::npos && child.waitForLine("load ended", options.timeout, change) != std::string::npos)
        child.signal(SIGTERM);  // taken as a quit
    const tlm::test::ChildResult run = child.finish(options.timeout);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("[gm] hello\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("changing level to second\n"), std::string::npos) << run.out;
}

}  // namespace level_change_gputest
