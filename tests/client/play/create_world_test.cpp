// The client's world creation: map names, settings and cheats, the carried game object, key
// bindings and the four ways a level starts, on a single-player box and the demo game.

#include "client/menus/profile_keys.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/state/client_app.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "support/ai_level.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace create_world_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;

// Only a leading "mp/" marks a multiplayer map, and the rest of the text becomes the name. So
// "mp/" alone gives an empty multiplayer name, while "mp" and "mpx/y" are single-player names kept
// whole.
TEST(CreateWorld, MapNames) {
    struct Case {
        const char* given;
        const char* name;
        bool multiplayer;
    };
    for (const Case& c : {Case{"mp/mp_demo", "mp_demo", true}, Case{"mp/", "", true}, Case{"mp", "mp", false},
                          Case{"box", "box", false}, Case{"mpx/y", "mpx/y", false}}) {
        const WorldMapName map = worldMapName(c.given);
        EXPECT_EQ(map.name, c.name) << c.given;
        EXPECT_EQ(map.multiplayer, c.multiplayer) << c.given;
    }
}

// leadingInteger skips leading blanks, takes one optional sign, then reads digits up to the first
// non-digit. Text with no digit right after the sign, such as "x1", "-" or "--1", gives 0. Values
// past the int32 range clamp to its ends.
TEST(CreateWorld, LeadingIntegers) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // The lower limit is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int.
    for (const Case& c : {Case{"1", 1}, Case{"  -12x", -12}, Case{"+7", 7}, Case{"x1", 0}, Case{"", 0}, Case{"-", 0},
                          Case{"--1", 0}, Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}})
        EXPECT_EQ(leadingInteger(c.text), c.value) << c.text;
}

// stagedSayings splits on '|', drops the empty pieces and puts the byte 0x15 in front of each kept
// piece, so "|a||b c|" yields two sayings and "||" yields none. quickResponse ignores surrounding
// blanks and keeps only the first two words.
TEST(CreateWorld, SayPiecesAndQuickWords) {
    EXPECT_EQ(stagedSayings("|a||b c|"), (std::vector<std::string>{"\x15" "a", "\x15" "b c"}));
    EXPECT_TRUE(stagedSayings("||").empty());
    EXPECT_EQ(stagedSayings("one"), (std::vector<std::string>{"\x15" "one"}));
    EXPECT_EQ(quickResponse("team"), std::make_pair(std::string("team"), std::string()));
    EXPECT_EQ(quickResponse("  team  allies extra"), std::make_pair(std::string("team"), std::string("allies")));
    EXPECT_EQ(quickResponse(""), std::make_pair(std::string(), std::string()));
}

// Each command maps to every key bound to it, sorted by key name. "UPARROW" comes before "w"
// because capital letters sort before lowercase ones in byte order.
TEST(CreateWorld, ReverseBindingsListKeysInNameOrder) {
    const auto reverse = reverseKeyBindings({{"w", "+forward"}, {"UPARROW", "+forward"}, {"f", "+activate"}});
    EXPECT_EQ(reverse.at("+forward"), (std::vector<std::string>{"UPARROW", "w"}));
    EXPECT_EQ(reverse.at("+activate"), (std::vector<std::string>{"f"}));
}

// A run's state over a game folder, with a mixer and no devices.
class ClientOnFolder : public ::testing::Test {
protected:
    void mount(const std::filesystem::path& folder) { tlm::test::mountClient(app, folder); }
    // gtest builds a new fixture for each test, so every test starts from a fresh app with no
    // world, serial or settings left over.
    ClientApp app;
};

class SinglePlayerWorld : public ClientOnFolder {
protected:
    // The "box" map has only a worldspawn and one player start at the origin. Its level script
    // prints a line and sets level.started, so a test can tell the script ran.
    SinglePlayerWorld() {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n    print(\"hello\\n\");\n    level.started = 1;\n}\n");
        mount(folder.path());
    }
    tlm::test::GameFolder folder;
};

// "--spawn-all" spawns every actor spawner of the first world and prints the count.
TEST(FirstWorld, SpawnAllPrintsHowManyActorsItSpawned) {
    // Each run builds its own folder and app, so the second run sees nothing from the first. The
    // count line must appear only when spawnAll is set.
    for (const bool spawnAll : {true, false}) {
        tlm::test::GameFolder folder;
        tlm::test::addAiFiles(folder, {"axis_rifle"}, {});
        // Two rifle spawners at x = -100 and x = 100, so a full spawn prints a count of 2.
        const std::vector<tlm::test::MapEntity> entities{
            {{"classname", "worldspawn"}},
            tlm::test::actorSpawner("actor_axis_rifle", {-100, 0, 0}, true),
            tlm::test::actorSpawner("actor_axis_rifle", {100, 0, 0}, true),
            {{"classname", "info_player_start"}, {"origin", "0 -400 0"}}};
        folder.addMap("room", tlm::test::aiRoom().entities(tlm::test::entityText(entities)).build());
        folder.addLevelScript("room", "main()\n{\n}\n");
        ClientApp app;
        tlm::test::mountClient(app, folder.path());
        // The first world's map comes from the first positional argument, as on a command line.
        app.options.positional.push_back("room");
        app.options.spawnAll = spawnAll;
        testing::internal::CaptureStdout();
        createFirstWorld(app);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // createFirstWorld keeps the new world in app.world.world rather than returning it.
        ASSERT_TRUE(app.world.world);
        EXPECT_EQ(out.find("spawned 2 actors\n") != std::string::npos, spawnAll) << out;
    }
}

TEST_F(SinglePlayerWorld, RunsTheLevelScriptWithTheClientsHooks) {
    // With developer_script at 1, the level script's print reaches stdout behind the "[script] "
    // prefix checked below.
    app.options.settingPairs = {{"developer_script", "1"}};
    testing::internal::CaptureStdout();
    const auto world = createWorld(app, "box", nullptr);
    std::fflush(stdout);  // the print hook does not flush
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(world);
    EXPECT_EQ(world->mapName, "box");
    EXPECT_FALSE(world->isMultiplayer());
    // The script printed "hello\n" and the hook ends the line itself, which is why two newlines
    // follow the text.
    EXPECT_NE(out.find("[script] hello\n\n"), std::string::npos) << out;
    EXPECT_TRUE(world->vm.level->get("started").truthy());
    // Each createWorld call raises app.world.serial by one: 1 after the first world, 2 after the
    // second.
    EXPECT_EQ(app.world.serial, 1);
    // createWorld leaves the mixer in its loading state.
    EXPECT_TRUE(app.sound.mixer->loading());
    createWorld(app, "box", nullptr);
    EXPECT_EQ(app.world.serial, 2);
}

// Carried settings seed the world's cvars, and the command-line pairs override them, so cg_fov
// ends as 80 over the carried 65. sv_cheats follows the carried tlm_cheats, read as a leading
// integer, even over the command line's own "0": " 2x" reads 2 and gives "1", while "on" reads 0.
// A server connection forces "0", and with nothing carried the command line's "0" stays.
TEST_F(SinglePlayerWorld, SettingsAndTheCheatRule) {
    struct Case {
        const char* what;
        std::optional<std::string> tlmCheats;
        bool connected;
        const char* svCheats;
    };
    const std::vector<Case> cases = {
        {"cheats carried", "1", false, "1"},
        {"cheats off", "0", false, "0"},
        {"not a number", "on", false, "0"},
        {"leading number", " 2x", false, "1"},
        {"connected", "1", true, "0"},
        {"none carried", std::nullopt, false, "0"},
    };
    for (const Case& c : cases) {
        // The same app serves every case, so carried settings, command line and connection are all
        // set again each time.
        app.world.carriedSettings = {{"g_gametype", "tdm"}, {"cg_fov", "65"}};
        if (c.tlmCheats) app.world.carriedSettings["tlm_cheats"] = *c.tlmCheats;
        app.options.settingPairs = {{"sv_cheats", "0"}, {"cg_fov", "80"}};
        if (c.connected)
            app.connection.client = std::make_unique<tlm::net::GameClient>();
        else
            app.connection.client.reset();
        testing::internal::CaptureStdout();
        const auto world = createWorld(app, "box", nullptr);
        // Output is captured only to keep it off the test log.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(world->cvars["sv_cheats"], c.svCheats) << c.what;
        EXPECT_EQ(world->cvars["cg_fov"], "80") << c.what;
        EXPECT_EQ(world->cvars["g_gametype"], "tdm") << c.what;
    }
}

TEST_F(SinglePlayerWorld, CarriesTheGameObjectAndTheBindings) {
    // The previous world's game object is handed over, and its "visited" field must be readable
    // from the new world's script game object.
    auto previous = std::make_shared<tlm::script::Object>();
    previous->set("visited", tlm::script::Value(int32_t{3}));
    app.input.keys.loadConfig("bind w +forward\nbind f +activate\n");
    testing::internal::CaptureStdout();
    const auto world = createWorld(app, "box", previous);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(world->vm.game->get("visited").asInt(), 3);
    // The key name "w" from the config comes back as "W" in the campaign's binding list.
    EXPECT_EQ(world->campaign.keyBindings.at("+forward"), (std::vector<std::string>{"W"}));
    // The pointer check shows the world's local input refers to the app's own key state.
    EXPECT_EQ(world->localInput.clientInput, &app.input.keys);
}

TEST_F(SinglePlayerWorld, ConstructionErrorsReachTheCaller) {
    // A map with no files throws runtime_error out of createWorld instead of returning null.
    EXPECT_THROW(createWorld(app, "missing", nullptr), std::runtime_error);
    try {
        createWorld(app, "mp/", nullptr);
        ADD_FAILURE() << "an empty multiplayer map name was taken";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("bad map name: ", 0), 0u) << e.what();
    }
}

TEST_F(SinglePlayerWorld, RemoteMirrorTakesScriptMenusUpToTheFirstGap) {
    folder.addEntityMap("duel", {{{"classname", "worldspawn"}}}, true);
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    // The two config strings sit at 1246 and 1248 with nothing at 1247, so the menu list stops
    // after the first one.
    app.connection.client->configstrings = {{1246, "team_select"}, {1248, "weapon_select"}};
    const auto world = createWorld(app, "mp/duel", nullptr);
    ASSERT_TRUE(world->mpState);
    // With a GameClient present, the world's multiplayer state is marked as a remote mirror.
    EXPECT_TRUE(world->mpState->remoteMirror);
    EXPECT_EQ(world->ui.precachedMenus, (std::vector<std::string>{"team_select"}));
}

// The demo game's deathmatch with the local player, staged by the test switches.
class DemoMatch : public ClientOnFolder {
protected:
    // The demo game is shared across tests rather than rebuilt. nav is declared after shared, so
    // the navigation-cache switch is set from shared's path and held for the fixture's lifetime.
    DemoMatch() : shared(tlm::test::sharedDemoGame()), nav("TLM_NAV_CACHE", shared.navCache.string()) {
        mount(shared.game);
        // developer_script lets the demo script's prints reach the captured output the tests
        // search.
        app.options.settingPairs = {{"developer_script", "1"}};
    }

    // Everything printed during creation is kept in out for the tests to search.
    std::unique_ptr<tlm::game::World> create() {
        testing::internal::CaptureStdout();
        auto world = createWorld(app, std::string("mp/") + tlm::test::kDemoMap, nullptr);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return world;
    }

    const tlm::test::SharedDemoGame& shared;
    DemoRunEnv nav;
    std::string out;
};

TEST_F(DemoMatch, LocalMatchWithBotsSayingsAndAQuickResponse) {
    // Two bots at skill 3 with combat off, two staged sayings, and a quick-response name that
    // matches no menu. The world must still be created.
    DemoRunEnv bots("TLM_MP_BOTS", "2");
    DemoRunEnv skill("TLM_MP_BOT_SKILL", "3");
    DemoRunEnv combat("TLM_MP_BOT_COMBAT", "0");
    DemoRunEnv say("TLM_MP_SAY", "|hi||there|");
    DemoRunEnv quick("TLM_MP_QUICK", "nosuchmenu");
    const auto world = create();
    ASSERT_TRUE(world->mpState);
    EXPECT_FALSE(world->mpState->remoteMirror);
    EXPECT_NE(out.find("[script] dm: start on mp_demo with 8 spawn points"), std::string::npos) << out;
    ASSERT_TRUE(world->botSystem);
    ASSERT_EQ(world->botSystem->bots.size(), 2u);
    EXPECT_EQ(world->botSystem->defaultSkill, 3);
    std::vector<std::string> chat;
    // Only the message text of each local chat entry is kept. The order follows the sayings: "hi"
    // then "there".
    for (const auto& [kind, message] : world->outbox.localChat) chat.push_back(message);
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_NE(chat[0].find("hi"), std::string::npos) << chat[0];
    EXPECT_NE(chat[1].find("there"), std::string::npos) << chat[1];
}

// The README's picture: a person joined with a gun among three bots. The person lives
// through the first seconds; the bots, with a tenth of the health, still kill each other.
TEST_F(DemoMatch, TheJoinedPersonOutlivesTheFirstSecondsWhileBotsKillEachOther) {
    DemoRunEnv autojoin("TLM_MP_AUTOJOIN", "1");
    DemoRunEnv weapon("TLM_MP_WEAPON", "thompson_mp");
    DemoRunEnv botSwitch("TLM_MP_BOTS", "3");
    const auto world = create();
    ASSERT_TRUE(world->mpState);
    std::string lines;
    // The print hook is swapped after creation, so only the frames' output is collected.
    world->hooks.print = [&lines](const std::string& text) { lines += text; };

    // 2 s, as the picture's run: everyone has spawned, the person is alive.
    for (int frame = 0; frame < 40; ++frame) world->frame(true);
    int people = 0, bots = 0;
    for (const auto& e : world->entities) {
        // Only player entities with a script object are counted.
        if (e->classname != "player" || !e->object) continue;
        SCOPED_TRACE(e->object->get("name").asString());
        EXPECT_EQ(e->object->get("sessionstate").asString(), "playing") << lines;
        // Bot or person is decided from the entity's client, not from its name.
        if (tlm::game::mpIsBot(*world, tlm::game::mpClientOf(*world, e.get()))) {
            ++bots;
            EXPECT_EQ(e->object->get("maxhealth").asInt(), 100);
        } else {
            ++people;
            EXPECT_EQ(e->object->get("maxhealth").asInt(), 1000);
            EXPECT_GT(e->object->get("health").asInt(), 0);
        }
    }
    EXPECT_EQ(people, 1);
    EXPECT_EQ(bots, 3);

    // Up to 30 s more for a kill between bots.
    for (int frame = 0; frame < 600 && lines.find(" killed bot") == std::string::npos; ++frame) world->frame(true);
    // The pattern needs a bot name on both sides, so a kill involving the person does not count.
    EXPECT_TRUE(std::regex_search(lines, std::regex("dm: bot[0-9] killed bot[0-9]"))) << lines;
}

TEST_F(DemoMatch, NoBotsStillSetsTheSkill) {
    // With the switch at 0 no bots are added, but the skill switch still sets the default skill to
    // 2.
    DemoRunEnv bots("TLM_MP_BOTS", "0");
    DemoRunEnv skill("TLM_MP_BOT_SKILL", "2");
    app.world.botRequest = std::make_pair(3, 0);  // the switch wins over the menus' request
    const auto world = create();
    ASSERT_TRUE(world->botSystem);
    EXPECT_TRUE(world->botSystem->bots.empty());
    EXPECT_EQ(world->botSystem->defaultSkill, 2);
}

TEST_F(DemoMatch, MenusBotRequestWithoutTheSwitch) {
    // Without TLM_MP_BOTS the menus' request decides: its count of 1 gives one bot, and the
    // default skill stays 0.
    app.world.botRequest = std::make_pair(1, 0);
    const auto world = create();
    ASSERT_TRUE(world->botSystem);
    EXPECT_EQ(world->botSystem->bots.size(), 1u);
    EXPECT_EQ(world->botSystem->defaultSkill, 0);
}

TEST_F(DemoMatch, EmptyGametypeSwitchIsUsedAsIs) {
    // An empty TLM_MP_GAMETYPE is taken as the game type itself rather than falling back to the
    // carried "dm", so creation throws.
    DemoRunEnv gametype("TLM_MP_GAMETYPE", "");
    app.world.carriedSettings["g_gametype"] = "dm";
    testing::internal::CaptureStdout();
    EXPECT_THROW(createWorld(app, std::string("mp/") + tlm::test::kDemoMap, nullptr), std::runtime_error);
    testing::internal::GetCapturedStdout();
}

}  // namespace create_world_test
