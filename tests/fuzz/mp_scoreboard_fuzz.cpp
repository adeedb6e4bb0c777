// The scoreboard on random scores texts with fixed callbacks, random scroll and banner
// height, and random team colour texts: the layout ends, keeps the scroll within the lines
// and every colour keeps alpha 1.
#include "fuzz.hpp"

#include "game/killcam/scoreboard.hpp"
#include "game/killcam/teams.hpp"

#include <cstdlib>
#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"teams", std::string("\x02\x00\x14", 3) + "3 10 20 0 5 48 1 2 7 -3 999 0 9 1 1 1 1 1|0 1 0.5"},
        {"scrolled", std::string("\x28\x00\x10", 3) + "4 1 1 1 1 1 0 2 2 2 2 0 3 3 3 3 0 4 4 4 4 0|x y z"},
        {"negative", std::string("\xff\xff\x80", 3) + "1 0 0 63 0 0 0 8|1e40 -1e40 nan"},
    };
}

namespace {

// Aborts on a failed condition, so the fuzzer records the failure as a crash.
void sbFuzzCheck(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // The first two bytes form a little-endian signed scroll; the seed bytes 0x28 0x00 give 40.
    const int16_t scroll = static_cast<int16_t>(data[0] | (data[1] << 8));
    const int8_t bannerHeight = static_cast<int8_t>(data[2]);
    const std::string_view rest = tlm::fuzz::input(data + 3, size - 3);
    const size_t bar = rest.find('|');
    const std::string_view scores = rest.substr(0, bar);
    // The text after the bar is both the team colour text and the objective text; without a bar it
    // is empty.
    const std::string_view colors = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);

    const tlm::game::MpScoreTable table =
        tlm::game::mpParseScores(scores, [](int32_t client) { return client % 4; });
    tlm::game::MpScoreboardInput in;
    in.scores = &table;
    in.scroll = scroll;
    in.bannerHeight = bannerHeight;
    in.localClient = 1;
    in.objectiveText = std::string(colors);
    // Fixed callbacks: a name of client % 40 'n' characters, a key with a suffix, 20 width per
    // character times scale, 10 height times scale, and an icon for odd numbers only.
    in.playerName = [](int32_t client) { return std::string(static_cast<size_t>(client % 40), 'n'); };
    in.localize = [](const std::string& key) { return key + " &&1"; };
    in.textWidth = [](const std::string& text, float scale) { return static_cast<float>(text.size()) * 20 * scale; };
    in.textHeight = [](float scale) { return 10 * scale; };
    in.statusIconMaterial = [](int32_t icon) { return icon % 2 ? std::string("icon") : std::string(); };
    const tlm::game::MpScoreboardOutput out = tlm::game::mpScoreboardLayout(in);
    // Scroll stays at most totalLines - 1, or 0 when there are fewer than 2 lines. There is at
    // least one line per row, and the first team is 1 or 2.
    sbFuzzCheck(out.scroll <= (out.totalLines < 2 ? 0 : out.totalLines - 1));
    sbFuzzCheck(out.totalLines >= static_cast<int32_t>(table.rows.size()));
    sbFuzzCheck(out.firstTeam == 1 || out.firstTeam == 2);

    // For teams -1..4 every colour is opaque, and every team other than 1 and 2 is white.
    for (int32_t team = -1; team <= 4; ++team) {
        const tlm::game::MpColor c = tlm::game::mpTeamColor(team, colors, colors);
        sbFuzzCheck(c[3] == 1.0f);
        if (team != 1 && team != 2) sbFuzzCheck(c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f);
    }
    return 0;
}
