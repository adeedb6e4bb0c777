// The network client's steps of a pass over a mirror world and a connected game client of
// our own: gamestates and the map names they bring, automatic joining, the server's commands,
// the gate of server-written settings, the remote view time, the end of a connection and the
// commands that wait for a new map's world.

#include "client/commands/console_commands.hpp"
#include "client/net/net_client.hpp"
#include "client/state/client_app.hpp"
#include "log/events.hpp"
#include "net/game_client.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/remote_view_fixture.hpp"
#include "support/client/client_rig.hpp"
#include "support/shared_demo_game.hpp"
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace net_client_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;
namespace net = tlm::net;
namespace netgame = tlm::netgame;

// The fixture runs the client's network steps against a mirror world and a GameClient that is
// already active, so no real socket is needed.
class NetClient : public tlm::test::NetworkStepFixture {
protected:
    void SetUp() override {
        NetworkStepFixture::SetUp();
        // The client is mounted on the fixture's folder and takes over the fixture's world before
        // the first connection is made.
        tlm::test::mountClient(app, folder.path());
        app.world.world = std::move(world);
        reconnect();
        // Marking the loop as running lets a later `quit` be seen as running turning false.
        app.loop.running = true;
        tlm::log::setEventWindowForTest(0);
    }
    // Events are turned off after each test, so a failed assertion between enabling and disabling
    // cannot leave them on for later tests.
    void TearDown() override { tlm::log::setEventsEnabled(false); }

    // A fresh connected client of a new connection, with no requests or dialog left.
    void reconnect() {
        auto held = std::make_unique<net::GameClient>();
        // The client is made active with server id 3 and one gamestate already counted, as if the
        // handshake had just finished. The server info names mp_first.
        held->state = net::ClientState::Active;
        held->clientNum = kOwn;
        held->serverId = 3;
        held->gamestateCount = 1;
        held->configstrings = cs;
        held->configstrings[netgame::kCsServerInfo] = "\\mapname\\mp_first";
        app.connection.client = std::move(held);
        // Bumping the serial marks a new connection. The first gamestate is then only noted, and
        // settings written by the server belong to this connection.
        ++app.connection.serial;
        tlm::test::clearRequests(app.level);
        app.connection.pendingDialog.reset();
        // The new client's reliable sequence starts from its default, so counting restarts at 0.
        taken = 0;
    }

    net::GameClient& gc() { return *app.connection.client; }
    // The reliable commands queued since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // reliableCommands is a ring of 128, and command number n sits at n & 127. With taken at 0
        // and reliableSequence at 1, the one new command is read from index 1.
        for (; taken < gc().reliableSequence; ++taken) out.push_back(gc().reliableCommands[size_t((taken + 1) & 127)]);
        return out;
    }
    // Runs the step with its output captured.
    template <typename F>
    void capture(F step) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        step();
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    void command(const std::string& text) {
        // Server commands run at time 5000, the time that screen messages record as shownAt.
        capture([&] { runServerCommand(app, text, 5000); });
    }
    // A new gamestate of the map with the server id.
    void gamestate(const std::string& map, int32_t serverId) {
        // A new gamestate is simulated by changing the map in the server info, counting one more
        // gamestate and setting the server id. takeNewGamestate then decides what to do with it.
        gc().configstrings[netgame::kCsServerInfo] = "\\mapname\\" + map;
        ++gc().gamestateCount;
        gc().serverId = serverId;
        capture([&] { takeNewGamestate(app); });
    }

    ClientApp app;
    int32_t taken = 0;
    std::string out;
    std::string err;
};

// A gamestate is acted on only when its server id differs from the last one and no level change is
// pending. A blocked gamestate is not lost: it is taken once the pending change is cleared.
TEST_F(NetClient, GamestatesAreActedOnOnceAndNotWhileAChangeIsPending) {
    capture([&] { takeNewGamestate(app); });  // the connection's first: only noted
    EXPECT_EQ(out + err, "");
    EXPECT_FALSE(app.level.pendingLevelChange);

    gamestate("mp_two", 4);
    EXPECT_EQ(out, "new gamestate, map mp_two\n");
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_two");

    gamestate("mp_three", 5);  // the change to mp_two is still pending
    EXPECT_EQ(out, "");
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_two");
    app.level.pendingLevelChange.reset();
    capture([&] { takeNewGamestate(app); });
    EXPECT_EQ(out, "new gamestate, map mp_three\n");
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_three");

    app.level.pendingLevelChange.reset();
    gamestate("mp_four", 5);  // the same server id
    EXPECT_EQ(out, "");
    EXPECT_FALSE(app.level.pendingLevelChange);

    // After the serial changes, the next gamestate counts as the connection's first again, so it
    // is only noted.
    ++app.connection.serial;  // a new connection notes its first gamestate again
    gamestate("mp_five", 9);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(app.level.pendingLevelChange);
}

// What the server sends with a new map (its team menu) waits for that map's world: the level
// change closes every menu.
TEST_F(NetClient, CommandsThatComeWithANewMapWaitForItsWorld) {
    capture([&] { takeNewGamestate(app); });  // the connection's first: only noted
    gc().gamestateCount = 2;
    gc().serverId = 4;
    gc().configstrings[netgame::kCsServerInfo] = "\\mapname\\mp_next";
    // The scores command arrives in the same pass as the new gamestate and must stay queued until
    // the new world exists.
    gc().receivedCommands = {"b 1 2"};
    capture([&] { runNetworkClient(app); });
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_next");
    EXPECT_EQ(gc().receivedCommands, std::vector<std::string>{"b 1 2"});
    EXPECT_EQ(app.hud.scoreboard.scoresText, "");
    app.level.pendingLevelChange.reset();  // the new world is built
    capture([&] { runNetworkClient(app); });
    EXPECT_TRUE(gc().receivedCommands.empty());
    EXPECT_EQ(app.hud.scoreboard.scoresText, "b 1 2");
}

TEST_F(NetClient, BadMapNamesDisconnectWithAnErrorDialog) {
    struct Case {
        std::string map;
        std::string line;
    };
    // These map names are refused: a command separator, a path going up, an empty name, and a
    // newline. The newline is printed escaped as \x0a.
    for (const Case& c : {Case{"x;bind w quit", "error: bad map name from server: x;bind w quit\n"},
                          Case{"../x", "error: bad map name from server: ../x\n"},
                          Case{"", "error: bad map name from server: \n"},
                          Case{"a\nb", "error: bad map name from server: a\\x0ab\n"}}) {
        reconnect();
        // The connection's first gamestate is noted first, so the bad one that follows is actually
        // acted on.
        capture([&] { takeNewGamestate(app); });
        gamestate(c.map, 7);
        EXPECT_EQ(err, c.line) << c.map;
        EXPECT_EQ(out, "") << c.map;
        EXPECT_FALSE(app.level.pendingLevelChange) << c.map;
        EXPECT_TRUE(app.level.disconnectRequested) << c.map;
        EXPECT_EQ(gc().state, net::ClientState::Disconnected) << c.map;
        ASSERT_TRUE(app.connection.pendingDialog) << c.map;
        EXPECT_EQ(app.connection.pendingDialog->title, "MENU_ERROR") << c.map;
        // A second report is silent because the disconnection was already reported.
        capture([&] { reportDisconnection(app); });  // already reported
        EXPECT_EQ(err, "") << c.map;
    }
}

TEST_F(NetClient, AutomaticJoinAnswersTheFirstTeamMenuOnce) {
    gc().newest.valid = true;
    gc().configstrings[netgame::kCsMenus] = "x";
    // Plain "team" at index 1 gets no answer, and "team_select" at index 2 does. The command is
    // "mr <server id> <menu index> <response>", which gives "mr 3 2 autoassign".
    gc().configstrings[netgame::kCsMenus + 1] = "team";
    gc().configstrings[netgame::kCsMenus + 2] = "team_select";
    gc().configstrings[netgame::kCsMenus + 3] = "team_other";
    autoJoinTeam(app);
    EXPECT_TRUE(sent().empty());  // off without the switch
    DemoRunEnv on("TLM_MP_AUTOJOIN", "1");
    autoJoinTeam(app);
    EXPECT_EQ(sent(), (std::vector<std::string>{"mr 3 2 autoassign"}));
    // A second call for the same gamestate sends nothing.
    autoJoinTeam(app);
    EXPECT_TRUE(sent().empty());
    ++gc().gamestateCount;
    // Even with a new gamestate count, the erased index 1 ends the scan before team_select, so
    // nothing is sent.
    gc().configstrings.erase(netgame::kCsMenus + 1);  // the scan stops at a gap
    autoJoinTeam(app);
    EXPECT_TRUE(sent().empty());
}

TEST_F(NetClient, MenuCommandsAnsweredByAutomaticJoin) {
    struct Case {
        const char* menu;
        const char* weapon;  // TLM_MP_WEAPON, null: unset
        const char* answer;  // null: nothing sent
    };
    DemoRunEnv on("TLM_MP_AUTOJOIN", "1");
    // Team menus always get "autoassign" and ignore TLM_MP_WEAPON. Each weapon menu gets its
    // side's default unless TLM_MP_WEAPON names a weapon. Menus of any other kind get no answer.
    for (const Case& c : {Case{"team_allies", nullptr, "mr 3 4 autoassign"},
                          Case{"weapon_british", nullptr, "mr 3 4 thompson_mp"},
                          Case{"weapon_american", nullptr, "mr 3 4 thompson_mp"},
                          Case{"weapon_german", nullptr, "mr 3 4 mp40_mp"},
                          Case{"weapon_russian", nullptr, "mr 3 4 ppsh_mp"},
                          Case{"weapon_german", "kar98k_mp", "mr 3 4 kar98k_mp"},
                          Case{"team_axis", "kar98k_mp", "mr 3 4 autoassign"}, Case{"scoreboard", nullptr, nullptr}}) {
        gc().configstrings[netgame::kCsMenus + 4] = c.menu;
        // The weapon variable exists only for its own case and is unset again when the loop
        // iteration ends.
        std::optional<DemoRunEnv> weapon;
        if (c.weapon) weapon.emplace("TLM_MP_WEAPON", c.weapon);
        // "t 4" opens menu index 4, which automatic join answers as "mr 3 4 ...".
        command("t 4");
        std::vector<std::string> expected;
        if (c.answer) expected.push_back(c.answer);
        EXPECT_EQ(sent(), expected) << c.menu;
    }
    command("t 99");  // no such menu
    EXPECT_TRUE(sent().empty());
}

TEST(AutoJoin, ResponsesByMenu) {
    EXPECT_EQ(autoJoinResponse("team_x", "w_mp"), "autoassign");
    EXPECT_EQ(autoJoinResponse("weapon_british", nullptr), "thompson_mp");
    EXPECT_EQ(autoJoinResponse("weapon_british", "w_mp"), "w_mp");
}

TEST_F(NetClient, ServerSettingsPassOneGate) {
    std::set<std::string> refused;
    struct Case {
        const char* name;
        const char* value;
        bool allowed;
    };
    // Passwords, names, profile and save-game settings, the network port and archived settings are
    // refused. g_scriptMainMenu is accepted only as a plain name, not as a path.
    for (const Case& c : {Case{"scr_dm_scorelimit", "5", true}, Case{"g_password", "x", false},
                          Case{"rcon_PassWord", "x", false}, Case{"name", "evil", false},
                          Case{"ui_savegame", "x", false}, Case{"sv_lastSaveGame", "../x", false},
                          Case{"com_playerProfile", "x", false}, Case{"ui_playerProfileCount", "1", false},
                          Case{"net_port", "1", false}, Case{"NET_PORT", "1", false},
                          Case{"sensitivity", "9", false},  // archived
                          Case{"g_scriptMainMenu", "main_menu", true}, Case{"g_scriptMainMenu", "../x", false},
                          Case{"g_scriptMainMenu", "a/b", false}, Case{"g_password", "y", false}}) {
        EXPECT_EQ(serverSettingAllowed(c.name, c.value), c.allowed) << c.name << " " << c.value;
        // The setting is erased first, so the check below sees only what the server command wrote.
        app.profile.settings.erase(c.name);
        tlm::log::setEventsEnabled(true);
        command(std::string("v ") + c.name + " \"" + c.value + "\"");
        tlm::log::setEventsEnabled(false);
        const auto it = app.profile.settings.find(c.name);
        EXPECT_EQ(it != app.profile.settings.end() && it->second == c.value, c.allowed) << c.name;
        // One refusal event per name and connection.
        const bool firstRefusal = !c.allowed && refused.insert(tlm::util::asciiLower(c.name)).second;
        EXPECT_EQ(out.find("[ev] net server setting refused: ") != std::string::npos, firstRefusal) << out;
        // Accepted settings are recorded as written by the server, which is what vstr checks
        // later.
        if (c.allowed) EXPECT_TRUE(serverWroteSetting(app, c.name)) << c.name;
    }
    // Refused names are never recorded as written by the server.
    for (const char* refused : {"g_password", "name", "net_port", "sensitivity"})
        EXPECT_FALSE(serverWroteSetting(app, refused)) << refused;
    command("v scr_x");  // too few words
    EXPECT_EQ(app.profile.settings.count("scr_x"), 0u);
}

TEST_F(NetClient, VstrDoesNotRunASettingTheServerWrote) {
    // The server writes a setting that holds commands, including quit.
    command("v cmds \"set ran 1; quit\"");
    capture([&] { runConsoleCommand(app, "vstr cmds"); });
    EXPECT_EQ(err, "console: vstr of a setting the server wrote: cmds\n");
    // The loop still runs and "ran" was never set, so nothing in the setting was executed.
    EXPECT_TRUE(app.loop.running);
    EXPECT_EQ(app.profile.settings.count("ran"), 0u);
    // Once the connection serial changes, vstr runs the setting, and its quit stops the loop.
    ++app.connection.serial;  // another connection: the setting is the player's now
    capture([&] { runConsoleCommand(app, "vstr cmds"); });
    EXPECT_FALSE(app.loop.running);
}

TEST_F(NetClient, PrintsEscapeControlBytesAndAddScreenMessages) {
    command("c \"hello\x01there\x1b[2J\"");
    // Control bytes are printed as \xNN escapes, with hex digits in upper case.
    EXPECT_EQ(out, "[print] hello\\x01there\\x1B[2J\n");
    ASSERT_EQ(app.hud.messages.size(), 1u);
    EXPECT_EQ(app.hud.messages[0].shownAt, 5000u);
    command("g");  // too few words
    EXPECT_EQ(out, "");
    EXPECT_EQ(app.hud.messages.size(), 1u);
    // A first word of two bytes is not taken as a command, so nothing is printed.
    command("cc x");  // a first word of two bytes
    EXPECT_EQ(out, "");
}

TEST_F(NetClient, SoundsOnlyFromTheSoundRange) {
    gc().configstrings[netgame::kCsSounds] = "snd_first";
    gc().configstrings[netgame::kCsSounds + 3] = "snd_fourth";
    gc().configstrings[netgame::kCsEffects] = "fx_not_a_sound";
    // Each of these plays nothing: index 0, negative values, 257, numbers that overflow 32 bits, a
    // missing index, and index 2, whose configstring is empty.
    for (const char* text : {"s 0", "s -5", "s 257", "s 99999999999", "s -99999999999", "s", "s 2"}) command(text);
    EXPECT_TRUE(played.empty());
    // Sound indices start at 1: "s 1" plays kCsSounds and "s 4" plays kCsSounds + 3. The effects
    // range is never read.
    command("s 1");
    command("s 4");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].alias, "snd_first");
    EXPECT_EQ(played[1].alias, "snd_fourth");
}

TEST_F(NetClient, ScoresChatAndWeaponCommands) {
    command("b 1 2 3");
    // The scoreboard keeps the whole command text.
    EXPECT_EQ(app.hud.scoreboard.scoresText, "b 1 2 3");
    command("h \"Bob: hi\"");
    EXPECT_NE(out.find("[chat] Bob: hi"), std::string::npos) << out;
    gc().receivedCommands = {"a 2", "zz", "i"};
    // runServerCommands drains every queued command. Unknown ones like "zz" are skipped without
    // stopping the rest.
    capture([&] { runServerCommands(app, 1); });
    EXPECT_TRUE(gc().receivedCommands.empty());
    EXPECT_EQ(app.player.prediction.weaponName, "pistol_mp");  // weapon 2 of the list
}

TEST_F(NetClient, EndedConnectionsReportOnce) {
    struct Case {
        const char* error;
        const char* key;
        bool byServer;
        const char* title;
    };
    // Server full and kicked get a notice dialog; the other endings get an error dialog.
    for (const Case& c : {Case{"server is full", "EXE_SERVERISFULL", false, "MENU_NOTICE"},
                          Case{"wrong version", "EXE_SERVER_IS_DIFFERENT_VER", false, "MENU_ERROR"},
                          Case{"kicked\x07", "EXE_KICKED", true, "MENU_NOTICE"},
                          Case{"timed out", "", false, "MENU_ERROR"}}) {
        reconnect();
        gc().error = c.error;
        gc().errorKey = c.key;
        gc().serverDisconnected = c.byServer;
        gc().state = net::ClientState::Disconnected;
        tlm::log::setEventsEnabled(true);
        capture([&] { reportDisconnection(app); });
        tlm::log::setEventsEnabled(false);
        // The error is printed with its control bytes escaped, as with the bell in "kicked".
        EXPECT_EQ(err, "disconnected: " + tlm::util::escapeControlBytes(c.error) + "\n") << c.error;
        EXPECT_EQ(out.find("[ev] net disconnected: ") != std::string::npos, true) << out;
        EXPECT_EQ(out.find("(by the server)") != std::string::npos, c.byServer) << out;
        EXPECT_TRUE(app.level.disconnectRequested);
        ASSERT_TRUE(app.connection.pendingDialog);
        EXPECT_EQ(app.connection.pendingDialog->title, c.title) << c.error;
        // The second report prints nothing, so each ending is reported once.
        capture([&] { reportDisconnection(app); });
        EXPECT_EQ(err, "");
    }
}

TEST(RemoteViewTime, SmallStepsBackAreHeld) {
    struct Case {
        int32_t command;
        double clock;
        double tick;
        double expected;
    };
    std::optional<double> last;
    // The time is command + clock + tick, and `last` keeps the result. 999 + 0.75 = 999.75 is only
    // 0.5 behind 1000.25, so 1000.25 is held. 998.25 is 2 behind, so it is taken. Later, 1000.0 is
    // 0.75 behind 1000.75 and is held.
    for (const Case& c : {Case{1000, 0.0, 0.25, 1000.25}, Case{999, 0.75, 0.0, 1000.25},  // 0.5 back: held
                          Case{998, 0.25, 0.0, 998.25},                                      // 2 back: taken
                          Case{1000, 0.5, 0.25, 1000.75}, Case{1000, 0.0, 0.0, 1000.75}}) {
        EXPECT_DOUBLE_EQ(remoteViewTime(c.command, c.clock, c.tick, last), c.expected) << c.command;
        EXPECT_DOUBLE_EQ(*last, c.expected);
    }
}

}  // namespace net_client_test
