// The scores text parser on random text: rows stay within their limits, clients and status
// icons within their ranges, and counts add up to the rows.
#include "fuzz.hpp"

#include "game/killcam/scores_text.hpp"

#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"plain", "2 10 20 0 5 48 1 2 7 -3 999 0 9"},
        {"short", "3 10 20"},
        {"wide", "64 99999999999999999999 -2147483648 70 2147483647 2147483647 -99999999999 -1"},
        {"space", "\t1\n\v0\f0\r 63 +1 -0 00 8x"},
    };
}

using tlm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = tlm::fuzz::input(data, size);
    // Gives teams outside 0..3 (client 0 gives -1, client 5 gives 4), so the 0..3 team check holds
    // only if the parser keeps such values out of the rows.
    const auto teamOf = [](int32_t client) { return client % 6 - 1; };
    // One pass runs without a team lookup, where every team must be 0, and one pass runs with it.
    for (const bool teams : {false, true}) {
        const tlm::game::MpScoreTable table =
            tlm::game::mpParseScores(text, teams ? std::function<int32_t(int32_t)>(teamOf) : nullptr);
        check(table.rows.size() <= tlm::game::kMaxScoreRows);
        int32_t counted = 0;
        for (const tlm::game::MpScoreRow& row : table.rows) {
            check(row.client >= 0 && row.client <= 63);
            check(row.statusIcon >= 0 && row.statusIcon <= 8);
            check(row.team >= 0 && row.team <= 3);
            check(teams || row.team == 0);
        }
        // Each of the four team counts and average pings is non-negative, and the counts must add
        // up to the number of rows.
        for (size_t t = 0; t < 4; ++t) {
            check(table.counts[t] >= 0 && table.averagePing[t] >= 0);
            counted += table.counts[t];
        }
        check(static_cast<size_t>(counted) == table.rows.size());
    }
    return 0;
}
