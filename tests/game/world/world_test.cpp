/*
 * Checks what a World builds from a virtual file system when it is constructed. This covers map
 * lookup and name checks, collision and inline model bounds read from the map, setting defaults
 * with case-insensitive names, key types from radiant text files, the script random seed, default
 * host hooks and starting state. Each test fills a GameFolder, constructs a World with makeWorld
 * or directly, and inspects its fields. Failures are checked through the message errorOf captures
 * from construction.
 */
#include "game/world/world.hpp"

#include "assets/d3dbsp.hpp"
#include "game/mp/mp_state.hpp"
#include "log/scoped_env.hpp"
#include "script/random.hpp"
#include "support/bytes.hpp"
#include "support/errors.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::errorOf;
using tlm::test::GameFolder;
using tlm::test::ScopedEnv;

namespace {

// Constructs a World with no shared script names, which the constructor accepts as nullptr.
std::unique_ptr<World> makeWorld(const GameFolder& folder, const std::string& map, bool mp = false) {
    return std::make_unique<World>(folder.vfs(), map, mp, nullptr);
}

// A map added with the multiplayer flag is found only by a multiplayer world. A single-player
// world reports it missing until a single-player map of the same name is added.
TEST(WorldTest, MapFolderDependsOnMultiplayer) {
    GameFolder folder;
    folder.addEntityMap("mp_x", {}, true);
    EXPECT_TRUE(makeWorld(folder, "mp_x", true)->isMultiplayer());
    EXPECT_EQ(errorOf([&] { makeWorld(folder, "mp_x", false); }), "map not found: mp_x");

    folder.addEntityMap("mp_x", {});
    auto sp = makeWorld(folder, "mp_x");
    EXPECT_FALSE(sp->isMultiplayer());
    EXPECT_EQ(sp->mapName, "mp_x");
}

TEST(WorldTest, MultiplayerStateStartsWithItsOwnValues) {
    GameFolder folder;
    folder.addEntityMap("m", {}, true);
    auto w = makeWorld(folder, "m", true);
    ASSERT_TRUE(w->mpState);
    EXPECT_EQ(w->mpState->localClient, 0);
    EXPECT_EQ(w->mpState->levelEndRequest, 0);
}

// Names are checked before the file system is read: files at maps/a/b.d3dbsp and x.d3dbsp exist,
// yet "a/b" and "../x" are still rejected. Control bytes in the message are shown as \x and two
// upper-case hex digits, and 64 characters is already too long.
TEST(WorldTest, BadMapNamesFailBeforeAnyRead) {
    GameFolder folder;
    folder.add("maps/a/b.d3dbsp", tlm::test::entityMap(""));
    folder.add("x.d3dbsp", tlm::test::entityMap(""));
    const std::pair<std::string, std::string> cases[] = {
        {"", "bad map name: "},
        {"a/b", "bad map name: a/b"},
        {"../x", "bad map name: ../x"},
        {"a b", "bad map name: a b"},
        {"a.b", "bad map name: a.b"},
        {std::string("a\nb\x7f", 4), "bad map name: a\\x0Ab\\x7F"},
        {std::string("a\0b", 3), "bad map name: a\\x00b"},
        {std::string(64, 'm'), "bad map name: " + std::string(64, 'm')},
    };
    // The init-capture &name = name is needed because a structured binding cannot be captured by a
    // lambda before C++20.
    for (const auto& [name, message] : cases) EXPECT_EQ(errorOf([&, &name = name] { makeWorld(folder, name); }), message);

    // 63 letters, digits, '_' and '-' are a good name.
    const std::string longest = "Ab-_9" + std::string(58, 'z');
    // Getting "map not found" instead of "bad map name" shows the 63-character name passed the
    // check.
    EXPECT_EQ(errorOf([&] { makeWorld(folder, longest); }), "map not found: " + longest);
}

TEST(WorldTest, MalformedMapFails) {
    GameFolder folder;
    folder.addMap("broken", "not a map");
    // Only some error is required, not a particular message.
    EXPECT_NE(errorOf([&] { makeWorld(folder, "broken"); }), "(no error)");
}

TEST(WorldTest, SettingsDefaultsAndCaseInsensitiveNames) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    auto w = makeWorld(folder, "m");
    // A fresh world has exactly 13 settings. Assigning through a differently-cased name reuses the
    // existing entry, so the count stays 13.
    EXPECT_EQ(w->cvars.size(), 13u);
    for (const char* name : {"mis_01", "mis_05", "mis_09", "mis_10", "developer", "developer_script"})
        EXPECT_EQ(w->cvars.at(name), "0") << name;
    EXPECT_EQ(w->cvars.at("mis_difficulty"), std::string(50, '0'));
    EXPECT_EQ(w->cvars.count("mis_11"), 0u);

    EXPECT_EQ(&w->cvars.at("Developer_Script"), &w->cvars.at("developer_script"));
    w->cvars["DEVELOPER"] = "1";
    EXPECT_EQ(w->cvars.at("developer"), "1");
    EXPECT_EQ(w->cvars.size(), 13u);
}

TEST(WorldTest, CvarNamesOrderByLowerCaseBytes) {
    // Names that differ only in case compare equal, with neither less than the other, which makes
    // the settings map case-insensitive.
    const World::CvarNameLess less;
    EXPECT_FALSE(less("Developer", "developer"));
    EXPECT_FALSE(less("developer", "Developer"));
    EXPECT_TRUE(less("A", "b"));
    EXPECT_TRUE(less("a", "B"));
    EXPECT_TRUE(less("_", "B"));  // compared as 'b', which is above '_'
    EXPECT_TRUE(less("ab", "abc"));
    EXPECT_TRUE(less("z", "\xC0"));  // bytes compare unsigned
}

// developerScript is a query function installed by World. It reads the leading number of
// developer_script: "2abc" counts as on, while "x" or a missing setting counts as off.
TEST(WorldTest, DeveloperScriptQueryReadsTheSetting) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    auto w = makeWorld(folder, "m");
    ASSERT_TRUE(w->vm.developerScript);
    EXPECT_FALSE(w->vm.developerScript());
    w->cvars["developer_script"] = "2abc";
    EXPECT_TRUE(w->vm.developerScript());
    w->cvars["developer_script"] = "x";
    EXPECT_FALSE(w->vm.developerScript());
    w->cvars.erase("developer_script");
    EXPECT_FALSE(w->vm.developerScript());
}

// Key types come from .txt files anywhere under radiant/, subfolders included, with the extension
// matched without regard to case. Key names are lower-cased, and a line with only a type gives no
// entry. The "Vector angles" line gives no entry, while the lower-case "vector Origin" line does.
TEST(WorldTest, KeyTypesFromRadiantTextFiles) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    folder.add("radiant/a.txt", "vector     Origin // where\nVector angles\nint\nint count\n");
    folder.add("radiant/KEYS.TXT", "float origin\nstring name\n");
    folder.add("radiant/keys.txt.bak", "int ignored\n");
    folder.add("radiant/sub/deep.txt", "int deep\n");
    folder.add("other/c.txt", "int elsewhere\n");
    auto w = makeWorld(folder, "m");
    // Names are listed in order, so keys.txt comes after a.txt and its origin wins.
    const KeyTypes expected = {{"origin", 'f'}, {"count", 'i'}, {"name", 's'}, {"deep", 'i'}};
    EXPECT_EQ(w->radiantKeyTypes, expected);
}

// Each box in the builder becomes one collision brush.
TEST(WorldTest, CollisionIsBuiltFromTheMap) {
    GameFolder folder;
    tlm::test::MapBuilder map;
    map.box({0, 0, 0}, {64, 64, 8}).box({100, 0, 0}, {120, 20, 40});
    folder.addMap("m", map.build());
    EXPECT_EQ(makeWorld(folder, "m")->collision.brushCount(), 2);

    map.poke(6, 0, std::string("\x05\x00", 2));  // a brush with five sides
    folder.addMap("bad", map.build());
    EXPECT_EQ(errorOf([&] { makeWorld(folder, "bad"); }), "collision: brush has fewer than 6 sides");
}

// Each submodel record is six floats (mins then maxs) followed by six zero words. Model m is
// filled with m*10 to m*10+5, so model 1 gives bounds (10,11,12) to (13,14,15). An empty lump
// gives no bounds.
TEST(WorldTest, ModelBoundsFromTheInlineModelLump) {
    tlm::test::Bytes models;
    for (int m = 0; m < 2; ++m) {
        for (int k = 0; k < 6; ++k) models.f32(static_cast<float>(m * 10 + k));
        for (int k = 6; k < 12; ++k) models.u32(0);
    }
    const std::string twoModels = models.str();
    const std::pair<std::string, size_t> cases[] = {
        {twoModels, 2},
        {"", 0},
    };
    for (const auto& [lump, count] : cases) {
        GameFolder folder;
        folder.addMap("m", tlm::test::MapBuilder().setLump(tlm::assets::kLumpSubmodels, lump).build());
        auto w = makeWorld(folder, "m");
        ASSERT_EQ(w->modelBounds.size(), count);
        for (size_t m = 0; m < count; ++m) {
            const float base = static_cast<float>(m * 10);
            EXPECT_EQ(w->modelBounds[m].first, (tlm::script::Vec3{base, base + 1, base + 2}));
            EXPECT_EQ(w->modelBounds[m].second, (tlm::script::Vec3{base + 3, base + 4, base + 5}));
        }
    }
}

// The first draw of the script random numbers for a seed.
uint32_t firstDraw(uint32_t seed) { return tlm::script::MersenneTwister(seed).next(); }

// The seed comes from TLM_SCRIPT_SEED: unset gives 1, a leading number is used ("7x" gives 7), and
// text with no digits gives 0. 4294967297 is 2^32 + 1 and ends up as seed 1.
TEST(WorldTest, ScriptRandomSeedFromTheEnvironment) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    const std::pair<std::optional<std::string>, uint32_t> cases[] = {
        {std::nullopt, 1}, {"42", 42}, {"abc", 0}, {"4294967297", 1}, {"7x", 7},
    };
    for (const auto& [text, seed] : cases) {
        ScopedEnv env("TLM_SCRIPT_SEED", text);
        auto w = makeWorld(folder, "m");
        ASSERT_TRUE(w->scriptRandom);
        EXPECT_EQ(w->scriptRandom->next(), firstDraw(seed)) << text.value_or("(unset)");
    }
}

// Script println output goes through the print hook when developer_script is "1".
TEST(WorldTest, ScriptPrintReachesThePrintHook) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    folder.add("maps/m.gsc", "main()\n{\n    println(\"hello\");\n}\n");
    auto w = makeWorld(folder, "m");
    w->cvars["developer_script"] = "1";
    std::string printed;
    w->hooks.print = [&](const std::string& text) { printed += text; };
    w->vm.start("maps/m", "main", {}, tlm::script::Value());
    EXPECT_NE(printed.find("hello"), std::string::npos) << printed;
}

// The default hooks play no sound (id 0) and leave the length output untouched. They report every
// sound as existing and refuse blend changes. print and stopSound accept calls without effect
// here.
TEST(WorldTest, DefaultHostHooks) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    auto w = makeWorld(folder, "m");
    float length = -1.0f;
    const tlm::script::Vec3 origin{1, 2, 3};
    EXPECT_EQ(w->hooks.playSound("alias", &origin, &length, 5), 0);
    EXPECT_EQ(length, -1.0f);
    EXPECT_TRUE(w->hooks.soundExists("anything"));
    EXPECT_FALSE(w->hooks.setBlendSound(1, 0.5f, origin));
    EXPECT_EQ(w->hooks.playBlendSound("a", "b", 0.5f, origin, -1), 0);
    w->hooks.print("x");
    w->hooks.stopSound(3);
}

// Construction alone spawns nothing, even with an entity in the map; spawnMapEntities must be
// called, as the clip fixture does. The combat random generator starts from seed 12345.
TEST(WorldTest, CoreStateAfterConstruction) {
    GameFolder folder;
    folder.addEntityMap("m", {{{"classname", "info_notnull"}}});
    auto w = makeWorld(folder, "m");
    EXPECT_TRUE(w->entities.empty());
    EXPECT_EQ(w->player, nullptr);
    EXPECT_EQ(w->northYaw, "0");
    EXPECT_EQ(w->nextEntityNumber, 0);
    EXPECT_EQ(w->levelTime, 0);
    EXPECT_FALSE(w->ai.spawningMapActors);
    EXPECT_EQ(w->combat.rng.next(), tlm::script::MersenneTwister(12345).next());
    EXPECT_TRUE(w->vm.hasBuiltin("randomint"));
}

TEST(WorldTest, ScriptNamesAreKept) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    auto names = std::make_shared<World::ScriptNames>();
    World w(folder.vfs(), "m", false, names);
    EXPECT_EQ(w.scriptNames, names);
}

// A radiant file that fails its CRC check is reported through the print hook and skipped, and
// construction still succeeds. The warning names both the file and the pack path.
TEST(WorldTest, KeyTypeFilesThatCannotBeReadAreReportedAndSkipped) {
    GameFolder folder;
    folder.addEntityMap("m", {});
    folder.add("radiant/good.txt", "");
    std::string zip = tlm::test::makeZip({{"radiant/bad.txt", "0123456789", tlm::test::ZipMethod::Stored}});
    zip[zip.find("0123456789")] = 'x';  // the stored bytes no longer match their checksum
    tlm::test::writeFile(folder.path() / "zk_00.zkd", zip);
    // A separate Vfs mounts the folder directly, so the zk_00.zkd pack written there is among the
    // files read.
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(folder.path(), "");

    std::vector<std::string> printed;
    Hooks hooks;
    hooks.print = [&](const std::string& text) { printed.push_back(text); };
    World w(vfs, "m", false, nullptr, hooks);
    const std::string pack = (folder.path() / "zk_00.zkd").native();
    EXPECT_EQ(printed, (std::vector<std::string>{"^3WARNING: cannot read radiant/bad.txt: " + pack +
                                                 ": CRC mismatch for radiant/bad.txt"}));
}

TEST(WorldTest, LoadErrorBanner) {
    EXPECT_EQ(loadErrorBanner("x"), "********************\nERROR: x\n********************\n");
}

}  // namespace
