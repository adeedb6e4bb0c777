/*
 * The constructor builds the fixture in a fixed order. Every file is added to the folder before
 * mountClient, and the sound aliases load only after the mount, from the mounted files. The menu
 * library parses kFixtureMenus before installMenuEnv, and execText is replaced only after
 * installMenuEnv has set the environment up. The MenuStack is built last, over that library and
 * environment. Tests call makeWorld to start a map and top to read which menu is showing, and the
 * destructor drops the world before any member is destroyed.
 */
#pragma once

// A client for the menu binding tests: a game folder with a single-player box whose level
// script records menu responses, a multiplayer map with the tiny gametype, a looping sound,
// a font and a few small menus; the profile "alice" and the save folder in a temporary
// folder; the client's menu environment installed, with console text recorded.

#include "client/commands/menu_script.hpp"
#include "client/menus/menu_env.hpp"
#include "client/play/create_world.hpp"
#include "client/state/client_app.hpp"
#include "net/udp.hpp"
#include "support/client/client_rig.hpp"
#include "support/font_writer.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace menu_client_fixture {

// A font with two glyphs of different advances, 10 for A and 6 for B, and a pixel height of 24.
inline tlm::assets::Font fixtureFont() {
    tlm::assets::Font font;
    font.name = "normalFont";
    font.materialName = "fonts/normalFont";
    font.pixelHeight = 24;
    tlm::assets::FontGlyph a;
    a.code = 'A';
    a.advance = 10;
    tlm::assets::FontGlyph b;
    b.code = 'B';
    b.advance = 6;
    font.glyphs = {a, b};
    return font;
}

// Parsed as "ui/fixture.menu". The main menu is fullscreen with two buttons, and only the first
// runs "uiScript clearerror". The other menus are named targets tests can open.
inline const char* kFixtureMenus = R"(menuDef {
name main
rect 0 0 640 480
fullscreen 1
itemDef {
name first
type 1
visible 1
rect 10 10 100 20
action { uiScript clearerror }
}
itemDef {
name second
type 1
visible 1
rect 10 40 100 20
}
}
menuDef {
name popup
rect 100 100 100 100
}
menuDef {
name error_popmenu
rect 100 100 100 100
}
menuDef {
name profile_exists_popmenu
rect 100 100 100 100
}
menuDef {
name profile_create_fail_popmenu
rect 100 100 100 100
}
menuDef {
name profile_delete_fail_popmenu
rect 100 100 100 100
}
)";

class MenuClient : public ::testing::Test {
protected:
    MenuClient() {
        // The box has a player start at the origin, and its script stores each menu response in
        // level.answers as "menu:response;".
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box",
                              "main()\n{\n    level.answers = \"\";\n    level.player = getent(\"player\", \"classname\");\n"
                              "    thread listen();\n}\n"
                              "listen()\n{\n    for (;;)\n    {\n"
                              "        level.player waittill(\"menuresponse\", menu, response);\n"
                              "        level.answers = level.answers + menu + \":\" + response + \";\";\n    }\n}\n");
        folder.addEntityMap("duel", {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}},
                            true);
        tlm::test::addMpScripts(folder);
        folder.add("sound/full.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 4800, 1000)));
        folder.add("soundaliases/menu.csv", "name,file,channel,loop\nmenu_music,full.wav,menu,looping\n");
        // The list names one menu that is in the folder and one that is not.
        folder.add("ui_mp/menus.txt", "loadMenu { ui_mp/main.menu ui_mp/missing.menu }\n");
        folder.add("ui_mp/main.menu", "menuDef {\nname main\nrect 0 0 640 480\n}\n"
                                      "menuDef {\nname error_popmenu\nrect 0 0 10 10\n}\n");
        folder.add("ui_mp/scriptmenus/team_select.menu", "menuDef {\nname team_select\nrect 0 0 640 480\n}\n");
        folder.add("x.menu", "menuDef {\nname x\nrect 0 0 640 480\n}\n");
        folder.add("ui_mp/wm_quickmessage.menu", "menuDef {\nname quickmessage\nrect 0 0 640 480\n}\n");
        folder.add("ui/menus.txt", "loadMenu { ui/sp_main.menu }\n");
        folder.add("ui/sp_main.menu", "menuDef {\nname main\nrect 0 0 640 480\n}\n");
        folder.add("maps/helper.gsc", "mark()\n{\n    level.marked = 1;\n}\n");
        folder.add("mp/duel.arena", "{ map mp_duel longname \"The Duel\" }\n");
        folder.add("fonts/normalFont", tlm::test::writeFont(fixtureFont()));
        tlm::test::mountClient(app, folder.path());
        // Reads from the mounted folder, so it must follow mountClient.
        app.sound.aliases.load(app.files.vfs, "menu", false, "all_sp");

        tlm::client::ClientProfile& profile = app.profile;
        profile.userFolder = pref.path();
        profile.playersFolder = pref.path() / "players";
        profile.name = "alice";
        profile.folder = profile.playersFolder / "alice";
        profile.configPath = profile.folder / "config.cfg";
        app.ui.saveFolder = pref.path() / "save";
        app.files.language = "english";

        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        app.ui.menus->parseSource(kFixtureMenus, "ui/fixture.menu");
        tlm::client::installMenuEnv(app);
        // Commands the menus send are kept as text in console rather than run.
        app.ui.env.execText = [this](const std::string& text) { console.push_back(text); };
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
    }

    // Drops the world in the destructor body, before any member is destroyed, while app and the
    // folder still exist.
    ~MenuClient() override { app.world.world.reset(); }

    // A world of the map made as the client makes it, its output swallowed.
    void makeWorld(const std::string& map) {
        // A map name beginning "mp/" carries g_gametype set to the fixture's multiplayer gametype
        // into the new world.
        if (map.rfind("mp/", 0) == 0) app.world.carriedSettings["g_gametype"] = tlm::test::kMpGametype;
        testing::internal::CaptureStdout();
        app.world.world = tlm::client::createWorld(app, map, nullptr);
        std::fflush(stdout);
        // The captured output is read and thrown away.
        testing::internal::GetCapturedStdout();
    }

    // Gives the name of the top menu on the stack, or "" when the stack is empty.
    std::string top() const { return app.ui.stack->stack.empty() ? "" : app.ui.stack->stack.back()->name; }

    tlm::test::GameFolder folder;
    tlm::test::TempDir pref;
    std::vector<std::string> console;
    tlm::net::MemoryUdp exchange;  // the browser's packets stay in the process
    tlm::client::ClientApp app;
};

}  // namespace menu_client_fixture
