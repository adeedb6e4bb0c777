// The client's part of the demo game: every file of zk_01.zkd goes through the reader that
// the client uses for it, and the files name only what the packs hold.

#include "assets/animblend.hpp"
#include "assets/efx.hpp"
#include "assets/font.hpp"
#include "assets/localization.hpp"
#include "assets/material.hpp"
#include "assets/xanim.hpp"
#include "assets/xmodel.hpp"
#include "assets/xsurface.hpp"
#include "assets/zki.hpp"
#include "audio/sound_aliases.hpp"
#include "audio/wav.hpp"
#include "client/play/level_lifecycle.hpp"
#include "fs/vfs.hpp"
#include "game/anim/animtree.hpp"
#include "game/combat/impacts.hpp"
#include "game/input/client_input.hpp"
#include "game/mp/player_anim_script.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/weapon_def.hpp"
#include "support/demo_game.hpp"
#include "support/demo_game_client.hpp"
#include "support/demo_game_sp.hpp"
#include "support/client/fake_menu_env.hpp"
#include "support/player_anim_files.hpp"
#include "support/temp_dir.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/mp_server_setup.hpp"
#include "video/roq.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace demo_content_test {

using tlm::test::ZipMember;

class DemoContent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new tlm::test::TempDir;
        tlm::test::writeDemoGame(*home_ / "game");
        vfs_ = new tlm::fs::Vfs;
        vfs_->mountDirectory(*home_ / "game", "english");
    }
    static void TearDownTestSuite() {
        delete vfs_;
        delete home_;
    }

    static const tlm::fs::Vfs& vfs() { return *vfs_; }
    static std::string text(const std::string& name) {
        const auto bytes = vfs_->read(name);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    static bool has(const std::string& name) { return vfs_->exists(name); }

    static tlm::test::TempDir* home_;
    static tlm::fs::Vfs* vfs_;
};

tlm::test::TempDir* DemoContent::home_ = nullptr;
tlm::fs::Vfs* DemoContent::vfs_ = nullptr;

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

std::span<const uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The reader of each kind of file, by the start and end of its name; each throws or fails an
// expectation when the file is not what the client takes.
struct Reader {
    const char* prefix;
    const char* suffix;
    std::function<void(const ZipMember&, const tlm::fs::Vfs&)> check;
};

std::string imageOfMaterial(const tlm::assets::Material& m) {
    for (const auto& t : m.textures)
        if (t.name == "colorMap") return t.image;
    return {};
}

const std::vector<Reader>& readers() {
    using namespace tlm;
    static const std::vector<Reader> table = {
        {"images/", ".zki",
         [](const ZipMember& f, const fs::Vfs&) {
             const assets::ZkiImage image = assets::parseZki(bytesOf(f.data));
             EXPECT_EQ(assets::decodeToRgba(image, 0, 0).size(), size_t(image.width) * size_t(image.height) * 4);
         }},
        {"materials/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             const std::string image = imageOfMaterial(assets::parseMaterial(f.data));
             EXPECT_TRUE(vfs.exists("images/" + image + ".zki")) << image;
         }},
        {"fonts/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             const assets::Font font = assets::parseFont(f.data);
             EXPECT_EQ(font.glyphs.size(), 95u);
             EXPECT_GT(font.pixelHeight, 0);
             ASSERT_NE(font.find('A'), nullptr);
             EXPECT_GT(font.find('A')->texRight, font.find('A')->texLeft);
             EXPECT_TRUE(vfs.exists("materials/" + font.materialName)) << font.materialName;
         }},
        {"xmodel/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             const assets::XModel model = assets::parseXModel(f.data);
             ASSERT_FALSE(model.lods.empty());
             const auto parts = vfs.read("xmodelparts/" + model.lods.front().name);
             const auto surfs = vfs.read("xmodelsurfs/" + model.lods.front().name);
             ASSERT_TRUE(parts && surfs);
             const assets::XModelParts skeleton =
                 assets::parseXModelParts(std::string_view(reinterpret_cast<const char*>(parts->data()), parts->size()));
             const auto surfaces = assets::parseXModelSurfs(
                 std::string_view(reinterpret_cast<const char*>(surfs->data()), surfs->size()), skeleton);
             EXPECT_FALSE(surfaces.empty());
         }},
        {"xmodelparts/", "", [](const ZipMember& f, const fs::Vfs&) { assets::parseXModelParts(f.data); }},
        {"xmodelsurfs/", "", [](const ZipMember&, const fs::Vfs&) {}},  // read with its model above
        {"xanim/", "",
         [](const ZipMember& f, const fs::Vfs&) { EXPECT_GT(assets::parseXAnim(f.data).frameCount, 1); }},
        {"sound/", ".wav",
         [](const ZipMember& f, const fs::Vfs&) { EXPECT_GT(audio::frameCount(audio::decodeSound(bytesOf(f.data), f.name)), 0u); }},
        {"soundaliases/", ".csv",
         [](const ZipMember&, const fs::Vfs& vfs) {
             audio::SoundAliases aliases;
             aliases.loadLevel(vfs, "mp_demo", "all_mp");
             for (const char* name : {"menu_click", "menu_music", "weap_raise", "weap_putaway"}) {
                 ASSERT_TRUE(aliases.exists(name)) << name;
                 for (const audio::SoundAlias& a : aliases.table().find(name)->second)
                     EXPECT_TRUE(vfs.exists("sound/" + a.file)) << a.file;
             }
         }},
        {"video/", ".roq",
         [](const ZipMember& f, const fs::Vfs&) {
             video::RoqDecoder roq(std::vector<uint8_t>(f.data.begin(), f.data.end()));
             int frames = 0;
             while (roq.nextFrame()) ++frames;
             // The logo 2 s at 30 frames a second, the other intro videos a fifth of a second.
             EXPECT_EQ(frames, f.name == "video/ZK_logo.roq" ? 60 : 6) << f.name;
             EXPECT_EQ(roq.width, 320);
             EXPECT_EQ(roq.height, 240);
             EXPECT_EQ(roq.audioChannels, 2);
         }},
        {"fx/", ".efx", [](const ZipMember& f, const fs::Vfs&) { EXPECT_FALSE(assets::parseEfx(f.data).elements.empty()); }},
        {"fx/", ".csv",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             game::ImpactTable table;
             game::applyImpactTableText(f.data, table);
             const std::string& hit = table[0][0];  // a small bullet on the map's default surface
             EXPECT_TRUE(vfs.exists(hit)) << hit;
         }},
        {"shock/", ".shock",
         [](const ZipMember& f, const fs::Vfs&) { EXPECT_TRUE(game::parseShockFile(f.data).mouse); }},
        {"default.cfg", "",
         [](const ZipMember& f, const fs::Vfs&) {
             game::ClientInput input;
             input.loadConfig(f.data);
             EXPECT_EQ(input.commandFromKey("MOUSE1"), "+attack");
             EXPECT_EQ(input.commandFromKey("w"), "+forward");
         }},
        {"maps/mp/", ".csv",
         [](const ZipMember& f, const fs::Vfs&) {
             std::map<std::string, std::string> table;
             client::parseLevelStrings(f.data, table);
             EXPECT_EQ(table["$demo_yard"], "Demo Yard");
         }},
        {"mp/", ".script",
         [](const ZipMember& f, const fs::Vfs&) {
             game::PlayerAnimScript script;
             std::string error;
             EXPECT_TRUE(script.parse(f.data, &error)) << error;
         }},
        {"animtrees/", ".atr",
         [](const ZipMember&, const fs::Vfs& vfs) {
             game::AnimLibrary library(vfs);
             EXPECT_NE(library.tree("multiplayer"), nullptr);
         }},
        {"mp/", ".arena", [](const ZipMember&, const fs::Vfs&) {}},           // with the gametypes below
        {"maps/mp/gametypes/", ".txt", [](const ZipMember&, const fs::Vfs&) {}},  // with the arenas below
        {"ui", "", [](const ZipMember&, const fs::Vfs&) {}},                      // the menu test below
        {"localizedstrings/", ".str", [](const ZipMember&, const fs::Vfs&) {}},   // the menu test below
    };
    return table;
}

// The reader whose prefix and suffix the name has; nullptr for none.
const Reader* readerFor(const std::string& name) {
    for (const Reader& r : readers())
        if (startsWith(name, r.prefix) && endsWith(name, r.suffix)) return &r;
    return nullptr;
}

TEST_F(DemoContent, EveryFileOfTheClientPackReadsWithItsReader) {
    for (const ZipMember& file : tlm::test::demoClientPack()) {
        SCOPED_TRACE(file.name);
        const Reader* reader = readerFor(file.name);
        ASSERT_NE(reader, nullptr) << "no reader for " << file.name;
        // The pack that the folder mounts serves this file, not one of the server's.
        EXPECT_EQ(text(file.name), file.data);
        EXPECT_NO_THROW(reader->check(file, vfs()));
    }
}

TEST_F(DemoContent, TheModelsAndAnimationsOfTheLevelPackReadWithTheirReaders) {
    int read = 0;
    for (const ZipMember& file : tlm::test::spDemoPackMembers()) {
        if (!startsWith(file.name, "xmodel") && !startsWith(file.name, "xanim/")) continue;
        SCOPED_TRACE(file.name);
        const Reader* reader = readerFor(file.name);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(text(file.name), file.data);
        EXPECT_NO_THROW(reader->check(file, vfs()));
        ++read;
    }
    EXPECT_GT(read, 12);
}

// What the programs print through the localized strings: the level's and the match's
// messages, the HUD's hints and scoreboard, the error dialogs and the gametype's respawn line.
// Keys that take a value carry its "&&1".
TEST_F(DemoContent, EveryKeyThePlayerCanMeetHasItsString) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    struct Key {
        const char* key;
        bool takesValue;
    };
    for (const Key k : {Key{"GAME_OBJECTIVECOMPLETED", false}, {"GAME_OBJECTIVEFAILED", false},
                        {"GAME_OBJECTIVESUPDATED", false}, {"GAME_STAND_BLOCKED", false},
                        {"GAME_CROUCH_BLOCKED", false}, {"GAME_PICKUP_AMMO", true},
                        {"GAME_PICKUP_CLIPONLY_AMMO", true}, {"GAME_ALLIES", false}, {"GAME_AXIS", false},
                        {"PLATFORM_PICKUPNEWWEAPON", true}, {"PLATFORM_SWAPWEAPONS", true},
                        {"PLATFORM_MANTLE", true}, {"PLATFORM_HOLD_BREATH", true}, {"WEAPON_NO_AMMO", false},
                        {"KEY_UNBOUND", false}, {"KEY_OR", false}, {"MENU_ERROR", false}, {"MENU_NOTICE", false},
                        {"EXE_BADSERVERADDRESS", false}, {"EXE_DISCONNECTED_FROM_SERVER", false},
                        {"EXE_SERVER_DISCONNECTED", false}, {"EXE_DISCONNECTED", false}, {"EXE_SERVERQUIT", false},
                        {"EXE_SERVERISFULL", false}, {"EXE_PLAYERKICKED", false}, {"EXE_TIMEDOUT", false},
                        {"EXE_SAY", false}, {"EXE_YES", false}, {"CGAME_FOLLOWING", false},
                        {"CGAME_SB_SCORE", false}, {"CGAME_LISTENSERVER", false}}) {
        SCOPED_TRACE(k.key);
        const std::string* found = strings.find(k.key);
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(found->empty());
        EXPECT_EQ(found->find("&&1") != std::string::npos, k.takesValue) << *found;
    }
    // The gametype's respawn line names the use key for the HUD to fill in.
    const std::string* respawn = strings.find("MPSCRIPT_PRESS_ACTIVATE_TO_RESPAWN");
    ASSERT_NE(respawn, nullptr);
    EXPECT_NE(respawn->find("[{+activate}]"), std::string::npos) << *respawn;
    EXPECT_NE(text("maps/mp/gametypes/dm.gsc").find("&\"MPSCRIPT_PRESS_ACTIVATE_TO_RESPAWN\""), std::string::npos);
}

TEST_F(DemoContent, MenusParseCleanlyAndEveryKeyHasItsString) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    tlm::ui::MenuLibrary menus(vfs());
    for (const char* list : {"ui/menus.txt", "ui/ingame.txt", "ui_mp/menus.txt", "ui/hud.txt", "ui_mp/hud.txt"})
        EXPECT_TRUE(menus.loadList(list)) << list;
    // The script menus load by name when the game opens them.
    for (const char* name : {"team_select", "weapon_american", "ingame"})
        menus.loadFile(std::string("ui_mp/scriptmenus/") + name + ".menu");
    EXPECT_TRUE(menus.errors.empty()) << menus.errors.front();
    EXPECT_TRUE(menus.notes.empty()) << menus.notes.front();
    for (const char* name : {"main", "join", "connect", "options", "error_popmenu", "pregame", "team_select",
                             "weapon_american", "ingame", "Compass", "weaponinfo", "deadscreen"})
        EXPECT_NE(menus.find(name), nullptr) << name;

    // Every "@KEY" of the menu files names a string; so does every picture a file in the pack.
    const std::regex key("\"@([A-Z0-9_]+)\""), picture("background \"([^\"]+)\"");
    int keys = 0;
    for (const ZipMember& file : tlm::test::demoClientPack()) {
        if (!endsWith(file.name, ".menu")) continue;
        for (std::sregex_iterator it(file.data.begin(), file.data.end(), key), end; it != end; ++it, ++keys)
            EXPECT_NE(strings.find((*it)[1].str()), nullptr) << file.name << ": " << (*it)[1];
        for (std::sregex_iterator it(file.data.begin(), file.data.end(), picture), end; it != end; ++it)
            EXPECT_TRUE(has("materials/" + (*it)[1].str())) << file.name << ": " << (*it)[1];
    }
    EXPECT_GT(keys, 30);
    // The server browser's owner-drawn texts come as keys, and the refresh time fills its "&&1".
    for (int source = 0; source < 3; ++source)
        EXPECT_NE(strings.find(tlm::ui::mpNetSourceLabel(source)), nullptr) << source;
    EXPECT_NE(strings.find("EXE_ALL"), nullptr);
    const std::string* refreshed = strings.find("EXE_REFRESHTIME");
    ASSERT_NE(refreshed, nullptr);
    EXPECT_NE(refreshed->find("&&1"), std::string::npos) << *refreshed;
}

// Each menu file of the demo, the menus it holds and the items each menu must show.
struct MenuFile {
    const char* file;
    std::vector<std::pair<const char*, std::vector<const char*>>> menus;
};

const std::vector<MenuFile>& menuFiles() {
    static const std::vector<MenuFile> table = {
        {"ui/main.menu", {{"main", {"multiplayer", "options", "quit"}}}},
        {"ui_mp/main.menu", {{"main", {"join", "start", "options", "quit"}}}},
        {"ui_mp/join.menu",
         {{"join",
           {"servers", "source", "gametype", "refreshtime", "refresh", "favorite", "joinit", "back", "password"}},
          {"connect", {"status"}}}},
        {"ui_mp/createserver.menu", {{"createserver", {"gametype", "maps", "preview", "startit", "back"}}}},
        {"ui/options.menu",
         {{"options", {"sensitivity", "volume", "gamma", "playername", "forward", "attack", "reload", "chat", "done"}}}},
        {"ui/popups.menu", {{"error_popmenu", {"message", "ok"}}}},
        {"ui/pregame.menu", {{"pregame", {"resume"}}}},
        {"ui_mp/scriptmenus/team_select.menu", {{"team_select", {"allies", "axis", "autoassign"}}}},
        {"ui_mp/scriptmenus/weapon_american.menu", {{"weapon_american", {"thompson", "garand"}}}},
        {"ui_mp/scriptmenus/ingame.menu", {{"ingame", {"resume", "weapon", "leave", "quit"}}}},
    };
    return table;
}

TEST_F(DemoContent, EveryMenuItemHasItsPlaceAndEveryButtonItsAction) {
    for (const MenuFile& want : menuFiles()) {
        SCOPED_TRACE(want.file);
        tlm::ui::MenuLibrary menus(vfs());
        ASSERT_TRUE(menus.loadFile(want.file));
        EXPECT_TRUE(menus.errors.empty()) << menus.errors.front();
        EXPECT_TRUE(menus.notes.empty()) << menus.notes.front();
        EXPECT_TRUE(menus.hidden.empty()) << menus.hidden.front();
        ASSERT_EQ(menus.menus.size(), want.menus.size());
        for (const auto& [name, items] : want.menus) {
            const tlm::ui::Menu* menu = menus.find(name);
            ASSERT_NE(menu, nullptr) << name;
            EXPECT_GT(menu->rect.w, 0.0f) << name;
            EXPECT_GT(menu->rect.h, 0.0f) << name;
            std::set<std::string> named;
            for (const auto& item : menu->items) {
                SCOPED_TRACE(std::string(name) + " " + item->name);
                named.insert(item->name);
                // Inside its menu, and something to show: a text, a picture, a setting or a drawing.
                EXPECT_GT(item->rect.w, 0.0f);
                EXPECT_GT(item->rect.h, 0.0f);
                EXPECT_LE(item->rect.x + item->rect.w, menu->rect.w);
                EXPECT_LE(item->rect.y + item->rect.h, menu->rect.h);
                EXPECT_TRUE(item->visible);
                EXPECT_TRUE(!item->text.empty() || !item->background.empty() || !item->dvar.empty() ||
                            item->ownerDraw != 0 || item->feeder != 0);
                if (item->type == 1) {
                    ASSERT_FALSE(item->action.empty());
                    EXPECT_EQ(item->action.front(), (std::vector<std::string>{"play", "menu_click"}));
                    EXPECT_GE(item->action.size(), 2u);
                }
            }
            for (const char* item : items) EXPECT_TRUE(named.count(item)) << item;
        }
    }
    // The server list's columns, and the owner-drawn source and gametype that a click cycles.
    tlm::ui::MenuLibrary menus(vfs());
    menus.loadFile("ui_mp/join.menu");
    const tlm::ui::Menu* join = menus.find("join");
    ASSERT_NE(join, nullptr);
    for (const auto& item : join->items) {
        if (item->name == "servers") {
            EXPECT_EQ(item->type, 6);
            EXPECT_EQ(item->feeder, 2);
            EXPECT_EQ(item->columns.size(), 6u) << "the browser's columns up to its gametype";
            EXPECT_FALSE(item->doubleClick.empty());
        }
        if (item->name == "source" || item->name == "gametype") {
            EXPECT_EQ(item->type, 0);
            EXPECT_EQ(item->ownerDraw, item->name == "source" ? 220 : 253);
            EXPECT_FALSE(item->decoration);
        }
    }
}

// Every menu shows which item has the keyboard focus: the focus colour differs from the
// colour of each item that can take the focus.
TEST_F(DemoContent, EveryMenuShowsWhichItemHasTheFocus) {
    int focusable = 0;
    for (const MenuFile& file : menuFiles()) {
        SCOPED_TRACE(file.file);
        tlm::ui::MenuLibrary menus(vfs());
        ASSERT_TRUE(menus.loadFile(file.file));
        tlm::test::FakeMenuEnv fake;
        fake.env.ownerDrawSelectable = [](int) { return true; };
        tlm::ui::MenuStack stack(menus, fake.env);
        for (const auto& menu : menus.menus) {
            const tlm::ui::Color& f = menu->focusColor;
            for (const tlm::ui::Item* item : stack.selectable(*menu)) {
                ++focusable;
                const tlm::ui::Color& c = item->foreColor;
                const float apart = std::max({std::fabs(f.r - c.r), std::fabs(f.g - c.g), std::fabs(f.b - c.b)});
                EXPECT_GT(apart, 0.3f) << menu->name << " " << item->name;
            }
        }
    }
    EXPECT_GT(focusable, 40);
}

// The options list a key row for every command the demo's configurations bind, and nothing
// else binds a key in them.
TEST_F(DemoContent, TheOptionsListEveryBoundCommand) {
    tlm::ui::MenuLibrary menus(vfs());
    ASSERT_TRUE(menus.loadFile("ui/options.menu"));
    const tlm::ui::Menu* options = menus.find("options");
    ASSERT_NE(options, nullptr);
    std::set<std::string> rows;
    for (const auto& item : options->items)
        if (item->type == 14) rows.insert(item->dvar);
    for (const char* config : {"default.cfg", "default_mp.cfg"}) {
        SCOPED_TRACE(config);
        tlm::game::ClientInput input;
        input.loadConfig(text(config));
        std::set<std::string> bound;
        for (const auto& [key, command] : input.bindings) bound.insert(command);
        EXPECT_EQ(bound, rows);
    }
    EXPECT_EQ(rows.size(), 16u);
}

// The setup page of a new server: its gametype cycles, its list is the map list, Start starts
// the server, and the page of bots and weapons opens with it.
TEST_F(DemoContent, StartNewServerLeadsThroughTheServerSetup) {
    tlm::ui::MenuLibrary menus(vfs());
    ASSERT_TRUE(menus.loadFile("ui_mp/main.menu"));
    ASSERT_TRUE(menus.loadFile("ui_mp/createserver.menu"));
    const auto itemOf = [&](const char* menu, const char* name) -> const tlm::ui::Item* {
        for (const auto& item : menus.find(menu)->items)
            if (item->name == name) return item.get();
        return nullptr;
    };
    const tlm::ui::Item* start = itemOf("main", "start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->action.back(), (std::vector<std::string>{"open", "createserver"}));
    const tlm::ui::Menu* setup = menus.find("createserver");
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->onOpen.size(), 2u);
    EXPECT_EQ(setup->onOpen[0], (std::vector<std::string>{"uiScript", "loadArenas"}));
    EXPECT_EQ(setup->onOpen[1], (std::vector<std::string>{"open", "tlm_createserver_ext"}));
    EXPECT_EQ(itemOf("createserver", "gametype")->ownerDraw, 245);
    EXPECT_EQ(itemOf("createserver", "maps")->feeder, 4);
    EXPECT_EQ(itemOf("createserver", "preview")->ownerDraw, 255);
    EXPECT_EQ(itemOf("createserver", "startit")->action.back(), (std::vector<std::string>{"uiScript", "startServer"}));
    // Clear of the page of bots and weapons (x 50 to 370, y 107 to 263) and of its button
    // (x 400 to 530, y 415 to 437).
    for (const auto& item : setup->items) {
        if (item->decoration && item->ownerDraw == 0) continue;
        SCOPED_TRACE(item->name);
        const auto& r = item->rect;
        EXPECT_TRUE(r.x >= 370 || r.y + r.h <= 107 || r.y >= 263);
        EXPECT_TRUE(r.x + r.w <= 400 || r.x >= 530 || r.y + r.h <= 415 || r.y >= 437);
    }
}

// The chat prompts take no colon: the HUD adds ": " after them. Both configurations bind the
// chat keys.
TEST_F(DemoContent, ChatPromptsLeaveTheColonToTheHud) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    for (const char* key : {"EXE_SAY", "EXE_SAYTEAM"}) {
        const std::string* prompt = strings.find(key);
        ASSERT_NE(prompt, nullptr) << key;
        EXPECT_FALSE(prompt->empty());
        EXPECT_NE(prompt->back(), ':') << *prompt;
    }
    for (const char* config : {"default.cfg", "default_mp.cfg"}) {
        tlm::game::ClientInput input;
        input.loadConfig(text(config));
        EXPECT_FALSE(input.keysFor("chatmodepublic").empty()) << config;
        EXPECT_FALSE(input.keysFor("chatmodeteam").empty()) << config;
    }
}

// The scoreboard's header at its text scale: "Score" and "Deaths" each fit their column of a
// 382-unit wide board (0.13 of it) with room to spare, so the two never run together.
TEST_F(DemoContent, TheScoreboardHeadingsFitTheirColumns) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    const tlm::assets::Font font = tlm::assets::parseFont(text("fonts/normalFont"));
    const float scale = 0.3f * 48.0f / float(font.pixelHeight);
    for (const char* key : {"CGAME_SB_SCORE", "CGAME_SB_DEATHS"}) {
        const std::string* heading = strings.find(key);
        ASSERT_NE(heading, nullptr) << key;
        ASSERT_FALSE(heading->empty()) << key;
        float width = 0.0f;
        for (char c : *heading) {
            const auto g = std::find_if(font.glyphs.begin(), font.glyphs.end(), [c](const auto& glyph) {
                return glyph.code == uint16_t(static_cast<unsigned char>(c));
            });
            ASSERT_NE(g, font.glyphs.end()) << *heading << ": no glyph for '" << c << "'";
            EXPECT_GT(g->advance, 0) << *heading << ": '" << c << "'";
            width += float(g->advance) * scale;
        }
        // Wide enough to read: at least a quarter of the text height per letter.
        EXPECT_GE(width, float(heading->size()) * 0.25f * 0.3f * 48.0f) << *heading;
        EXPECT_LT(width, 0.13f * 382.0f - 4.0f) << *heading;
    }
    // The team-less list's banner and the teams' have pictures of their own.
    for (const char* flag : {"mpflag_none", "mpflag_german", "mpflag_american", "mpflag_spectator"})
        EXPECT_TRUE(has(std::string("materials/") + flag)) << flag;
}

// Where the HUD places a menu's items: from the screen's left or right edge and from its bottom.
enum class Anchor { LeftBottom, RightBottom };

// The HUD menus: the owner-drawn and named items each piece draws from, and where they hang.
struct HudMenu {
    const char* list;
    const char* name;
    std::vector<int> ownerDraws;
    std::vector<const char*> items;
    Anchor anchor;
    bool originCounts;  // the menu's own position is added to its items'
};

const std::vector<HudMenu>& hudMenus() {
    static const std::vector<HudMenu> table = {
        {"ui/hud.txt", "Compass", {84, 85, 86, 87, 88}, {}, Anchor::LeftBottom, true},
        {"ui/hud.txt", "Health", {95, 79}, {}, Anchor::LeftBottom, true},
        {"ui/hud.txt", "stance", {20}, {}, Anchor::LeftBottom, true},
        {"ui/hud.txt", "tankstatus", {90, 91}, {}, Anchor::LeftBottom, true},
        {"ui/hud.txt", "offhandinfo", {100, 101, 102, 103}, {}, Anchor::RightBottom, true},
        {"ui/hud.txt", "weaponinfo", {}, {"ammocounterback", "ammotex", "weapname", "weaponfiremode"},
         Anchor::RightBottom, false},
        {"ui_mp/hud.txt", "Low Health", {109}, {}, Anchor::LeftBottom, false},
    };
    return table;
}

TEST_F(DemoContent, TheHudMenusHoldEveryPieceOnTheScreenWithItsPicture) {
    tlm::ui::MenuLibrary menus(vfs());
    for (const char* list : {"ui/hud.txt", "ui_mp/hud.txt"}) ASSERT_TRUE(menus.loadList(list)) << list;
    for (const HudMenu& want : hudMenus()) {
        SCOPED_TRACE(want.name);
        const tlm::ui::Menu* menu = menus.find(want.name);
        ASSERT_NE(menu, nullptr);
        std::set<int> drawn;
        std::set<std::string> named;
        for (const auto& item : menu->items) {
            if (item->ownerDraw != 0) drawn.insert(item->ownerDraw);
            named.insert(item->name);
            if (!item->background.empty()) EXPECT_TRUE(has("materials/" + item->background)) << item->background;
            // The item's box lies on a 640 x 480 screen counted back from the edges it hangs on.
            const float x = (want.originCounts ? menu->rect.x : 0.0f) + item->rect.x;
            const float y = (want.originCounts ? menu->rect.y : 0.0f) + item->rect.y;
            if (want.anchor == Anchor::LeftBottom && item->ownerDraw != 109) {
                EXPECT_GE(x, 0.0f) << item->name;
                EXPECT_LE(x + item->rect.w, 640.0f) << item->name;
            } else if (want.anchor == Anchor::RightBottom) {
                EXPECT_GE(x, -640.0f) << item->name;
                EXPECT_LE(x + item->rect.w, 0.0f) << item->name;
            }
            if (item->ownerDraw != 109) {
                EXPECT_GE(y, -480.0f) << item->name;
                EXPECT_LE(y + item->rect.h, 0.0f) << item->name;
            }
        }
        for (int od : want.ownerDraws) EXPECT_TRUE(drawn.count(od)) << "ownerdraw " << od;
        for (const char* item : want.items) EXPECT_TRUE(named.count(item)) << item;
    }
    // The items found by name, and the pictures the HUD names itself.
    for (const std::pair<std::string, std::string>& named : std::vector<std::pair<std::string, std::string>>{
             {"objectiveinfo", "objectivecheckbox"}, {"objectiveinfo", "objectiveheader"}, {"deadscreen", "quote"},
             {"Cursorhints", "chRect"}, {"MantleHint", "chRect"}, {"HoldBreathHint", "chRect"},
             {"InvalidCmdHint", "chRect"}}) {
        const tlm::ui::Menu* found = menus.find(named.first);
        ASSERT_NE(found, nullptr) << named.first;
        EXPECT_TRUE(std::any_of(found->items.begin(), found->items.end(),
                                [&](const auto& i) { return i->name == named.second; }))
            << named.first << " " << named.second;
    }
    for (const char* picture : {"objective", "objective_ring", "checkbox_active", "checkbox_current", "checkbox_done",
                                "ui/assets/checkbox_fail", "stance_stand", "stance_crouch", "stance_prone",
                                "stance_flash", "compassping_friendlyfiring", "compassping_enemyfiring"})
        EXPECT_TRUE(has(std::string("materials/") + picture)) << picture;
}

// On a 640x480 screen the pieces along the bottom keep clear of the scoreboard (x 120 to 520,
// y 22 to 452), and the message window, which stacks a match's kill feed upwards from 12
// units below the compass menu's top, ends above the health bar.
TEST_F(DemoContent, TheHudKeepsClearOfTheKillFeedAndTheScoreboard) {
    tlm::ui::MenuLibrary menus(vfs());
    for (const char* list : {"ui/hud.txt", "ui_mp/hud.txt"}) ASSERT_TRUE(menus.loadList(list)) << list;
    for (const HudMenu& want : hudMenus()) {
        if (std::string(want.name) == "Low Health") continue;  // the whole screen's pulse
        SCOPED_TRACE(want.name);
        const tlm::ui::Menu* menu = menus.find(want.name);
        ASSERT_NE(menu, nullptr);
        for (const auto& item : menu->items) {
            SCOPED_TRACE(item->name);
            float x = (want.originCounts ? menu->rect.x : 0.0f) + item->rect.x;
            const float y = 480.0f + (want.originCounts ? menu->rect.y : 0.0f) + item->rect.y;
            if (want.anchor == Anchor::RightBottom) x += 640.0f;
            EXPECT_TRUE(x + item->rect.w <= 120.0f || x >= 520.0f || y >= 452.0f || y + item->rect.h <= 22.0f);
        }
    }
    const tlm::ui::Menu* compass = menus.find("Compass");
    const tlm::ui::Menu* health = menus.find("Health");
    ASSERT_TRUE(compass && health);
    EXPECT_LE(compass->rect.y + 12.0f, health->rect.y);
}

// The leaves of the player animation tree.
std::vector<std::string> playerAnimLeaves() {
    std::vector<std::string> leaves;
    std::istringstream words(tlm::test::kPlayerAnimTreeText);
    for (std::string word; words >> word;)
        if (word != "{" && word != "}" && word != "root" && word != "legs" && word != "torso" && word != "both")
            leaves.push_back(word);
    return leaves;
}

// The largest change of any bone's place or turn between two poses.
float poseChange(const tlm::assets::XPose& a, const tlm::assets::XPose& b) {
    float most = 0.0f;
    for (size_t i = 0; i < a.positions.size(); ++i) {
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(a.positions[i][k] - b.positions[i][k]));
        const auto& p = a.rotations[i];
        const auto& q = b.rotations[i];
        const float dot = std::abs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w);
        most = std::max(most, 1.0f - std::min(dot, 1.0f));
    }
    return most;
}

TEST_F(DemoContent, EveryPlayerAnimationMovesBonesOfTheBody) {
    const auto body = tlm::assets::parseXModel(text("xmodel/demo_body"));
    const auto skeleton = tlm::assets::parseXModelParts(text("xmodelparts/" + body.lods.front().name));
    std::set<std::string> bones;
    for (const auto& bone : skeleton.bones) bones.insert(bone.name);
    const std::vector<std::string> leaves = playerAnimLeaves();
    ASSERT_EQ(leaves.size(), 21u);
    for (const std::string& leaf : leaves) {
        SCOPED_TRACE(leaf);
        const tlm::assets::XAnim anim = tlm::assets::parseXAnim(text("xanim/" + leaf));
        ASSERT_FALSE(anim.bones.empty());
        for (const auto& bone : anim.bones) EXPECT_TRUE(bones.count(bone.name)) << bone.name;
        // A quarter of the way in, the body stands otherwise than at the start: a loop is at the
        // height of its swing, a one-off on its way to its pose.
        const float quarter = float(anim.frameCount - (anim.looping ? 0 : 1)) / 4.0f;
        const tlm::assets::XPose start = tlm::assets::animatePose(skeleton, anim, 0.0f);
        const tlm::assets::XPose later = tlm::assets::animatePose(skeleton, anim, quarter);
        EXPECT_GT(poseChange(start, later), 1e-3f);
    }
    // A loop comes back to where it started; a run swings the legs against each other.
    const tlm::assets::XAnim run = tlm::assets::parseXAnim(text("xanim/run_a"));
    ASSERT_TRUE(run.looping);
    EXPECT_LT(poseChange(tlm::assets::animatePose(skeleton, run, 0.0f),
                         tlm::assets::animatePose(skeleton, run, float(run.frameCount))),
              1e-4f);
    const tlm::assets::XPose swung = tlm::assets::animatePose(skeleton, run, float(run.frameCount) / 4.0f);
    int left = -1, right = -1;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        if (skeleton.bones[i].name == "j_leg_le") left = int(i);
        if (skeleton.bones[i].name == "j_leg_ri") right = int(i);
    }
    ASSERT_TRUE(left >= 0 && right >= 0);
    EXPECT_GT(swung.rotations[size_t(left)].y, 0.2f);
    EXPECT_LT(swung.rotations[size_t(right)].y, -0.2f);
}

TEST_F(DemoContent, TheArenaAndGametypeTextFeedTheServerSetup) {
    tlm::ui::MpServerSetup setup;
    EXPECT_TRUE(setup.loadGametypes(vfs()).empty());
    setup.readArenaFiles(vfs());
    ASSERT_EQ(setup.gametypes.size(), 1u);
    EXPECT_EQ(setup.gametypes[0].label, "Deathmatch");
    ASSERT_EQ(setup.arenas.size(), 1u);
    EXPECT_EQ(setup.arenas[0].map, "mp_demo");
    EXPECT_EQ(setup.arenas[0].longName, "Demo Yard");
    EXPECT_EQ(setup.arenas[0].gametypeMask, 1);
    EXPECT_TRUE(has("materials/" + setup.arenas[0].loadScreen)) << setup.arenas[0].loadScreen;
}

// A weapon file's value; the reader keeps its keys in lower case.
std::string field(const tlm::game::WeaponDef& def, std::string key) {
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto found = def.find(key);
    return found == def.end() ? std::string() : found->second;
}

TEST_F(DemoContent, WeaponFilesNameViewModelsAnimationsAndEffectsThatExist) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    for (const char* weapon : {"mp/thompson_mp", "mp/m1garand_mp", "sp/sp_rifle"}) {
        SCOPED_TRACE(weapon);
        const auto def = tlm::game::parseWeaponFile(text(std::string("weapons/") + weapon));
        ASSERT_TRUE(def);
        // The HUD shows the display name's string, not the file's name.
        const std::string* shown = strings.find(field(*def, "displayName"));
        ASSERT_NE(shown, nullptr) << field(*def, "displayName");
        EXPECT_EQ(std::string(weapon).find(*shown), std::string::npos) << *shown;
        for (const char* model : {"handModel", "gunModel"}) EXPECT_TRUE(has("xmodel/" + field(*def, model))) << model;
        for (const char* anim : {"idleAnim", "fireAnim", "reloadAnim", "raiseAnim", "dropAnim", "adsUpAnim", "adsDownAnim"})
            EXPECT_TRUE(has("xanim/" + field(*def, anim))) << anim;
        for (const char* icon : {"hudIcon", "modeIcon"}) EXPECT_TRUE(has("materials/" + field(*def, icon))) << icon;
        for (const char* effect : {"viewFlashEffect", "shellEjectEffect"})
            EXPECT_TRUE(has(field(*def, effect) + ".efx")) << effect;
        const auto gun = tlm::assets::parseXModel(text("xmodel/" + field(*def, "gunModel")));
        const auto gunBones = tlm::assets::parseXModelParts(text("xmodelparts/" + gun.lods.front().name));
        std::set<std::string> tags;
        for (const auto& bone : gunBones.bones) tags.insert(bone.name);
        EXPECT_TRUE(tags.count("tag_flash") && tags.count("tag_brass"));
    }
    const auto hands = tlm::assets::parseXModel(text("xmodel/demo_hands"));
    const auto handBones = tlm::assets::parseXModelParts(text("xmodelparts/" + hands.lods.front().name));
    bool weaponTag = false;
    for (const auto& bone : handBones.bones) weaponTag = weaponTag || bone.name == "tag_weapon";
    EXPECT_TRUE(weaponTag);
}

TEST_F(DemoContent, TheMultiplayerDefaultsBindTheSameKeys) {
    tlm::game::ClientInput input;
    input.loadConfig(text("default_mp.cfg"));
    EXPECT_EQ(input.commandFromKey("MOUSE1"), "+attack");
    EXPECT_EQ(input.commandFromKey("r"), "+reload");
    EXPECT_NE(text("default_mp.cfg").find("set g_gametype dm\n"), std::string::npos);
}

}  // namespace demo_content_test
