/*
 * Tests the kill-feed path from a means-of-death string to a drawn line. mpMakeObituary builds a
 * record whose icon comes either from the means of death or from the weapon; obituaryLine turns a
 * record plus names, teams and icon data into the line's text, icon size and local-player message.
 * mpObituaryLine fills those inputs from weapon files and client state in a running world. The
 * obituary builtin prints a line and queues each record for both the network and the HUD, and
 * takeMpObituaries drains only the HUD queue.
 */
#include "game/killcam/obituaries.hpp"

#include "game/mp/mp_fixture.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace obituaries_test {

using tlm::game::KillIconInfo;
using tlm::game::MpObituary;
using tlm::game::ObituaryLine;
using tlm::game::mpMakeObituary;
using tlm::game::obituaryLine;

TEST(ObituaryRecord, MeansOfDeathPickTheIconSourceByExactText) {
    struct Case {
        const char* means;
        int32_t index;
        bool byMeans;
    };
    // mpModIndex matches the exact text, so "mod_melee" and the empty string give 0. Only melee
    // (7), head shot (8), crush (9), falling (11) and suicide (12) pick their icon by means; the
    // rest, including telefrag (10) and explosive (14), keep the weapon.
    for (const Case c : {Case{"MOD_UNKNOWN", 0, false}, Case{"MOD_PISTOL_BULLET", 1, false},
                         Case{"MOD_MELEE", 7, true}, Case{"mod_melee", 0, false}, Case{"MOD_HEAD_SHOT", 8, true},
                         Case{"MOD_CRUSH", 9, true}, Case{"MOD_TELEFRAG", 10, false},
                         Case{"MOD_FALLING", 11, true}, Case{"MOD_SUICIDE", 12, true},
                         Case{"MOD_EXPLOSIVE", 14, false}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.means);
        EXPECT_EQ(tlm::game::mpModIndex(c.means), c.index);
        const MpObituary o = mpMakeObituary(2, 1, "kar98k_mp", c.means);
        EXPECT_EQ(o.victim, 2);
        EXPECT_EQ(o.attacker, 1);
        EXPECT_EQ(o.byMeans, c.byMeans);
        // A record that uses the means drops the weapon name; one that uses the weapon stores
        // means 0.
        EXPECT_EQ(o.means, c.byMeans ? c.index : 0);
        EXPECT_EQ(o.weapon, c.byMeans ? "" : "kar98k_mp");
        EXPECT_FALSE(o.carriesNames);
    }
}

TEST(ObituaryLineBuild, IconsNamesAndMessages) {
    const std::string longName(40, 'x');
    // Names are cut to 31 characters and then get "^7" appended, so the 40-character name becomes
    // 31 x's plus "^7".
    const std::string cutName = std::string(31, 'x') + "^7";
    const KillIconInfo kar{"hud_kar", false, false};
    struct Case {
        const char* what;
        MpObituary obituary;
        KillIconInfo icon;
        std::string victimName;
        int32_t victimTeam;
        std::string attackerName;
        int32_t attackerTeam;
        int32_t localClient;
        ObituaryLine line;
    };
    // Each expected line lists attacker, victim, their teams, icon, icon width and height, flip,
    // message key, key argument, team-kill flag and text. Suicides and world kills (attacker -1)
    // show no attacker, team 0 and a fixed icon; other kills use the weapon icon, or killicondied
    // when none is known. A wide icon doubles the 1.4 width to 2.8. Only kills involving
    // localClient get a key and text: the key, a separator byte, then the other player's name,
    // where the killer's name lacks "^7". Equal non-zero teams make a team kill.
    const std::vector<Case> cases = {
        {"suicide", mpMakeObituary(1, 1, "", "MOD_SUICIDE"), kar, "Bob", 2, "Bob", 2, 1,
         ObituaryLine{"", "Bob^7", 0, 2, "killiconsuicide", 1.4f, 1.4f, false, "", "", false, ""}},
        {"world kill", mpMakeObituary(1, -1, "none", "MOD_TRIGGER_HURT"), {}, "Bob", 2, "", 0, 1,
         ObituaryLine{"", "Bob^7", 0, 2, "killicondied", 1.4f, 1.4f, false, "", "", false, ""}},
        {"melee in lower case uses the weapon", mpMakeObituary(1, 2, "kar98k_mp", "mod_melee"), kar, "Bob", 1,
         "Cid", 2, 0, ObituaryLine{"Cid^7", "Bob^7", 2, 1, "hud_kar", 1.4f, 1.4f, false, "", "", false, ""}},
        {"head shot", mpMakeObituary(1, 2, "kar98k_mp", "MOD_HEAD_SHOT"), kar, "Bob", 1, "Cid", 2, 0,
         ObituaryLine{"Cid^7", "Bob^7", 2, 1, "killiconheadshot", 1.4f, 1.4f, false, "", "", false, ""}},
        {"long names are cut", mpMakeObituary(1, 2, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, longName, 1, longName, 2,
         0, ObituaryLine{cutName, cutName, 2, 1, "hud_kar", 1.4f, 1.4f, false, "", "", false, ""}},
        {"wide flipped icon", mpMakeObituary(1, 2, "panzer_mp", "MOD_PROJECTILE"), {"hud_panzer", true, true},
         "Bob", 1, "Cid", 2, 0,
         ObituaryLine{"Cid^7", "Bob^7", 2, 1, "hud_panzer", 2.8f, 1.4f, true, "", "", false, ""}},
        {"no icon known", mpMakeObituary(1, 2, "gone_mp", "MOD_RIFLE_BULLET"), {}, "Bob", 1, "Cid", 2, 0,
         ObituaryLine{"Cid^7", "Bob^7", 2, 1, "killicondied", 1.4f, 1.4f, false, "", "", false, ""}},
        {"the local player killed", mpMakeObituary(1, 0, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, longName, 1, "Ann",
         2, 0,
         ObituaryLine{"Ann^7", cutName, 2, 1, "hud_kar", 1.4f, 1.4f, false, "CGAME_YOUKILLED", cutName, false,
                      std::string("CGAME_YOUKILLED\x15") + cutName}},
        {"the local player was killed", mpMakeObituary(0, 1, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, "Ann", 2,
         longName, 1, 0,
         ObituaryLine{cutName, "Ann^7", 1, 2, "hud_kar", 1.4f, 1.4f, false, "CGAME_YOUWEREKILLED",
                      std::string(31, 'x'), false, "CGAME_YOUWEREKILLED\x15xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}},
        {"a team kill by the local player", mpMakeObituary(1, 0, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, "Bob", 2,
         "Ann", 2, 0,
         ObituaryLine{"Ann^7", "Bob^7", 2, 2, "hud_kar", 1.4f, 1.4f, false, "CGAME_YOUKILLED", "Bob^7", true,
                      "CGAME_YOUKILLED\x15^1&&2^7 Bob^7\x14"
                      "CGAME_TEAMMATE"}},
        {"team 0 is never a team kill", mpMakeObituary(1, 0, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, "Bob", 0,
         "Ann", 0, 0,
         ObituaryLine{"Ann^7", "Bob^7", 0, 0, "hud_kar", 1.4f, 1.4f, false, "CGAME_YOUKILLED", "Bob^7", false,
                      "CGAME_YOUKILLED\x15"
                      "Bob^7"}},
        {"a team kill among others", mpMakeObituary(1, 2, "kar98k_mp", "MOD_RIFLE_BULLET"), kar, "Bob", 1, "Cid", 1,
         0, ObituaryLine{"Cid^7", "Bob^7", 1, 1, "hud_kar", 1.4f, 1.4f, false, "", "", true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ObituaryLine got = obituaryLine(c.obituary, c.icon, c.victimName, c.victimTeam, c.attackerName,
                                              c.attackerTeam, c.localClient);
        EXPECT_EQ(got.attacker, c.line.attacker);
        EXPECT_EQ(got.victim, c.line.victim);
        EXPECT_EQ(got.attackerTeam, c.line.attackerTeam);
        EXPECT_EQ(got.victimTeam, c.line.victimTeam);
        EXPECT_EQ(got.icon, c.line.icon);
        EXPECT_FLOAT_EQ(got.iconWidth, c.line.iconWidth);
        EXPECT_FLOAT_EQ(got.iconHeight, c.line.iconHeight);
        EXPECT_EQ(got.iconFlip, c.line.iconFlip);
        EXPECT_EQ(got.key, c.line.key);
        EXPECT_EQ(got.keyArg, c.line.keyArg);
        EXPECT_EQ(got.teamKill, c.line.teamKill);
        EXPECT_EQ(got.text, c.line.text);
    }
}

// Ann (local, slot 0) and Bob (slot 1) play for the allies, Cid (slot 2) for the axis; in built
// lines axis is team 1 and allies team 2.
class ObituaryWorldTest : public tlm::test::MpFixture {
protected:
    // The match with Ann (local, slot 0) and Bob (slot 1) of the allies and Cid (slot 2) of the
    // axis, and weapons with and without wide kill icons.
    void startWithWeapons() {
        // Only wideKillIcon "1" gives a wide icon; "0", an empty value or a missing key all give
        // the narrow width, and only narrow_mp sets flipKillIcon.
        folder.add("weapons/mp/wide_mp", tlm::test::weaponFile({{"killIcon", "hud_wide"}, {"wideKillIcon", "1"}}));
        folder.add("weapons/mp/narrow_mp", tlm::test::weaponFile({{"killIcon", "hud_narrow"}, {"wideKillIcon", "0"},
                                                                  {"flipKillIcon", "1"}}));
        folder.add("weapons/mp/blank_mp", tlm::test::weaponFile({{"killIcon", "hud_blank"}, {"wideKillIcon", ""}}));
        folder.add("weapons/mp/bare_mp", tlm::test::weaponFile({{"killIcon", "hud_bare"}}));
        startPlaying();
        for (const auto& [slot, team] : {std::pair{0, "allies"}, std::pair{1, "allies"}, std::pair{2, "axis"}})
            client(static_cast<size_t>(slot)).player->object->set("sessionteam", team);
    }
};

TEST_F(ObituaryWorldTest, WeaponIconsAndClientNames) {
    startWithWeapons();
    struct Case {
        const char* weapon;
        const char* icon;
        float width;
        bool flip;
    };
    // missing_mp has no weapon file, so the line falls back to killicondied at narrow size.
    for (const Case c : {Case{"wide_mp", "hud_wide", 2.8f, false}, Case{"narrow_mp", "hud_narrow", 1.4f, true},
                         Case{"blank_mp", "hud_blank", 1.4f, false}, Case{"bare_mp", "hud_bare", 1.4f, false},
                         Case{"missing_mp", "killicondied", 1.4f, false}}) {
        SCOPED_TRACE(c.weapon);
        // Cid is killed by Bob; neither is the local client, so no message key is set.
        const ObituaryLine line = tlm::game::mpObituaryLine(*world, mpMakeObituary(2, 1, c.weapon, "MOD_RIFLE_BULLET"));
        EXPECT_EQ(line.icon, c.icon);
        EXPECT_FLOAT_EQ(line.iconWidth, c.width);
        EXPECT_FLOAT_EQ(line.iconHeight, 1.4f);
        EXPECT_EQ(line.iconFlip, c.flip);
        EXPECT_EQ(line.victim, "Cid^7");
        EXPECT_EQ(line.victimTeam, 1);  // axis
        EXPECT_EQ(line.attacker, "Bob^7");
        EXPECT_EQ(line.attackerTeam, 2);
        EXPECT_TRUE(line.key.empty());
    }

    // The local player killing a team mate; then a record that carries its own names.
    const ObituaryLine teamKill = tlm::game::mpObituaryLine(*world, mpMakeObituary(1, 0, "wide_mp", "MOD_GRENADE"));
    // Ann killing Bob, both allies, is a team kill and gets the marked-name text with
    // CGAME_TEAMMATE.
    EXPECT_TRUE(teamKill.teamKill);
    EXPECT_EQ(teamKill.text, "CGAME_YOUKILLED\x15^1&&2^7 Bob^7\x14"
                             "CGAME_TEAMMATE");
    MpObituary carried = mpMakeObituary(1, 0, "wide_mp", "MOD_GRENADE");
    // With carriesNames set the record's own names and teams replace the clients', so Dan (team 1)
    // and Eve (team 2) make no team kill although slots 1 and 0 share a team.
    carried.carriesNames = true;
    carried.victimName = "Dan";
    carried.victimTeam = 1;
    carried.attackerName = "Eve";
    carried.attackerTeam = 2;
    const ObituaryLine own = tlm::game::mpObituaryLine(*world, carried);
    EXPECT_EQ(own.victim, "Dan^7");
    EXPECT_EQ(own.attacker, "Eve^7");
    EXPECT_FALSE(own.teamKill);
    EXPECT_EQ(own.text, "CGAME_YOUKILLED\x15"
                        "Dan^7");
}

TEST_F(ObituaryWorldTest, BuiltinQueuesRecordsForPlayerVictimsOnly) {
    startWithWeapons();
    tlm::game::Entity* crate = spawn("script_model", {{"name", "crate"}});
    struct Case {
        const char* what;
        std::string call;
        std::string printLine;
        bool queued;
        MpObituary record;
    };
    // The print line keeps names and weapon as given; the queued record lower-cases the weapon,
    // turns "none" into an empty weapon, and gives attacker -1 for undefined or a non-object,
    // which prints as an empty name. A victim that is no player is printed but not queued.
    const std::vector<Case> cases = {
        {"a kill", "obituary(level.p[2], level.p[1], \"Wide_MP\", \"MOD_RIFLE_BULLET\");",
         "obituary Cid by Bob Wide_MP MOD_RIFLE_BULLET", true, mpMakeObituary(2, 1, "wide_mp", "MOD_RIFLE_BULLET")},
        {"a suicide", "obituary(level.p[1], level.p[1], \"none\", \"MOD_SUICIDE\");",
         "obituary Bob by Bob none MOD_SUICIDE", true, mpMakeObituary(1, 1, "", "MOD_SUICIDE")},
        {"a world kill", "obituary(level.p[1], undefined, \"none\", \"MOD_FALLING\");",
         "obituary Bob by  none MOD_FALLING", true, mpMakeObituary(1, -1, "", "MOD_FALLING")},
        {"an attacker that is no object", "obituary(level.p[1], 3, \"wide_mp\", \"MOD_GRENADE\");",
         "obituary Bob by  wide_mp MOD_GRENADE", true, mpMakeObituary(1, -1, "wide_mp", "MOD_GRENADE")},
        {"a victim that is no player", "obituary(level.crate, level.p[0], \"wide_mp\", \"MOD_GRENADE\");",
         "obituary crate by Ann wide_mp MOD_GRENADE", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world->mpState->printLines.clear();
        world->mpState->netObituaries.clear();
        // Drains HUD records left by the previous case; the other two queues are cleared directly
        // above.
        tlm::game::takeMpObituaries(*world);
        world->vm.level->set("crate", of(crate));
        // level.p maps 0, 1 and 2 to the players of those slots, rebuilt for each case.
        auto players = std::make_shared<tlm::script::Array>();
        for (int32_t i = 0; i < 3; ++i) players->set(tlm::script::ArrayKey::ofInt(i), playerOf(static_cast<size_t>(i)));
        world->vm.level->set("p", tlm::script::Value(players));
        EXPECT_EQ(errorOf(c.call), "(no error)");
        EXPECT_EQ(world->mpState->printLines, std::vector<std::string>{c.printLine});
        const std::vector<MpObituary> expected = c.queued ? std::vector<MpObituary>{c.record} : std::vector<MpObituary>{};
        EXPECT_EQ(world->mpState->netObituaries, expected);
        // takeMpObituaries returns the HUD copy and empties it, while the network queue keeps its
        // own copy.
        EXPECT_EQ(tlm::game::takeMpObituaries(*world), expected);
        EXPECT_TRUE(world->mpState->hudObituaries.empty());
        EXPECT_EQ(world->mpState->netObituaries, expected) << "taking the HUD's leaves the network's";
    }
}

TEST_F(ObituaryWorldTest, NoObituariesWithoutMultiplayerState) {
    // Without multiplayer state there are no queues, and taking gives an empty list rather than an
    // error.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    EXPECT_TRUE(tlm::game::takeMpObituaries(*world).empty());
}

}  // namespace obituaries_test
