// A connection asked for on the command line, through the talmora program headless: the
// window shows the connecting screen while the client asks, and a server that never answers
// leaves the menus with an error dialog that says why.

#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace connect_gputest {

using tlm::test::ChildOptions;
using tlm::test::TempDir;

TEST(ConnectAtStart, AFailedConnectShowsTheConnectingScreenThenTheReason) {
    // A port no one answers on.
    tlm::net::UdpSocket quiet;
    ASSERT_TRUE(quiet.open(0, 0));
    const std::string address = "127.0.0.1:" + std::to_string(quiet.localPort());

    TempDir root;
    tlm::test::writeFile(root / "data" / "Talmora" / "Talmora" / "settings.cfg",
                         "mainPath=" + tlm::test::sharedDemoGame().game.string() + "\n");
    const std::string connecting = (root / "connecting.png").string();
    const std::string dialog = (root / "dialog.png").string();
    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    // The handshake gives up 10 s after it began; the second picture shows its error dialog.
    options.setEnv["TLM_MENU_KEYS"] =
        "until:menu:connect,shot:" + connecting + ",until:menu:error_popmenu,shot:" + dialog + ",quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "50";
    options.setEnv["TLM_EXIT_AFTER"] = "90";  // only guards the run: "quit" ends it
    options.setEnv["LSAN_OPTIONS"] = "detect_leaks=0";
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_OVERLAY", "TLM_PROF", "TLM_MP_AUTOJOIN"};
    options.timeout = std::chrono::seconds(120);
    const tlm::test::ChildResult run = tlm::test::runChild(
        {std::string(TLM_TEST_BIN_DIR) + "/../../talmora", "--connect", address, "--size", "640x480"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    // The picture of the connecting screen is taken while the client asks; the dialog says
    // the client's own reason, not a disconnection from a server never joined.
    size_t at = 0;
    for (const std::string& line : {"connecting to " + address + "\n", "wrote " + connecting + "\n",
                                    std::string("error dialog: Error: connection timed out\n"),
                                    "wrote " + dialog + "\n"}) {
        const size_t found = run.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" in its order in\n" << run.out;
        at = found;
    }
    EXPECT_NE(run.err.find("error: connection timed out\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("connected as client"), std::string::npos) << run.out;

    // The connecting screen's title on its backdrop; the dialog's box over the main menu,
    // where the connecting screen showed only the backdrop.
    const std::vector<tlm::test::ChildResult> checked = tlm::test::runPngChecks(
        {{connecting, {"--size", "640x480", "--not-black", "--differ", "40,45,180,30:40,300,180,30:20"}},
         {dialog, {"--size", "640x480", "--differ", "140,200,360,80:40,300,60,30:20"}}});
    for (const tlm::test::ChildResult& check : checked) EXPECT_EQ(check.exitCode, 0) << check.err;
}

}  // namespace connect_gputest
