// The client's part of the demo game: every file of zk_01.zkd goes through the reader that
// the client uses for it, and the files name only what the packs hold.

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
#include "client/level_lifecycle.hpp"
#include "fs/vfs.hpp"
#include "game/anim/animtree.hpp"
#include "game/combat/impacts.hpp"
#include "game/input/client_input.hpp"
#include "game/mp/player_anim_script.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/weapon_def.hpp"
#include "support/demo_game.hpp"
#include "support/demo_game_client.hpp"
#include "support/temp_dir.hpp"
#include "ui/menu_records.hpp"
#include "ui/mp_server_setup.hpp"
#include "video/roq.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace demo_content_test {

using tlm::test::ZipMember;

// All tests in the suite share this fixture. Its members are static, so the demo game is written
// and mounted once for the whole suite rather than once per test.
class DemoContent : public ::testing::Test {
protected:
    // gtest runs this before the first test of the suite. It writes the demo game into "game"
    // under a fresh temporary folder, then mounts that folder with the language "english".
    static void SetUpTestSuite() {
        home_ = new tlm::test::TempDir;
        tlm::test::writeDemoGame(*home_ / "game");
        vfs_ = new tlm::fs::Vfs;
        vfs_->mountDirectory(*home_ / "game", "english");
    }
    // Deletes the file system before the temporary folder, which is the reverse of the order they
    // were made in.
    static void TearDownTestSuite() {
        delete vfs_;
        delete home_;
    }

    static const tlm::fs::Vfs& vfs() { return *vfs_; }
    // Returns a file's whole contents as a string, or an empty string when the read returns
    // nothing, so an empty result cannot tell a missing file from an empty one.
    static std::string text(const std::string& name) {
        const auto bytes = vfs_->read(name);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    static bool has(const std::string& name) { return vfs_->exists(name); }

    static tlm::test::TempDir* home_;
    static tlm::fs::Vfs* vfs_;
};

// Both pointers stay null until SetUpTestSuite sets them, and they must not be used outside the
// suite.
tlm::test::TempDir* DemoContent::home_ = nullptr;
tlm::fs::Vfs* DemoContent::vfs_ = nullptr;

// When s is shorter than p, substr returns all of s, which cannot equal the longer p. An empty p
// matches every name.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size check is needed because substr throws when its start is past the end. An empty suffix
// matches every name, which is how the table makes a reader key on its prefix alone.
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// A view of the string's bytes without a copy, valid only while s lives and is not changed.
std::span<const uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The reader of each kind of file, by the start and end of its name; each throws or fails an
// expectation when the file is not what the client takes.
struct Reader {
    const char* prefix;
    const char* suffix;
    // Gets the pack member and the mounted files, so a check can follow the names a file gives to
    // other files.
    std::function<void(const ZipMember&, const tlm::fs::Vfs&)> check;
};

// Gives the image of the first texture named "colorMap", or an empty string. With an empty result
// the material check looks for "images/.zki".
std::string imageOfMaterial(const tlm::assets::Material& m) {
    for (const auto& t : m.textures)
        if (t.name == "colorMap") return t.image;
    return {};
}

// The table is a function-local static, built once on first use. Lookup takes the first entry
// whose prefix and suffix both match, so entry order decides between overlapping prefixes:
// "maps/mp/gametypes/x.csv" would take the "maps/mp/" ".csv" reader, and "ui" catches both "ui/"
// and "ui_mp/".
const std::vector<Reader>& readers() {
    using namespace tlm;
    static const std::vector<Reader> table = {
        {"images/", ".zki",
         [](const ZipMember& f, const fs::Vfs&) {
             // The decoded size must be four bytes a pixel; a 64 by 32 image gives 8192 bytes. The
             // size_t casts do the multiplication in size_t instead of in the width and height
             // types.
             const assets::ZkiImage image = assets::parseZki(bytesOf(f.data));
             EXPECT_EQ(assets::decodeToRgba(image, 0, 0).size(), size_t(image.width) * size_t(image.height) * 4);
         }},
        {"materials/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             const std::string image = imageOfMaterial(assets::parseMaterial(f.data));
             // Printing the name makes a failure name the image that was looked for.
             EXPECT_TRUE(vfs.exists("images/" + image + ".zki")) << image;
         }},
        {"fonts/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             const assets::Font font = assets::parseFont(f.data);
             // The font must carry exactly 95 glyphs and a positive pixel height.
             EXPECT_EQ(font.glyphs.size(), 95u);
             EXPECT_GT(font.pixelHeight, 0);
             // ASSERT returns from this lambda before the next line could dereference a null
             // glyph. The outer test still goes on to the next file.
             ASSERT_NE(font.find('A'), nullptr);
             // Glyph A must cover a non-empty span of the texture.
             EXPECT_GT(font.find('A')->texRight, font.find('A')->texLeft);
             EXPECT_TRUE(vfs.exists("materials/" + font.materialName)) << font.materialName;
         }},
        {"xmodel/", "",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             // Each model is checked through its first LOD, whose name keys both its parts file
             // and its surfaces file. The surfaces are parsed against that skeleton, which is why
             // the xmodelsurfs entry below does nothing of its own.
             const assets::XModel model = assets::parseXModel(f.data);
             // Stops this file's check before front() could run on an empty list.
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
             // Ignores the file it is given and loads the aliases of level "mp_demo" with
             // "all_mp", so the same four names are checked once for every .csv under
             // soundaliases/.
             audio::SoundAliases aliases;
             aliases.loadLevel(vfs, "mp_demo", "all_mp");
             for (const char* name : {"menu_click", "menu_music", "weap_raise", "weap_putaway"}) {
                 ASSERT_TRUE(aliases.exists(name)) << name;
                 // Runs only after the assert above has shown the name exists, so find does not
                 // return end(). Every variant's sound file must be in the pack.
                 for (const audio::SoundAlias& a : aliases.table().find(name)->second)
                     EXPECT_TRUE(vfs.exists("sound/" + a.file)) << a.file;
             }
         }},
        {"video/", ".roq",
         [](const ZipMember& f, const fs::Vfs&) {
             // The decoder is given its own copy of the bytes, then frames are pulled until
             // nextFrame reports none.
             video::RoqDecoder roq(std::vector<uint8_t>(f.data.begin(), f.data.end()));
             int frames = 0;
             while (roq.nextFrame()) ++frames;
             EXPECT_EQ(frames, 60);  // 2 s at 30 frames a second
             EXPECT_EQ(roq.width, 320);
             EXPECT_EQ(roq.height, 240);
             EXPECT_EQ(roq.audioChannels, 2);
         }},
        {"fx/", ".efx", [](const ZipMember& f, const fs::Vfs&) { EXPECT_FALSE(assets::parseEfx(f.data).elements.empty()); }},
        {"fx/", ".csv",
         [](const ZipMember& f, const fs::Vfs& vfs) {
             game::ImpactTable table;
             // The table is filled from the file's text and then read by row and column.
             game::applyImpactTableText(f.data, table);
             const std::string& hit = table[0][0];  // a small bullet on the map's default surface
             // The effect is looked up by the full name the table holds, with no folder or
             // extension added.
             EXPECT_TRUE(vfs.exists(hit)) << hit;
         }},
        {"shock/", ".shock",
         [](const ZipMember& f, const fs::Vfs&) { EXPECT_TRUE(game::parseShockFile(f.data).mouse); }},
        {"default.cfg", "",
         [](const ZipMember& f, const fs::Vfs&) {
             game::ClientInput input;
             // Loads the bindings from the file's own text. The checks are key lookups, so
             // "MOUSE1" and "w" must map exactly to these commands.
             input.loadConfig(f.data);
             EXPECT_EQ(input.commandFromKey("MOUSE1"), "+attack");
             EXPECT_EQ(input.commandFromKey("w"), "+forward");
         }},
        {"maps/mp/", ".csv",
         [](const ZipMember& f, const fs::Vfs&) {
             std::map<std::string, std::string> table;
             // Fills the map from the file's text; operator[] inserts an empty value when the key
             // is absent, so a missing key fails as a mismatch with "".
             client::parseLevelStrings(f.data, table);
             EXPECT_EQ(table["$demo_yard"], "Demo Yard");
         }},
        {"mp/", ".script",
         [](const ZipMember& f, const fs::Vfs&) {
             game::PlayerAnimScript script;
             std::string error;
             // The parse error text is printed only when parse fails.
             EXPECT_TRUE(script.parse(f.data, &error)) << error;
         }},
        {"animtrees/", ".atr",
         [](const ZipMember&, const fs::Vfs& vfs) {
             // Builds the library from the mounted files and ignores the file passed in. The tree
             // "multiplayer" must resolve.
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

// Each member of the client pack must find a reader, must be served by the mounted folder with the
// same bytes, and must pass its reader without a throw. SCOPED_TRACE adds the file name to every
// failure inside the loop.
TEST_F(DemoContent, EveryFileOfTheClientPackReadsWithItsReader) {
    for (const ZipMember& file : tlm::test::demoClientPack()) {
        SCOPED_TRACE(file.name);
        const Reader* reader = nullptr;
        for (const Reader& r : readers())
            if (startsWith(file.name, r.prefix) && endsWith(file.name, r.suffix)) {
                reader = &r;
                break;
            }
        // ASSERT ends the whole test at the first file without a reader.
        ASSERT_NE(reader, nullptr) << "no reader for " << file.name;
        // The pack that the folder mounts serves this file, not one of the server's.
        EXPECT_EQ(text(file.name), file.data);
        // A throw from a parser becomes a failure for this file only, and the loop goes on.
        EXPECT_NO_THROW(reader->check(file, vfs()));
    }
}

// Loads the strings, then the menu lists and the script menus. It then checks that parsing left no
// errors or notes, that the named menus exist, and that every string key and background in the
// .menu files resolves.
TEST_F(DemoContent, MenusParseCleanlyAndEveryKeyHasItsString) {
    tlm::assets::Localization strings;
    strings.load(vfs(), "english");
    tlm::ui::MenuLibrary menus(vfs());
    for (const char* list : {"ui/menus.txt", "ui/ingame.txt", "ui_mp/menus.txt", "ui/hud.txt", "ui_mp/hud.txt"})
        EXPECT_TRUE(menus.loadList(list)) << list;
    // The script menus load by name when the game opens them.
    for (const char* name : {"team_select", "weapon_american", "ingame"})
        menus.loadFile(std::string("ui_mp/scriptmenus/") + name + ".menu");
    // gtest builds the streamed message only when the expectation fails, so front() never runs on
    // an empty list.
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
        // keys is bumped once for each key match, in the loop increment.
        for (std::sregex_iterator it(file.data.begin(), file.data.end(), key), end; it != end; ++it, ++keys)
            EXPECT_NE(strings.find((*it)[1].str()), nullptr) << file.name << ": " << (*it)[1];
        for (std::sregex_iterator it(file.data.begin(), file.data.end(), picture), end; it != end; ++it)
            EXPECT_TRUE(has("materials/" + (*it)[1].str())) << file.name << ": " << (*it)[1];
    }
    // Guards against a pattern that finds nothing, which would let the loops above pass with no
    // checks at all.
    EXPECT_GT(keys, 30);
}

// Gametypes are loaded before the arenas are read. The demo is expected to give exactly one of
// each, with the arena's mask equal to 1 and its load screen present as a material.
TEST_F(DemoContent, TheArenaAndGametypeTextFeedTheServerSetup) {
    tlm::ui::MpServerSetup setup;
    // loadGametypes is expected to return an empty value for the demo's files.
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
    // The cast to unsigned char keeps a negative char away from tolower, where it would be
    // undefined.
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto found = def.find(key);
    return found == def.end() ? std::string() : found->second;
}

// For each weapon, the models, animations and effects it names must exist. The gun's skeleton must
// carry tag_flash and tag_brass, and the hands must carry tag_weapon.
TEST_F(DemoContent, WeaponFilesNameViewModelsAnimationsAndEffectsThatExist) {
    for (const char* weapon : {"thompson_mp", "m1garand_mp"}) {
        SCOPED_TRACE(weapon);
        const auto def = tlm::game::parseWeaponFile(text(std::string("weapons/mp/") + weapon));
        ASSERT_TRUE(def);
        for (const char* model : {"handModel", "gunModel"}) EXPECT_TRUE(has("xmodel/" + field(*def, model))) << model;
        for (const char* anim : {"idleAnim", "fireAnim", "reloadAnim", "raiseAnim", "dropAnim", "adsUpAnim", "adsDownAnim"})
            EXPECT_TRUE(has("xanim/" + field(*def, anim))) << anim;
        for (const char* effect : {"viewFlashEffect", "shellEjectEffect"})
            EXPECT_TRUE(has(field(*def, effect) + ".efx")) << effect;
        const auto gun = tlm::assets::parseXModel(text("xmodel/" + field(*def, "gunModel")));
        // The gun's bones are read from the parts file named by its first LOD.
        const auto gunBones = tlm::assets::parseXModelParts(text("xmodelparts/" + gun.lods.front().name));
        std::set<std::string> tags;
        for (const auto& bone : gunBones.bones) tags.insert(bone.name);
        EXPECT_TRUE(tags.count("tag_flash") && tags.count("tag_brass"));
    }
    const auto hands = tlm::assets::parseXModel(text("xmodel/demo_hands"));
    const auto handBones = tlm::assets::parseXModelParts(text("xmodelparts/" + hands.lods.front().name));
    bool weaponTag = false;
    // Once a tag_weapon bone is seen, the flag stays true.
    for (const auto& bone : handBones.bones) weaponTag = weaponTag || bone.name == "tag_weapon";
    EXPECT_TRUE(weaponTag);
}

TEST_F(DemoContent, TheMultiplayerDefaultsBindTheSameKeys) {
    tlm::game::ClientInput input;
    // The multiplayer defaults must bind MOUSE1 as default.cfg does, bind r to +reload, and
    // contain the exact line that sets g_gametype to dm.
    input.loadConfig(text("default_mp.cfg"));
    EXPECT_EQ(input.commandFromKey("MOUSE1"), "+attack");
    EXPECT_EQ(input.commandFromKey("r"), "+reload");
    EXPECT_NE(text("default_mp.cfg").find("set g_gametype dm\n"), std::string::npos);
}

}  // namespace demo_content_test
