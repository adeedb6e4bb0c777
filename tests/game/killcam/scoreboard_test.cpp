#include "game/killcam/scoreboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tlm::game;

namespace scoreboard_test {

// A table of rows given as teams; client i has the i-th team, score 10 - i, ping 50.
MpScoreTable sbTable(const std::vector<int32_t>& teams, int32_t axisScore = 0, int32_t alliesScore = 0) {
    MpScoreTable t;
    t.axisScore = axisScore;
    t.alliesScore = alliesScore;
    for (size_t i = 0; i < teams.size(); ++i) {
        const int32_t client = static_cast<int32_t>(i);
        t.rows.push_back({client, 10 - client, 50, 1, 0, teams[i]});
        ++t.counts[static_cast<size_t>(teams[i])];
    }
    return t;
}

// Widths of 20 units per character at scale 1, lines 10 units high at scale 1, and a few
// localized texts.
MpScoreboardInput sbInput(const MpScoreTable* table) {
    MpScoreboardInput in;
    in.scores = table;
    // localize falls back to the key itself, so AXIS and ALLIES read as Axis and Allies and any
    // other key shows raw.
    in.playerName = [](int32_t client) { return "player" + std::to_string(client); };
    in.localize = [](const std::string& key) {
        static const std::map<std::string, std::string> texts = {{"CGAME_SB_PLAYER", "&&1 player"},
                                                                 {"CGAME_SB_PLAYERS", "&&1 players"},
                                                                 {"AXIS", "Axis"},
                                                                 {"ALLIES", "Allies"}};
        const auto it = texts.find(key);
        return it == texts.end() ? key : it->second;
    };
    in.textWidth = [](const std::string& text, float scale) { return static_cast<float>(text.size()) * 20 * scale; };
    in.textHeight = [](float scale) { return 10 * scale; };
    in.axisName = "AXIS";
    in.alliesName = "ALLIES";
    in.noTeamBanner = "banner_none";
    in.axisBanner = "banner_axis";
    in.alliesBanner = "banner_allies";
    in.spectatorBanner = "banner_spec";
    in.bannerHeight = 20;
    return in;
}

std::vector<const SbItem*> sbWithMaterialPrefix(const MpScoreboardOutput& out, const std::string& prefix) {
    std::vector<const SbItem*> found;
    for (const SbItem& item : out.items) {
        // rfind at position 0 only matches at the start, so this is a prefix test.
        if (item.kind == 0 && item.material.rfind(prefix, 0) == 0) found.push_back(&item);
    }
    return found;
}

const SbItem* sbText(const MpScoreboardOutput& out, const std::string& text) {
    for (const SbItem& item : out.items) {
        // Returns the first text item that matches exactly, or null when none does.
        if (item.kind == 1 && item.text == text) return &item;
    }
    return nullptr;
}

TEST(ScoreboardTest, NullTableGivesNothing) {
    // Without a table nothing is drawn, but scroll and tiedFirstTeam pass through unchanged and
    // totalLines is 0.
    MpScoreboardInput in = sbInput(nullptr);
    in.scroll = 5;
    in.tiedFirstTeam = 2;
    const MpScoreboardOutput out = mpScoreboardLayout(in);
    EXPECT_TRUE(out.items.empty());
    EXPECT_EQ(out.scroll, 5);
    EXPECT_EQ(out.firstTeam, 2);
    EXPECT_EQ(out.totalLines, 0);
}

TEST(ScoreboardTest, DeathmatchHasOneBannerWithTheLabelAlone) {
    // All rows in team 0 give one banner whose label is the bare "3 players", and four lines: the
    // banner plus three rows. firstTeam still reports tiedFirstTeam.
    const MpScoreTable table = sbTable({0, 0, 0});
    MpScoreboardInput in = sbInput(&table);
    in.tiedFirstTeam = 2;
    const MpScoreboardOutput out = mpScoreboardLayout(in);
    const std::vector<const SbItem*> banners = sbWithMaterialPrefix(out, "banner_");
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]->material, "banner_none");
    EXPECT_FLOAT_EQ(banners[0]->y, 70.0f);  // under the header at 52 + 18
    ASSERT_NE(sbText(out, "3 players"), nullptr);
    // The label sits 0.84 of the 20-unit banner height below the banner's top.
    EXPECT_FLOAT_EQ(sbText(out, "3 players")->textY, 70.0f + 0.84f * 20);
    EXPECT_EQ(out.firstTeam, 2);
    EXPECT_EQ(out.totalLines, 4);
    EXPECT_FALSE(out.scrollable);
}

TEST(ScoreboardTest, FirstTeamByScoreThenTieSetting) {
    struct Case {
        int32_t axis, allies, tied, first;
    };
    // Team 1 is axis, team 2 allies. The higher score goes first; on a tie tiedFirstTeam decides,
    // so 4 to 4 with tied 2 puts allies first.
    for (const Case c : {Case{3, 5, 1, 2}, Case{6, 2, 2, 1}, Case{4, 4, 1, 1}, Case{4, 4, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.axis) + " to " + std::to_string(c.allies));
        const MpScoreTable table = sbTable({1, 2, 1}, c.axis, c.allies);
        MpScoreboardInput in = sbInput(&table);
        in.tiedFirstTeam = c.tied;
        const MpScoreboardOutput out = mpScoreboardLayout(in);
        EXPECT_EQ(out.firstTeam, c.first);
        const std::vector<const SbItem*> banners = sbWithMaterialPrefix(out, "banner_");
        ASSERT_EQ(banners.size(), 2u);
        EXPECT_EQ(banners[0]->material, c.first == 1 ? "banner_axis" : "banner_allies");
        EXPECT_LT(banners[0]->y, banners[1]->y);
    }
}

TEST(ScoreboardTest, BannerLabelsAndTeamCells) {
    // A team with no rows still gets a banner, with the plural label for zero.
    const MpScoreTable table = sbTable({1}, 7, 0);
    const MpScoreboardInput in = sbInput(&table);
    const MpScoreboardOutput out = mpScoreboardLayout(in);
    EXPECT_NE(sbText(out, "Axis (1 player)"), nullptr);
    EXPECT_NE(sbText(out, "Allies (0 players)"), nullptr);
    // The team score, right-aligned in the score column: 129 + 382 * 0.57 + 382 * 0.13.
    const SbItem* score = sbText(out, "7");
    ASSERT_NE(score, nullptr);
    // The one-character score at scale 0.32 is 6.4 wide, so its left edge is 6.4 left of 129 +
    // 267.4, that is 390.
    EXPECT_NEAR(score->textX, 129 + 382 * 0.70f - 1 * 20 * 0.32f, 1e-3);
}

TEST(ScoreboardTest, ScrollSkipsBannerAndRowWithoutSpace) {
    // Lines run axis banner, player0, player1, player2, allies banner; scroll 2 skips the first
    // two, so player1 takes the top line at 70.
    const MpScoreTable table = sbTable({1, 1, 1}, 5, 0);
    MpScoreboardInput in = sbInput(&table);
    in.scroll = 2;
    const MpScoreboardOutput out = mpScoreboardLayout(in);
    EXPECT_EQ(sbText(out, "player0"), nullptr);
    ASSERT_NE(sbText(out, "player1"), nullptr);
    EXPECT_FLOAT_EQ(sbText(out, "player1")->textY, 70.0f + 10.08f);
    ASSERT_NE(sbText(out, "player2"), nullptr);
    EXPECT_FLOAT_EQ(sbText(out, "player2")->textY, 82.0f + 10.08f);
    EXPECT_EQ(sbText(out, "Axis (3 players)"), nullptr);
    const std::vector<const SbItem*> banners = sbWithMaterialPrefix(out, "banner_");
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]->material, "banner_allies");
    // The allies banner follows two 12-unit rows plus a 4-unit gap.
    EXPECT_FLOAT_EQ(banners[0]->y, 70.0f + 2 * 12 + 4);
    EXPECT_EQ(out.scroll, 2);
}

TEST(ScoreboardTest, WidthsScrollBarArrowsAndKeys) {
    struct Case {
        size_t rows;
        int32_t scroll;
        bool scrollable;
        float width;
        bool up;
        bool down;
    };
    // Three rows fit and forty do not, which makes the board scrollable and narrows banners from
    // 382 to 374 to make room for the track. The up arrow and key appear only when scroll is above
    // 0, the down pair while lines remain below.
    for (const Case c : {Case{3, 0, false, 382, false, false}, Case{40, 0, true, 374, false, true},
                         Case{40, 1, true, 374, true, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.scroll));
        const MpScoreTable table = sbTable(std::vector<int32_t>(c.rows, 0));
        MpScoreboardInput in = sbInput(&table);
        in.scroll = c.scroll;
        const MpScoreboardOutput out = mpScoreboardLayout(in);
        EXPECT_EQ(out.scrollable, c.scrollable);
        const std::vector<const SbItem*> banners = sbWithMaterialPrefix(out, "banner_");
        if (c.scroll == 0) {
            ASSERT_EQ(banners.size(), 1u);
            EXPECT_FLOAT_EQ(banners[0]->width, c.width);
        }
        const auto has = [&](const char* m) { return !sbWithMaterialPrefix(out, m).empty(); };
        EXPECT_EQ(has("hudscoreboardscroll_uparrow"), c.up);
        EXPECT_EQ(has("hudscoreboardscroll_upkey"), c.up);
        EXPECT_EQ(has("hudscoreboardscroll_downarrow"), c.down);
        EXPECT_EQ(has("hudscoreboardscroll_downkey"), c.down);
        bool track = false;
        for (const SbItem& item : out.items) {
            // The track is a black image at x 505, 8 wide, from y 70 down to 431.
            if (item.kind == 0 && item.material == "black" && item.x == 505 && item.y == 70 && item.width == 8 &&
                item.height == 432 - 70 - 1)
                track = true;
        }
        EXPECT_EQ(track, c.scrollable);
    }
}

TEST(ScoreboardTest, ScrollIsClampedToTheLines) {
    struct Case {
        size_t rows;
        int32_t scroll;
        int32_t result;
    };
    // totalLines is the rows plus one banner line, or 0 without rows; scroll is clamped to one
    // below totalLines, so 9 rows give 10 lines and a scroll of 40 becomes 9.
    for (const Case c : {Case{9, 40, 9}, Case{9, 3, 3}, Case{0, 40, 0}, Case{1, 40, 1}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.scroll));
        const MpScoreTable table = sbTable(std::vector<int32_t>(c.rows, 0));
        MpScoreboardInput in = sbInput(&table);
        in.scroll = c.scroll;
        const MpScoreboardOutput out = mpScoreboardLayout(in);
        EXPECT_EQ(out.totalLines, c.rows == 0 ? 0 : static_cast<int32_t>(c.rows) + 1);
        EXPECT_EQ(out.scroll, c.result);
    }
}

TEST(ScoreboardTest, LongNameShrinksToStyleZero) {
    const MpScoreTable table = sbTable({0, 0});
    MpScoreboardInput in = sbInput(&table);
    // The 60-character name needs 1200 * scale units against a 179.54-wide column, so it shrinks
    // from 0.22 until it fits; the short name keeps 0.22 and style 3.
    in.playerName = [](int32_t client) { return client == 0 ? std::string(60, 'n') : std::string("short"); };
    const MpScoreboardOutput out = mpScoreboardLayout(in);
    const SbItem* longName = sbText(out, std::string(60, 'n'));
    ASSERT_NE(longName, nullptr);
    EXPECT_NEAR(longName->scale, 0.14f, 1e-4);  // 0.16 is still wider than 382 * 0.47
    // Shrinking also drops the style to 0.
    EXPECT_EQ(longName->style, 0);
    const SbItem* shortName = sbText(out, "short");
    ASSERT_NE(shortName, nullptr);
    EXPECT_FLOAT_EQ(shortName->scale, 0.22f);
    EXPECT_EQ(shortName->style, 3);
    // Names start at a tenth of the panel width, 129 + 38.2.
    EXPECT_FLOAT_EQ(shortName->textX, 129 + 382 * 0.10f);
}

TEST(ScoreboardTest, ObjectiveTextLines) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // A literal backslash-n in the text breaks a line like a real newline, and a trailing newline
    // still leaves an empty last line.
    const Case cases[] = {
        {"Take the bridge.\\nHold it.", {"Take the bridge.", "Hold it."}},
        {"Hold it.\n", {"Hold it.", ""}},
        // 20 characters at 0.24 is 96 wide: four words fit in 374, the fifth wraps.
        {"aaaaaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbb ccccc",
         {"aaaaaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaaaaa aaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbb ccccc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MpScoreTable table = sbTable({0});
        MpScoreboardInput in = sbInput(&table);
        in.objectiveText = c.text;
        const MpScoreboardOutput out = mpScoreboardLayout(in);
        std::vector<std::string> lines;
        for (const SbItem& item : out.items) {
            // Objective lines are the texts at scale 0.24, each 12 below the last from 56.
            if (item.kind == 1 && item.scale == 0.24f) {
                EXPECT_FLOAT_EQ(item.textY, 56 + 12 * static_cast<float>(lines.size()) + 10.08f);
                lines.push_back(item.text);
            }
        }
        EXPECT_EQ(lines, c.lines);
        // The banner moves down with the text: 18 below a point 3 units under the last objective
        // line.
        const float b = 56 + 12 * static_cast<float>(c.lines.size()) + 3;
        ASSERT_FALSE(sbWithMaterialPrefix(out, "banner_none").empty());
        EXPECT_FLOAT_EQ(sbWithMaterialPrefix(out, "banner_none")[0]->y, b + 18);
    }
}

TEST(ScoreboardTest, SinglePlayerLabelOnlyForOne) {
    // The recording localize shows which key was asked for: the singular key only for exactly one
    // row, the plural otherwise.
    for (const size_t n : {size_t{1}, size_t{2}}) {
        const MpScoreTable table = sbTable(std::vector<int32_t>(n, 0));
        std::vector<std::string> keys;
        MpScoreboardInput in = sbInput(&table);
        in.localize = [&keys](const std::string& key) {
            keys.push_back(key);
            return key;
        };
        mpScoreboardLayout(in);
        const bool one = std::find(keys.begin(), keys.end(), "CGAME_SB_PLAYER") != keys.end();
        const bool many = std::find(keys.begin(), keys.end(), "CGAME_SB_PLAYERS") != keys.end();
        EXPECT_EQ(one, n == 1);
        EXPECT_EQ(many, n != 1);
    }
}

}  // namespace scoreboard_test
