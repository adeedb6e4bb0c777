#pragma once

// The scoreboard laid out as drawing items on the 640 x 480 virtual screen. A pure function:
// text measurement, localization, names and icon materials come in as callbacks.

#include "game/killcam/scores_text.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::game {

using SbColor = std::array<float, 4>;

// One drawing item; `kind` says whether the rectangle or the text part is used.
struct SbItem {
    uint8_t kind = 0;  // 0 rectangle, 1 text
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    SbColor color{1.0f, 1.0f, 1.0f, 1.0f};
    std::string material;
    std::string text;
    float textX = 0.0f;
    float textY = 0.0f;  // baseline
    float scale = 0.3f;
    SbColor textColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t style = 3;
};

struct MpScoreboardInput {
    const MpScoreTable* scores = nullptr;  // null: no items
    int32_t localClient = -1;
    float alpha = 1.0f;
    std::function<std::string(int32_t)> playerName;
    std::function<bool(int32_t)> showClient;                 // empty: every row
    std::function<std::string(const std::string&)> localize;  // empty: the key itself
    std::function<float(const std::string&, float)> textWidth;  // empty: 0
    std::function<float(float)> textHeight;                   // empty: 0
    std::function<std::string(int32_t)> statusIconMaterial;
    std::string topLeft;
    std::string topRight;
    std::string bottomLeft;
    std::string bottomRight;  // empty: the localized listen server text
    std::string objectiveText;
    std::string axisName;
    std::string alliesName;
    std::string noTeamBanner;
    std::string axisBanner;
    std::string alliesBanner;
    std::string spectatorBanner;
    SbColor axisColor{1.0f, 1.0f, 1.0f, 1.0f};
    SbColor alliesColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t bannerHeight = 0;
    int32_t scroll = 0;  // first line shown, banners and rows over all blocks
    int32_t tiedFirstTeam = 1;
};

struct MpScoreboardOutput {
    std::vector<SbItem> items;
    int32_t scroll = 0;     // clamped to the lines there are
    int32_t firstTeam = 0;  // 1 or 2; the tie setting when no team block is drawn
    bool scrollable = false;
    int32_t totalLines = 0;
};

struct ScoreboardColumn {
    int32_t id;
    float fraction;  // of the table width
    const char* label;  // null for none
    bool rightAligned;
};

inline constexpr std::array<ScoreboardColumn, 6> kScoreboardColumns{{
    {0, 0.05f, nullptr, false},  // status icon
    {1, 0.05f, nullptr, false},
    {2, 0.47f, nullptr, false},  // name
    {3, 0.13f, "CGAME_SB_SCORE", true},
    {4, 0.13f, "CGAME_SB_DEATHS", true},
    {5, 0.17f, "CGAME_SB_PING", true},
}};

MpScoreboardOutput mpScoreboardLayout(const MpScoreboardInput& input);

}  // namespace tlm::game
