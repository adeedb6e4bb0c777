/*
 * Serializes the server's scoreboard into one scores text and parses that text back into rows per
 * team. The server sorts its clients with mpSortScoreClients, and mpScoresCommand then writes a
 * count, both team scores and five numbers per row. mpParseScores splits the text at white space
 * and reads the same layout. It clamps each field to its range, assigns teams through the callback
 * and averages each team's pings.
 */
#include "game/killcam/scores_text.hpp"

#include "net/infostring.hpp"
#include "util/ascii.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// Whether a comes before b on the scoreboard.
bool scoresBefore(const MpScoreClient& a, const MpScoreClient& b) {
    // Connecting clients go last, and two connecting clients compare equal, so the stable sort
    // keeps their order.
    if (a.connecting || b.connecting) return !a.connecting && b.connecting;
    if (a.spectator != b.spectator) return b.spectator;
    if (a.spectator) return a.client < b.client;
    // Ties on both score and deaths keep the input order.
    if (a.score != b.score) return a.score > b.score;
    return a.deaths < b.deaths;
}

std::string rowText(const MpScoreClient& c) {
    return " " + std::to_string(c.client) + " " + std::to_string(c.score) + " " +
           std::to_string(c.connecting ? -1 : c.ping) + " " + std::to_string(c.deaths) + " " +
           std::to_string(c.statusIcon);
}

// The words of the text, split at white space.
std::vector<std::string_view> words(std::string_view text) {
    // Leading, trailing and repeated white space yields no empty words.
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (true) {
        while (pos < text.size() && util::isAsciiSpace(text[pos])) ++pos;
        if (pos == text.size()) return out;
        const size_t start = pos;
        while (pos < text.size() && !util::isAsciiSpace(text[pos])) ++pos;
        out.push_back(text.substr(start, pos - start));
    }
}

}  // namespace

void mpSortScoreClients(std::vector<MpScoreClient>& clients) {
    std::stable_sort(clients.begin(), clients.end(), scoresBefore);
}

std::string mpScoresCommand(const std::vector<MpScoreClient>& clients, int32_t axisScore, int32_t alliesScore) {
    std::string rows;
    size_t count = 0;
    for (const MpScoreClient& c : clients) {
        // The count written is the number of rows actually appended, so a parser reads exactly
        // those rows.
        if (count == kMaxScoreRows) break;
        const std::string row = rowText(c);
        if (rows.size() + row.size() > kMaxScoreRowsText) break;
        rows += row;
        ++count;
    }
    // For example, one row with client 3, score 10, ping 50, deaths 2 and icon 0, and team scores
    // 1 and 2, gives "b 1 1 2 3 10 50 2 0".
    return "b " + std::to_string(count) + " " + std::to_string(axisScore) + " " + std::to_string(alliesScore) + rows;
}

MpScoreTable mpParseScores(std::string_view text, const std::function<int32_t(int32_t)>& teamOf) {
    const std::vector<std::string_view> tokens = words(text);
    // Numbers of a text a server sent saturate rather than overflow.
    const auto number = [&](size_t i) { return i < tokens.size() ? net::leadingInt(tokens[i]) : 0; };

    MpScoreTable table;
    // Missing tokens read as 0, so a count larger than the rows present adds rows for slot 0 with
    // zero fields.
    const int32_t count = std::clamp(number(0), 0, static_cast<int32_t>(kMaxScoreRows));
    table.axisScore = number(1);
    table.alliesScore = number(2);
    std::array<int64_t, 4> pingSums{};
    for (int32_t k = 0; k < count; ++k) {
        // Row k starts at token 3 + 5k; the second row, for example, takes tokens 8 to 12.
        const size_t at = 3 + 5 * static_cast<size_t>(k);
        MpScoreRow row;
        row.client = number(at);
        row.score = number(at + 1);
        row.ping = number(at + 2);
        row.deaths = number(at + 3);
        row.statusIcon = number(at + 4);
        if (row.client < 0 || row.client > 63) row.client = 0;
        if (row.statusIcon < 1 || row.statusIcon > 8) row.statusIcon = 0;
        if (teamOf) row.team = teamOf(row.client);
        // A team outside 0 to 3 becomes 0, which keeps the counts and ping sums indexed within 4.
        if (row.team < 0 || row.team > 3) row.team = 0;
        const size_t team = static_cast<size_t>(row.team);
        ++table.counts[team];
        // 64-bit sums cannot overflow on 64 rows of 32-bit pings.
        pingSums[team] += row.ping;
        table.rows.push_back(row);
    }
    for (size_t t = 0; t < 4; ++t) {
        // Truncating division: pings of 50 and 51 average to 50. A sum of zero or below, such as
        // -1 from a connecting client, leaves the average at 0.
        if (pingSums[t] >= 1 && table.counts[t] >= 1) table.averagePing[t] = static_cast<int32_t>(pingSums[t] / table.counts[t]);
    }
    return table;
}

}  // namespace tlm::game
