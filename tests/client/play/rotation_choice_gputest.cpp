// A player's team, weapon and in-game menu across the demo match's map rotation, through the
// programs. On tlmserver the next map is a new world made from the server's own settings: a
// player who chose before the rotation is asked again, picks, and then his menu key opens the
// in-game menu, whose Change Weapon asks the server for the weapon menu. On the listen server a
// weapon picked in the end-of-match scoreboard spawns him on the next map. The dedicated server
// ends its match when its remote console deals the player's point; the listen server when the
// menu keys deal it, so that the pick after it falls in the intermission however slowly the
// client runs.

#include "net/address.hpp"
#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rotation_choice_gputest {

using namespace std::chrono_literals;
using tlm::test::ChildOptions;
using tlm::test::RunningChild;
using tlm::test::TempDir;

constexpr const char* kPassword = "rotation";
// Allies, then the M1 Garand, and the in-game menu's Change Weapon: the buttons' places on
// their panels.
constexpr const char* kAllies = "click:320/194";
constexpr const char* kGarand = "click:320/234";
constexpr const char* kChangeWeapon = "click:320/204";

std::string buildDir() { return std::string(TLM_TEST_BIN_DIR) + "/../.."; }

// A fresh user without a display, the shared demo game stored as the game folder.
ChildOptions headless(const std::filesystem::path& root) {
    ChildOptions options = tlm::test::headlessDemoUser(root);
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    options.setEnv["TLM_EXIT_AFTER"] = "170";  // only guards the run
    options.timeout = std::chrono::seconds(200);
    return options;
}

// Reads the child's output until it holds each of `lines` in order; the output.
std::optional<std::string> printedInOrder(RunningChild& child, const std::vector<std::string>& lines) {
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    size_t at = 0;
    for (const std::string& line : lines) {
        while (child.out().find(line, at) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !child.pump(200)) return std::nullopt;
        }
        at = child.out().find(line, at) + line.size();
    }
    return child.out();
}

// The text of `out` from `from` up to `to`, both the first found; empty when either is missing.
std::string between(const std::string& out, const std::string& from, const std::string& to) {
    const size_t start = out.find(from);
    const size_t end = start == std::string::npos ? start : out.find(to, start);
    return end == std::string::npos ? std::string() : out.substr(start, end - start);
}

// tlmserver's demo match with one bot, a score limit of one, a second's intermission and a
// remote console.
class DemoServer {
public:
    DemoServer() {
        tlm::net::UdpSocket probe;
        if (probe.open(0, 0)) port_ = probe.localPort();
        probe.close();
        ChildOptions options;
        options.setEnv["TLM_NAV_CACHE"] = tlm::test::sharedDemoGame().navCache.string();
        options.setEnv["TLM_DEBUG_DAMAGE"] = "1";
        options.unsetEnv = {"TLM_LOG"};
        child.emplace(std::vector<std::string>{buildDir() + "/tlmserver", tlm::test::sharedDemoGame().game.string(),
                                               "mp_demo", "dm", "--port", std::to_string(port_), "--bots", "1",
                                               "--scorelimit", "1", "--no-console", "--cvar",
                                               std::string("rcon_password=") + kPassword, "--cvar",
                                               "scr_dm_intermission=1"},
                      options);
        started = child->waitForLine("tlmserver: mp_demo dm on UDP " + std::to_string(port_), 120s) !=
                  std::string::npos;
    }
    ~DemoServer() { stop(); }
    // Stops the server as a quit; the run's exit code (a leak fails it).
    int stop() {
        if (!child->exited()) child->signal(SIGTERM);
        const tlm::test::ChildResult run = child->finish(60s);
        if (run.exitCode != 0) std::fprintf(stderr, "%s", run.err.c_str());
        return run.exitCode;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The bot killed by the player, through the remote console: the player's point ends the
    // match.
    bool endMatch() {
        tlm::net::UdpSocket socket;
        tlm::net::NetAddress to;
        const std::string packet = std::string(4, '\xff') + "rcon " + kPassword + " debugdamage player bot0 1000";
        return socket.open(0, 0) && tlm::net::NetAddress::parse(address(), to, port_) &&
               socket.sendTo(to, reinterpret_cast<const uint8_t*>(packet.data()), int32_t(packet.size()));
    }

    std::optional<RunningChild> child;
    bool started = false;

private:
    uint16_t port_ = 0;
};

// talmora joined to the server with the menu keys.
RunningChild joined(const DemoServer& server, const TempDir& root, const std::string& keys) {
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MENU_KEYS"] = keys;
    return RunningChild({buildDir() + "/talmora", "--connect", server.address(), "--size", "320x240"}, options);
}

void stop(RunningChild& client) {
    client.signal(SIGTERM);
    const tlm::test::ChildResult run = client.finish(60s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// The player picks before the match ends and plays; after the rotation he is asked again,
// picks, and his menu key opens the in-game menu of a remote player.
TEST(RotationChoice, OnTheDedicatedServerThePlayerPicksAgainAndHisMenuKeyOpensTheInGameMenu) {
    DemoServer server;
    ASSERT_TRUE(server.started) << server.child->out();
    TempDir root;
    const std::string pick = std::string("until:menu:team_select,") + kAllies + ",until:menu:weapon_american," + kGarand;
    // The weapon menu closes when the server has the answer, well within three seconds of the
    // match; the menu key then opens the in-game menu instead of closing it.
    RunningChild client = joined(server, root,
                                 pick + "," + pick + ",until:time:+3000,cmd:togglemenu,until:menu:ingame," +
                                     kChangeWeapon + ",until:menu:weapon_american,quit");
    ASSERT_TRUE(printedInOrder(*server.child, {"dm: player chose m1garand_mp", "dm: player spawned"}))
        << server.child->out();
    ASSERT_TRUE(server.endMatch());
    const std::optional<std::string> out = printedInOrder(
        *server.child, {"dm: end, ", "map_rotate", "dm: player connected", "dm: player chose m1garand_mp",
                        "dm: player spawned"});
    ASSERT_TRUE(out) << server.child->out();
    const tlm::test::ChildResult run = client.finish(150s);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("menu key quit\n"), std::string::npos) << run.out;
    EXPECT_EQ(server.stop(), 0);
}

// The listen server: with the weapon menu open and the bot joined (its menu answers take it
// well under two seconds of the match), the local player's point over the bot ends the match;
// the pick right after it, in the intermission, spawns him on the next map without the menus.
TEST(RotationChoice, TheListenServerKeepsAPickMadeInTheIntermission) {
    TempDir root;
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_BOTS"] = "1";
    options.setEnv["TLM_MP_BOT_COMBAT"] = "0";
    options.setEnv["TLM_MENU_KEYS"] = std::string("until:menu:team_select,") + kAllies +
                                      ",until:menu:weapon_american,until:time:+2000,mpdamage:1:0:1000," + kGarand;
    RunningChild client({buildDir() + "/talmora", tlm::test::sharedDemoGame().game.string(), "mp/mp_demo", "--size",
                         "320x240", "--cvar", "scr_dm_scorelimit=1", "--cvar", "developer_script=1"},
                        options);
    const std::optional<std::string> out =
        printedInOrder(client, {"dm: end, player reached the score limit", "dm: player chose m1garand_mp",
                                "map_rotate", "changing level to mp/mp_demo", "dm: player connected",
                                "dm: player spawned"});
    stop(client);
    ASSERT_TRUE(out) << client.out();
    EXPECT_EQ(between(*out, "dm: end", "map_rotate").find("dm: player spawned"), std::string::npos) << *out;
    EXPECT_EQ(between(*out, "changing level", "dm: player spawned").find("dm: player chose"), std::string::npos)
        << *out;
}

}  // namespace rotation_choice_gputest
