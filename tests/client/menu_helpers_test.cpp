// The start's key bindings and profile, the favourites file, the mouse through an open menu
// and the script main menu's toggle.

#include "client/client_app.hpp"
#include "client/menu_helpers.hpp"
#include "client/startup.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace menu_helpers_test {

using namespace tlm::client;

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

// With no tlm_keysver in the profile, the loader layers default.cfg, default_mp.cfg, the profile's
// binds and config_mp.cfg, then upgrades to version "3". F12 ends up with screenshotJPEG although
// default.cfg binds F11, and l gets tlm_fullbright although no file here binds it. The upgrade
// also sets dirty so the profile is written back.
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

// At version "3" no upgrade runs, and the profile's own unbindall wipes both default files.
// Exactly one binding is left, and nothing changed, so the profile stays clean.
TEST_F(ClientKeysStart, CurrentProfileKeepsItsOwnBindingsOnly) {
    writeProfile("seta tlm_keysver \"3\"\nunbindall\nbind x +attack\n");
    loadWithStderr();
    const tlm::game::ClientInput& keys = app.input.keys;
    EXPECT_EQ(keys.bindings.size(), 1u);
    EXPECT_EQ(keys.commandFromKey("x"), "+attack");
    EXPECT_FALSE(app.profile.dirty);
}

// A missing default.cfg costs exactly one warning line and no error. The "w" binding is still read
// from default_mp.cfg.
TEST_F(ClientKeysStart, MissingDefaultsWarnAndTheProfileStillLoads) {
    folder.remove("default.cfg");
    writeProfile("seta tlm_keysver \"3\"\nbind x +attack\n");
    EXPECT_EQ(loadWithStderr(), "warning: default.cfg not found, no key bindings\n");
    EXPECT_EQ(app.input.keys.commandFromKey("x"), "+attack");
    EXPECT_EQ(app.input.keys.commandFromKey("w"), "+forward");  // the multiplayer defaults remain
}

// The path is taken from the active profile's folder, so loadProfile must run first. The line "not
// an address" is skipped. Removing the file empties the list again instead of keeping the last
// entries.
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

// The library is built by hand from two parsed menus: "main" is full screen and "popup" covers
// only part of the 640 by 480 space. "team_pick" sits in the game folder, so it is read from files
// only when asked for. The stack takes the library by reference, so the library must exist before
// the stack.
class MenuHelpers : public ::testing::Test {
protected:
    MenuHelpers() {
        folder.add("ui_mp/scriptmenus/team_pick.menu", "menuDef {\nname team_pick\nrect 0 0 640 480\n}\n");
        tlm::test::mountClient(app, folder.path());
        installSettingCallbacks(app.ui.env, app.profile, &app.ui.multiplayer);
        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        app.ui.menus->parseSource("menuDef {\nname main\nrect 0 0 640 480\nfullscreen 1\n}\n"
                                  "menuDef {\nname popup\nrect 100 100 100 100\n}\n",
                                  "ui/test.menu");
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
    }

    // Returns "" for an empty stack, so tests can compare without a null check.
    std::string top() const { return app.ui.stack->stack.empty() ? "" : app.ui.stack->stack.back()->name; }

    tlm::test::GameFolder folder;
    ClientApp app;
};

// Only the exact text "1" enables the bypass; "1 " with a trailing space does not. Only the top
// menu counts: "popup" over "main" passes the mouse, while "main" over "popup" blocks it.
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
        // Each case starts from an empty stack, so menus opened by the previous case cannot decide
        // this one.
        app.ui.stack->reset();
        for (const std::string& name : c.open) app.ui.stack->open(name);
        setSetting(app.profile, "cl_bypassMouseInput", c.bypass);
        EXPECT_EQ(menuPassesMouse(app), c.passes) << c.open.size() << " '" << c.bypass << "'";
    }
}

// With g_scriptMainMenu unset, the toggle opens "main" and centres the cursor at 320, half of the
// 640-wide menu space. A second toggle closes it. A name found under ui_mp/scriptmenus opens that
// menu, and an unknown name falls back to "main".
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
