// The create-server model: gametypes, arenas, the selection in the settings and the start.

#include "ui/mp_server_setup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"

namespace mp_server_setup_test {

using tlm::ui::MpServerSetup;
using Strings = std::vector<std::string>;

Strings names(const MpServerSetup& setup) {
    Strings out;
    // Each gametype is written as "name:label" so that order and labels are checked together.
    for (const auto& g : setup.gametypes) out.push_back(g.name + ":" + g.label);
    return out;
}

// A setup with the named gametypes, in that order, and no files.
MpServerSetup withGametypes(const Strings& list) {
    MpServerSetup setup;
    // The label is set equal to the name. No arenas are loaded and no folder is read.
    for (const std::string& name : list) setup.gametypes.push_back({name, name});
    return setup;
}

TEST(MpTokens, Rules) {
    EXPECT_EQ(tlm::ui::tokens("a{b}\"c d\" /x/y // gone\n e /*gone*/f g/*kept \"open"),
              (Strings{"a", "{", "b", "}", "c d", "/x/y", "e", "f", "g/*kept", "open"}));
    // A block comment that never closes removes everything after it.
    EXPECT_EQ(tlm::ui::tokens("/* never closed"), Strings{});
    EXPECT_EQ(tlm::ui::tokens("  \t\n"), Strings{});
}

TEST(MpServerSetup, GametypesFromScripts) {
    tlm::test::GameFolder game;
    game.add("maps/mp/gametypes/_callbacksetup.gsc", "")
        .add("maps/mp/gametypes/ctf.gsc", "")
        .add("maps/mp/gametypes/DM.GSC", "")
        .add("maps/mp/gametypes/dm.txt", "// label\n\"Death match\" extra")
        .add("maps/mp/gametypes/ctf.txt", "/* only a comment */")
        .add("maps/mp/gametypes/sub/tdm.gsc", "")
        .add("maps/mp/gametypes/notes.txt", "x");
    MpServerSetup setup;
    // An empty list of messages means the load succeeded. Names starting with "_", scripts in
    // subfolders and a .txt file with no script are all skipped.
    EXPECT_EQ(setup.loadGametypes(game.vfs()), Strings{});
    // DM.GSC becomes "dm" and the list is sorted by name. The label is the first token of the .txt
    // file after comments; when a file holds only a comment, the name is used.
    EXPECT_EQ(names(setup), (Strings{"ctf:ctf", "dm:Death match"}));
}

TEST(MpServerSetup, GametypeLimitAndNone) {
    tlm::test::GameFolder game;
    for (int i = 0; i < 33; ++i) game.add("maps/mp/gametypes/g" + std::to_string(100 + i) + ".gsc", "");
    MpServerSetup setup;
    // 33 scripts, g100 to g132, produce this warning.
    EXPECT_EQ(setup.loadGametypes(game.vfs()), Strings{"Too many game type scripts found! Only loading the first 31"});
    // The list stops at 32 entries, ending at g131.
    ASSERT_EQ(setup.gametypes.size(), 32u);
    EXPECT_EQ(setup.gametypes.back().name, "g131");

    tlm::test::GameFolder empty;
    // Loading from an empty folder clears the gametypes kept from the earlier load and reports the
    // missing scripts.
    EXPECT_EQ(setup.loadGametypes(empty.vfs()), Strings{"No game type scripts found in maps/mp/gametypes folder"});
    EXPECT_TRUE(setup.gametypes.empty());
}

TEST(MpServerSetup, ArenaBlocks) {
    MpServerSetup setup = withGametypes({"ctf", "dm", "tdm"});
    setup.parseArenas(
        "stray {\n map \"mp_a\"\n longname \"Alpha\"\n }\n"
        "{ map mp_b gametype \"DM tdm\" Map mp_b2 }\n"
        "{ map mp_c gametype \"koth\" }\n"
        "{ map mp_d gametype \"\" }\n"
        "{ map mp_e longname");
    // "stray" before the first brace is ignored, and the final block, cut off mid-way, still
    // yields an arena.
    ASSERT_EQ(setup.arenas.size(), 5u);
    EXPECT_EQ(setup.arenas[0].longName, "Alpha");
    EXPECT_EQ(setup.arenas[0].loadScreen, "loadscreen_mp_a");
    // A missing gametype key gives a mask of -1, meaning every gametype. The load screen defaults
    // to "loadscreen_" plus the map.
    EXPECT_EQ(setup.arenas[0].gametypeMask, -1);
    // A later "Map" key, matched regardless of case, replaces the earlier map name.
    EXPECT_EQ(setup.arenas[1].map, "mp_b2");
    // "DM tdm" sets bits 1 and 2, the positions of dm and tdm in the gametype list, giving 0b110.
    EXPECT_EQ(setup.arenas[1].gametypeMask, 0b110);
    // An unknown gametype gives mask 0, while the empty string at index 3 gives -1.
    EXPECT_EQ(setup.arenas[2].gametypeMask, 0);
    EXPECT_EQ(setup.arenas[3].gametypeMask, -1);
    EXPECT_EQ(setup.arenas[4].map, "mp_e");
    EXPECT_EQ(setup.arenas[4].longName, "");

    // For gametype 0, only arenas 0, 3 and 4 have bit 0 set, so they become rows 0, 1 and 2.
    setup.markActive(0);
    EXPECT_EQ(setup.mapCount(), 3);
    EXPECT_EQ(setup.mapText(0), "Alpha");
    // Row 2 is mp_e, whose long name is empty.
    EXPECT_EQ(setup.mapText(2), "");
    EXPECT_EQ(setup.arenaOfRow(1), 3);
    EXPECT_EQ(setup.arenaOfRow(3), -1);
    EXPECT_EQ(setup.rowOfArena(4), 2);
    // Arena 1 is not active and maps to row 0, while a row past the end maps to -1.
    EXPECT_EQ(setup.rowOfArena(1), 0);
    // Indexes 32 and -1 match no mask bit, so no maps are active.
    setup.markActive(32);
    EXPECT_EQ(setup.mapCount(), 0);
    setup.markActive(-1);
    EXPECT_EQ(setup.mapCount(), 0);
}

TEST(MpServerSetup, CommentsAndTightBracesParseAlike) {
    MpServerSetup spaced = withGametypes({"dm"});
    spaced.parseArenas("{ map mp_a longname \"A a\" gametype dm }\n{ map mp_b }\n");
    MpServerSetup tight = withGametypes({"dm"});
    // The same arenas as above, written with comments and no spaces around braces or quotes.
    tight.parseArenas("/* head */{map mp_a // note\nlongname\"A a\"gametype dm}{map /*x*/mp_b}");
    ASSERT_EQ(tight.arenas.size(), spaced.arenas.size());
    for (size_t i = 0; i < spaced.arenas.size(); ++i) {
        EXPECT_EQ(tight.arenas[i].map, spaced.arenas[i].map);
        EXPECT_EQ(tight.arenas[i].longName, spaced.arenas[i].longName);
        EXPECT_EQ(tight.arenas[i].gametypeMask, spaced.arenas[i].gametypeMask);
    }
}

TEST(MpServerSetup, ArenaLimitSpansFiles) {
    tlm::test::GameFolder game;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "{ map m" + std::to_string(i) + " }\n";
    // Each file holds 100 blocks.
    game.add("mp/a.arena", text).add("mp/b.ARENA", text).add("mp/sub/c.arena", text).add("mp/d.txt", text);
    MpServerSetup setup;
    setup.readArenaFiles(game.vfs());
    ASSERT_EQ(setup.arenas.size(), 128u);
    // The 128-arena cap counts across files: all 100 from the first file, then 28 from the next,
    // so arena 127 is m27.
    EXPECT_EQ(setup.arenas[127].map, "m27");
}

TEST(MpServerSetup, LoadArenasSyncsTheSelection) {
    tlm::test::GameFolder game;
    game.add("maps/mp/gametypes/ctf.gsc", "").add("maps/mp/gametypes/dm.gsc", "");
    game.add("mp/maps.arena", "{ map mp_ctf gametype ctf } { map mp_one } { map mp_two gametype dm }");
    MpServerSetup setup;
    setup.loadGametypes(game.vfs());

    tlm::test::FakeMenuEnv fake;
    fake.settings["ui_currentNetMap"] = "2";
    // Arena 2, mp_two, is a dm-only map. With dm (index 1) selected it is kept, and all four
    // settings are written.
    EXPECT_EQ(setup.loadArenas(game.vfs(), fake.env.getSetting, fake.env.setSetting), 1);
    EXPECT_EQ(fake.calls,
              (Strings{"set ui_netGametype 1", "set ui_netGametypeName dm", "set ui_currentMap 2", "set ui_currentNetMap 2"}));

    tlm::test::FakeMenuEnv unknown;
    unknown.settings = {{"g_gametype", "DM"}, {"ui_netGametype", "0"}, {"ui_currentNetMap", "2"}};
    // Here ui_netGametype is already 0 (ctf), so no gametype is written. Arena 2 does not suit
    // ctf, so both map settings are reset to 0.
    EXPECT_EQ(setup.loadArenas(game.vfs(), unknown.env.getSetting, unknown.env.setSetting), 0);
    EXPECT_EQ(unknown.calls, (Strings{"set ui_currentMap 0", "set ui_currentNetMap 0"}));
}

TEST(MpServerSetup, CycleGametype) {
    struct Case {
        std::string current;  // "-": unset
        int direction;
        std::string expected;
    };
    const Case cases[] = {
        {"0", -1, "4"}, {"4", 1, "0"}, {"-", 1, "1"}, {"2", -1, "1"}, {"9", 1, "0"}, {"-3", -1, "0"}, {"2147483647", 1, "0"},
    };
    for (const Case& c : cases) {
        MpServerSetup setup = withGametypes({"a", "b", "c", "d", "e"});
        tlm::test::FakeMenuEnv fake;
        if (c.current != "-") fake.settings["ui_netGametype"] = c.current;
        setup.cycleGametype(c.direction, fake.env.getSetting, fake.env.setSetting);
        EXPECT_EQ(fake.settings["ui_netGametype"], c.expected) << c.current << " " << c.direction;
        // The name setting always follows the index that was written.
        EXPECT_EQ(fake.settings["ui_netGametypeName"], setup.gametypes[std::stoi(c.expected)].name);
    }
    MpServerSetup none;
    tlm::test::FakeMenuEnv fake;
    // With no gametypes, cycling returns -1 and writes nothing.
    EXPECT_EQ(none.cycleGametype(1, fake.env.getSetting, fake.env.setSetting), -1);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(MpServerSetup, CycleKeepsASuitableMap) {
    MpServerSetup setup = withGametypes({"a", "b"});
    setup.parseArenas("{ map only_a gametype a } { map both } { map only_b gametype b } { map both2 }");
    tlm::test::FakeMenuEnv fake;
    fake.settings = {{"ui_netGametype", "0"}, {"ui_currentNetMap", "1"}};
    // Arena 1 ("both") suits gametype b, so the map settings are not written.
    EXPECT_EQ(setup.cycleGametype(1, fake.env.getSetting, fake.env.setSetting), 0);
    EXPECT_EQ(fake.calls, (Strings{"set ui_netGametype 1", "set ui_netGametypeName b"}));

    fake.settings["ui_currentNetMap"] = "2";
    fake.calls.clear();
    // Arena 2 (only_b) does not suit gametype a, so both map settings are reset to 0.
    EXPECT_EQ(setup.cycleGametype(1, fake.env.getSetting, fake.env.setSetting), 0);
    EXPECT_EQ(fake.calls,
              (Strings{"set ui_netGametype 0", "set ui_netGametypeName a", "set ui_currentMap 0", "set ui_currentNetMap 0"}));

    MpServerSetup noMaps = withGametypes({"a", "b"});
    noMaps.parseArenas("{ map x gametype c }");
    fake.calls.clear();
    // When no arena fits, -1 is returned, yet the gametype index and name are still written.
    EXPECT_EQ(noMaps.cycleGametype(1, fake.env.getSetting, fake.env.setSetting), -1);
    EXPECT_EQ(fake.calls.size(), 2u);
}

TEST(MpServerSetup, LabelsAndLoadScreen) {
    MpServerSetup setup = withGametypes({"dm"});
    setup.gametypes[0].label = "Deathmatch";
    setup.parseArenas("{ map mp_a gametype other }");
    tlm::test::FakeMenuEnv fake;
    // With ui_netGametype unset, gametype 0 is used. The load screen comes from arena 0 even
    // though its mask excludes that gametype.
    EXPECT_EQ(setup.gametypeLabel(fake.env.getSetting), "Deathmatch");
    EXPECT_EQ(setup.loadScreenOfCurrent(fake.env.getSetting), "loadscreen_mp_a");
    fake.settings = {{"ui_netGametype", "1"}, {"ui_currentNetMap", "-1"}};
    EXPECT_EQ(setup.gametypeLabel(fake.env.getSetting), "");
    // Gametype 1 does not exist and map -1 is out of range, so both results are empty.
    EXPECT_EQ(setup.loadScreenOfCurrent(fake.env.getSetting), "");
}

TEST(MpServerSetup, StartServer) {
    struct Case {
        std::string arenas;
        std::map<std::string, std::string> values;
        std::string command;
        Strings writes;
    };
    const Case cases[] = {
        {"{ map mp_a } { map mp_b }", {}, "wait ; wait ; map mp_a\n",
         {"set cg_thirdPerson 0", "set dedicated 0", "set g_gametype dm"}},
        {"{ map mp_a } { map mp_b }", {{"ui_currentNetMap", "1"}, {"ui_dedicated", "2"}, {"ui_netGametype", "4"}},
         "wait ; wait ; map mp_b\n", {"set cg_thirdPerson 0", "set dedicated 2"}},
        {"", {{"ui_dedicated", "abc"}}, "", {"set cg_thirdPerson 0", "set dedicated 0", "set g_gametype dm"}},
        {"{ map \"mp_x;quit\" }", {}, "", {"set cg_thirdPerson 0", "set dedicated 0", "set g_gametype dm"}},
        {"{ map \"mp x\" }", {}, "", {"set cg_thirdPerson 0", "set dedicated 0", "set g_gametype dm"}},
        {"{ map \"mp\x01x\" }", {}, "", {"set cg_thirdPerson 0", "set dedicated 0", "set g_gametype dm"}},
    };
    for (const Case& c : cases) {
        MpServerSetup setup = withGametypes({"dm"});
        setup.parseArenas(c.arenas);
        tlm::test::FakeMenuEnv fake;
        fake.settings = c.values;
        EXPECT_EQ(setup.startServer(fake.env.getSetting, fake.env.setSetting), c.command) << c.arenas;
        EXPECT_EQ(fake.calls, c.writes) << c.arenas;
    }
}

}  // namespace mp_server_setup_test
