/*
 * Checks the team helpers against an MpFixture world. mpLocalTeam turns the local client's
 * player's "sessionteam" into a team number, and mpTeamColor builds a colour from an axis and an
 * allies colour text. mpHeadIcons lists the icons drawn over remote players, and mpCrosshairClient
 * returns the client a ray hits first, or -1. Each test fills slots through the fixture and sets
 * fields on the players' script objects before calling a helper.
 */
#include "game/killcam/teams.hpp"

#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

namespace teams_test {

class TeamsTest : public tlm::test::MpFixture {};

TEST_F(TeamsTest, LocalTeamIsTheLocalClientsPlayersTeam) {
    startMatch();
    struct Case {
        const char* sessionteam;
        int32_t team;
    };
    // Team numbers are axis 1, allies 2 and spectator 3, with anything else 0. The match is exact,
    // so "Allies" gives 0.
    for (const Case c : {Case{"axis", 1}, Case{"allies", 2}, Case{"spectator", 3}, Case{"Allies", 0}}) {
        SCOPED_TRACE(c.sessionteam);
        world->player->object->set("sessionteam", c.sessionteam);
        EXPECT_EQ(tlm::game::mpLocalTeam(*world), c.team);
    }
    world->player->object->set("sessionteam", "axis");
    // localClient decides whose player is read: world->player stays on axis, yet the result
    // follows client 1's "none" and then "allies".
    world->mpState->localClient = 1;  // a remote client's player
    client(1).player->object->set("sessionteam", "none");
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
    client(1).player->object->set("sessionteam", "allies");
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 2);
    // A localClient of -1 and a slot with no player both give 0.
    world->mpState->localClient = -1;
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
    world->mpState->localClient = 3;  // a free slot without a player
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
}

}  // namespace teams_test

namespace teams_test {

using tlm::game::MpColor;

// Team 1 reads only the axis text and falls back to {1, 0.5, 0.5, 1}; team 2 reads only the allies
// text and falls back to {0.5, 0.5, 1, 1}. A text needs three numbers, and a fourth is ignored
// with alpha staying 1. Fewer numbers, or any non-number, keep the fallback. Teams 0 and 3 are
// white whatever the texts.
TEST(TeamColorTest, ColourTextsAndDefaults) {
    struct Case {
        const char* what;
        int32_t team;
        const char* axis;
        const char* allies;
        MpColor color;
    };
    const Case cases[] = {
        {"axis default", 1, "", "0 1 0", {1, 0.5f, 0.5f, 1}},
        {"axis text", 1, "0.25 0.75 0", "", {0.25f, 0.75f, 0, 1}},
        {"two numbers keep the default", 1, "0 0", "", {1, 0.5f, 0.5f, 1}},
        {"not a number", 1, "0 x 1", "", {1, 0.5f, 0.5f, 1}},
        {"allies ignores the axis text", 2, "0 0 0", "", {0.5f, 0.5f, 1, 1}},
        {"four numbers use three", 2, "", "0 1 0 0.5", {0, 1, 0, 1}},
        {"none is white", 0, "0 0 0", "0 0 0", {1, 1, 1, 1}},
        {"spectator is white", 3, "0 0 0", "0 0 0", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tlm::game::mpTeamColor(c.team, c.axis, c.allies), c.color);
    }
}

class HeadIconsTest : public tlm::test::MpFixture {
protected:
    // Four begun slots: the local player in slot 0, playing remote players in 1..3.
    void SetUp() override {
        startMp(4);
        world->mpState->localClient = 0;
        occupy(0, "playing", "axis");
        for (size_t slot = 1; slot < 4; ++slot) {
            tlm::game::Entity& e = occupy(slot, "playing", "allies");
            // Placing player x at slot × 100 lets an icon's origin show which player it belongs
            // to.
            e.object->set("origin", tlm::game::Vec3{float(slot) * 100, 0, 0});
        }
    }
};

// Only a plain string headicon is drawn. The localized string on client 2, the integer on client 3
// and the local player's own icon are all left out. The icon sits 82 units above the player's
// origin. Its size is 16 with cg_scriptIconSize at 6 and 10 once the cvar is erased.
TEST_F(HeadIconsTest, SizeOriginAndValueKinds) {
    world->cvars["cg_scriptIconSize"] = "6";
    client(1).player->object->set("headicon", "icon_a");
    client(2).player->object->set("headicon", tlm::script::LocalizedString{"ICON_B"});
    client(3).player->object->set("headicon", int32_t{7});
    playerEntity(0).object->set("headicon", "icon_local");
    const std::vector<tlm::game::MpHeadIcon> icons = tlm::game::mpHeadIcons(*world);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].material, "icon_a");
    EXPECT_EQ(icons[0].origin, (tlm::game::Vec3{100, 0, 82}));
    EXPECT_FLOAT_EQ(icons[0].size, 16.0f);

    world->cvars.erase("cg_scriptIconSize");
    // Client 2 is then dead and client 3 has state 1, so even with string icons both are skipped
    // and client 1 alone remains.
    client(2).player->object->set("headicon", "icon_b");
    client(2).player->object->set("sessionstate", "dead");
    client(3).state = 1;
    client(3).player->object->set("headicon", "icon_c");
    const std::vector<tlm::game::MpHeadIcon> plain = tlm::game::mpHeadIcons(*world);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FLOAT_EQ(plain[0].size, 10.0f);
}

// An icon is hidden only from the opposing team, here local axis against icon team allies. The
// same team, a local spectator, icon team "none" and the text "Axis" all leave it shown.
TEST_F(HeadIconsTest, IconTeamAgainstTheLocalTeam) {
    client(1).player->object->set("headicon", "icon_a");
    struct Case {
        const char* localTeam;
        const char* iconTeam;
        bool shown;
    };
    const Case cases[] = {
        {"allies", "allies", true}, {"spectator", "allies", true}, {"axis", "allies", false},
        {"axis", "none", true},     {"allies", "none", true},      {"axis", "Axis", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.localTeam) + " sees " + c.iconTeam);
        playerEntity(0).object->set("sessionteam", c.localTeam);
        client(1).player->object->set("headiconteam", c.iconTeam);
        EXPECT_EQ(tlm::game::mpHeadIcons(*world).size(), c.shown ? 1u : 0u);
    }
}

// The room's box spans x 100..120 and y -50..50, standing between the local player at the origin
// and player 2 at x = 200. From eye height 40, looking +y finds player 1 and looking +x stops at
// the wall. Looking -y finds no one. From x = 300, looking back reaches player 2 before the wall.
TEST_F(TeamsTest, CrosshairClientStopsAtWalls) {
    startMp(3, tlm::test::MapBuilder().room({-500, -500, -100}, {500, 500, 500}, 16).box({100, -50, -100}, {120, 50, 200}));
    world->mpState->localClient = 0;
    occupy(0, "playing");
    for (size_t slot = 1; slot < 3; ++slot) {
        tlm::game::Entity& e = occupy(slot, "playing");
        e.object->set("health", int32_t{100});
    }
    playerEntity(0).object->set("origin", tlm::game::Vec3{0, 0, 0});
    playerEntity(1).object->set("origin", tlm::game::Vec3{0, 200, 0});
    playerEntity(2).object->set("origin", tlm::game::Vec3{200, 0, 0});
    // Clips are synced after the origins are set, so the traces below run against the moved
    // players.
    world->syncEntityClips();
    EXPECT_EQ(tlm::game::mpCrosshairClient(*world, {0, 0, 40}, {0, 1, 0}), 1);
    EXPECT_EQ(tlm::game::mpCrosshairClient(*world, {0, 0, 40}, {1, 0, 0}), -1);  // the wall first
    EXPECT_EQ(tlm::game::mpCrosshairClient(*world, {0, 0, 40}, {0, -1, 0}), -1);
    EXPECT_EQ(tlm::game::mpCrosshairClient(*world, {300, 0, 40}, {-1, 0, 0}), 2);
}

}  // namespace teams_test
