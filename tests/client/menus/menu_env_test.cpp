// The client's menu environment: settings over the client map and the world, menu
// responses to the world and to a server, the menu sound loop, key binding, value lists,
// the language index, item text widths and the owner-drawn browser items.

#include "../menu_client_fixture.hpp"
#include "client/commands/menu_script.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/state/client_connection.hpp"
#include "game/mp/mp_state.hpp"
#include "platform/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <vector>

namespace menu_env_test {

using namespace tlm::client;
using menu_client_fixture::MenuClient;

// Without a world, cl_ingame and sv_running read "0" even though the client map holds "7". Unset
// names fall back to registered defaults, and the multiplayer defaults apply only while
// ui.multiplayer is set. Once a world exists, its cvars are read before the client map, and a name
// the world lacks still comes from the client map.
TEST_F(MenuClient, SettingsReadTheWorldThenTheClientThenTheDefaults) {
    app.profile.settings = {{"cl_ingame", "7"}, {"only_client", "c"}, {"both", "client"}};
    EXPECT_EQ(getSetting(app, "cl_ingame"), "0");
    EXPECT_EQ(getSetting(app, "sv_running"), "0");
    EXPECT_EQ(getSetting(app, "both"), "client");
    EXPECT_EQ(getSetting(app, "sensitivity"), "5");          // a registered default
    EXPECT_EQ(getSetting(app, "ui_browserShowFull"), "");    // a multiplayer default only
    app.ui.multiplayer = true;
    EXPECT_EQ(getSetting(app, "ui_browserShowFull"), "1");
    app.ui.multiplayer = false;

    makeWorld("box");
    app.world.world->cvars["both"] = "world";
    EXPECT_EQ(getSetting(app, "cl_ingame"), "1");
    EXPECT_EQ(getSetting(app, "sv_running"), "1");
    EXPECT_EQ(getSetting(app, "both"), "world");
    EXPECT_EQ(getSetting(app, "only_client"), "c");
    EXPECT_EQ(getSetting(app, "ui_browserShowFull"), "");
    // The world's names match in any letter case; the client map's only as written.
    EXPECT_EQ(getSetting(app, "BOTH"), "world");
    EXPECT_EQ(getSetting(app, "Only_Client"), "");
    // The pause is the client's own, whatever a loaded world holds.
    app.profile.settings["cl_paused"] = "0";
    app.world.world->cvars["cl_paused"] = "1";
    EXPECT_EQ(getSetting(app, "cl_paused"), "0");
}

// In a multiplayer world the local client's clientCvars come first. The key stored in lower case
// answers "g_scriptMainMenu", so that lookup ignores case too. The multiplayer defaults apply here
// although ui.multiplayer is false.
TEST_F(MenuClient, MultiplayerWorldsReadTheLocalClientsSettingsFirst) {
    makeWorld("mp/duel");
    tlm::game::World& world = *app.world.world;
    ASSERT_TRUE(world.mpState);
    const int32_t slot = world.mpState->localClient;
    ASSERT_GE(slot, 0);
    world.mpState->clients[static_cast<size_t>(slot)].clientCvars["g_scriptmainmenu"] = "local";
    world.cvars["g_scriptMainMenu"] = "world";
    EXPECT_EQ(getSetting(app, "g_scriptMainMenu"), "local");
    EXPECT_EQ(getSetting(app, "ui_browserShowFull"), "1");  // multiplayer defaults in a multiplayer world
}

// The profile turns dirty only when an archived value really changes. Writing "5" over "5" leaves
// it clean, and so does writing "" over an absent snd_volume. Writing a setting that is not
// archived never sets dirty. In every case the value is still stored.
TEST_F(MenuClient, ArchivedSettingsMarkTheProfileOnlyWhenTheyChange) {
    struct Case {
        const char* name;
        const char* value;
        bool dirty;
    };
    app.profile.settings = {{"sensitivity", "5"}};
    const Case cases[] = {{"sensitivity", "5", false}, {"sensitivity", "6", true}, {"snd_volume", "", false},
                          {"snd_volume", "0.5", true}, {"not_archived", "1", false}};
    for (const Case& c : cases) {
        // Cleared before each case so the flag shows only that case's write.
        app.profile.dirty = false;
        setSetting(app, c.name, c.value);
        EXPECT_EQ(app.profile.dirty, c.dirty) << c.name << "=" << c.value;
        EXPECT_EQ(app.profile.settings.at(c.name), c.value);
    }
    // With a world loaded, a write goes to both the world's cvars and the client map.
    makeWorld("box");
    setSetting(app, "both", "x");
    EXPECT_EQ(app.world.world->cvars.at("both"), "x");
    EXPECT_EQ(app.profile.settings.at("both"), "x");
}

// Writing tlm_cheats sets the world's sv_cheats. An sv_cheats pair on the command line overrides
// the written value, and when there are two pairs the last one decides. The last case shows that a
// pair of "x" with a written "2" gives "1".
TEST_F(MenuClient, CheatsFollowTheSettingOrTheCommandLine) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> pairs;
        const char* value;
        const char* cheats;
    };
    const Case cases[] = {
        {{}, "1", "1"},
        {{}, "0", "0"},
        {{{"sv_cheats", "1"}}, "0", "1"},
        {{{"sv_cheats", "1"}, {"sv_cheats", "0"}}, "0", "0"},
        {{{"sv_cheats", "x"}}, "2", "1"},
    };
    makeWorld("box");
    for (const Case& c : cases) {
        app.options.settingPairs = c.pairs;
        setSetting(app, "tlm_cheats", c.value);
        EXPECT_EQ(app.world.world->cvars.at("sv_cheats"), c.cheats) << c.value << " with " << c.pairs.size();
    }
    app.ui.multiplayer = true;  // the multiplayer menus leave the world's cheats alone
    setSetting(app, "tlm_cheats", "0");
    EXPECT_EQ(app.world.world->cvars.at("sv_cheats"), "1");
}

TEST_F(MenuClient, SinglePlayerResponsesReachTheMenuOfTheName) {
    // The first response goes before makeWorld, so it must vanish; the answers checked below hold
    // no entry from it.
    sendMenuResponse(app, "objectives", "close");  // no world: dropped
    makeWorld("box");
    tlm::game::World& world = *app.world.world;
    // Only names in precachedMenus are delivered. Each world.frame(true) lets the level script
    // append "name:response;" to its answers, and "unknown" never shows up there.
    world.ui.precachedMenus = {"objectives", "pause"};
    sendMenuResponse(app, "objectives", "ok");
    world.frame(true);
    sendMenuResponse(app, "unknown", "ok");
    world.frame(true);
    sendMenuResponse(app, "pause", "go");
    world.frame(true);
    EXPECT_EQ(world.vm.level->get("answers").toString(), "objectives:ok;pause:go;");
}

// Over a connection the response becomes the reliable command "mr <serverId> <offset> <response>".
// The offset counts from kScriptMenuConfigstrings, so "weapon" at +2 gives "mr 7 2 kar98k_mp". The
// command lands in slot sequence % 128. A name with no configstring sends nothing, so the sequence
// does not move.
TEST_F(MenuClient, ServerResponsesNameTheMenusConfigstring) {
    makeWorld("mp/duel");
    auto client = std::make_unique<tlm::net::GameClient>();
    client->serverId = 7;
    client->configstrings = {{kScriptMenuConfigstrings, "team_select"}, {kScriptMenuConfigstrings + 2, "weapon"}};
    // The reference is taken before the move, because afterwards app.connection.client owns the
    // same GameClient.
    tlm::net::GameClient& sent = *client;
    app.connection.client = std::move(client);
    const int32_t before = sent.reliableSequence;
    sendMenuResponse(app, "weapon", "kar98k_mp");
    ASSERT_EQ(sent.reliableSequence, before + 1);
    EXPECT_EQ(sent.reliableCommands[static_cast<size_t>(sent.reliableSequence) % 128], "mr 7 2 kar98k_mp");
    sendMenuResponse(app, "unknown", "x");
    EXPECT_EQ(sent.reliableSequence, before + 1);
}

// Without a connection, a multiplayer world passes the response to its own local client. The
// level's "calls" array may hold other entries, so the test searches all of them.
TEST_F(MenuClient, LocalMatchResponsesGoToTheLocalClient) {
    makeWorld("mp/duel");
    sendMenuResponse(app, "team_select", "allies");
    const tlm::script::Value calls = app.world.world->vm.level->get("calls");
    ASSERT_TRUE(calls.is<tlm::script::ArrayPtr>());
    std::vector<std::string> texts;
    for (const auto& [key, value] : calls.get<tlm::script::ArrayPtr>()->entries) texts.push_back(value.toString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "menu player team_select allies"), texts.end())
        << ::testing::PrintToString(texts);
}

// Starting the loop again gives a new nonzero voice and stops the old one. The unknown alias
// prints "not started", and the mixer afterwards has no active voice, so that call stopped the
// running loop as well. Stopping resets loopVoice to 0.
TEST_F(MenuClient, MenuLoopStartedTwiceStopsTheFirstVoice) {
    testing::internal::CaptureStdout();
    startMenuSoundLoop(app, "menu_music");
    const int32_t first = app.menuData.loopVoice;
    startMenuSoundLoop(app, "menu_music");
    const int32_t second = app.menuData.loopVoice;
    startMenuSoundLoop(app, "no_such_alias");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(out, "menu loop menu_music started\nmenu loop menu_music started\nmenu loop no_such_alias not started\n");
    EXPECT_EQ(app.sound.mixer->active(), 0);  // both loops stopped, the unknown alias never played
    startMenuSoundLoop(app, "menu_music");
    EXPECT_EQ(app.sound.mixer->active(), 1);
    stopMenuSoundLoop(app);
    EXPECT_EQ(app.menuData.loopVoice, 0);
    EXPECT_EQ(app.sound.mixer->active(), 0);
}

// A bind from the menu marks the profile dirty and rebuilds the world's campaign table. The table
// maps a command to every key bound to it, in upper case: "UPARROW" then "W", although the config
// wrote "w". Binding the empty key removes the command's entry entirely.
TEST_F(MenuClient, BindingAKeyMarksTheProfileAndRenewsTheWorldsTable) {
    app.input.keys.loadConfig("bind w +forward\n");
    makeWorld("box");
    app.profile.dirty = false;
    bindKeyFromMenu(app, "+forward", "UPARROW");
    EXPECT_TRUE(app.profile.dirty);
    EXPECT_EQ(app.input.keys.commandFromKey("UPARROW"), "+forward");
    EXPECT_EQ(app.world.world->campaign.keyBindings.at("+forward"), (std::vector<std::string>{"UPARROW", "W"}));
    bindKeyFromMenu(app, "+forward", "");
    EXPECT_EQ(app.world.world->campaign.keyBindings.count("+forward"), 0u);
}

TEST(MenuEnvValues, DisplayModesGiveEachSizeAndRateOnce) {
    const std::vector<tlm::platform::DisplayMode> modes = {
        {1920, 1080, 60.0}, {1920, 1080, 59.94}, {1280, 720, 75.0}, {1920, 1080, 0.0}};
    EXPECT_EQ(displayModeTexts(modes, "r_mode"), (std::vector<std::string>{"1920x1080", "1280x720"}));
    EXPECT_EQ(displayModeTexts(modes, "r_displayRefresh"), (std::vector<std::string>{"60 Hz", "75 Hz", "0 Hz"}));
    EXPECT_TRUE(displayModeTexts(modes, "r_fullscreen").empty());
    EXPECT_TRUE(settingValueList("snd_volume").empty());
}

// Matching is exact, so "German", an unknown language and "" all give index 0, the same as
// "english".
TEST(MenuEnvValues, LanguageIndexByExactName) {
    struct Case {
        const char* language;
        int index;
    };
    for (const Case& c : {Case{"english", 0}, Case{"french", 1}, Case{"british", 5}, Case{"thai", 12},
                          Case{"German", 0}, Case{"klingon", 0}, Case{"", 0}})
        EXPECT_EQ(languageIndex(c.language), c.index) << c.language;
}

// Worked from the cases: "AB" is 9.6 and "AA" is 12.0, so A is 6.0 wide (10 font pixels) and B is
// 3.6 (6 pixels). "x" adds nothing to the width, and "@TWO_A" is measured after it is looked up as
// "AA".
TEST_F(MenuClient, TextWidthSumsTheGlyphsOfTheLocalizedText) {
    app.ui.strings.add("TWO_A", "AA");
    struct Case {
        const char* text;
        float scale;
        float width;
    };
    // normalFont is 24 pixels high: a scale of 0.3 draws each font pixel 0.6 wide.
    const Case cases[] = {{"AB", 0.3f, 9.6f}, {"AxB", 0.3f, 9.6f}, {"@TWO_A", 0.3f, 12.0f}, {"", 0.3f, 0.0f},
                          {"AB", 0.5f, 0.0f}};  // 0.5 asks for bigFont, which the folder lacks
    for (const Case& c : cases) {
        tlm::ui::Item item;
        item.text = c.text;
        item.textScale = c.scale;
        EXPECT_FLOAT_EQ(itemTextWidth(app, item), c.width) << c.text << " " << c.scale;
    }
}

// Outside the multiplayer menus, every id gives "" and false. Inside them, 220 names the source
// chosen by ui_netSource (2 gives "EXE_FAVORITES"). Id 245 indexes the gametypes list with
// ui_netGametype, so 1 gives "Team Deathmatch" and 5, past the list, gives "". Ids 220 and 253 are
// selectable, 245 is not.
TEST_F(MenuClient, OwnerDrawnItemsAnswerOnlyInTheMultiplayerMenus) {
    app.menuData.serverSetup.gametypes = {{"dm", "Deathmatch"}, {"tdm", "Team Deathmatch"}};
    for (int id : {220, 245, 247, 253}) {
        EXPECT_EQ(ownerDrawText(app, id), "") << id;
        EXPECT_FALSE(ownerDrawKey(app, id, 1)) << id;
        EXPECT_FALSE(ownerDrawSelectable(app, id)) << id;
    }
    app.ui.multiplayer = true;
    setSetting(app, "ui_netSource", "2");
    setSetting(app, "ui_netGametype", "1");
    EXPECT_EQ(ownerDrawText(app, 220), "EXE_FAVORITES");
    EXPECT_EQ(ownerDrawText(app, 245), "Team Deathmatch");
    EXPECT_EQ(ownerDrawText(app, 247), "");  // never refreshed
    EXPECT_EQ(ownerDrawText(app, 999), "");
    EXPECT_TRUE(ownerDrawSelectable(app, 220));
    EXPECT_FALSE(ownerDrawSelectable(app, 245));
    EXPECT_TRUE(ownerDrawSelectable(app, 253));
    setSetting(app, "ui_netGametype", "5");
    EXPECT_EQ(ownerDrawText(app, 245), "");
}

// Only the first "&&1" in the template is replaced, by the refresh stamp as dd-mm-YYYY HH:MM in
// local time; the second stays as written. refreshLanList queues exactly one packet on each of the
// ports 28960 to 28963 and stamps refreshTimes[0] for source 0. Source 2 has no stamp, so it shows
// "".
TEST_F(MenuClient, RefreshTimeTextFillsTheLocalizedTemplate) {
    app.ui.multiplayer = true;
    app.ui.strings.add("EXE_REFRESHTIME", "Refreshed &&1, &&1");
    setSetting(app, "ui_netSource", "0");
    // Bound first so each scanned port has a queue in the exchange to receive the refresh.
    std::array<tlm::net::UdpSocket, 4> servers;  // the scanned ports of the exchange
    for (uint16_t i = 0; i < 4; ++i) ASSERT_TRUE(servers[i].open(0, static_cast<uint16_t>(28960 + i)));
    testing::internal::CaptureStdout();
    refreshLanList(app);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lan browser: refresh\n");
    for (uint16_t port = 28960; port < 28964; ++port) EXPECT_EQ(exchange.queues[port].size(), 1u) << port;
    const std::time_t stamp = static_cast<std::time_t>(app.menuData.refreshTimes[0]);
    ASSERT_NE(stamp, 0);
    std::tm local{};
    localtime_r(&stamp, &local);
    char date[32];
    std::strftime(date, sizeof date, "%d-%m-%Y %H:%M", &local);
    EXPECT_EQ(ownerDrawText(app, 247), std::string("Refreshed ") + date + ", &&1");
    setSetting(app, "ui_netSource", "2");
    EXPECT_EQ(ownerDrawText(app, 247), "");  // the favourites were never refreshed
}

// With two gametypes, ui_joinGametype cycles 0, 1, 2, 0 going forward and 0, 2, 1, 0 going back,
// where 0 shows "EXE_ALL". Every key press reports that it was handled.
TEST_F(MenuClient, JoinGametypeFilterCyclesThroughAllAndEachGametype) {
    app.ui.multiplayer = true;
    app.menuData.serverSetup.gametypes = {{"dm", "Deathmatch"}, {"tdm", "Team Deathmatch"}};
    struct Step {
        int step;
        const char* value;
        const char* text;
    };
    const Step steps[] = {{1, "1", "Deathmatch"}, {1, "2", "Team Deathmatch"}, {1, "0", "EXE_ALL"},
                          {-1, "2", "Team Deathmatch"}, {-1, "1", "Deathmatch"}, {-1, "0", "EXE_ALL"}};
    setSetting(app, "ui_joinGametype", "0");
    EXPECT_EQ(ownerDrawText(app, 253), "EXE_ALL");
    for (const Step& s : steps) {
        EXPECT_TRUE(ownerDrawKey(app, 253, s.step));
        EXPECT_EQ(getSetting(app, "ui_joinGametype"), s.value);
        EXPECT_EQ(ownerDrawText(app, 253), s.text);
    }
}

// Each press advances ui_netSource and browser.source together. Moving to 1 prints nothing and
// leaves refreshTimes[1] at 0. Moving to 2 prints one refresh line and stamps refreshTimes[2].
TEST_F(MenuClient, ListSourceKeyCyclesAndRefreshes) {
    app.ui.multiplayer = true;
    setSetting(app, "ui_netSource", "0");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ownerDrawKey(app, 220, 1));  // to the internet: a refresh without a stamp
    EXPECT_EQ(getSetting(app, "ui_netSource"), "1");
    EXPECT_EQ(app.menuData.browser.source, 1);
    EXPECT_EQ(app.menuData.refreshTimes[1], 0);
    EXPECT_TRUE(ownerDrawKey(app, 220, 1));  // to the favourites: the full refresh
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lan browser: refresh\n");
    EXPECT_EQ(getSetting(app, "ui_netSource"), "2");
    EXPECT_NE(app.menuData.refreshTimes[2], 0);
}

// The game counts as running while cl_paused is "1" or while any world is loaded.
TEST_F(MenuClient, MenuInGameAndTheLastSave) {
    EXPECT_FALSE(menuInGame(app));
    setSetting(app, "cl_paused", "1");
    EXPECT_TRUE(menuInGame(app));
    setSetting(app, "cl_paused", "0");
    makeWorld("mp/duel");
    EXPECT_TRUE(menuInGame(app));
    EXPECT_TRUE(worldIsMultiplayer(app));
}

}  // namespace menu_env_test
