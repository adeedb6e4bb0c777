/*
 * Tests the dedicated host, Dedicated, over a virtual game folder. loadMap builds a world for a
 * map and gametype script from the console's cvars and binds it to the networked WorldGame. When
 * the name, the gametype or its script fails, loadMap leaves the running world in place. The
 * fixture wires a ServerConsole and a WorldGame with no-op hooks and no server, and captures
 * standard output or error to check what the host prints. Further tests cover cvar flow between
 * console and world, bots, client rows, kicks, restarts, the host name, per-frame clearing of
 * queues meant for a local client, a map rotation on the shared demo game, and InputLines with
 * pumpInput splitting console input into bounded lines.
 */
#include "netgame/dedicated.hpp"

#include "fs/vfs.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/world/world.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "netgame/world_game.hpp"
#include "script/value.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using tlm::netgame::Dedicated;
using tlm::netgame::InputLines;
using tlm::script::ArrayPtr;
using tlm::script::Value;

namespace dedicated_test {

// A gametype script whose main only sets level.calls, so a load with this gametype succeeds
// without any game logic.
const char* const kPlainGametype = "main()\n{\n    level.calls = [];\n}\n";

// A game folder with two fixture maps and the gametypes tiny, dm and sd; a host over it with
// its console and networked game, no server.
class DedicatedTest : public testing::Test {
protected:
    // addMpScripts adds the common multiplayer scripts, including the gametype that kMpGametype
    // names. dm and sd get the plain script, and ctf gets no script at all, so loading with it
    // fails. Each map has a single spawn point.
    void SetUp() override {
        tlm::test::addMpScripts(folder);
        folder.add("maps/mp/gametypes/dm.gsc", kPlainGametype);
        folder.add("maps/mp/gametypes/sd.gsc", kPlainGametype);
        for (const char* map : {"mp_one", "mp_two"}) {
            folder.addEntityMap(map, {{{"classname", "info_player_start"}, {"origin", "0 0 16"}}}, true);
        }
        start(folder.vfs());
    }

    // The host over `vfs` with its console and networked game.
    void start(const tlm::fs::Vfs& vfs) {
        // The console takes the host by reference, and the host keeps raw pointers to the console
        // and game, so both must exist for as long as the host uses them.
        host = std::make_unique<Dedicated>(vfs);
        console = std::make_unique<tlm::net::ServerConsole>(*host);
        console->output = [this](const std::string& text) { consoleText += text; };
        console->cvars["g_gametype"] = tlm::test::kMpGametype;
        console->cvars["sv_maxclients"] = "8";
        game = std::make_unique<tlm::netgame::WorldGame>(nullptr, "", "", 0, 8);
        // The hooks are no-ops and the ping is always 0, so the game runs with no server or
        // network behind it.
        game->serverCommandHook = [](int32_t, const std::string&) {};
        game->pingHook = [](int32_t) { return 0; };
        game->restartHook = [] {};
        host->console = console.get();
        host->game = game.get();
        // Matches the console's sv_maxclients; the bot test lowers it to limit the slots.
        host->maxClients = 8;
    }

    void TearDown() override {
        // The host goes first, while the game and console it points at still exist.
        host.reset();
        game.reset();
    }

    // loadMap with standard output captured into `out`.
    bool load(const std::string& name, std::string* out = nullptr) {
        // The capture is always ended with GetCapturedStdout, even when `out` is null, so the next
        // capture starts clean.
        testing::internal::CaptureStdout();
        const bool loaded = host->loadMap(name);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return loaded;
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<Dedicated> host;
    std::unique_ptr<tlm::net::ServerConsole> console;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::string consoleText;
};

// A first load prints the initialization banner and marks the world dedicated with the chosen
// gametype. It copies mapname, g_gametype and sv_maxclients into the world's cvars, writes mapname
// back to the console, and points the game at the new world. No local player joins, so clients()
// is empty.
TEST_F(DedicatedTest, LoadMapStartsAMatchWithoutLocalPlayerAndBindsTheGame) {
    EXPECT_FALSE(host->running());
    std::string out;
    ASSERT_TRUE(load("mp_one", &out));
    EXPECT_EQ(out.rfind("------ Server Initialization ------\nServer: mp_one (tiny)\n", 0), 0u) << out;
    ASSERT_TRUE(host->running());
    EXPECT_EQ(host->mapName(), "mp_one");
    EXPECT_EQ(host->currentGametype, "tiny");
    EXPECT_TRUE(host->world->mpState->dedicated);
    EXPECT_EQ(host->world->mpState->gametype, "tiny");
    // The load also sets this loop budget on the world's script VM.
    EXPECT_EQ(host->world->vm.loopBudget, 200000u);
    EXPECT_EQ(host->world->cvars.at("mapname"), "mp_one");
    EXPECT_EQ(host->world->cvars.at("g_gametype"), "tiny");
    EXPECT_EQ(host->world->cvars.at("sv_maxclients"), "8");
    EXPECT_EQ(console->cvar("mapname"), "mp_one");
    EXPECT_EQ(game->world, host->world.get());
    EXPECT_EQ(game->mapName, "mp_one");
    EXPECT_EQ(game->hostName, "talmora");
    EXPECT_TRUE(host->clients().empty());
}

// Starting from the game's initial id, each of six loads must give a serverId in 1..255 that
// differs from the previous one. The maps alternate between mp_one and mp_two.
TEST_F(DedicatedTest, ServerIdsStayInRangeAndChangeWithEveryLoad) {
    int32_t previous = game->serverId;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(load(i % 2 ? "mp_one" : "mp_two"));
        EXPECT_GE(game->serverId, 1);
        EXPECT_LE(game->serverId, 255);
        EXPECT_NE(game->serverId, previous);
        previous = game->serverId;
    }
}

// "Random" and an empty setting fall back to dm, and the console's g_gametype is rewritten to
// "dm". "ctf" has no script, and "../../tiny" is not looked up as a path. The failure text shows
// the line feed and escape replaced by '?'. On failure the console keeps the bad setting while the
// world, map and current gametype stay those of mp_one.
TEST_F(DedicatedTest, GametypeSettingPicksTheScriptOrKeepsTheRunningWorld) {
    const struct {
        const char* setting;
        bool loads;
        const char* gametype;  // the console's g_gametype afterwards
        const char* printed;   // start of standard output
    } cases[] = {
        {"Random", true, "dm", "------ Server Initialization ------\nServer: mp_two (dm)\n"},
        {"", true, "dm", "------ Server Initialization ------\nServer: mp_two (dm)\n"},
        {"sd", true, "sd", "------ Server Initialization ------\nServer: mp_two (sd)\n"},
        {"ctf", false, "ctf", "Can't find gametype ctf\n"},
        {"../../tiny", false, "../../tiny", "Can't find gametype ../../tiny\n"},
        {"dm\n\x1b[2J", false, "dm\n\x1b[2J", "Can't find gametype dm??[2J\n"},  // no line or escape of its own
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh mp_one load, and g_gametype is restored at the end of the
        // loop.
        ASSERT_TRUE(load("mp_one"));
        const tlm::game::World* before = host->world.get();
        console->cvars["g_gametype"] = c.setting;
        std::string out;
        EXPECT_EQ(load("mp_two", &out), c.loads) << c.setting;
        EXPECT_EQ(out.rfind(c.printed, 0), 0u) << c.setting << ": " << out;
        EXPECT_EQ(console->cvar("g_gametype"), c.gametype) << c.setting;
        if (c.loads) {
            EXPECT_EQ(host->mapName(), "mp_two");
            EXPECT_EQ(host->world->mpState->gametype, c.gametype);
        } else {
            EXPECT_EQ(host->world.get(), before) << c.setting;
            EXPECT_EQ(host->mapName(), "mp_one");
            EXPECT_EQ(host->currentGametype, "tiny");
        }
        console->cvars["g_gametype"] = tlm::test::kMpGametype;
    }
}

// Names that are absent, in a subfolder, with "..", empty, 64 characters long, with a line feed or
// with a space all return false. Nothing is printed and the running world stays. The file under
// maps/mp/sub would be found if "sub/mp_x" were looked up, yet it is not loaded.
TEST_F(DedicatedTest, MissingOrUnsafeMapNamesFailSilentlyBeforeAnyLookup) {
    folder.add("maps/mp/sub/mp_x.d3dbsp", "not a map");
    ASSERT_TRUE(load("mp_one"));
    const tlm::game::World* before = host->world.get();
    const std::vector<std::string> names = {"mp_missing", "sub/mp_x", "../mp/mp_one", "", std::string(64, 'm'),
                                            "mp_one\n", "mp one"};
    for (const std::string& name : names) {
        std::string out;
        EXPECT_FALSE(load(name, &out)) << name;
        EXPECT_EQ(out, "") << name;
        EXPECT_EQ(host->world.get(), before);
        EXPECT_EQ(host->mapName(), "mp_one");
    }
}

// The broken gametype script makes the load throw. loadMap catches this, prints "map load failed:
// " on standard error and returns false, and both the host and the game keep the previous world.
TEST_F(DedicatedTest, AMapThatThrowsWhileLoadingLeavesTheRunningWorld) {
    folder.add("maps/mp/gametypes/broken.gsc", "main()\n{\n    level.x = ;\n}\n");
    ASSERT_TRUE(load("mp_one"));
    const tlm::game::World* before = host->world.get();
    console->cvars["g_gametype"] = "broken";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load("mp_two"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("map load failed: ", 0), 0u) << err;
    EXPECT_EQ(host->world.get(), before);
    EXPECT_EQ(game->world, before);
    EXPECT_EQ(host->mapName(), "mp_one");
}

// A cvar whose name contains "password" in any letter case never reaches the world's cvars. This
// holds at load time and later through setCvar, where "G_PASSWORD" is filtered too. Other cvars
// reach the world at load time and, through setCvar, in the running world at once.
TEST_F(DedicatedTest, PasswordSettingsNeverReachTheWorld) {
    console->cvars["rcon_password"] = "secret";
    console->cvars["g_password"] = "secret";
    console->cvars["sv_privatePassword"] = "secret";
    console->cvars["my_PassWordHint"] = "secret";
    console->cvars["scr_plain"] = "1";
    ASSERT_TRUE(load("mp_one"));
    const auto& cvars = host->world->cvars;
    for (const char* name : {"rcon_password", "g_password", "sv_privatePassword", "my_PassWordHint"}) {
        EXPECT_EQ(cvars.count(name), 0u) << name;
    }
    EXPECT_EQ(cvars.at("scr_plain"), "1");

    console->setCvar("G_PASSWORD", "other");
    console->setCvar("scr_later", "2");
    EXPECT_EQ(host->world->cvars.count("g_password"), 0u);
    EXPECT_EQ(host->world->cvars.at("scr_later"), "2");
}

// What a match's scripts set stays in its world: neither a failed load (no gametype script)
// nor the next map copies it back into the console, and the next world starts from the
// console's settings alone.
TEST_F(DedicatedTest, SettingsTheMatchSetStayInItsWorld) {
    console->cvars["scr_cleared"] = "1";
    ASSERT_TRUE(load("mp_one"));
    // A snapshot of the console's cvars right after the load, which already includes the mapname
    // the load set.
    const auto settings = console->cvars;
    auto& cvars = host->world->cvars;
    // These writes stand for what a match's scripts might set, including overwrites of names
    // copied from the console.
    cvars["scr_dm_weapon_player"] = "m1garand_mp";
    cvars["scr_cleared"] = "";
    cvars["sv_maxclients"] = "64";
    cvars["mapname"] = "mp_elsewhere";

    console->cvars["g_gametype"] = "ctf";
    // The ctf load fails for lack of a script, and the console must differ from the snapshot only
    // by its own g_gametype change.
    ASSERT_FALSE(load("mp_two"));
    auto failed = settings;
    failed["g_gametype"] = "ctf";  // the console's own change
    EXPECT_EQ(console->cvars, failed);

    console->cvars["g_gametype"] = settings.at("g_gametype");
    // The new world is built from the console alone: scr_cleared is "1" again, sv_maxclients comes
    // from the console, and the script-set weapon cvar is gone. mapname then follows the new map.
    ASSERT_TRUE(load("mp_two"));
    EXPECT_EQ(console->cvars.count("scr_dm_weapon_player"), 0u);
    EXPECT_EQ(console->cvar("scr_cleared"), "1");
    EXPECT_EQ(console->cvar("sv_maxclients"), settings.at("sv_maxclients"));
    EXPECT_EQ(host->world->cvars.count("scr_dm_weapon_player"), 0u);
    EXPECT_EQ(host->world->cvars["scr_cleared"], "1");
    EXPECT_EQ(console->cvar("mapname"), "mp_two");
}

TEST_F(DedicatedTest, TheFloodProtectionSettingReachesTheServer) {
    // The server is attached only through a raw pointer, so it is detached before it leaves scope.
    tlm::net::Server server(*game, 1);
    host->server = &server;
    ASSERT_TRUE(server.floodProtect);
    // sv_floodProtect reaches the attached server at once under any letter case: "0" turns it off
    // and "1" on.
    console->setCvar("sv_floodProtect", "0");
    EXPECT_FALSE(server.floodProtect);
    console->setCvar("SV_FLOODPROTECT", "1");
    EXPECT_TRUE(server.floodProtect);
    host->server = nullptr;
}

// The host's score and round limits become per-gametype cvars in both the console and the world at
// each load. On a dm map the round limit is left out without failing the load, and on sd it
// becomes scr_sd_roundlimit.
TEST_F(DedicatedTest, RoundLimitAppliesOnSdMapsOnly) {
    host->settings.roundLimit = 4;
    host->settings.scoreLimit = 30;
    console->cvars["g_gametype"] = "dm";
    ASSERT_TRUE(load("mp_one"));
    EXPECT_EQ(console->cvar("scr_dm_scorelimit"), "30");
    EXPECT_EQ(console->cvar("scr_sd_roundlimit"), "");
    EXPECT_EQ(host->world->cvars.at("scr_dm_scorelimit"), "30");

    console->cvars["g_gametype"] = "sd";
    ASSERT_TRUE(load("mp_one"));
    EXPECT_EQ(console->cvar("scr_sd_scorelimit"), "30");
    EXPECT_EQ(console->cvar("scr_sd_roundlimit"), "4");
    EXPECT_EQ(host->world->cvars.at("scr_sd_roundlimit"), "4");
}

// Three bots asked for with two slots gives two bots and a printed reason. Bot rows show address
// "bot", ping 0 and empty userinfo, and addTestClient fails once every slot is used. The bot
// system takes the host's skill and has its navigation graph built.
TEST_F(DedicatedTest, BotsFillTheFreeSlotsAndTheNavigationGraphIsReady) {
    host->bots = 3;
    host->botSkill = 1;
    host->maxClients = 2;
    std::string out;
    ASSERT_TRUE(load("mp_one", &out));
    EXPECT_TRUE(out.ends_with("added 2 of 3 bots: all 2 player slots are in use\n")) << out;
    const auto rows = host->clients();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.bot);
        EXPECT_EQ(row.address, "bot");
        EXPECT_EQ(row.ping, 0);
        EXPECT_EQ(row.userinfo, "");
        EXPECT_TRUE(tlm::game::mpIsBot(*host->world, row.slot));
    }
    EXPECT_EQ(host->usedClients(), 2);
    EXPECT_FALSE(host->addTestClient());
    ASSERT_NE(host->world->botSystem, nullptr);
    EXPECT_EQ(host->world->botSystem->defaultSkill, 1);
    EXPECT_TRUE(host->world->botSystem->nav.has_value());
}

// clients() reads the player's "score" field. An int32 is taken as is, a float is truncated toward
// zero (-3.9 → -3), and a string or undefined value counts as 0. Rows come in ascending slot
// order.
TEST_F(DedicatedTest, ClientRowsReadTheScoreField) {
    ASSERT_TRUE(load("mp_one"));
    ASSERT_TRUE(host->addTestClient());
    ASSERT_TRUE(host->addTestClient());
    const auto rows = host->clients();
    ASSERT_EQ(rows.size(), 2u);
    const struct {
        tlm::script::Value value;
        int score;
    } cases[] = {{int32_t{7}, 7}, {-3.9f, -3}, {std::string("12"), 0}, {tlm::script::Value(), 0}};
    for (const auto& c : cases) {
        const auto& client = host->world->mpState->clients.at(size_t(rows[1].slot));
        ASSERT_NE(client.player, nullptr);
        client.player->object->set("score", c.value);
        EXPECT_EQ(host->clients()[1].score, c.score);
    }
    EXPECT_LT(rows[0].slot, rows[1].slot);
}

// kick ignores an unused slot (17) and a negative one. Kicking a used slot removes only that bot,
// and the other row keeps its slot.
TEST_F(DedicatedTest, KickRemovesABotAndIgnoresUnusedNumbers) {
    ASSERT_TRUE(load("mp_one"));
    ASSERT_TRUE(host->addTestClient());
    ASSERT_TRUE(host->addTestClient());
    const auto rows = host->clients();
    ASSERT_EQ(rows.size(), 2u);
    host->kick(17, "EXE_PLAYERKICKED");
    host->kick(-1, "EXE_PLAYERKICKED");
    EXPECT_EQ(host->usedClients(), 2);
    host->kick(rows[0].slot, "EXE_PLAYERKICKED");
    const auto left = host->clients();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].slot, rows[1].slot);
    EXPECT_FALSE(tlm::game::mpIsBot(*host->world, rows[0].slot));
}

// Before any map, restartMap prints nothing and loads nothing for either argument. After a load,
// restartMap(true) reprints the banner for the same map and gametype and gives a new serverId.
TEST_F(DedicatedTest, RestartBeforeAnyMapDoesNothingAfterwardsReloads) {
    testing::internal::CaptureStdout();
    host->restartMap(false);
    host->restartMap(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(host->running());

    ASSERT_TRUE(load("mp_two"));
    const int32_t id = game->serverId;
    testing::internal::CaptureStdout();
    host->restartMap(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("------ Server Initialization ------\nServer: mp_two (tiny)\n", 0), 0u) << out;
    EXPECT_EQ(host->mapName(), "mp_two");
    EXPECT_NE(game->serverId, id);
}

// A command for every client (-1) is echoed to standard output with a line feed. A command for a
// single bot slot prints nothing.
TEST_F(DedicatedTest, ServerCommandToEveryonePrintsIt) {
    ASSERT_TRUE(load("mp_one"));
    ASSERT_TRUE(host->addTestClient());
    testing::internal::CaptureStdout();
    host->serverCommand(-1, "e \"hello\"");
    host->serverCommand(host->clients()[0].slot, "e \"to the bot\"");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e \"hello\"\n");
}

// An sv_hostname change reaches the game at once. An empty value is passed to the game as is,
// while hostname() reports the default name. The next load gives the game the default name.
TEST_F(DedicatedTest, HostNameDefaultsAndAnEmptyChangeLastsUntilTheNextMap) {
    EXPECT_EQ(host->hostname(), "talmora");
    console->setCvar("sv_hostname", "Night Ops");
    EXPECT_EQ(host->hostname(), "Night Ops");
    EXPECT_EQ(game->hostName, "Night Ops");
    ASSERT_TRUE(load("mp_one"));
    EXPECT_EQ(game->hostName, "Night Ops");
    console->setCvar("SV_HOSTNAME", "");
    EXPECT_EQ(game->hostName, "");
    EXPECT_EQ(host->hostname(), "talmora");
    ASSERT_TRUE(load("mp_one"));
    EXPECT_EQ(game->hostName, "talmora");
}

// readFile leaves `out` unchanged when the file is missing. debugDamage refuses with no world, a
// negative slot, an empty slot and a slot past the client table. addTestClient fails without a
// world, and the console's quit command sets quitRequested.
TEST_F(DedicatedTest, ReadFileQuitAndDebugDamageRefusals) {
    folder.add("server.cfg", "set a 1\n");
    std::string out = "kept";
    EXPECT_FALSE(host->readFile("missing.cfg", out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(host->readFile("server.cfg", out));
    EXPECT_EQ(out, "set a 1\n");

    EXPECT_FALSE(host->debugDamage(0, 0, 10));  // no world
    EXPECT_FALSE(host->addTestClient());
    ASSERT_TRUE(load("mp_one"));
    EXPECT_FALSE(host->debugDamage(0, -1, 10));
    EXPECT_FALSE(host->debugDamage(0, 0, 10));   // no player in the slot
    EXPECT_FALSE(host->debugDamage(0, 500, 10));  // beyond the client table

    EXPECT_FALSE(host->quitRequested);
    console->execute("quit");
    EXPECT_TRUE(host->quitRequested);
}

// Adding a test client runs host frames. Afterwards the outbox queues meant for a local client are
// empty, including the command queued beforehand.
TEST_F(DedicatedTest, TheLocalClientQueuesAreEmptiedAfterTheHostsFrames) {
    ASSERT_TRUE(load("mp_one"));
    EXPECT_TRUE(host->world->outbox.clientCommands.empty());
    host->world->outbox.clientCommands.push_back({"cmd", "x"});
    host->world->outbox.fxEvents.push_back({});
    ASSERT_TRUE(host->addTestClient());
    EXPECT_TRUE(host->world->outbox.clientCommands.empty());
    EXPECT_TRUE(host->world->outbox.fxEvents.empty());
}

TEST_F(DedicatedTest, EveryQueueMeantForALocalClientIsEmptiedAfterTheHostsFrames) {
    ASSERT_TRUE(load("mp_one"));
    tlm::game::World& w = *host->world;
    const struct {
        const char* name;
        std::function<void()> fill;
        std::function<size_t()> size;
    } queues[] = {
        {"fx", [&w] { w.outbox.fxEvents.push_back({}); }, [&w] { return w.outbox.fxEvents.size(); }},
        {"tracers", [&w] { w.outbox.tracerEvents.push_back({}); }, [&w] { return w.outbox.tracerEvents.size(); }},
        {"knockbacks", [&w] { w.outbox.knockbackHits.push_back({}); }, [&w] { return w.outbox.knockbackHits.size(); }},
        {"commands", [&w] { w.outbox.clientCommands.push_back({"cmd", "x"}); },
         [&w] { return w.outbox.clientCommands.size(); }},
        {"chat", [&w] { w.outbox.localChat.emplace_back("say", "hi"); }, [&w] { return w.outbox.localChat.size(); }},
        {"earthquakes", [&w] { w.outbox.earthquakes.push_back({}); }, [&w] { return w.outbox.earthquakes.size(); }},
        {"pickups", [&w] { w.weapons.pickupEvents.push_back({"m1"}); },
         [&w] { return w.weapons.pickupEvents.size(); }},
        {"obituaries", [&w] { w.mpState->hudObituaries.push_back({}); },
         [&w] { return w.mpState->hudObituaries.size(); }},
    };
    // Each queue is filled twice first, so an emptied queue cannot be mistaken for one that was
    // never filled.
    for (const auto& q : queues) {
        q.fill();
        q.fill();
        ASSERT_EQ(q.size(), 2u) << q.name;
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host->addTestClient());
    // The captured output is dropped. The capture only keeps the frames' printing out of the test
    // log.
    testing::internal::GetCapturedStdout();
    for (const auto& q : queues) EXPECT_EQ(q.size(), 0u) << q.name;
}

// printScriptErrors prints each VM error on standard error with the prefix "script error: " and
// then clears the list, so a second call prints nothing.
TEST_F(DedicatedTest, ScriptErrorsArePrintedOnceAndLeaveTheList) {
    ASSERT_TRUE(load("mp_one"));
    host->world->vm.errors = {"a.gsc:3 (f): bad", "b.gsc:9 (g): worse"};
    testing::internal::CaptureStderr();
    tlm::netgame::printScriptErrors(*host->world);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "script error: a.gsc:3 (f): bad\nscript error: b.gsc:9 (g): worse\n");
    EXPECT_TRUE(host->world->vm.errors.empty());
    testing::internal::CaptureStderr();
    tlm::netgame::printScriptErrors(*host->world);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The demo match with two people, a score limit of one and a rotation back to the same map;
// the test runs the frames and plays the server's side of the slots.
class RotationChoiceTest : public DedicatedTest {
protected:
    // Score limit 1 makes one kill end the match. The rotation names the demo map again, and host
    // printing is silenced so the frames stay quiet.
    void SetUp() override {
        vfs.mountDirectory(tlm::test::sharedDemoGame().game, "english");
        start(vfs);
        console->cvars["g_gametype"] = "dm";
        console->cvars["scr_dm_scorelimit"] = "1";
        console->cvars["sv_mapRotation"] = "gametype dm map mp_demo";
        host->print = [](const std::string&) {};
        ASSERT_TRUE(host->loadMap(tlm::test::kDemoMap));
        join();
    }

    // Both slots connect and enter the map, as the server does after every load.
    void join() {
        // Every slot connects with a name in its userinfo and begins, then one frame lets the
        // scripts react to the new players.
        for (int32_t slot : {kPlayer, kOther}) {
            ASSERT_TRUE(game->clientConnect(slot, std::string("\\name\\") + (slot == kPlayer ? "player" : "other")));
            game->clientBegin(slot);
        }
        game->runFrame(50);
    }

    void answer(int32_t slot, const std::string& menu, const std::string& response) {
        // The menu response carries the current serverId, sent as "mr <id> <menu> <response>", and
        // a frame runs afterwards so the scripts handle it.
        game->clientCommand(slot, "mr " + std::to_string(game->serverId) + " " + menu + " " + response);
        game->runFrame(50);
    }
    void pick(int32_t slot, const std::string& weapon) {
        answer(slot, "team_select", "allies");
        answer(slot, "weapon_american", weapon);
    }

    Value field(int32_t slot, const std::string& name) const {
        // Slots are mapped to client numbers through the game before the client entity's field is
        // read.
        return tlm::game::mpClientEntity(*host->world, game->clientNumber(slot))->object->get(name);
    }
    std::string sessionState(int32_t slot) const { return field(slot, "sessionstate").get<std::string>(); }
    // The weapon stored under pers["weapon"], or empty when it is absent or not a string.
    std::string keptWeapon(int32_t slot) const {
        const Value* weapon = field(slot, "pers").get<ArrayPtr>()->get(tlm::script::ArrayKey::ofString("weapon"));
        return weapon && weapon->is<std::string>() ? weapon->get<std::string>() : std::string();
    }
    // The script menu last opened for the slot.
    std::string menu(int32_t slot) const {
        return host->world->mpState->clients[size_t(game->clientNumber(slot))].menu;
    }

    // The player's point over the other, who has picked and spawned, ends the match.
    void endMatch() {
        // A single hit of 1000 damage kills, which reaches the score limit of 1.
        tlm::game::mpDebugDamage(*host->world, game->clientNumber(kOther), game->clientNumber(kPlayer), 1000,
                                 "MOD_RIFLE_BULLET", "torso_upper");
    }

    // The intermission's frames, then the rotation the host loop runs at the level's end and
    // the slots' return to the new map.
    void rotate() {
        // At most 400 frames of 50 may pass before the level must have ended. After that,
        // mapRotate must replace the world before the slots join again.
        for (int i = 0; i < 400 && !host->world->mpState->levelEnded; ++i) game->runFrame(50);
        ASSERT_TRUE(host->world->mpState->levelEnded);
        const tlm::game::World* ended = host->world.get();
        console->mapRotate();
        ASSERT_NE(host->world.get(), ended);
        join();
    }

    static constexpr int32_t kPlayer = 0;
    static constexpr int32_t kOther = 1;
    tlm::fs::Vfs vfs;
};

// The next map is a new world made from the console's settings: whatever weapon a person
// picked, before the end or in the intermission, he is asked for his team again.
TEST_F(RotationChoiceTest, TheNextMapAsksEveryPersonAgain) {
    pick(kPlayer, "m1garand_mp");
    pick(kOther, "thompson_mp");
    ASSERT_EQ(sessionState(kPlayer), "playing");
    endMatch();
    ASSERT_TRUE(host->world->vm.level->get("ended").truthy());
    answer(kOther, "weapon_american", "m1garand_mp");  // a pick in the intermission

    // After the rotation both slots are spectators with the team menu open and no kept weapon. The
    // weapon choice is never copied into the console's cvars.
    rotate();
    for (int32_t slot : {kPlayer, kOther}) {
        EXPECT_EQ(sessionState(slot), "spectator") << slot;
        EXPECT_EQ(menu(slot), "team_select") << slot;
        EXPECT_EQ(keptWeapon(slot), "") << slot;
    }
    EXPECT_EQ(console->cvars.count("scr_dm_weapon_player"), 0u);
}

// feed splits chunks at LF, keeps CR, and holds a partial line across chunks. finish delivers the
// remainder. A line of exactly kMaxLine bytes is kept. A longer one is dropped with one message,
// together with its bytes up to the next LF, so "y\nnext" yields only "next". Pending bytes never
// exceed kMaxLine.
TEST(InputLinesTest, CutsLinesKeepsCarriageReturnsAndDropsLongOnes) {
    const std::string longest(InputLines::kMaxLine, 'x');
    const struct {
        std::vector<std::string> chunks;
        bool finish;
        std::vector<std::string> lines;
        size_t dropped;
    } cases[] = {
        {{"status\nsay hi\n"}, false, {"status", "say hi"}, 0},
        {{"sta", "tus\r\n", "map mp_"}, false, {"status\r"}, 0},
        {{"sta", "tus\r\n", "map mp_"}, true, {"status\r", "map mp_"}, 0},
        {{"\n\n"}, false, {"", ""}, 0},
        {{longest + "\nnext\n"}, false, {longest, "next"}, 0},
        {{longest, "y\nnext\n"}, false, {"next"}, 1},
        {{longest + "yyyy", "yyyy\nnext"}, true, {"next"}, 1},
        {{longest + "y"}, true, {}, 1},
        {{std::string(3 * InputLines::kMaxLine, 'z') + "\n" + std::string(2 * InputLines::kMaxLine, 'z') + "\nok\n"},
         false,
         {"ok"},
         2},
    };
    for (const auto& c : cases) {
        InputLines splitter;
        std::vector<std::string> lines;
        std::vector<std::string> dropped;
        for (const std::string& chunk : c.chunks) splitter.feed(chunk, lines, dropped);
        if (c.finish) splitter.finish(lines, dropped);
        EXPECT_EQ(lines, c.lines) << c.chunks[0].substr(0, 20);
        EXPECT_EQ(dropped.size(), c.dropped) << c.chunks[0].substr(0, 20);
        for (const std::string& message : dropped) EXPECT_EQ(message, "console line over 4096 bytes dropped");
        EXPECT_LE(splitter.pending(), InputLines::kMaxLine);
    }
}

TEST(InputLinesTest, OnePassReadsAtMostItsShareAndTheEndGivesTheLastLine) {
    tlm::test::TempDir dir;
    const auto path = dir.path() / "input";
    std::string bytes;
    // Over 100 KiB of lines, so that a single pass cannot take them all; the file ends in "quit"
    // with no LF.
    for (int i = 0; bytes.size() < 100 * 1024; ++i) bytes += "say line " + std::to_string(i) + "\n";
    bytes += "quit";
    {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    // A raw descriptor, since pumpInput reads from a file descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    InputLines splitter;
    std::vector<std::string> lines;
    std::vector<std::string> dropped;
    // The first pass returns true while input remains. The bytes it took, counted as each line
    // plus its LF plus what is pending, must equal kMaxInputPerPass exactly.
    EXPECT_TRUE(tlm::netgame::pumpInput(fd, splitter, lines, dropped));
    size_t taken = splitter.pending();
    for (const std::string& line : lines) taken += line.size() + 1;
    EXPECT_EQ(taken, tlm::netgame::kMaxInputPerPass);
    // The next pass reaches end of file and returns false, and the unterminated "quit" is
    // delivered as the last line. That is why the joined text equals the file plus one LF.
    EXPECT_FALSE(tlm::netgame::pumpInput(fd, splitter, lines, dropped));
    ::close(fd);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "say line 0");
    EXPECT_EQ(lines.back(), "quit");
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    EXPECT_EQ(joined, bytes + "\n");
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(splitter.pending(), 0u);
}

TEST(InputLinesTest, AClosedDescriptorEndsTheReading) {
    int fds[2];
    // Text without LF stays pending while the write end is open. Once the write end is closed,
    // pumpInput returns false and delivers the text as a line.
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "map mp_one", 10), 10);
    InputLines splitter;
    std::vector<std::string> lines;
    std::vector<std::string> dropped;
    EXPECT_TRUE(tlm::netgame::pumpInput(fds[0], splitter, lines, dropped));
    EXPECT_TRUE(lines.empty());
    ::close(fds[1]);
    EXPECT_FALSE(tlm::netgame::pumpInput(fds[0], splitter, lines, dropped));
    EXPECT_EQ(lines, std::vector<std::string>{"map mp_one"});
    ::close(fds[0]);
}

}  // namespace dedicated_test
