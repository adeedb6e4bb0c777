// The start's key bindings and profile, the favourites file, the mouse through an open menu
// and the script main menu's toggle.

#include "../menu_client_fixture.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/start/startup.hpp"
#include "client/state/client_app.hpp"
#include "client/state/client_connection.hpp"
#include "netgame/error_dialog.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace menu_helpers_test {

using namespace tlm::client;

// Same setup as the key tests: two default configs in the game folder, and a temporary folder as
// prefPath for the profiles.
class ClientKeysStart : public ::testing::Test {
protected:
    ClientKeysStart() {
        folder.add("default.cfg", "unbindall\nbind w +forward\nbind F11 screenshotJPEG\n");
        folder.add("default_mp.cfg", "bind w +forward\nbind t chatmodepublic\n");
        tlm::test::mountClient(app, folder.path());
        AppStart start;
        start.prefPath = pref.path();
        app.appStart = start;
    }

    // Makes alice the active profile; loadProfile reads this afterwards.
    void writeProfile(const std::string& config) {
        tlm::test::writeFile(pref.path() / "players" / "active.txt", "alice\n");
        tlm::test::writeFile(pref.path() / "players" / "alice" / "config.cfg", config);
    }

    std::string loadWithStderr() {
        testing::internal::CaptureStderr();
        loadProfile(app);
        return testing::internal::GetCapturedStderr();
    }

    tlm::test::GameFolder folder;
    tlm::test::TempDir pref;
    ClientApp app;
};

// The old profile gets both defaults, its own binds, config_mp.cfg and the move to F12. The
// version becomes "3" and the profile is marked dirty so it is saved again.
TEST_F(ClientKeysStart, OldProfileGetsDefaultsItsBindingsAndTheUpgrade) {
    writeProfile("seta sensitivity \"5\"\nbind x +attack\n");
    tlm::test::writeFile(pref.path() / "players" / "alice" / "config_mp.cfg", "bind y +melee\n");
    EXPECT_EQ(loadWithStderr(), "");
    const tlm::game::ClientInput& keys = app.input.keys;
    EXPECT_EQ(app.profile.name, "alice");
    EXPECT_EQ(keys.commandFromKey("w"), "+forward");
    EXPECT_EQ(keys.commandFromKey("t"), "chatmodepublic");  // multiplayer-only default
    EXPECT_EQ(keys.commandFromKey("x"), "+attack");
    EXPECT_EQ(keys.commandFromKey("F12"), "screenshotJPEG");  // moved back by the upgrade
    EXPECT_EQ(keys.commandFromKey("l"), "tlm_fullbright");
    EXPECT_EQ(keys.commandFromKey("y"), "+melee");  // merged from config_mp.cfg
    EXPECT_EQ(app.profile.settings.at("tlm_keysver"), "3");
    EXPECT_EQ(app.profile.settings.at("sensitivity"), "5");
    EXPECT_TRUE(app.profile.dirty);
}

// A version-3 profile's unbindall leaves only its own single binding, and the profile stays clean.
TEST_F(ClientKeysStart, CurrentProfileKeepsItsOwnBindingsOnly) {
    writeProfile("seta tlm_keysver \"3\"\nunbindall\nbind x +attack\n");
    loadWithStderr();
    const tlm::game::ClientInput& keys = app.input.keys;
    EXPECT_EQ(keys.bindings.size(), 1u);
    EXPECT_EQ(keys.commandFromKey("x"), "+attack");
    EXPECT_FALSE(app.profile.dirty);
}

// The only output is the warning; the profile's binding and default_mp.cfg's "w" still load.
TEST_F(ClientKeysStart, MissingDefaultsWarnAndTheProfileStillLoads) {
    folder.remove("default.cfg");
    writeProfile("seta tlm_keysver \"3\"\nbind x +attack\n");
    EXPECT_EQ(loadWithStderr(), "warning: default.cfg not found, no key bindings\n");
    EXPECT_EQ(app.input.keys.commandFromKey("x"), "+attack");
    EXPECT_EQ(app.input.keys.commandFromKey("w"), "+forward");  // the multiplayer defaults remain
}

// The favourites file sits in alice's folder next to config.cfg. Only the address-and-name line is
// kept. Once the file is deleted, a reload clears the list.
TEST_F(ClientKeysStart, FavouritesComeFromBesideTheProfilesConfig) {
    writeProfile("");
    loadWithStderr();
    loadFavorites(app);
    EXPECT_TRUE(app.ui.favorites.entries.empty());
    EXPECT_EQ(favoritesPath(app), pref.path() / "players" / "alice" / "favorites.txt");
    tlm::test::writeFile(favoritesPath(app), "127.0.0.1:28961\tHome\nnot an address\n");
    loadFavorites(app);
    ASSERT_EQ(app.ui.favorites.entries.size(), 1u);
    EXPECT_EQ(app.ui.favorites.entries[0].name, "Home");
    std::filesystem::remove(favoritesPath(app));
    loadFavorites(app);
    EXPECT_TRUE(app.ui.favorites.entries.empty());
}

class MenuHelpers : public ::testing::Test {
protected:
    MenuHelpers() {
        folder.add("ui_mp/scriptmenus/team_pick.menu", "menuDef {\nname team_pick\nrect 0 0 640 480\n}\n");
        // Mounts the folder and parses the two test menus ("main" full screen, "popup" small) into
        // the library and stack in one call.
        tlm::test::mountClientWithMenus(app, folder.path(),
                                        "menuDef {\nname main\nrect 0 0 640 480\nfullscreen 1\n}\n"
                                        "menuDef {\nname popup\nrect 100 100 100 100\n}\n",
                                        "ui/test.menu");
    }

    std::string top() const { return app.ui.stack->stack.empty() ? "" : app.ui.stack->stack.back()->name; }

    tlm::test::GameFolder folder;
    ClientApp app;
};

// A "1" bypass only passes the mouse when the top menu is not full screen; "0" and "1 " never pass
// it.
TEST_F(MenuHelpers, MousePassesOnlyAnOpenMenuThatIsNotFullScreen) {
    struct Case {
        std::vector<std::string> open;
        std::string bypass;
        bool passes;
    };
    const Case cases[] = {
        {{}, "1", false}, {{"popup"}, "1", true}, {{"popup"}, "0", false}, {{"popup"}, "1 ", false},
        {{"popup", "main"}, "1", false}, {{"main", "popup"}, "1", true},
    };
    for (const Case& c : cases) {
        app.ui.stack->reset();
        for (const std::string& name : c.open) app.ui.stack->open(name);
        setSetting(app.profile, "cl_bypassMouseInput", c.bypass);
        EXPECT_EQ(menuPassesMouse(app), c.passes) << c.open.size() << " '" << c.bypass << "'";
    }
}

// The toggle opens g_scriptMainMenu, or "main" if that is unset or unknown, and centres the cursor
// at 320. With a menu already open, it closes the top one.
TEST_F(MenuHelpers, ToggleClosesTheTopOrOpensTheScriptMainMenu) {
    app.ui.cursorX = 5;
    toggleScriptMainMenu(app);
    EXPECT_EQ(top(), "main");
    EXPECT_EQ(app.ui.cursorX, 320.0f);
    toggleScriptMainMenu(app);
    EXPECT_EQ(top(), "");

    setSetting(app.profile, "g_scriptMainMenu", "team_pick");
    toggleScriptMainMenu(app);
    EXPECT_EQ(top(), "team_pick");
    app.ui.stack->reset();
    setSetting(app.profile, "g_scriptMainMenu", "missing");
    toggleScriptMainMenu(app);
    EXPECT_EQ(top(), "main");
}

}  // namespace menu_helpers_test

namespace menu_helpers_more_test {

using namespace tlm::client;
using menu_client_fixture::MenuClient;

// A MenuClient with helpers that capture what client commands print.
class Helpers : public MenuClient {
protected:
    // stdout is flushed before reading, so buffered output written by run is captured too.
    std::string out(const std::function<void()>& run) {
        testing::internal::CaptureStdout();
        run();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The queued command lines run as the player's frame runs them; standard output.
    std::string commands(const std::vector<std::string>& lines) {
        // The whole queue is replaced, and runClientCommands consumes it; the first test checks
        // that it is left empty.
        app.input.keys.pendingCommands = lines;
        return out([this] { runClientCommands(app); });
    }
};

// Key names match only in lower case. "text:" and "uiscript:" count even with nothing after the
// colon, while "down" and "dbl" without a colon are not used.
TEST_F(Helpers, NamedKeysMatchExactlyAndTextCountsWhenEmpty) {
    struct Case {
        const char* word;
        bool used;
    };
    for (const Case& c : {Case{"del", true}, Case{"DEL", false}, Case{"wheeldown", true}, Case{"text:", true},
                          Case{"text:ab", true}, Case{"down", false}, Case{"dbl", false}, Case{"uiscript:", true}})
        EXPECT_EQ(pressNamedMenuKey(app, c.word), c.used) << c.word;
}

// "dbl:x/y" moves the cursor there and double-clicks. At 20/45 the item has no action, so the
// error stays; at 20/15 the item clears com_errorMessage. "dbl:33" has no y part, so y becomes 0.
// "uiscript:" runs the named menu script directly.
TEST_F(Helpers, DoubleClicksAndScriptsByName) {
    app.ui.stack->open("main");
    setSetting(app, "com_errorMessage", "bad");
    EXPECT_TRUE(pressNamedMenuKey(app, "dbl:20/45"));
    EXPECT_EQ(app.ui.cursorX, 20.0f);
    EXPECT_EQ(app.ui.cursorY, 45.0f);
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "bad");  // the second item has no action
    EXPECT_TRUE(pressNamedMenuKey(app, "dbl:20/15"));
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "");
    EXPECT_TRUE(pressNamedMenuKey(app, "dbl:33"));
    EXPECT_EQ(app.ui.cursorX, 33.0f);
    EXPECT_EQ(app.ui.cursorY, 0.0f);

    setSetting(app, "com_errorMessage", "bad");
    EXPECT_TRUE(pressNamedMenuKey(app, "uiscript:ClearError"));
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "");
}

// Without a multiplayer world, chat and togglemenu do nothing and print nothing. "dumptrace extra"
// reaches the console as just "dumptrace". In a duel, two chatmodepublic lines open chat and then
// close it, clearing the old text. The mixed-case "ChatModeTeam" still opens team chat.
// openscriptmenu with one argument prints its usage line.
TEST_F(Helpers, ClientCommandsNeedAMultiplayerWorld) {
    EXPECT_EQ(commands({"chatmodepublic", "togglemenu", "dumptrace extra"}), "");
    EXPECT_FALSE(app.input.chat.open);
    EXPECT_TRUE(app.ui.stack->stack.empty());
    EXPECT_EQ(console, (std::vector<std::string>{"dumptrace"}));
    EXPECT_TRUE(app.input.keys.pendingCommands.empty());

    makeWorld("mp/duel");
    app.input.chat.text = "old";
    commands({"chatmodepublic", "chatmodepublic"});
    EXPECT_FALSE(app.input.chat.open);
    EXPECT_TRUE(app.input.chat.text.empty());
    commands({"ChatModeTeam"});
    EXPECT_TRUE(app.input.chat.open);
    EXPECT_TRUE(app.input.chat.team);
    EXPECT_EQ(commands({"openscriptmenu team_select"}),
              "USAGE: openscriptmenu <parent menu name> <script menu response>\n");
    commands({"togglemenu"});
    EXPECT_EQ(top(), "main");
}

// The quick message menu is refused while the player is spectating, and again while another menu
// is open. A team_select response plus one frame moves the player into play; after that, an empty
// stack lets the command open "quickmessage".
TEST_F(Helpers, QuickMessagesOpenOnlyForAPlayerInPlayWithNoMenu) {
    makeWorld("mp/duel");
    commands({"mp_quickmessage"});  // still spectating
    EXPECT_TRUE(app.ui.stack->stack.empty());
    sendMenuResponse(app, "team_select", "allies");  // now playing
    app.world.world->frame(true);
    app.ui.stack->open("popup");
    commands({"mp_quickmessage"});
    EXPECT_EQ(top(), "popup");
    app.ui.stack->closeAll();
    commands({"mp_quickmessage"});
    EXPECT_EQ(top(), "quickmessage");
}

// The popup index counts from kScriptMenuConfigstrings. 3, -1 and 2147483647 have no string, so
// they open nothing and print no warning. "../x" and "gone" each print a "not found" warning.
// Index 0 opens "team_select".
TEST_F(Helpers, ScriptPopupsComeFromTheServersNamesOrTheWorlds) {
    makeWorld("mp/duel");
    auto client = std::make_unique<tlm::net::GameClient>();
    client->configstrings = {{kScriptMenuConfigstrings, "team_select"},
                             {kScriptMenuConfigstrings + 1, "../x"},
                             {kScriptMenuConfigstrings + 2, "gone"}};
    app.connection.client = std::move(client);
    struct Case {
        const char* index;
        const char* top;
        const char* warning;
    };
    const Case cases[] = {{"3", "", ""},
                          {"-1", "", ""},
                          {"2147483647", "", ""},
                          {"1", "", "warning: script menu ../x not found\n"},
                          {"2", "", "warning: script menu gone not found\n"},
                          {"0", "team_select", ""}};
    for (const Case& c : cases) {
        app.ui.stack->reset();
        // The cursor is cleared before each case, so the 320 checked after the loop comes from the
        // last case, the one that opens a menu.
        app.ui.cursorX = 0;
        testing::internal::CaptureStderr();
        handleScriptPopup(app, "popupopen", c.index);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.index;
        EXPECT_EQ(top(), c.top) << c.index;
    }
    EXPECT_EQ(app.ui.cursorX, 320.0f);
    // The menu name "../x" was never turned into a file read, so no menu "x" exists.
    EXPECT_EQ(app.ui.menus->find("x"), nullptr);  // "../x" read from nowhere
    handleScriptPopup(app, "popupclose", "");
    EXPECT_TRUE(app.ui.stack->stack.empty());
}

// With no world the popup is ignored. In single player the index points into the world's
// precachedMenus, so 1 is out of range and 0 opens "popup".
TEST_F(Helpers, SinglePlayerPopupsUseTheWorldsMenuList) {
    handleScriptPopup(app, "popupopen", "0");  // no world
    EXPECT_TRUE(app.ui.stack->stack.empty());
    makeWorld("box");
    app.world.world->ui.precachedMenus = {"popup"};
    handleScriptPopup(app, "popupopen", "1");
    EXPECT_TRUE(app.ui.stack->stack.empty());
    handleScriptPopup(app, "popupopen", "0");
    EXPECT_EQ(top(), "popup");
}

// With nothing pending, the reload does nothing. Read from the asserts, the first flag of
// modeRequest chooses multiplayer and the second marks the request pending. The switch warns about
// ui_mp/missing.menu, clears pending, sets ui_multiplayer to "1" and opens "main". The library now
// holds "tlm_createserver_extbutton" but no longer "popup". Switching back removes that button
// again.
TEST_F(Helpers, ReloadingSwitchesTheMenuLibrary) {
    reloadMenus(app);  // nothing pending
    EXPECT_TRUE(app.ui.stack->stack.empty());
    app.menuData.modeRequest = {true, true};
    testing::internal::CaptureStderr();
    // stdout is captured only to keep the reload's printing out of the test log; nothing is
    // checked against it.
    out([this] { reloadMenus(app); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: menu file not found: ui_mp/missing.menu\n");
    EXPECT_TRUE(app.ui.multiplayer);
    EXPECT_FALSE(app.menuData.modeRequest.pending);
    EXPECT_EQ(getSetting(app, "ui_multiplayer"), "1");
    EXPECT_EQ(top(), "main");
    EXPECT_NE(app.ui.menus->find("tlm_createserver_extbutton"), nullptr);
    EXPECT_EQ(app.ui.menus->find("popup"), nullptr);

    app.menuData.modeRequest = {false, true};
    reloadMenus(app);
    EXPECT_FALSE(app.ui.multiplayer);
    EXPECT_EQ(getSetting(app, "ui_multiplayer"), "0");
    EXPECT_EQ(app.ui.menus->find("tlm_createserver_extbutton"), nullptr);
}

// The dialog waits while a world exists and while a level change is pending. When it is shown, the
// multiplayer menus are loaded, and the stack becomes "main" with "error_popmenu" on top. A
// message with a newline is printed as \x0A, so it stays on one output line, while
// com_errorMessage keeps the text exactly as sent.
TEST_F(Helpers, ErrorDialogWaitsForTheWorldToGo) {
    app.ui.strings.add("MENU_ERROR", "Error");
    app.ui.strings.add("EXE_SERVERISFULL", "Server is full");
    auto dialog = tlm::netgame::errorDialog(false, "EXE_SERVERISFULL");
    dialog.multiplayer = true;
    app.connection.pendingDialog = dialog;
    makeWorld("box");
    EXPECT_EQ(out([this] { showErrorDialog(app); }), "");
    ASSERT_TRUE(app.connection.pendingDialog);
    app.world.world.reset();
    app.level.pendingLevelChange = PendingLevelChange{"box", false};
    EXPECT_EQ(out([this] { showErrorDialog(app); }), "");  // the next level comes first
    ASSERT_TRUE(app.connection.pendingDialog);
    app.level.pendingLevelChange.reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(out([this] { showErrorDialog(app); }), "error dialog: MENU_NOTICE: Server is full\n");
    // The stderr from the mode switch is read and thrown away; nothing is asserted on it.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app.connection.pendingDialog);
    EXPECT_TRUE(app.ui.multiplayer);  // switched for the dialog's sake
    ASSERT_EQ(app.ui.stack->stack.size(), 2u);
    EXPECT_EQ(app.ui.stack->stack[0]->name, "main");
    EXPECT_EQ(top(), "error_popmenu");

    app.connection.pendingDialog = tlm::netgame::errorDialog(true, "kicked\nerror dialog: forged");
    EXPECT_EQ(out([this] { showErrorDialog(app); }), "error dialog: MENU_NOTICE: kicked\\x0Aerror dialog: forged\n");
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "kicked\nerror dialog: forged");  // the menus show it as sent

    app.connection.pendingDialog = tlm::netgame::errorDialog(false, "something odd");
    app.connection.pendingDialog->multiplayer = true;
    // The multiplayer menus are already loaded, so no mode request is made, and the stack stays at
    // two menus even with skipNextMain set.
    app.ui.stack->skipNextMain = true;
    EXPECT_EQ(out([this] { showErrorDialog(app); }), "error dialog: Error: something odd\n");
    EXPECT_FALSE(app.menuData.modeRequest.pending);  // the multiplayer menus are loaded already
    EXPECT_EQ(app.ui.stack->stack.size(), 2u);
}

}  // namespace menu_helpers_more_test
