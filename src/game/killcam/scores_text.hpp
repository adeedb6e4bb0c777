#pragma once

// The scores text: the scoreboard's rows and both team scores as one line that a server sends
// to a client, and the parser that turns it back into rows per team.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// One client as the server's world sees it.
struct MpScoreClient {
    int32_t client = 0;
    int32_t score = 0;
    int32_t deaths = 0;
    int32_t ping = 0;
    int32_t statusIcon = 0;  // 0 none, else the 1-based position in the status icon list
    bool connecting = false;
    bool spectator = false;
};

// Rows a scores text carries at most, and the bound on the length of its rows.
inline constexpr size_t kMaxScoreRows = 64;
inline constexpr size_t kMaxScoreRowsText = 1024;

// Players by score (higher first) then deaths (fewer first), then spectators by slot, then
// connecting clients; a stable sort.
void mpSortScoreClients(std::vector<MpScoreClient>& clients);

// "b <rows> <axis> <allies>" and for each row " client score ping deaths icon" (ping -1
// while connecting), stopping before the row that would take the rows past 1024 characters
// and after the 64th.
std::string mpScoresCommand(const std::vector<MpScoreClient>& clients, int32_t axisScore, int32_t alliesScore);

// One parsed row.
struct MpScoreRow {
    int32_t client = 0;  // 0..63
    int32_t score = 0;
    int32_t ping = 0;
    int32_t deaths = 0;
    int32_t statusIcon = 0;  // 1..8, or 0
    int32_t team = 0;        // 0 none, 1 axis, 2 allies, 3 spectator
};

struct MpScoreTable {
    int32_t axisScore = 0;
    int32_t alliesScore = 0;
    std::vector<MpScoreRow> rows;       // in text order
    std::array<int32_t, 4> counts{};      // rows per team number
    std::array<int32_t, 4> averagePing{};  // per team number; 0 for a team without a positive sum
};

// Parses a scores text after its leading "b ". `teamOf` gives a slot's team number and may be
// empty. Never fails: missing numbers read as 0.
MpScoreTable mpParseScores(std::string_view text, const std::function<int32_t(int32_t)>& teamOf);

}  // namespace tlm::game
