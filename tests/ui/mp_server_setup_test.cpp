// The create-server model: gametypes, arenas, the selection in the settings and the start.

#include "ui/mp_server_setup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/game_folder.hpp"

namespace mp_server_setup_test {

using tlm::ui::MpServerSetup;
using Strings = std::vector<std::string>;

// Settings over a map, with every write recorded.
struct Settings {
    std::map<std::string, std::string> values;
    Strings writes;

    tlm::ui::SettingGet get() {
        return [this](const std::string& name) {
            const auto found = values.find(name);
            return found == values.end() ? std::string() : found->second;
        };
    }
    tlm::ui::SettingSet set() {
        return [this](const std::string& name, const std::string& value) {
            values[name] = value;
            writes.push_back(name + "=" + value);
        };
    }
};

Strings names(const MpServerSetup& setup) {
    Strings out;
    for (const auto& g : setup.gametypes) out.push_back(g.name + ":" + g.label);
    return out;
}

// A setup with the named gametypes, in that order, and no files.
MpServerSetup withGametypes(const Strings& list) {
    MpServerSetup setup;
    for (const std::string& name : list) setup.gametypes.push_back({name, name});
    return setup;
}

TEST(MpTokens, Rules) {
    EXPECT_EQ(tlm::ui::tokens("a{b}\"c d\" /x/y // gone\n e /*gone*/f g/*kept \"open"),
              (Strings{"a", "{", "b", "}", "c d", "/x/y", "e", "f", "g/*kept", "open"}));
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
    EXPECT_EQ(setup.loadGametypes(game.vfs()), Strings{});
    EXPECT_EQ(names(setup), (Strings{"ctf:ctf", "dm:Death match"}));
}

TEST(MpServerSetup, GametypeLimitAndNone) {
    tlm::test::GameFolder game;
    for (int i = 0; i < 33; ++i) game.add("maps/mp/gametypes/g" + std::to_string(100 + i) + ".gsc", "");
    MpServerSetup setup;
    EXPECT_EQ(setup.loadGametypes(game.vfs()), Strings{"Too many game type scripts found! Only loading the first 31"});
    ASSERT_EQ(setup.gametypes.size(), 32u);
    EXPECT_EQ(setup.gametypes.back().name, "g131");

    tlm::test::GameFolder empty;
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
    ASSERT_EQ(setup.arenas.size(), 5u);
    EXPECT_EQ(setup.arenas[0].longName, "Alpha");
    EXPECT_EQ(setup.arenas[0].loadScreen, "loadscreen_mp_a");
    EXPECT_EQ(setup.arenas[0].gametypeMask, -1);
    EXPECT_EQ(setup.arenas[1].map, "mp_b2");
    EXPECT_EQ(setup.arenas[1].gametypeMask, 0b110);
    EXPECT_EQ(setup.arenas[2].gametypeMask, 0);
    EXPECT_EQ(setup.arenas[3].gametypeMask, -1);
    EXPECT_EQ(setup.arenas[4].map, "mp_e");
    EXPECT_EQ(setup.arenas[4].longName, "");

    setup.markActive(0);
    EXPECT_EQ(setup.mapCount(), 3);
    EXPECT_EQ(setup.mapText(0), "Alpha");
    EXPECT_EQ(setup.mapText(2), "");
    EXPECT_EQ(setup.arenaOfRow(1), 3);
    EXPECT_EQ(setup.arenaOfRow(3), -1);
    EXPECT_EQ(setup.rowOfArena(4), 2);
    EXPECT_EQ(setup.rowOfArena(1), 0);
    setup.markActive(32);
    EXPECT_EQ(setup.mapCount(), 0);
    setup.markActive(-1);
    EXPECT_EQ(setup.mapCount(), 0);
}

TEST(MpServerSetup, CommentsAndTightBracesParseAlike) {
    MpServerSetup spaced = withGametypes({"dm"});
    spaced.parseArenas("{ map mp_a longname \"A a\" gametype dm }\n{ map mp_b }\n");
    MpServerSetup tight = withGametypes({"dm"});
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
    game.add("mp/a.arena", text).add("mp/b.ARENA", text).add("mp/sub/c.arena", text).add("mp/d.txt", text);
    MpServerSetup setup;
    setup.readArenaFiles(game.vfs());
    ASSERT_EQ(setup.arenas.size(), 128u);
    EXPECT_EQ(setup.arenas[127].map, "m27");
}

TEST(MpServerSetup, LoadArenasSyncsTheSelection) {
    tlm::test::GameFolder game;
    game.add("maps/mp/gametypes/ctf.gsc", "").add("maps/mp/gametypes/dm.gsc", "");
    game.add("mp/maps.arena", "{ map mp_ctf gametype ctf } { map mp_one } { map mp_two gametype dm }");
    MpServerSetup setup;
    setup.loadGametypes(game.vfs());

    Settings settings;
    settings.values["ui_currentNetMap"] = "2";
    EXPECT_EQ(setup.loadArenas(game.vfs(), settings.get(), settings.set()), 1);
    EXPECT_EQ(settings.writes,
              (Strings{"ui_netGametype=1", "ui_netGametypeName=dm", "ui_currentMap=2", "ui_currentNetMap=2"}));

    Settings unknown;
    unknown.values = {{"g_gametype", "DM"}, {"ui_netGametype", "0"}, {"ui_currentNetMap", "2"}};
    EXPECT_EQ(setup.loadArenas(game.vfs(), unknown.get(), unknown.set()), 0);
    EXPECT_EQ(unknown.writes, (Strings{"ui_currentMap=0", "ui_currentNetMap=0"}));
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
        Settings settings;
        if (c.current != "-") settings.values["ui_netGametype"] = c.current;
        setup.cycleGametype(c.direction, settings.get(), settings.set());
        EXPECT_EQ(settings.values["ui_netGametype"], c.expected) << c.current << " " << c.direction;
        EXPECT_EQ(settings.values["ui_netGametypeName"], setup.gametypes[std::stoi(c.expected)].name);
    }
    MpServerSetup none;
    Settings settings;
    EXPECT_EQ(none.cycleGametype(1, settings.get(), settings.set()), -1);
    EXPECT_TRUE(settings.writes.empty());
}

TEST(MpServerSetup, CycleKeepsASuitableMap) {
    MpServerSetup setup = withGametypes({"a", "b"});
    setup.parseArenas("{ map only_a gametype a } { map both } { map only_b gametype b } { map both2 }");
    Settings settings;
    settings.values = {{"ui_netGametype", "0"}, {"ui_currentNetMap", "1"}};
    EXPECT_EQ(setup.cycleGametype(1, settings.get(), settings.set()), 0);
    EXPECT_EQ(settings.writes, (Strings{"ui_netGametype=1", "ui_netGametypeName=b"}));

    settings.values["ui_currentNetMap"] = "2";
    settings.writes.clear();
    EXPECT_EQ(setup.cycleGametype(1, settings.get(), settings.set()), 0);
    EXPECT_EQ(settings.writes,
              (Strings{"ui_netGametype=0", "ui_netGametypeName=a", "ui_currentMap=0", "ui_currentNetMap=0"}));

    MpServerSetup noMaps = withGametypes({"a", "b"});
    noMaps.parseArenas("{ map x gametype c }");
    settings.writes.clear();
    EXPECT_EQ(noMaps.cycleGametype(1, settings.get(), settings.set()), -1);
    EXPECT_EQ(settings.writes.size(), 2u);
}

TEST(MpServerSetup, LabelsAndLoadScreen) {
    MpServerSetup setup = withGametypes({"dm"});
    setup.gametypes[0].label = "Deathmatch";
    setup.parseArenas("{ map mp_a gametype other }");
    Settings settings;
    EXPECT_EQ(setup.gametypeLabel(settings.get()), "Deathmatch");
    EXPECT_EQ(setup.loadScreenOfCurrent(settings.get()), "loadscreen_mp_a");
    settings.values = {{"ui_netGametype", "1"}, {"ui_currentNetMap", "-1"}};
    EXPECT_EQ(setup.gametypeLabel(settings.get()), "");
    EXPECT_EQ(setup.loadScreenOfCurrent(settings.get()), "");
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
         {"cg_thirdPerson=0", "dedicated=0", "g_gametype=dm"}},
        {"{ map mp_a } { map mp_b }", {{"ui_currentNetMap", "1"}, {"ui_dedicated", "2"}, {"ui_netGametype", "4"}},
         "wait ; wait ; map mp_b\n", {"cg_thirdPerson=0", "dedicated=2"}},
        {"", {{"ui_dedicated", "abc"}}, "", {"cg_thirdPerson=0", "dedicated=0", "g_gametype=dm"}},
        {"{ map \"mp_x;quit\" }", {}, "", {"cg_thirdPerson=0", "dedicated=0", "g_gametype=dm"}},
        {"{ map \"mp x\" }", {}, "", {"cg_thirdPerson=0", "dedicated=0", "g_gametype=dm"}},
        {"{ map \"mp\x01x\" }", {}, "", {"cg_thirdPerson=0", "dedicated=0", "g_gametype=dm"}},
    };
    for (const Case& c : cases) {
        MpServerSetup setup = withGametypes({"dm"});
        setup.parseArenas(c.arenas);
        Settings settings;
        settings.values = c.values;
        EXPECT_EQ(setup.startServer(settings.get(), settings.set()), c.command) << c.arenas;
        EXPECT_EQ(settings.writes, c.writes) << c.arenas;
    }
}

}  // namespace mp_server_setup_test
