// The scoreboard: fading, opening, score requests, its inputs and its items as quads.

#include "hud/hud_scoreboard.hpp"

#include "game/mp/mp_fixture.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_scoreboard_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Runs a four-slot match with two players and records in sent each reliable command the HUD sends.
class Scoreboard : public tlm::test::MpFixture {
protected:
    // Ann (axis) is the local player in slot 0; Bob (allies) plays in slot 1.
    void SetUp() override {
        startMp(4);
        world->mpState->localClient = 0;
        occupy(0, "playing", "axis").object->set("name", "Ann");
        occupy(1, "playing", "allies").object->set("name", "Bob");
        rig.ctx.world = world.get();
        rig.ctx.network.sendReliable = [this](const std::string& command) { sent.push_back(command); };
    }

    // The board alone at view time ms on a 1920 x 1080 target.
    std::vector<Quad2D> drawAt(int64_t viewTime) {
        // 1920 × 1080 gives s = 2.25 with a side margin of 240, which the frame checks below rely
        // on.
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 1920, 1080);
        frame.viewTime = viewTime;
        tlm::hud::drawScoreboard(rig.ctx, frame);
        return frame.out;
    }

    tlm::game::MpScoreboardInput input() {
        frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        // The input is built for a 640 × 480 frame kept in the fixture, with the score table taken
        // from scores.
        return tlm::hud::scoreboardInput(rig.ctx, frame, scores, 1.0f);
    }

    tlm::test::HudRig rig;
    std::vector<std::string> sent;
    tlm::hud::HudFrame frame;
    tlm::game::MpScoreTable scores;
};

TEST_F(Scoreboard, FadesOutOverAHundredMillisecondsAfterRelease) {
    rig.settings["g_TeamColor_Axis"] = "9 -1 0.5";
    rig.ctx.showScores = true;
    ASSERT_FALSE(drawAt(950).empty());
    EXPECT_TRUE(rig.ctx.scoreboard.shown);
    rig.ctx.showScores = false;
    struct Case {
        int64_t at;
        int alpha;  // of the black frame, 0.8 of the board's; -1: not drawn
    };
    // The first draw after release stamps hideStartMs = 1000. The frame alpha is 0.8 × 255 × (1 -
    // elapsed / 100): 204 at 0 ms, 102 at 50, and 2.04 → 2 at 99. From 100 ms on, the board is
    // gone.
    for (const Case c : {Case{1000, 204}, Case{1050, 102}, Case{1099, 2}, Case{1100, -1}, Case{5000, -1}}) {
        const std::vector<Quad2D> out = drawAt(c.at);
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.at;
            continue;
        }
        ASSERT_FALSE(out.empty()) << c.at;
        EXPECT_EQ(out[0].color, (Rgba{0, 0, 0, static_cast<uint8_t>(c.alpha)})) << c.at;
        EXPECT_EQ(out[0].texture, 0);
        // The frame spans virtual 120–520 by 22–452, scaled by 2.25 and shifted 240 to the right.
        EXPECT_FLOAT_EQ(out[0].left, 120 * 2.25f + 240);
        EXPECT_FLOAT_EQ(out[0].top, 22 * 2.25f);
        EXPECT_FLOAT_EQ(out[0].right, 520 * 2.25f + 240);
        EXPECT_FLOAT_EQ(out[0].bottom, 452 * 2.25f);
    }
    EXPECT_EQ(rig.ctx.scoreboard.hideStartMs, 1000);

    rig.ctx.intermission = true;
    EXPECT_EQ(drawAt(6000)[0].color[3], 204) << "always shown during intermission";
    rig.ctx.intermission = false;
    // A paused client hides the board.
    rig.settings["cl_paused"] = "1";
    EXPECT_TRUE(drawAt(6000).empty());
}

// A reconnect starts the view clock again while the fade stamp is the old level's: the board
// stays hidden instead of showing with an alpha above one.
TEST_F(Scoreboard, StaysHiddenWhenTheViewClockHasGoneBack) {
    rig.ctx.showScores = true;
    ASSERT_FALSE(drawAt(90000).empty());
    rig.ctx.showScores = false;
    ASSERT_FALSE(drawAt(90050).empty());
    ASSERT_TRUE(drawAt(90200).empty());
    // View times earlier than the 90050 stamp keep the board hidden instead of producing a
    // negative elapsed time.
    for (const int64_t at : {int64_t{0}, int64_t{50}, int64_t{1000}, int64_t{89999}})
        EXPECT_TRUE(drawAt(at).empty()) << at;
    rig.ctx.showScores = true;
    EXPECT_EQ(drawAt(100)[0].color[3], 204) << "the key still shows it";
}

TEST_F(Scoreboard, OpeningResetsTheScrollButKeepsTheFirstTeam) {
    for (size_t slot = 2; slot < 4; ++slot) occupy(slot, "playing", "axis");
    rig.ctx.showScores = true;
    rig.ctx.scoreboard.scroll = 1;
    rig.ctx.scoreboard.shown = true;
    rig.ctx.scoreboard.firstTeam = 1;
    drawAt(1000);
    EXPECT_EQ(rig.ctx.scoreboard.scroll, 1) << "kept while open";
    EXPECT_EQ(rig.ctx.scoreboard.firstTeam, 1) << "equal scores keep the first team";
    rig.ctx.scoreboard.shown = false;
    drawAt(1050);
    // Reopening resets the scroll; firstTeam stays 1 because the team scores are equal.
    EXPECT_EQ(rig.ctx.scoreboard.scroll, 0);
    EXPECT_EQ(rig.ctx.scoreboard.firstTeam, 1);
    world->mpState->teamScores = {5, 0};  // allies ahead
    drawAt(1100);
    // firstTeam follows the scores on every draw, not only on opening: with allies ahead it
    // becomes 2.
    EXPECT_EQ(rig.ctx.scoreboard.firstTeam, 2);
}

TEST_F(Scoreboard, NetworkedScoreRequests) {
    rig.ctx.remoteConnection = true;
    rig.ctx.levelCounter = 1;
    rig.ctx.scoreboard.scoresText = "stale";
    rig.ctx.showScores = true;
    struct Case {
        int64_t at;
        int32_t level;
        size_t sent;
    };
    // A request goes out on the first shown frame. After that it goes again only once more than
    // 2000 ms have passed (7001, not 7000), or at once when the level counter changes (7100). The
    // level change also clears the cached scores text.
    for (const Case c : {Case{5000, 1, 1}, Case{6000, 1, 1}, Case{7000, 1, 1}, Case{7001, 1, 2}, Case{7100, 2, 3},
                         Case{7200, 2, 3}}) {
        rig.ctx.levelCounter = c.level;
        drawAt(c.at);
        EXPECT_EQ(sent.size(), c.sent) << c.at;
    }
    EXPECT_EQ(sent.front(), "score");
    EXPECT_EQ(rig.ctx.scoreboard.scoresText, "") << "cleared at the level change";
    EXPECT_EQ(rig.ctx.scoreboard.levelSerial, 2);

    rig.ctx.showScores = false;
    drawAt(20000);
    // The first draw after release still counts as shown, so it asks. By 30000 the board has long
    // faded and nothing is sent.
    EXPECT_EQ(sent.size(), 4u) << "the fading board still asks";
    drawAt(30000);
    EXPECT_EQ(sent.size(), 4u) << "nothing is asked while the board is away";
}

TEST_F(Scoreboard, ScoresFromTheServerWithOwnNumberAndSlotZeroExchanged) {
    rig.ctx.remoteConnection = true;
    rig.ctx.network.clientNumber = 3;
    occupy(3, "playing", "allies").object->set("name", "Dan");
    rig.ctx.network.clientInfo = [](int32_t client, std::string& name, int32_t& team) {
        if (client != 5) return false;
        name = "Zed";
        team = 3;
        return true;
    };
    struct Case {
        const char* text;
        size_t rows;
    };
    // Truncated or empty texts give no rows and no fault.
    for (const Case c : {Case{"b ", 0}, Case{"b", 0}, Case{"", 0}, Case{"b 1 3 4 5 10 20 1 0", 1}}) {
        rig.ctx.scoreboard.scoresText = c.text;
        EXPECT_EQ(tlm::hud::scoreboardScores(rig.ctx).rows.size(), c.rows) << c.text;
    }
    // The rows here name clients 3, 0 and 5. Our own number 3 is read from slot 0 and client 0
    // from slot 3, while client 5 comes from clientInfo.
    rig.ctx.scoreboard.scoresText = "b 3 0 0 3 1 1 1 0 0 2 2 2 0 5 3 3 3 0";
    const tlm::game::MpScoreTable table = tlm::hud::scoreboardScores(rig.ctx);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].team, 1) << "our number asks slot 0 (Ann, axis)";
    EXPECT_EQ(table.rows[1].team, 2) << "client 0 asks slot 3 (Dan, allies)";
    EXPECT_EQ(table.rows[2].team, 3) << "the snapshot's own";

    const tlm::game::MpScoreboardInput in = input();
    EXPECT_EQ(in.localClient, 3);
    EXPECT_EQ(in.playerName(3), "Ann");
    EXPECT_EQ(in.playerName(0), "Dan");
    EXPECT_EQ(in.playerName(5), "Zed");
    EXPECT_EQ(in.playerName(2), "");
    // While connected, every client number is shown, whether its slot is free or not.
    EXPECT_TRUE(in.showClient(2)) << "every row while connected";
}

TEST_F(Scoreboard, LocalScoresAndCallbacks) {
    const tlm::game::MpScoreTable table = tlm::hud::scoreboardScores(rig.ctx);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.counts[1] + table.counts[2], 2);

    rig.localization.set("KEY", "Key");
    world->mpState->statusIcons = {"icon_a", "icon_b"};
    const tlm::game::MpScoreboardInput in = input();
    EXPECT_EQ(in.localClient, 0);
    EXPECT_EQ(in.playerName(1), "Bob");
    EXPECT_TRUE(in.showClient(1));
    EXPECT_FALSE(in.showClient(2)) << "a free slot";
    EXPECT_FALSE(in.showClient(99));
    EXPECT_EQ(in.localize("@KEY"), "Key");
    EXPECT_EQ(in.localize("KEY"), "Key");
    EXPECT_EQ(in.localize("@NONE"), "@NONE");
    EXPECT_EQ(in.localize("@"), "@");
    // Glyph scale is 0.25 × 48 / 16 = 0.75, so "abc" measures 30 × 0.75 = 22.5 and the ^1 code
    // adds nothing. A trailing ^ colours nothing and is measured as a glyph: 4 × 10 × 0.75 = 30.
    EXPECT_FLOAT_EQ(in.textWidth("ab^1c", 0.25f), 22.0f) << "22.5 rounds to even; the colour code is not measured";
    EXPECT_FLOAT_EQ(in.textWidth("abc^", 0.25f), 30.0f);
    // Height is the font's 16 pixels × 0.5 × 3 = 24.
    EXPECT_FLOAT_EQ(in.textHeight(0.5f), 24.0f);
    // Status icons are numbered from 1; index 0 and indices past the list give an empty name.
    EXPECT_EQ(in.statusIconMaterial(1), "icon_a");
    EXPECT_EQ(in.statusIconMaterial(2), "icon_b");
    EXPECT_EQ(in.statusIconMaterial(0), "");
    EXPECT_EQ(in.statusIconMaterial(3), "");
    EXPECT_EQ(in.bottomRight, "");
    EXPECT_EQ(in.axisBanner, "mpflag_german");
    EXPECT_EQ(in.axisName, "GAME_AXIS");
    EXPECT_EQ(in.tiedFirstTeam, 2);
    // With no team settings the defaults show: the axis name key, the axis banner and a tied first
    // team of 2.
    EXPECT_EQ(in.axisColor, (tlm::game::SbColor{1, 0.5f, 0.5f, 1}));
}

TEST_F(Scoreboard, GametypeNameFromItsFileOnlyForPlainNames) {
    rig.folder.add("maps/mp/gametypes/dm.txt", "\"Deathmatch\" free for all\n");
    rig.folder.add("maps/mp/gametypes/q.txt", "\"\n");
    rig.folder.add("maps/mp/gametypes/blank.txt", " \n");
    rig.folder.add("maps/mp/x.txt", "Bad\n");
    rig.folder.add("maps/mp/gametypes/a/b.txt", "Bad\n");
    rig.localization.set("TDM", "Team");
    struct Case {
        const char* gametype;
        const char* shown;
    };
    // A gametype file's first quoted string names it, a lone quote is taken as it stands, and a
    // blank file falls back to the name. Without a file the name is localized (tdm finds TDM,
    // giving Team) or shown as written. Names containing a slash are not read from their files.
    for (const Case c : {Case{"dm", "Deathmatch"}, Case{"q", "\""}, Case{"blank", "blank"}, Case{"tdm", "Team"},
                         Case{"ctf", "ctf"}, Case{"../x", "../x"}, Case{"a/b", "a/b"}, Case{"", ""}}) {
        rig.settings["g_gametype"] = c.gametype;
        EXPECT_EQ(input().topLeft, c.shown) << c.gametype;
    }
    rig.ctx.remoteConnection = true;
    rig.ctx.network.serverInfo = "\\sv_hostname\\h\\g_gametype\\dm";
    // Connected, the gametype comes from the server info string instead of the local setting.
    EXPECT_EQ(input().topLeft, "Deathmatch") << "the server's gametype";
}

TEST_F(Scoreboard, SettingsTextsAndBannerHeight) {
    rig.settings["mapname"] = "mp_town";
    rig.settings["sv_hostname"] = "host";
    rig.settings["g_TeamName_Axis"] = "Reds";
    rig.settings["g_ScoresBanner_Allies"] = "flag_b";
    struct Case {
        const char* value;
        int32_t height;
    };
    // Unset gives 24; values below 1 or unparsable values give 1; 500 is capped at 100.
    for (const Case c : {Case{"", 24}, Case{"0", 1}, Case{"-5", 1}, Case{"500", 100}, Case{"abc", 1}, Case{"30", 30}}) {
        rig.settings["cg_scoreboardBannerHeight"] = c.value;
        EXPECT_EQ(input().bannerHeight, c.height) << c.value;
    }
    const tlm::game::MpScoreboardInput in = input();
    EXPECT_EQ(in.topRight, "mp_town");
    EXPECT_EQ(in.bottomLeft, "host");
    EXPECT_EQ(in.axisName, "Reds");
    EXPECT_EQ(in.alliesName, "GAME_ALLIES");
    EXPECT_EQ(in.alliesBanner, "flag_b");
    EXPECT_EQ(in.spectatorBanner, "mpflag_spectator");
    EXPECT_EQ(in.bottomRight, "") << "a local match: the layout names the listen server";
    // Connected, the footer names the server and its address, not our own host name.
    rig.ctx.remoteConnection = true;
    rig.ctx.network.serverInfo = "\\sv_hostname\\Far away\\g_gametype\\dm";
    rig.ctx.network.serverAddress = "10.0.0.7:28960";
    const tlm::game::MpScoreboardInput remote = input();
    EXPECT_EQ(remote.bottomLeft, "Far away");
    EXPECT_EQ(remote.bottomRight, "10.0.0.7:28960");
}

TEST_F(Scoreboard, ObjectiveTextTranslatedWithItsArguments) {
    rig.localization.set("OBJ_KEY", "Take &&1 and &&2");
    struct Case {
        const char* value;  // null: unset
        const char* shown;
    };
    // &&1 and &&2 take the words after the key in order. A missing argument leaves its marker, an
    // unknown key leaves the whole value, and an empty or unset value shows nothing.
    for (const Case c : {Case{"OBJ_KEY a b c", "Take a and b"}, Case{"OBJ_KEY a", "Take a and &&2"},
                         Case{"NOPE &&1 x", "NOPE &&1 x"}, Case{"", ""}, Case{nullptr, ""}}) {
        if (c.value) client(0).clientCvars["cg_objectivetext"] = c.value;
        else client(0).clientCvars.erase("cg_objectivetext");
        EXPECT_EQ(input().objectiveText, c.shown) << (c.value ? c.value : "unset");
    }
}

TEST_F(Scoreboard, ItemsBecomeQuads) {
    rig.textures = {{"flag", 21}, {"smallFont_mat", 22}};
    std::vector<tlm::game::SbItem> items(6);
    items[0].material = "white";
    items[0].x = 10;
    items[0].y = 20;
    items[0].width = 30;
    items[0].height = 40;
    items[0].color = {0.5f, 2.0f, -1.0f, 1.0f};
    items[1].material = "black";
    items[1].color = {0.5f, 0.5f, 0.5f, 0.5f};
    items[2].material = "flag";
    items[3].kind = 1;
    items[3].text = "ab";
    items[3].scale = 0.25f;
    items[3].textX = 100;
    items[3].textY = 50;
    items[3].textColor = {1, 0, 0, 0.5f};
    items[3].style = 0;
    items[4].kind = 1;  // no text
    items[5].kind = 1;
    items[5].text = "c";
    items[5].scale = 0.25f;
    items[5].style = 3;
    frame = tlm::hud::makeHudFrame(rig.ctx, 1280, 960);
    tlm::hud::drawScoreboardItems(rig.ctx, frame, items);
    // Three material quads, the two glyphs of "ab", and "c" drawn twice because style 3 shadows
    // it; item 4 has no text and draws nothing.
    ASSERT_EQ(frame.out.size(), 3u + 2u + 2u);
    const std::vector<Quad2D>& out = frame.out;
    // At 1280 × 960 s = 2, so the rectangle at 10, 20 of size 30 × 40 doubles to 20–80 by 40–120.
    // Colour channels are clamped to 0–1 and truncated, so 0.5 → 127.
    EXPECT_EQ(out[0].color, (Rgba{127, 255, 0, 255}));
    EXPECT_EQ(out[0].texture, 0);
    EXPECT_FLOAT_EQ(out[0].left, 20.0f);
    EXPECT_FLOAT_EQ(out[0].top, 40.0f);
    EXPECT_FLOAT_EQ(out[0].right, 80.0f);
    EXPECT_FLOAT_EQ(out[0].bottom, 120.0f);
    // The "black" material becomes an untextured quad with its colour forced to black and the
    // item's alpha, 0.5 → 127.
    EXPECT_EQ(out[1].color, (Rgba{0, 0, 0, 127}));
    EXPECT_EQ(out[1].texture, 0);
    EXPECT_EQ(out[2].texture, 21);
    // Text: glyph scale 2 * 0.25 * 48 / 16, standing on its y.
    EXPECT_EQ(out[3].color, (Rgba{255, 0, 0, 127}));
    // Glyph scale is 1.5, so the glyph starts at textX 100 × 2 plus xOffset 1 × 1.5. Its bottom,
    // yOffset -12 + height 12, sits on the baseline at 50 × 2.
    EXPECT_FLOAT_EQ(out[3].left, 200.0f + 1.5f);
    EXPECT_FLOAT_EQ(out[3].bottom, 100.0f);
    EXPECT_EQ(out[5].color, (Rgba{0, 0, 0, 255})) << "style 3 draws a shadow first";
}

}  // namespace hud_scoreboard_test
