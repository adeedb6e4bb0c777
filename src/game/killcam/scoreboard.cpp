/*
 * Lays out one scoreboard as rectangle and text items, in a fixed order. The order is the frame,
 * the header and footer, the wrapped objective text, the column headers, then a banner and its
 * rows for each team block, and finally a scroll bar when the lines do not fit. The objective's
 * bottom edge decides where the headers and blocks start. The drawing steps share z_, the table
 * width, and counter_, the number of lines scrolled past or drawn so far. They also share full_,
 * which is set once a line would cross the bottom and stops all later drawing. run moves its
 * output out, so each layouter gives one result.
 */
#include "game/killcam/scoreboard.hpp"

#include <utility>

namespace tlm::game {

namespace {

// The y of the lower separator line drawn by frame; no banner or row may reach below it.
constexpr float kSbBottom = 432.0f;
// Each row is 12 units tall, and its text baseline is 10.08 below its top.
constexpr float kSbRowHeight = 12.0f;

class ScoreboardLayouter {
public:
    // Text is white at the input alpha. scroll is copied so it can be clamped at the end, and
    // firstTeam starts at the tie setting in case no team block is drawn.
    explicit ScoreboardLayouter(const MpScoreboardInput& in) : in_(in), text_{1.0f, 1.0f, 1.0f, in.alpha} {
        out_.scroll = in.scroll;
        out_.firstTeam = in.tiedFirstTeam;
    }

    MpScoreboardOutput run() {
        // Null scores give no items, but scroll and firstTeam still come from the input.
        if (!in_.scores) return std::move(out_);
        frame();
        header();
        footer();
        const float b = objective();
        lineCountAndWidth(b);
        columnHeaders(b);
        // The blocks start 18 below the objective, leaving room for the column-header row whose
        // baseline is b + 15.76.
        blocks(b + 18.0f);
        if (out_.scrollable) scrollBar(b + 18.0f);
        // Clamped after layout, so this frame's items use the scroll as given. For example, 5
        // lines and scroll 7 give 4, while 1 line and scroll 3 give 0.
        if (out_.scroll >= out_.totalLines) out_.scroll = out_.totalLines < 2 ? 0 : out_.totalLines - 1;
        return std::move(out_);
    }

private:
    // Missing callbacks fall back to the key itself, width 0 and height 0. With zero widths, none
    // of the shrink loops runs.
    std::string loc(const std::string& key) const { return in_.localize ? in_.localize(key) : key; }
    float width(const std::string& t, float s) const { return in_.textWidth ? in_.textWidth(t, s) : 0.0f; }
    float height(float s) const { return in_.textHeight ? in_.textHeight(s) : 0.0f; }

    void rect(float x, float y, float w, float h, std::string material, SbColor color) {
        SbItem item;
        item.kind = 0;
        item.x = x;
        item.y = y;
        item.width = w;
        item.height = h;
        item.material = std::move(material);
        item.color = color;
        out_.items.push_back(std::move(item));
    }
    // The colour stays white and only alpha changes, so the material decides the tone. For
    // example, "black" at 0.15 gives the striped rows.
    void shade(float x, float y, float w, float h, const char* material, float fraction) {
        rect(x, y, w, h, material, {1.0f, 1.0f, 1.0f, in_.alpha * fraction});
    }
    void text(std::string t, float x, float y, float s, SbColor color, int32_t style = 3) {
        SbItem item;
        item.kind = 1;
        item.text = std::move(t);
        item.textX = x;
        item.textY = y;
        item.scale = s;
        item.textColor = color;
        item.style = style;
        out_.items.push_back(std::move(item));
    }

    void frame() {
        // A 400 x 430 backdrop, black at 80% alpha. The six bars are the top and bottom edges, the
        // left and right edges, the line under the header at y 51 and the line above the footer at
        // y 432.
        rect(120, 22, 400, 430, "white", {0.0f, 0.0f, 0.0f, in_.alpha * 0.8f});
        const float bars[6][4] = {{123, 25, 394, 2}, {123, 447, 394, 2}, {123, 27, 2, 420},
                                  {515, 27, 2, 420}, {125, 51, 390, 1},  {125, 432, 390, 1}};
        for (const auto& r : bars) shade(r[0], r[1], r[2], r[3], "white", 0.1f);
    }

    void header() {
        // The text is centred in the 24-unit band above y 51: with a text height of 10 the
        // baseline is 51 - 7 = 44. The top-left text always stays at scale 0.41.
        text(in_.topLeft, 129, 51 - (24 - height(0.41f)) / 2, 0.41f, text_);
        float s = 0.41f;
        while (width(in_.topRight, s) + 4 + width(in_.topLeft, s) > 386 && s > 0.075f) s -= 0.025f;
        text(in_.topRight, 511 - (width(in_.topRight, s) + 4), 51 - (24 - height(s)) / 2, s, text_);
    }

    void footer() {
        const std::string right = in_.bottomRight.empty() ? loc("CGAME_LISTENSERVER") : in_.bottomRight;
        float g = 0.2f;
        while (width(right, g) + 4 + width(in_.bottomLeft, g) > 386 && g > 0.075f) g -= 0.01f;
        // The footer text is centred in the 14-unit band above y 447.
        const float y = 447 - (14 - height(g)) / 2;
        text(in_.bottomLeft, 129, y, g, text_);
        text(right, 511 - (width(right, g) + 4), y, g, text_);
    }

    // Splits the objective into lines, wrapping words at a width of 374 at scale 0.24. A real
    // newline or the two characters backslash and n force a break. Runs of spaces collapse because
    // empty words are dropped. A word wider than 374 stays whole on its own line, and without
    // textWidth nothing wraps. A trailing newline leaves an empty last line, which still takes 12
    // units.
    std::vector<std::string> objectiveLines() const {
        std::vector<std::string> lines;
        std::string line;
        std::string word;
        const auto addWord = [&] {
            if (word.empty()) return;
            if (line.empty()) {
                line = word;
            } else {
                std::string candidate = line + " " + word;
                if (in_.textWidth && in_.textWidth(candidate, 0.24f) > 374) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = std::move(candidate);
                }
            }
            word.clear();
        };
        const std::string& t = in_.objectiveText;
        for (size_t i = 0; i < t.size(); ++i) {
            const bool escaped = t[i] == '\\' && i + 1 < t.size() && t[i + 1] == 'n';
            if (t[i] == '\n' || escaped) {
                addWord();
                lines.push_back(std::move(line));
                line.clear();
                // Steps past the 'n' of the two-character escape.
                if (escaped) ++i;
            } else if (t[i] == ' ') {
                addWord();
            } else {
                word += t[i];
            }
        }
        addWord();
        lines.push_back(std::move(line));
        return lines;
    }

    float objective() {
        // With no objective, the table starts just under the header line at y 51.
        if (in_.objectiveText.empty()) return 52.0f;
        // Lines are 12 units apart starting at 56. For example, 2 lines end with b = 80, the
        // separator at 82 and a return of 83.
        float b = 56.0f;
        for (std::string& line : objectiveLines()) {
            text(std::move(line), 129, b + 10.08f, 0.24f, text_);
            b += 12.0f;
        }
        shade(125, b + 2, 390, 1, "white", 0.1f);
        return b + 3.0f;
    }

    // If either team has rows, both team blocks are drawn, even when one of them is empty.
    bool hasTeams() const { return in_.scores->counts[1] != 0 || in_.scores->counts[2] != 0; }

    // Counts banners and rows, and reserves each banner's height plus 4 units of gap, with 10
    // units to spare. With a bannerHeight of 16, teams and spectators, and b = 52, space is 2 * 16
    // + 18 + 20 = 70. That makes 28 rows scrollable (336 + 70 > 380) but not 20 rows (310).
    void lineCountAndWidth(float b) {
        const MpScoreTable& s = *in_.scores;
        const float r = static_cast<float>(in_.bannerHeight);
        int32_t lines = 0;
        float space = 10.0f;
        if (hasTeams()) {
            lines = 2;
            space = 2 * r + 8 + 10;
        }
        for (const size_t team : {size_t{0}, size_t{3}}) {
            if (s.counts[team] == 0) continue;
            lines += 1;
            space += r + 4;
        }
        out_.totalLines = lines + static_cast<int32_t>(s.rows.size());
        if (static_cast<float>(s.rows.size()) * kSbRowHeight + space > kSbBottom - b) {
            out_.scrollable = true;
            // Narrowing the table from 382 to 374 ends it at x 503, clear of the scroll bar at x
            // 505.
            z_ = 374.0f;
        }
    }

    // Each column's width is its fraction of z_, and right-aligned labels end at the column's
    // right edge.
    void columnHeaders(float b) {
        float x = 129.0f;
        for (const ScoreboardColumn& c : kScoreboardColumns) {
            const float w = z_ * c.fraction;
            if (c.label) {
                std::string t = loc(c.label);
                const float tx = c.rightAligned ? x + w - width(t, 0.3f) : x;
                text(std::move(t), tx, b + 4 + 11.76f, 0.3f, text_);
            }
            x += w;
        }
    }

    // The x of a column's left edge.
    float columnX(size_t index) const {
        float x = 129.0f;
        for (size_t i = 0; i < index; ++i) x += z_ * kScoreboardColumns[i].fraction;
        return x;
    }

    void blocks(float y) {
        const MpScoreTable& s = *in_.scores;
        if (hasTeams()) {
            // The leading team comes first: with axis 3 and allies 5, allies (2) comes first. On a
            // tie, tiedFirstTeam decides.
            const int32_t first = s.axisScore > s.alliesScore   ? 1
                                  : s.alliesScore > s.axisScore ? 2
                                                                : in_.tiedFirstTeam;
            out_.firstTeam = first;
            y = block(first, y) + 4;
            y = block(first == 1 ? 2 : 1, y) + 4;
        }
        // The no-team block follows the team blocks, and spectators always come last.
        if (s.counts[0] != 0) y = block(0, y) + 4;
        if (s.counts[3] != 0) block(3, y);
    }

    // Returns the y below the last line drawn, or the y it was given if nothing was drawn.
    float block(int32_t team, float y) { return rows(team, banner(team, y)); }

    SbColor teamColor(int32_t team) const {
        // Only axis (1) and allies (2) have their own colours; every colour takes the input alpha.
        const SbColor& c = team == 1 ? in_.axisColor : team == 2 ? in_.alliesColor : SbColor{1, 1, 1, 1};
        return {c[0], c[1], c[2], in_.alpha};
    }

    // A banner counts as one line for scrolling. Banners scrolled past still count in counter_,
    // and one that would cross the bottom sets full_ so that nothing after it is drawn.
    float banner(int32_t team, float y) {
        const float r = static_cast<float>(in_.bannerHeight);
        if (full_) return y;
        if (counter_ < out_.scroll) {
            ++counter_;
            return y;
        }
        if (y + r > kSbBottom) {
            full_ = true;
            return y;
        }
        ++counter_;
        const int32_t count = in_.scores->counts[static_cast<size_t>(team)];
        std::string label = loc(count == 1 ? "CGAME_SB_PLAYER" : "CGAME_SB_PLAYERS");
        // The first "&&1" in the localized text becomes the row count.
        if (const size_t at = label.find("&&1"); at != std::string::npos) label.replace(at, 3, std::to_string(count));
        struct BannerKind {
            const std::string* material;
            std::string name;
        };
        // Indexed by team number. Team 0 has no name, so its text is the count label alone.
        const BannerKind kinds[4] = {{&in_.noTeamBanner, {}},
                                     {&in_.axisBanner, loc(in_.axisName)},
                                     {&in_.alliesBanner, loc(in_.alliesName)},
                                     {&in_.spectatorBanner, loc("CGAME_SPECTATORS")}};
        const BannerKind& kind = kinds[team];
        rect(129, y, z_, r, *kind.material, {1.0f, 1.0f, 1.0f, in_.alpha});
        // The banner text baseline is 84% of the way down the banner.
        const float baseline = y + 0.84f * r;
        const SbColor color = teamColor(team);
        text(team == 0 ? label : kind.name + " (" + label + ")", 133, baseline, 0.32f, color);
        // Team banners also show the team score in column 3 and the average ping in column 5,
        // right-aligned like the row cells.
        if (team == 1 || team == 2) {
            const MpScoreTable& s = *in_.scores;
            const std::pair<size_t, int32_t> cells[2] = {{3, team == 1 ? s.axisScore : s.alliesScore},
                                                         {5, s.averagePing[static_cast<size_t>(team)]}};
            for (const auto& [column, value] : cells) {
                std::string t = std::to_string(value);
                const float x = columnX(column) + z_ * kScoreboardColumns[column].fraction - width(t, 0.32f);
                text(std::move(t), x, baseline, 0.32f, color);
            }
        }
        return y + r;
    }

    // The scale shrinks in steps of 0.02 from 0.22 until the text fits the column. Below 0.16 the
    // text uses style 0 instead of 3.
    void cell(std::string t, size_t column, float y) {
        if (t.empty()) return;
        const ScoreboardColumn& c = kScoreboardColumns[column];
        const float w = z_ * c.fraction;
        float s = 0.22f;
        while (width(t, s) > w && s > 0) s -= 0.02f;
        const float x = c.rightAligned ? columnX(column) + w - width(t, s) : columnX(column);
        text(std::move(t), x, y + 10.08f, s, text_, s < 0.16f ? 0 : 3);
    }

    // Rows keep the table's order, filtered by team and by showClient. Rows scrolled past or cut
    // off still flip odd, so each row's stripe depends on its place in the team's list, not on the
    // scroll.
    float rows(int32_t team, float y) {
        bool odd = false;
        for (const MpScoreRow& row : in_.scores->rows) {
            if ((in_.showClient && !in_.showClient(row.client)) || row.team != team) continue;
            bool skip = full_;
            if (!skip && counter_ < out_.scroll) {
                ++counter_;
                skip = true;
            }
            if (!skip && y + kSbRowHeight > kSbBottom) {
                full_ = true;
                skip = true;
            }
            if (skip) {
                odd = !odd;
                continue;
            }
            ++counter_;
            // The local client's row gets a light highlight in place of the stripe.
            if (row.client == in_.localClient)
                shade(129, y, z_, kSbRowHeight, "white", 0.2f);
            else if (odd)
                shade(129, y, z_, kSbRowHeight, "black", 0.15f);
            if (row.statusIcon != 0 && in_.statusIconMaterial) {
                std::string material = in_.statusIconMaterial(row.statusIcon);
                if (!material.empty()) rect(columnX(0), y, 13, 13, std::move(material), {1.0f, 1.0f, 1.0f, in_.alpha});
            }
            cell(in_.playerName ? in_.playerName(row.client) : std::string(), 2, y);
            // Spectator rows show no score or deaths.
            if (team != 3) {
                cell(std::to_string(row.score), 3, y);
                cell(std::to_string(row.deaths), 4, y);
            }
            cell(std::to_string(row.ping), 5, y);
            y += kSbRowHeight;
            odd = !odd;
        }
        return y;
    }

    // The track runs from top down to y 431. The thumb is offset by scroll / total of the track
    // height and, once at least 2 lines are shown, scaled by shown / total. For example, top 70,
    // total 40, scroll 10 and counter_ 35 give a track height of 359, y0 = 160.75 and h = 224.375.
    void scrollBar(float top) {
        shade(505, top, 8, kSbBottom - top - 1, "black", 0.5f);
        float y0 = top + 1;
        float h = kSbBottom - top - 3;
        const int32_t total = out_.totalLines;
        const int32_t scroll = out_.scroll;
        if (scroll != 0 && total != 0) y0 += static_cast<float>(scroll) / static_cast<float>(total) * h;
        if (counter_ - scroll >= 2 && total >= 2)
            h *= static_cast<float>(counter_ - scroll) / static_cast<float>(total);
        shade(506, y0, 6, h, "white", 0.25f);
        const SbColor full{1.0f, 1.0f, 1.0f, in_.alpha};
        if (scroll >= 1) {
            rect(521, top, 16, 16, "hudscoreboardscroll_uparrow", full);
            rect(521, top + 18, 16, 16, "hudscoreboardscroll_upkey", full);
        }
        // counter_ stops growing at the first line that does not fit, so counter_ < total means
        // some lines lie below.
        if (counter_ < total) {
            rect(521, 415, 16, 16, "hudscoreboardscroll_downarrow", full);
            rect(521, 397, 16, 16, "hudscoreboardscroll_downkey", full);
        }
    }

    const MpScoreboardInput& in_;
    MpScoreboardOutput out_;
    SbColor text_;
    // The table width; 129 + 382 puts the right edge at x 511, where the header text ends.
    float z_ = 382.0f;
    bool full_ = false;
    // Lines scrolled past plus lines drawn; after the scroll bar is placed, counter_ minus scroll
    // is the number of lines shown.
    int32_t counter_ = 0;
};

}  // namespace

MpScoreboardOutput mpScoreboardLayout(const MpScoreboardInput& input) { return ScoreboardLayouter(input).run(); }

}  // namespace tlm::game
