/*
 * Checks the scoreboard text path end to end. mpSortScoreClients orders client rows, and
 * mpScoresCommand writes them as "b <count> <axis> <allies>" followed by five numbers per row:
 * client, score, ping, deaths and icon. mpParseScores reads that text, minus the leading "b ",
 * back into an MpScoreTable with per-team counts and average pings. The cases pin the sort rules,
 * the exact output, the 64-row cap, the 1024-character row budget and saturation on oversized
 * numbers. One test compares the formatter with a separate Python script run as a child process,
 * and the last writes a table and parses it back.
 */
#include "game/killcam/scores_text.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace tlm::game;

namespace scores_text_test {

// The int32_t extremes: kMin prints as eleven characters, the widest a field can be, and the
// length-limit cases rely on that width.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Builds a plain playing client whose ping defaults to 50; every field not set here keeps the
// MpScoreClient default.
MpScoreClient player(int32_t client, int32_t score, int32_t deaths, int32_t ping = 50) {
    MpScoreClient c;
    c.client = client;
    c.score = score;
    c.deaths = deaths;
    c.ping = ping;
    return c;
}

// Score and deaths are zero, so only the spectator flag decides where this row sorts.
MpScoreClient spectator(int32_t client) {
    MpScoreClient c = player(client, 0, 0);
    c.spectator = true;
    return c;
}

// The ping is kept on the client, but Format expects a connecting row to be written with -1 in its
// place and zeros for score, deaths and icon.
MpScoreClient connecting(int32_t client, int32_t ping = 80) {
    MpScoreClient c = player(client, 0, 0, ping);
    c.connecting = true;
    return c;
}

// Reduces sorted rows to their client slots so a whole ordering compares as one vector.
std::vector<int32_t> slotsOf(const std::vector<MpScoreClient>& rows) {
    std::vector<int32_t> out;
    for (const MpScoreClient& c : rows) out.push_back(c.client);
    return out;
}

// The text after "b <count> <axis> <allies>".
std::string rowsText(const std::string& text) {
    size_t at = 0;
    // Steps to the fourth space, the one just before the first row, so the result keeps each row's
    // leading space. For "b 1 0 0 3 12 31 4 2" the finds land at 1, 3, 5 and 7, giving " 3 12 31 4
    // 2".
    for (int blanks = 0; blanks < 4 && at != std::string::npos; ++blanks) at = text.find(' ', at + 1);
    // A header-only command such as "b 0 3 -2" has three spaces, so the fourth find fails and the
    // row text is empty.
    return at == std::string::npos ? std::string() : text.substr(at);
}

// The expected orders show the rules. Players come first, by score descending and then by deaths
// ascending (7/1 before 7/3), and equal rows keep their input order. Spectators follow by
// ascending slot, and connecting clients come last in input order.
TEST(ScoresTextTest, SortOrder) {
    const struct {
        const char* what;
        std::vector<MpScoreClient> rows;
        std::vector<int32_t> slots;
    } cases[] = {
        {"score then deaths", {player(0, 5, 0), player(1, 7, 3), player(2, 7, 1)}, {2, 1, 0}},
        {"ties keep their order", {player(4, 7, 1), player(1, 7, 1), player(9, 7, 1)}, {4, 1, 9}},
        {"spectators by slot after players", {spectator(6), player(7, -5, 9), spectator(2)}, {7, 2, 6}},
        {"connecting last in order", {connecting(5), spectator(9), connecting(1), player(3, 0, 0)}, {3, 9, 5, 1}},
        {"negative scores", {player(0, kMin, 0), player(1, -1, 0), player(2, kMax, kMax)}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        // cases is const, so each case sorts a copy.
        std::vector<MpScoreClient> rows = c.rows;
        mpSortScoreClients(rows);
        EXPECT_EQ(slotsOf(rows), c.slots) << c.what;
    }
}

// Ping is written before deaths, so player(3, 12, 4, 31) with icon 2 gives "3 12 31 4 2". A
// connecting client writes "-1" for ping and zeros elsewhere. The extreme case shows that values
// are printed in full with no clamping.
TEST(ScoresTextTest, Format) {
    MpScoreClient iconed = player(3, 12, 4, 31);
    // player() takes no icon, so the icon is set on the copy.
    iconed.statusIcon = 2;
    const struct {
        std::vector<MpScoreClient> rows;
        int32_t axis, allies;
        const char* text;
    } cases[] = {
        {{}, 3, -2, "b 0 3 -2"},
        {{iconed}, 0, 0, "b 1 0 0 3 12 31 4 2"},
        {{player(1, 7, 3, 20), connecting(2, 80)}, 9, 4, "b 2 9 4 1 7 20 3 0 2 0 -1 0 0"},
        {{player(0, kMin, kMax, kMin)}, kMax, kMin,
         "b 1 2147483647 -2147483648 0 -2147483648 -2147483648 2147483647 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(mpScoresCommand(c.rows, c.axis, c.allies), c.text);
}

TEST(ScoresTextTest, RowAndLengthLimits) {
    // Sixty-five short rows: the first 64.
    std::vector<MpScoreClient> rows;
    // Rows are written in the given order without sorting, so row i is client i with score i. The
    // 65th row, client 64, must be dropped, while row 63 stays and the header count reads 64.
    for (int32_t i = 0; i < 65; ++i) rows.push_back(player(i, i, 0, 5));
    std::string text = mpScoresCommand(rows, 0, 0);
    EXPECT_EQ(text.rfind("b 64 0 0 ", 0), 0u);
    EXPECT_EQ(text.find(" 64 64 5 0 0"), std::string::npos);
    EXPECT_NE(text.find(" 63 63 5 0 0"), std::string::npos);

    // Long numbers: rows of 40 characters, so 25 fit in 1024 and the 26th does not.
    const MpScoreClient wide = player(7, kMin, kMin, kMin);
    // The wide row is exactly 40 characters with its leading space: 2 + 3 × 12 + 2.
    ASSERT_EQ(mpScoresCommand({wide}, 0, 0), "b 1 0 0 7 -2147483648 -2147483648 -2147483648 0");
    // Replaces the 65 short rows with 65 wide ones: 25 × 40 = 1000, and a 26th row would reach
    // 1040.
    rows.assign(65, wide);
    text = mpScoresCommand(rows, kMin, kMin);
    // The header is outside the budget: with kMin team scores it adds 28 characters, yet all 1000
    // characters of rows are still written.
    EXPECT_EQ(text.rfind("b 25 -2147483648 -2147483648 ", 0), 0u) << text;
    // rowsText keeps each row's leading space, so its size is exactly rows × 40.
    EXPECT_EQ(rowsText(text).size(), 25u * 40u);

    // A row that reaches exactly 1024 is added; one that passes it stops the formatting, even
    // when a later row would fit.
    const struct {
        MpScoreClient last;
        size_t count;
    } ends[] = {
        {player(1, 1234567, 123456, 1234), 26},   // 24 characters: 1024
        {player(10, 1234567, 123456, 1234), 25},  // 25 characters: 1025
    };
    for (const auto& end : ends) {
        // Each case starts from 1000 characters of wide rows, leaving 24 of the budget.
        rows.assign(25, wide);
        rows.push_back(end.last);
        // This 10-character row would fit after 1000 characters in the second case. Its absence
        // shows that formatting stops at the first row that overflows instead of skipping it.
        rows.push_back(player(2, 0, 0, 0));
        text = mpScoresCommand(rows, 0, 0);
        EXPECT_EQ(text.rfind("b " + std::to_string(end.count) + " 0 0 ", 0), 0u) << text;
        // The row text is 1000 + 24 = 1024 when the 24-character row is taken, and 1000 when the
        // 25-character row is refused.
        EXPECT_EQ(rowsText(text).size(), end.count == 26 ? 1024u : 1000u);
    }
}

// The script gets "59" and "300", and 300 matches the case count checked at the end. Its output is
// pairs of lines. The first line of each pair holds the axis score, the allies score and n,
// followed by n rows of client, score, deaths, ping, icon, connecting flag and spectator flag. The
// second line is the expected command text.
TEST(ScoresTextTest, AgreesWithAnIndependentFormatter) {
    tlm::test::ChildOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    const auto result = tlm::test::runChild(
        {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/game/killcam/scores_text.py", "59", "300"}, options);
    // A failing script fails the test and shows the script's standard error.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    int cases = 0;
    bool sawRowLimit = false;
    bool sawLengthLimit = false;
    // Reads two lines per case; a trailing unpaired line ends the loop without being counted.
    for (std::string caseLine, expected; std::getline(lines, caseLine) && std::getline(lines, expected); ++cases) {
        std::istringstream in(caseLine);
        int32_t axis = 0, allies = 0;
        size_t n = 0;
        in >> axis >> allies >> n;
        std::vector<MpScoreClient> rows(n);
        for (MpScoreClient& c : rows) {
            int connectingFlag = 0, spectatorFlag = 0;
            in >> c.client >> c.score >> c.deaths >> c.ping >> c.statusIcon >> connectingFlag >> spectatorFlag;
            c.connecting = connectingFlag != 0;
            c.spectator = spectatorFlag != 0;
        }
        // A stream failure here means the case line held fewer numbers than its row count needs,
        // or something that is not a number.
        ASSERT_FALSE(in.fail()) << caseLine;
        // The expected text is for sorted rows, so the same sort runs before formatting.
        mpSortScoreClients(rows);
        const std::string text = mpScoresCommand(rows, axis, allies);
        EXPECT_EQ(text, expected) << caseLine;
        // substr(2) drops "b ". Only the number of parsed rows is used below, so no team function
        // is given.
        const MpScoreTable parsed = mpParseScores(std::string_view(text).substr(2), {});
        // A case with more than 64 rows that parses back to exactly 64 shows that the row cap was
        // reached.
        sawRowLimit |= n > 64 && parsed.rows.size() == 64;
        // Fewer rows than min(n, 64) coming back marks a case cut short by the character budget
        // rather than the row cap.
        sawLengthLimit |= parsed.rows.size() < std::min<size_t>(n, 64);
    }
    EXPECT_EQ(cases, 300);
    // The 300 generated cases must include at least one case for each limit, or these checks fail.
    EXPECT_TRUE(sawRowLimit);
    EXPECT_TRUE(sawLengthLimit);
}

// Parser input starts at the count, without "b ". teamOf gives client % 5, so client 7 is team 2
// and client 63 is team 3, while client 9 maps to 4 and reads back as team 0. A count without row
// data yields zeroed rows. Clients 70 and -1 read as 0, and icon 9 reads as 0 while 8 is kept.
// Tabs and newlines separate numbers, only the leading integer of "2x", "+5" or "1.9" is taken,
// and a negative or empty count gives no rows.
TEST(ScoresTextTest, ParseRows) {
    const auto teamOf = [](int32_t client) { return client % 5; };  // 4 is no team number
    const struct {
        const char* text;
        std::vector<MpScoreRow> rows;  // client score ping deaths icon team
    } cases[] = {
        {"3 10 20", {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"1 0 0 7 12 31 4 2", {{7, 12, 31, 4, 2, 2}}},
        {"2 0 0 70 1 2 3 9  -1 5 6 7 8", {{0, 1, 2, 3, 0, 0}, {0, 5, 6, 7, 8, 0}}},
        {"1 0 0 63 0 0 0 0", {{63, 0, 0, 0, 0, 3}}},
        {"1 0 0 9 0 0 0 1", {{9, 0, 0, 0, 1, 0}}},  // team 4 reads as none
        {"1\t0\n0 2x 3y -4 +5 1.9", {{2, 3, -4, 5, 1, 2}}},
        {"-5 1 2 3 4 5 6 7", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const MpScoreTable table = mpParseScores(c.text, teamOf);
        ASSERT_EQ(table.rows.size(), c.rows.size()) << c.text;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const MpScoreRow& got = table.rows[i];
            const MpScoreRow& want = c.rows[i];
            EXPECT_EQ(std::vector<int32_t>({got.client, got.score, got.ping, got.deaths, got.statusIcon, got.team}),
                      std::vector<int32_t>({want.client, want.score, want.ping, want.deaths, want.statusIcon,
                                            want.team}))
                << c.text << " row " << i;
        }
    }
    // With an empty team function every row counts toward index 0, the no-team slot.
    const MpScoreTable scores = mpParseScores("3 10 20", {});
    EXPECT_EQ(scores.axisScore, 10);
    EXPECT_EQ(scores.alliesScore, 20);
    EXPECT_EQ(scores.counts, (std::array<int32_t, 4>{3, 0, 0, 0}));
    // More rows announced than allowed: 64.
    EXPECT_EQ(mpParseScores("65 0 0", {}).rows.size(), 64u);
}

// Teams go by slot: below 10 is axis (1), below 20 is allies (2), and the rest are spectators (3).
// The axis pings 50 and 25 average to 37, dropping the half. The allies' lone -1 and the
// spectators' 7 and -20 both give an average of 0, while the counts include every row whatever its
// ping.
TEST(ScoresTextTest, CountsAndAveragePings) {
    const auto teamOf = [](int32_t client) { return client < 10 ? 1 : client < 20 ? 2 : 3; };
    // Axis: pings 50 and 25; allies: one connecting client; spectators: 7 and -20.
    const MpScoreTable table = mpParseScores("5 1 2  1 0 50 0 0  2 0 25 0 0  11 0 -1 0 0  21 0 7 0 0  22 0 -20 0 0",
                                             teamOf);
    EXPECT_EQ(table.counts, (std::array<int32_t, 4>{0, 2, 1, 2}));
    EXPECT_EQ(table.averagePing, (std::array<int32_t, 4>{0, 37, 0, 0}));

    // Numbers too long for an integer saturate; 64 pings near the limit sum past 32 bits.
    std::string text = "64 99999999999999999999 -99999999999999999999";
    for (int i = 0; i < 64; ++i) text += " 1 0 2147483647 0 0";
    const MpScoreTable big = mpParseScores(text, teamOf);
    EXPECT_EQ(big.axisScore, kMax);
    EXPECT_EQ(big.alliesScore, kMin);
    EXPECT_EQ(big.counts[1], 64);
    // 64 × 2147483647 overflows 32 bits, yet the average comes out as kMax, so the sum does not
    // wrap.
    EXPECT_EQ(big.averagePing[1], kMax);
}

// Writes a table and parses it back. The command is not sorted, so the rows keep the order a, 60,
// 33. Client 4 is team 1 and the others are team 2. Team 2 averages ping 12 with the connecting
// client's -1: 11 / 2 = 5.5, read as 5.
TEST(ScoresTextTest, ParseReadsBackWhatWasWritten) {
    MpScoreClient a = player(4, -3, 2, 70);
    a.statusIcon = 8;
    const std::vector<MpScoreClient> rows = {a, player(60, 9, 0, 12), connecting(33)};
    const std::string text = mpScoresCommand(rows, 5, 6);
    const MpScoreTable table = mpParseScores(std::string_view(text).substr(2), [](int32_t c) { return c == 4 ? 1 : 2; });
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.axisScore, 5);
    EXPECT_EQ(table.alliesScore, 6);
    EXPECT_EQ(table.rows[0].statusIcon, 8);
    EXPECT_EQ(table.rows[0].score, -3);
    EXPECT_EQ(table.rows[2].ping, -1);
    EXPECT_EQ(table.counts, (std::array<int32_t, 4>{0, 1, 2, 0}));
    EXPECT_EQ(table.averagePing, (std::array<int32_t, 4>{0, 70, 5, 0}));
}

}  // namespace scores_text_test
