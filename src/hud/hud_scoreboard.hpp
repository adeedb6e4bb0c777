#pragma once

// The multiplayer scoreboard: its inputs gathered from the World, the settings and the
// network, laid out by the multiplayer presentation and turned into quads.

#include "game/killcam/scoreboard.hpp"
#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <string>
#include <vector>

namespace tlm::hud {

// The client setting's text, or the default when it is empty.
std::string settingOrDefault(const HudContext& ctx, const std::string& name, const std::string& fallback);

// The scores text (the server's reply when connected, else the World's) parsed, with each
// client's team from the snapshot or the World.
game::MpScoreTable scoreboardScores(const HudContext& ctx);

// What the layout gets: the callbacks, texts, banners, colours and the state's scroll
// position and first team. Keeps pointers to ctx, the frame and scores.
game::MpScoreboardInput scoreboardInput(HudContext& ctx, const HudFrame& frame, const game::MpScoreTable& scores,
                                        float alpha);

// The layout's items as quads: texts with their own font and style, rectangles with their
// material ("white" and "black" are the white texture).
void drawScoreboardItems(HudContext& ctx, HudFrame& frame, const std::vector<game::SbItem>& items);

// The scoreboard while the scores key is held or intermission runs, fading out over 100 ms;
// connected to a server it asks for fresh scores every 2 s while shown.
void drawScoreboard(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
