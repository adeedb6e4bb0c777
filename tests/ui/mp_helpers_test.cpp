// The multiplayer menus' small answers: loading screen texts, the click wait, listening,
// the browser source and the multiplayer defaults.

#include "ui/mp_helpers.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/game_folder.hpp"

namespace mp_helpers_test {

TEST(MpHelpers, LoadScreenText) {
    tlm::test::GameFolder game;
    // Gametype labels come from quoted text in the matching .txt file; map long names come from
    // .arena blocks.
    game.add("maps/mp/gametypes/dm.gsc", "")
        .add("maps/mp/gametypes/dm.txt", "\"Deathmatch\"")
        .add("maps/mp/gametypes/tdm.gsc", "")
        .add("mp/a.arena", "{ map mp_Harbour } { map MP_HARBOUR longname \"The Harbour\" } { map mp_x longname X }");
    struct Case {
        std::string gametype;
        std::string map;
        std::string shownGametype;
        std::string shownMap;
    };
    const Case cases[] = {
        {"DM", "mp_harbour", "Deathmatch", "The Harbour"},
        {"tdm", "mp_X", "tdm", "X"},
        {"ctf", "mp_none", "ctf", "mp_none"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const tlm::ui::MpLoadScreenText text = tlm::ui::mpLoadScreenText(game.vfs(), c.gametype, c.map);
        EXPECT_EQ(text.gametype, c.shownGametype) << c.gametype;
        EXPECT_EQ(text.map, c.shownMap) << c.map;
    }
}

TEST(MpHelpers, Table) {
    using namespace tlm::ui;
    // Only a lower-case "mp/" prefix skips the wait ("MP/harbour" waits). Either flag set to true
    // also skips it.
    EXPECT_FALSE(loadWaitsForClick("mp/harbour", false, false));
    EXPECT_TRUE(loadWaitsForClick("town", false, false));
    EXPECT_FALSE(loadWaitsForClick("town", true, false));
    EXPECT_FALSE(loadWaitsForClick("town", false, true));
    EXPECT_TRUE(loadWaitsForClick("MP/harbour", false, false));

    // A null value listens, as does " 2x"; "0" and "no" do not.
    EXPECT_TRUE(menuStartListens(nullptr));
    EXPECT_FALSE(menuStartListens("0"));
    EXPECT_FALSE(menuStartListens("no"));
    EXPECT_TRUE(menuStartListens(" 2x"));

    struct Cycle {
        int current;
        int direction;
        int next;
    };
    // Sources wrap within 0..2. Direction 0 from an out-of-range 5 or -7 gives 2. INT_MAX plus
    // INT_MAX gives 2 and INT_MIN minus 1 gives 0, so the sum does not overflow.
    for (const Cycle c : {Cycle{0, -1, 2}, Cycle{2, 1, 0}, Cycle{0, 1, 1}, Cycle{1, -1, 0}, Cycle{5, 0, 2},
                          Cycle{INT_MAX, INT_MAX, 2}, Cycle{INT_MIN, -1, 0}, Cycle{-7, 0, 2}})
        EXPECT_EQ(mpCycleNetSource(c.current, c.direction), c.next) << c.current << " " << c.direction;

    EXPECT_EQ(mpNetSourceLabel(0), "EXE_LOCAL");
    EXPECT_EQ(mpNetSourceLabel(1), "EXE_INTERNET");
    EXPECT_EQ(mpNetSourceLabel(2), "EXE_FAVORITES");
    // Any source outside 0..2 gets the label of source 0.
    EXPECT_EQ(mpNetSourceLabel(5), "EXE_LOCAL");
    EXPECT_EQ(mpNetSourceLabel(-1), "EXE_LOCAL");

    struct Flags {
        int flags;
        int source;
        bool shown;
    };
    // Flag 4 shows only with source 2, flag 4096 shows with source 1 but not with source 2, and
    // both together never show. Other flags such as 8 show.
    for (const Flags f : {Flags{4, 2, true}, Flags{4, 0, false}, Flags{4096, 2, false}, Flags{4096, 1, true},
                          Flags{4 | 4096, 0, false}, Flags{4 | 4096, 2, false}, Flags{8, 2, true}})
        EXPECT_EQ(mpOwnerDrawFlagShown(f.flags, f.source), f.shown) << f.flags << " " << f.source;

    // The name lookup ignores case. A name with no entry, like cg_blood, gives "", just as
    // sv_mapRotation does.
    EXPECT_EQ(mpRegisteredDefault("SV_HOSTNAME"), "VF2Host");
    EXPECT_EQ(mpRegisteredDefault("sv_maxclients"), "20");
    EXPECT_EQ(mpRegisteredDefault("ui_browsermod"), "-1");
    EXPECT_EQ(mpRegisteredDefault("g_gametype"), "dm");
    EXPECT_EQ(mpRegisteredDefault("sv_mapRotation"), "");
    EXPECT_EQ(mpRegisteredDefault("cg_blood"), "");
}

}  // namespace mp_helpers_test
