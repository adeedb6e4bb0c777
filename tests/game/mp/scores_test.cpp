/*
 * Checks mpScoresCommand, which turns the multiplayer client table into a "b"-prefixed score text,
 * and mpParseScores, which reads that text back into a table. With no multiplayer state the text
 * is "b 0 0 0".
 */
#include "game/mp/scores.hpp"

#include "game/killcam/scores_text.hpp"
#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;

namespace scores_test {

class ScoresTest : public tlm::test::MpFixture {};

TEST_F(ScoresTest, WithoutMultiplayerState) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    EXPECT_EQ(mpScoresCommand(*world), "b 0 0 0");
}

TEST_F(ScoresTest, RowsFromTheClientTable) {
    startMp(8);
    world->mpState->statusIcons = {"hud_a", "hud_b"};
    world->mpState->teamScores = {4, 9};  // allies, axis
    // In the expected text, the row count (6) is followed by axis 9 and allies 4. Each row then
    // holds slot, score, ping, deaths and a 1-based status-icon index, with 0 for unknown. Values
    // are truncated, so 7.9 becomes 7, "7" becomes 0 and 2.5 becomes 2, and a connecting client's
    // ping is -1.
    const struct {
        size_t slot;
        const char* team;
        int32_t state;
        Value score, deaths, icon;
        int32_t ping;
    } clients[] = {
        {0, "allies", 2, Value(7.9f), Value(int32_t{1}), Value("hud_b"), 30},
        {1, "axis", 2, Value("7"), Value(int32_t{0}), Value(""), 40},
        {2, "axis", 1, Value(int32_t{20}), Value(), Value("hud_a"), 80},  // connecting
        {4, "spectator", 2, Value(int32_t{3}), Value(2.5f), Value("hud_c"), 50},
        {5, "allies", 2, Value(-2.2f), Value(int32_t{-1}), Value(), 60},
        {6, "Spectator", 2, Value(int32_t{7}), Value(int32_t{0}), Value(int32_t{1}), 70},
    };
    for (const auto& c : clients) {
        Entity& e = occupy(c.slot, "playing", c.team, c.state);
        e.object->set("score", c.score);
        e.object->set("deaths", c.deaths);
        e.object->set("statusicon", c.icon);
        client(c.slot).ping = c.ping;
    }
    client(7).ping = 5;  // a free slot is left out
    client(3).state = 2;  // so is a slot without a player
    // Players 6 (7/0) and 0 (7/1), 1 (0/0), 5 (-2/-1); spectator 4; connecting 2.
    EXPECT_EQ(mpScoresCommand(*world),
              "b 6 9 4 6 7 70 0 0 0 7 30 1 2 1 0 40 0 0 5 -2 60 -1 0 4 3 50 2 0 2 20 -1 0 1");
}

TEST_F(ScoresTest, AClientParsesTheServersText) {
    startMp(3);
    world->mpState->teamScores = {11, 2};
    occupy(0, "playing", "axis").object->set("score", int32_t{5});
    occupy(2, "playing", "allies", 1);
    client(0).ping = 48;
    const std::string text = mpScoresCommand(*world);
    const MpScoreTable table =
        mpParseScores(std::string_view(text).substr(2), [](int32_t slot) { return slot == 0 ? 1 : 2; });
    EXPECT_EQ(table.axisScore, 2);
    EXPECT_EQ(table.alliesScore, 11);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].score, 5);
    EXPECT_EQ(table.averagePing[1], 48);
    EXPECT_EQ(table.averagePing[2], 0);  // only a connecting client
}

}  // namespace scores_test
