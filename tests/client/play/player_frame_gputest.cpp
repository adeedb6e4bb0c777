// The player walks in the real program: a loose box map beside the demo game, the debug
// walk and the bob trace, headless with the dummy audio driver.

#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace player_frame_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::TempDir;

std::string talmoraProgram() { return std::string(TLM_TEST_BIN_DIR) + "/../../talmora"; }

// The largest horizontal speed of the bob trace's lines, and how many there were.
std::pair<float, int> bobSpeeds(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    float best = 0.0f;
    int count = 0;
    while (std::getline(lines, line)) {
        const size_t at = line.find("bob cycle ");
        const size_t xy = line.find(" xy ");
        if (at == std::string::npos || xy == std::string::npos) continue;
        ++count;
        best = std::max(best, static_cast<float>(std::atof(line.c_str() + xy + 4)));
    }
    return {best, count};
}

TEST(PlayerFrameProgram, TheDebugWalkMovesThePlayerInTheBox) {
    TempDir root;
    const std::filesystem::path game = root.path() / "game";
    tlm::test::writeDemoGame(game);
    const std::vector<tlm::test::MapEntity> entities{{{"classname", "worldspawn"}},
                                                     {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
    tlm::test::writeFile(game / "maps" / "box.d3dbsp", tlm::test::MapBuilder()
                                                         .room({-512, -512, 0}, {512, 512, 256}, 16)
                                                         .entities(tlm::test::entityText(entities))
                                                         .build());
    tlm::test::writeFile(game / "maps" / "box.gsc",
                         "main()\n{\n    player = getent(\"player\", \"classname\");\n"
                         "    player giveweapon(\"rifle\");\n}\n");
    tlm::test::writeFile(game / "weapons" / "sp" / "rifle",
                         tlm::test::weaponFile({{"weaponSlot", "primary"}, {"clipSize", "5"}}));

    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root.path() / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root.path() / "state").string();
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    options.setEnv["TLM_DEBUG_FORWARD"] = "1";
    options.setEnv["TLM_BOB_TRACE"] = "1";
    // The demo game's pregame menu holds the level paused until a key closes it (the first
    // menu key comes 3 s after the first pass); the run ends once the player has walked.
    options.setEnv["TLM_MENU_KEYS"] = "esc";
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY", "TLM_EXIT_AFTER"};
    tlm::test::RunningChild child({talmoraProgram(), game.string(), "box", "--size", "320x240"}, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bobSpeeds(child.out()).first <= 0.0f && std::chrono::steady_clock::now() < deadline && child.pump(200)) {
    }
    child.signal(SIGTERM);
    const ChildResult run = child.finish(std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto [speed, lines] = bobSpeeds(run.out);
    EXPECT_GT(lines, 0) << run.out;
    EXPECT_GT(speed, 0.0f) << run.out;
}

}  // namespace player_frame_gputest
