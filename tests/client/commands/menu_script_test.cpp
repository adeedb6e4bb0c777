// The menus' "uiscript" requests: favourites, sorting and joining servers, starting a
// server, deleting saves, the player profiles and the small requests of the menus.

#include "../menu_client_fixture.hpp"
#include "client/commands/automation.hpp"
#include "client/commands/menu_script.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "support/child_process.hpp"
#include "support/shared_demo_game.hpp"
#include "ui/mp_ext.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace menu_script_test {

using namespace tlm::client;
using menu_client_fixture::MenuClient;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using tlm::test::DemoRunEnv;

class MenuScript : public MenuClient {
protected:
    // Runs the script; its standard output.
    std::string run(const std::string& name, const std::vector<std::string>& args = {}) {
        testing::internal::CaptureStdout();
        // Output is flushed before the capture ends so that text still buffered in stdout is
        // included in the returned string.
        runMenuScript(app, name, args);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Appends one browser row and rebuilds the browser's list so that select(0) and the scripts
    // see it. Only favourites get a name; the rest carry the host only inside the info string.
    void addServer(const std::string& host, tlm::net::NetAddress address, bool favorite = false,
                   const std::string& text = "") {
        tlm::net::LanServer server;
        server.address = address;
        server.info = "\\hostname\\" + host + "\\mapname\\mp_duel\\gametype\\dm";
        server.fromFavorites = favorite;
        server.addressText = text;
        server.name = favorite ? host : "";
        app.menuData.browser.servers.push_back(server);
        app.menuData.browser.rebuild();
    }

    // The create-server screen on one gametype and the map mp_duel.
    void setUpServer() {
        app.ui.multiplayer = true;
        app.menuData.serverSetup.gametypes = {{"dm", "Deathmatch"}};
        tlm::ui::MpServerSetup::Arena arena;
        arena.map = "mp_duel";
        arena.longName = "The Duel";
        arena.active = true;
        app.menuData.serverSetup.arenas = {arena};
        setSetting(app, "ui_netGametype", "0");
        setSetting(app, "ui_currentNetMap", "0");
    }

    // Sets one ui_tlm_allow_ setting for every known weapon class: "1" for names in the list and
    // "0" for all others, so each case starts from a full, known set.
    void allowOnly(const std::vector<std::string>& classes) {
        for (const auto& weaponClass : tlm::ui::mpext::weaponClasses()) {
            const std::string name(weaponClass.name);
            const bool allowed = std::find(classes.begin(), classes.end(), name) != classes.end();
            setSetting(app, "ui_tlm_allow_" + name, allowed ? "1" : "0");
        }
    }
};

TEST_F(MenuScript, FavouritesComeFromThePageTheyBelongTo) {
    // The server sits on port 28961, while the typed favourite address uses 28962, so the two
    // entries can be told apart.
    addServer("Lan Host", {0x7F000001, 28961});
    app.menuData.browser.select(0);
    setSetting(app, "ui_favoriteName", std::string(40, 'n'));
    setSetting(app, "ui_favoriteAddress", "127.0.0.1:28962");

    // Each request is tried on the page it does not belong to: addfavorite on source 2 and
    // createfavorite on source 0. Neither may add an entry or create the file.
    setSetting(app, "ui_netSource", "2");
    EXPECT_EQ(run("addfavorite"), "");
    setSetting(app, "ui_netSource", "0");
    EXPECT_EQ(run("createfavorite"), "");
    EXPECT_TRUE(app.ui.favorites.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(favoritesPath(app)));

    EXPECT_EQ(run("addfavorite"), "");
    EXPECT_EQ(getSetting(app, "ui_favorite_message"), "@EXE_FAVORITEADDED");
    setSetting(app, "ui_netSource", "2");
    EXPECT_EQ(run("createfavorite"), "lan browser: refresh\n");
    ASSERT_EQ(app.ui.favorites.entries.size(), 2u);
    EXPECT_EQ(app.ui.favorites.entries[0].name, "Lan Host");
    EXPECT_EQ(app.ui.favorites.entries[0].address, "127.0.0.1:28961");
    EXPECT_EQ(app.ui.favorites.entries[1].name, std::string(31, 'n'));
    // The saved file must match the list's own format byte for byte.
    EXPECT_EQ(fileText(favoritesPath(app)), app.ui.favorites.format());
}

TEST_F(MenuScript, DeletingAFavouriteOnlyOnTheFavouritesPage) {
    // The same address is both in the favourites list and shown as a favourite row, so deleting
    // the row must remove the list entry.
    app.ui.favorites.add("Home", "127.0.0.1:28961", 28960);
    addServer("Home", {0x7F000001, 28961}, true, "127.0.0.1:28961");
    app.menuData.browser.select(0);
    // On source 0 the request is ignored and the entry stays. On source 2 it is removed, and the
    // file is rewritten empty.
    setSetting(app, "ui_netSource", "0");
    run("deletefavorite");
    EXPECT_EQ(app.ui.favorites.entries.size(), 1u);
    setSetting(app, "ui_netSource", "2");
    app.menuData.browser.select(0);
    EXPECT_EQ(run("deletefavorite"), "lan browser: refresh\n");
    EXPECT_TRUE(app.ui.favorites.entries.empty());
    EXPECT_EQ(fileText(favoritesPath(app)), "");
}

TEST_F(MenuScript, AFailedFavouritesWriteKeepsTheOldFile) {
    tlm::test::writeFile(favoritesPath(app), "127.0.0.1\tOld\n");
    setSetting(app, "ui_netSource", "2");
    setSetting(app, "ui_favoriteName", "New");
    setSetting(app, "ui_favoriteAddress", "127.0.0.2");
    // A child whose files cannot grow past 4 bytes writes; its warnings come back through a pipe.
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    // The old file is 14 bytes, so any rewrite past 4 bytes fails inside the child. Its standard
    // error is pointed at the pipe's write end.
    const int code = tlm::test::runWithFileSizeLimit(4, [&] {
        ::dup2(err[1], 2);
        run("createfavorite");
        return 0;
    });
    ::close(err[1]);
    std::string warnings;
    char buffer[256];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) warnings.append(buffer, size_t(n));
    ::close(err[0]);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(warnings, "warning: cannot write " + favoritesPath(app).string() + "\n");
    // Only the single warning line may appear, and the old content must be untouched.
    EXPECT_EQ(fileText(favoritesPath(app)), "127.0.0.1\tOld\n");
}

TEST_F(MenuScript, SortingWantsTheColumnAsTheThirdArgument) {
    tlm::net::LanBrowser& browser = app.menuData.browser;
    const int32_t before = browser.sortColumn;
    // With fewer than three arguments the column stays as it was. With "3" third it becomes the
    // column. Sending the same column again turns the order descending.
    run("serversort", {"1"});
    EXPECT_EQ(browser.sortColumn, before);
    run("serversort", {"a", "b", "3"});
    EXPECT_EQ(browser.sortColumn, 3);
    EXPECT_FALSE(browser.sortDescending);
    run("serversort", {"a", "b", "3"});
    EXPECT_TRUE(browser.sortDescending);
}

TEST_F(MenuScript, JoiningLooksUpAnUnresolvedFavourite) {
    // With no rows there is nothing to join.
    EXPECT_FALSE(joinTarget(app));
    // A favourite with an empty address but a text address must be looked up by that text.
    addServer("Far", {}, true, "far.example:28961");
    app.menuData.browser.selected = -1;  // counts as the first row
    auto target = joinTarget(app);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->lookup);
    EXPECT_EQ(target->text, "far.example:28961");
    // Once the row has a numeric address, it is joined directly without a lookup.
    app.menuData.browser.servers[0].address = {0x0A000001, 28961};
    target = joinTarget(app);
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->lookup);
    EXPECT_EQ(target->address.toString(), "10.0.0.1:28961");
}

TEST_F(MenuScript, RefusedWeaponListsShowTheirError) {
    setUpServer();
    app.ui.strings.add("TLM_ERR_NO_WEAPON", "No weapon class");
    struct Case {
        std::vector<std::string> allowed;
        std::string message;
    };
    // With only grenades allowed, the message comes from the TLM_ERR_NO_WEAPON string. With mg and
    // grenades, the message is the list "mg,grenades" itself.
    const Case cases[] = {{{"grenades"}, "No weapon class"}, {{"mg", "grenades"}, "mg,grenades"}};
    for (const Case& c : cases) {
        allowOnly(c.allowed);
        // The menu stack and skip flag are reset per case, so the popup and flag seen below come
        // from this run alone.
        app.ui.stack->closeAll();
        app.ui.stack->skipNextMain = false;
        const std::string weapons = tlm::ui::mpext::weaponList(settingGetter(app));
        EXPECT_EQ(run("startserver"), "start server refused: weapon classes '" + weapons + "'\n");
        EXPECT_EQ(getSetting(app, "com_errorTitle"), "MENU_ERROR");
        EXPECT_EQ(getSetting(app, "com_errorMessage"), c.message);
        EXPECT_EQ(top(), "error_popmenu");
        EXPECT_TRUE(app.ui.stack->skipNextMain);
        // A refused start sends no console command and asks for no dedicated server.
        EXPECT_TRUE(console.empty());
        EXPECT_FALSE(app.loop.dedicatedRequest);
    }
}

TEST_F(MenuScript, ListenStartRunsTheMapCommandWithBots) {
    DemoRunEnv listen("TLM_LISTEN");
    setUpServer();
    setSetting(app, "ui_dedicated", "0");
    // Bot count and skill are read through the same getters the script uses, so the expected line
    // follows whatever the settings hold.
    const int bots = tlm::ui::mpext::botCount(settingGetter(app));
    const int skill = tlm::ui::mpext::botSkill(settingGetter(app));
    EXPECT_EQ(run("startserver"), "start server: dm, mp_duel  bots " + std::to_string(bots) + " skill " +
                                      std::to_string(skill) + "\n");
    // The map command is queued after two waits, and the bot request is stored beside it.
    EXPECT_EQ(console, (std::vector<std::string>{"wait ; wait ; map mp_duel\n"}));
    EXPECT_EQ(app.world.botRequest, std::make_pair(bots, skill));
    EXPECT_TRUE(app.switches.listen);
    EXPECT_FALSE(app.loop.dedicatedRequest);
}

TEST_F(MenuScript, DedicatedStartUsesTheDefaultPort) {
    // Setting TLM_LISTEN_PORT for this scope keeps its value out of the port choice, so with no
    // net_port set the port is 28960.
    DemoRunEnv port("TLM_LISTEN_PORT");
    setUpServer();
    setSetting(app, "ui_dedicated", "1");
    setSetting(app, "sv_hostname", "Menu Host");
    const std::string out = run("startserver");
    ASSERT_TRUE(app.loop.dedicatedRequest);
    EXPECT_EQ(app.loop.dedicatedRequest->port, 28960);
    EXPECT_EQ(app.loop.dedicatedRequest->map, "mp_duel");
    // rfind(..., 0) == 0 checks that the output starts with this text, using the request's own
    // gametype.
    EXPECT_EQ(out.rfind("dedicated server: " + app.loop.dedicatedRequest->gametype + ", mp_duel  bots ", 0), 0u) << out;
    EXPECT_TRUE(console.empty());
    // Once net_port is set to 28970, that port is used instead of the default.
    setSetting(app, "net_port", "28970");
    run("startserver");
    EXPECT_EQ(app.loop.dedicatedRequest->port, 28970);
}

TEST_F(MenuScript, SaveNamesThatLeaveTheFolderDeleteNothing) {
    // x.svg is written under pref.path() rather than in the save folder, and it must survive every
    // case.
    tlm::test::writeFile(pref.path() / "x.svg", "keep");
    tlm::test::writeFile(app.ui.saveFolder / "mine.svg", "save");
    struct Case {
        const char* name;
        const char* line;
    };
    // An empty name still gets the .svg suffix and fails. "../x" is refused, a missing file fails,
    // and only mine.svg is deleted.
    const Case cases[] = {{"", "Unable to delete savegame: .svg\n"},
                          {"../x", "Unable to delete savegame: ../x.svg\n"},
                          {"missing", "Unable to delete savegame: missing.svg\n"},
                          {"mine", "Deleted savegame: mine.svg\n"}};
    for (const Case& c : cases) {
        setSetting(app, "ui_savegame", c.name);
        // A nonzero scan stamp is planted before each request; every case, failed or not, must
        // reset it to 0.
        app.menuData.saves.scanNs = 5;
        EXPECT_EQ(run("delsavegame"), c.line) << c.name;
        EXPECT_EQ(app.menuData.saves.scanNs, 0u) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(pref.path() / "x.svg"));
    EXPECT_FALSE(std::filesystem::exists(app.ui.saveFolder / "mine.svg"));
}

TEST_F(MenuScript, LoadingASaveAsksForItByName) {
    run("loadgame");
    EXPECT_FALSE(app.level.pendingLoad);  // nothing selected
    // Names with a slash, a space and a semicolon are handed over verbatim as the pending load,
    // and no console text is queued.
    for (const char* name : {"mine", "autosave/a b;quit"}) {
        setSetting(app, "ui_savegame", name);
        run("loadgame");
        EXPECT_EQ(app.level.pendingLoad, std::optional<std::string>(name));
    }
    EXPECT_TRUE(console.empty());
}

TEST_F(MenuScript, CreatingAProfileAlwaysClearsTheNewName) {
    std::filesystem::create_directories(app.profile.playersFolder / "alice");
    run("addplayerprofiles");
    struct Case {
        std::string name;
        std::string popup;
        int count;
    };
    // "bob" is created, which gives two profiles. "BOB" matches it ignoring case and opens the
    // exists popup. "a/b" fails to be created. An empty name opens nothing. The count stays 2
    // after bob, and every case clears the typed name.
    const Case cases[] = {{"bob", "", 2},
                          {"BOB", "profile_exists_popmenu", 2},
                          {"a/b", "profile_create_fail_popmenu", 2},
                          {"", "", 2}};
    for (const Case& c : cases) {
        // Each case starts with an empty menu stack, so the top found afterwards is the popup that
        // case opened.
        app.ui.stack->reset();
        setSetting(app, "ui_playerProfileNameNew", c.name);
        run("createplayerprofile");
        EXPECT_EQ(getSetting(app, "ui_playerProfileNameNew"), "") << c.name;
        EXPECT_EQ(app.ui.stack->stack.empty() ? "" : top(), c.popup) << c.name;
        EXPECT_EQ(getSetting(app, "ui_playerProfileCount"), std::to_string(c.count)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(app.profile.playersFolder / "bob"));
}

TEST_F(MenuScript, ADeletedActiveProfileIsNotWrittenAgain) {
    app.ui.stack.reset();  // without menus the selection is set directly
    std::filesystem::create_directories(app.profile.playersFolder / "alice");
    std::filesystem::create_directories(app.profile.playersFolder / "bob");
    run("addplayerprofiles");
    // alice is both the active profile and the selected one when it is deleted.
    setSetting(app, "com_playerProfile", "alice");
    app.profile.settings["ui_playerProfileSelected"] = "alice";
    run("deleteplayerprofile");
    EXPECT_FALSE(std::filesystem::exists(app.profile.playersFolder / "alice"));
    EXPECT_EQ(getSetting(app, "com_playerProfile"), "");
    EXPECT_EQ(getSetting(app, "ui_playerProfileCount"), "1");
    // After the deletion, bob is the only profile left and becomes the selection, while the
    // active-profile setting is cleared.
    EXPECT_EQ(getSetting(app, "ui_playerProfileSelected"), "bob");

    // A dirty setting written out and a favourite saved afterwards must not create alice's folder
    // again.
    setSetting(app, "sensitivity", "9");
    ASSERT_TRUE(app.profile.dirty);
    writeProfileConfig(app);
    setSetting(app, "ui_netSource", "2");
    setSetting(app, "ui_favoriteName", "Home");
    setSetting(app, "ui_favoriteAddress", "127.0.0.1");
    run("createfavorite");
    EXPECT_FALSE(std::filesystem::exists(app.profile.playersFolder / "alice"));
}

TEST_F(MenuScript, LoadingAProfileSwitchesSettingsBindingsAndFavourites) {
    for (const char* name : {"alice", "bob"}) std::filesystem::create_directories(app.profile.playersFolder / name);
    tlm::test::writeFile(app.profile.playersFolder / "bob" / "config.cfg", "seta sensitivity \"7\"\nbind k +attack\n");
    tlm::test::writeFile(app.profile.playersFolder / "bob" / "favorites.txt", "127.0.0.1\tBob's\n");
    run("addplayerprofiles");
    // The count is kept across a load, but "other" is dropped with the rest of the old settings.
    app.profile.settings["ui_playerProfileCount"] = "2";
    app.profile.settings["other"] = "dropped";

    // A name differing from the active profile only in case, and a name outside the list, both
    // leave alice loaded.
    app.profile.settings["ui_playerProfileSelected"] = "ALICE";  // the active one in another case
    run("loadplayerprofile");
    EXPECT_EQ(app.profile.name, "alice");
    app.profile.settings["ui_playerProfileSelected"] = "../bob";  // not listed
    run("loadplayerprofile");
    EXPECT_EQ(app.profile.name, "alice");

    app.profile.settings["ui_playerProfileSelected"] = "bob";
    run("loadplayerprofile");
    // Loading bob points the config path into bob's folder and records bob in active.txt. It also
    // applies bob's sensitivity, binding and favourites.
    EXPECT_EQ(app.profile.name, "bob");
    EXPECT_EQ(app.profile.configPath, app.profile.playersFolder / "bob" / "config.cfg");
    EXPECT_EQ(fileText(app.profile.playersFolder / "active.txt"), "bob\n");
    EXPECT_EQ(getSetting(app, "sensitivity"), "7");
    EXPECT_EQ(getSetting(app, "com_playerProfile"), "bob");
    EXPECT_EQ(getSetting(app, "ui_playerProfileCount"), "2");
    EXPECT_EQ(app.profile.settings.count("other"), 0u);
    EXPECT_EQ(app.input.keys.commandFromKey("K"), "+attack");
    ASSERT_EQ(app.ui.favorites.entries.size(), 1u);
    EXPECT_EQ(app.ui.favorites.entries[0].name, "Bob's");
    EXPECT_FALSE(app.level.disconnectRequested);  // no level ran

    // Once a world has been made, switching profile also asks for a disconnect.
    makeWorld("box");
    app.profile.settings["ui_playerProfileSelected"] = "alice";
    run("loadplayerprofile");
    EXPECT_EQ(app.profile.name, "alice");
    EXPECT_TRUE(app.level.disconnectRequested);
}

TEST_F(MenuScript, SmallRequests) {
    // playerstart unpauses the game and closes every open menu. quit queues a fade before the quit
    // command.
    setSetting(app, "cl_paused", "1");
    app.ui.stack->open("popup");
    run("playerstart");
    EXPECT_EQ(getSetting(app, "cl_paused"), "0");
    EXPECT_TRUE(app.ui.stack->stack.empty());
    run("quit");
    EXPECT_EQ(console, (std::vector<std::string>{"fade 0 0 0 0 3", "quit"}));

    // The mode requests only set a pending flag and a multiplayer choice; startsingleplayer clears
    // that choice again.
    run("startmultiplayer");
    EXPECT_TRUE(app.menuData.modeRequest.pending);
    EXPECT_TRUE(app.menuData.modeRequest.multiplayer);
    run("startsingleplayer");
    EXPECT_FALSE(app.menuData.modeRequest.multiplayer);

    setSetting(app, "com_errorMessage", "bad");
    run("clearerror");
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "");
    // An unknown script name prints nothing.
    EXPECT_EQ(run("no_such_script"), "");
}

TEST(MenuScriptWeapons, NoClassButGrenadesListed) {
    struct Case {
        const char* text;
        bool none;
    };
    // Each list counts as "none" when it names no class other than grenades, ignoring case; an
    // empty list also counts. "sniperish" is not grenades, so it counts as a class.
    for (const Case& c : {Case{"grenades", true}, Case{"", true}, Case{"smg,grenades", false},
                          Case{"sniperish", false}, Case{"GRENADES,MG", true}})
        EXPECT_EQ(noWeaponClassListed(c.text), c.none) << c.text;
}

}  // namespace menu_script_test
