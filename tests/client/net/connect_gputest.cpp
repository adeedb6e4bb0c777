// A connection asked for on the command line, through the talmora program headless: the
// window shows the connecting screen while the client asks, and a server that never answers
// leaves the menus with an error dialog that says why. Escape leaves the attempt at once; a
// server's refusal shows its reason inside the dialog's frame.

#include "net/address.hpp"
#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace connect_gputest {

using tlm::test::ChildOptions;
using tlm::test::TempDir;

// talmora on the shared demo game, in a 640x480 window, playing the menu keys.
struct Talmora {
    std::vector<std::string> argv(const std::string& address) const {
        return {std::string(TLM_TEST_BIN_DIR) + "/../../talmora", "--connect", address, "--size", "640x480"};
    }

    ChildOptions options(const std::string& keys) const {
        ChildOptions options = tlm::test::headlessDemoUser(root.path());
        options.setEnv["TLM_MENU_KEYS"] = keys;
        options.setEnv["TLM_MENU_KEY_MS"] = "50";
        options.setEnv["TLM_EXIT_AFTER"] = "90";  // only guards the run: "quit" ends it
        options.timeout = std::chrono::seconds(120);
        return options;
    }

    std::string picture(const std::string& name) const { return (root / name).string(); }

    TempDir root;
};

// Each line found in the text after the one before it.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" in its order in\n" << text;
        at = found;
    }
}

TEST(ConnectAtStart, AFailedConnectShowsTheConnectingScreenThenTheReason) {
    // A port no one answers on.
    tlm::net::UdpSocket quiet;
    ASSERT_TRUE(quiet.open(0, 0));
    const std::string address = "127.0.0.1:" + std::to_string(quiet.localPort());

    const Talmora talmora;
    const std::string connecting = talmora.picture("connecting.png");
    const std::string dialog = talmora.picture("dialog.png");
    // The handshake gives up 10 s after it began; the second picture shows its error dialog.
    const tlm::test::ChildResult run = tlm::test::runChild(
        talmora.argv(address),
        talmora.options("until:menu:connect,shot:" + connecting + ",until:menu:error_popmenu,shot:" + dialog + ",quit"));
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

TEST(ConnectAtStart, EscapeOnTheConnectingScreenGoesToTheMainMenuAtOnce) {
    tlm::net::UdpSocket quiet;
    ASSERT_TRUE(quiet.open(0, 0));
    const std::string address = "127.0.0.1:" + std::to_string(quiet.localPort());
    const Talmora talmora;
    const std::string connecting = talmora.picture("connecting.png");
    const std::string left = talmora.picture("left.png");
    // The main menu comes back, alone, only when the attempt ends: without Escape, 10 s
    // later with the time-out's dialog.
    const tlm::test::ChildResult run = tlm::test::runChild(
        talmora.argv(address), talmora.options("until:menu:connect,shot:" + connecting + ",esc,until:menu:main,shot:" +
                                               left + ",quit"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    expectInOrder(run.out, {"connecting to " + address + "\n", "wrote " + connecting + "\n", "menu key esc\n",
                            "menu key until:menu:main\n", ", menus 1\n", "wrote " + left + "\n"});
    EXPECT_EQ(run.out.find("error dialog:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("connection timed out"), std::string::npos) << run.err;

    // The connecting screen names the address under its title, where the main menu has
    // nothing; the main menu's first button stands where the connecting screen had none.
    const std::vector<tlm::test::ChildResult> checked = tlm::test::runPngChecks(
        {{connecting, {"--size", "640x480", "--against", left, "--changed", "230,66,180,24:15"}},
         {left, {"--size", "640x480", "--against", connecting, "--changed", "60,120,280,28:15"}}});
    for (const tlm::test::ChildResult& check : checked) EXPECT_EQ(check.exitCode, 0) << check.err;
}

// A server that refuses every "getchallenge" with a full house.
bool refuseChallenge(tlm::net::UdpSocket& server) {
    uint8_t buffer[1400];
    tlm::net::NetAddress from;
    const int32_t length = server.receive(buffer, int32_t(sizeof buffer), from, 10);
    if (length <= 4 || std::string_view(reinterpret_cast<const char*>(buffer) + 4, size_t(length - 4)) != "getchallenge")
        return false;
    const std::string_view reply("\xff\xff\xff\xff" "error\nEXE_SERVERISFULL");
    server.sendTo(from, reinterpret_cast<const uint8_t*>(reply.data()), int32_t(reply.size()));
    return true;
}

TEST(ConnectAtStart, ARefusalShowsItsReasonInsideTheDialogsFrame) {
    tlm::net::UdpSocket server;
    ASSERT_TRUE(server.open(0, 0));
    const std::string address = "127.0.0.1:" + std::to_string(server.localPort());
    const Talmora talmora;
    const std::string dialog = talmora.picture("dialog.png");
    tlm::test::RunningChild child(talmora.argv(address),
                                  talmora.options("until:menu:error_popmenu,shot:" + dialog + ",quit"));
    bool refused = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (child.pump(10) && std::chrono::steady_clock::now() < guard) refused = refuseChallenge(server) || refused;
    const tlm::test::ChildResult run = child.finish(std::chrono::seconds(30));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(refused);
    expectInOrder(run.out, {"error dialog: Notice: The server is full\n", "wrote " + dialog + "\n"});

    // The panel's frame (120, 130, 110) is untouched beside the message's line, which lies on
    // the panel's fill beside an empty stretch of it.
    const std::vector<tlm::test::ChildResult> checked = tlm::test::runPngChecks(
        {{dialog,
          {"--size", "640x480", "--rect", "121,163,16,22:120,130,110:3", "--rect", "121,190,16,22:120,130,110:3",
           "--differ", "240,190,160,20:200,215,100,15:12"}}});
    for (const tlm::test::ChildResult& check : checked) EXPECT_EQ(check.exitCode, 0) << check.err;
}

}  // namespace connect_gputest
