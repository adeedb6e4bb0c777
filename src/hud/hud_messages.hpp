#pragma once

// The message windows (plain and bold), the centre print, the names under the crosshair and
// the subtitles.

#include "game/hud/screen_message.hpp"
#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::hud {

// One row of a message window or of the subtitles, made anew each frame.
struct WindowRow {
    std::string text;
    uint64_t shownAt = 0;  // ns; 0: always at full alpha
    uint64_t hideAt = 0;
    const game::ScreenMessage::Obit* obit = nullptr;  // kept alive by the message list
};

// Words of the text filled into rows of at most `width` bytes; a longer word stays whole.
// With colourPrefix, each row after the first starts with the last colour code so far.
std::vector<std::string> wrapMessageWords(std::string_view text, size_t width, bool colourPrefix);

// The rows of the plain or bold messages, at most the newest 9.
std::vector<WindowRow> buildMessageRows(const HudContext& ctx, const std::vector<game::ScreenMessage>& messages,
                                        bool bold, size_t width);

// Draws the rows newest lowest, sliding up as a new row comes in. x in pixels; y and step
// in virtual units.
void drawMessageRows(const HudContext& ctx, HudFrame& frame, const std::vector<WindowRow>& rows, float x, float y,
                     float step, const HudFont& font, const Rgba& color, float size, float scale);

// Expires the messages and draws the plain and bold windows.
void drawMessageWindows(HudContext& ctx, HudFrame& frame);
// Multiplayer: the centre print, cleared after 2 s.
void drawCentrePrint(HudContext& ctx, HudFrame& frame);
// Multiplayer: the name of the player under the crosshair.
void drawCrosshairNames(HudContext& ctx, HudFrame& frame, const render::Camera& camera);
// Drops the subtitles whose time is over.
void expireSubtitles(HudContext& ctx);
// Expires the subtitles and draws them.
void drawSubtitles(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
