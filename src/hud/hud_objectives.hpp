#pragma once

// The single-player objectives list shown while the scores key is held, and the death
// quote of the death screen.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tlm::hud {

// An objective's text: its first 0x1f piece translated, the further pieces k in the
// "&&k" places (a piece without a place is left out).
std::string objectiveRowText(const HudContext& ctx, std::string_view text);

// Words of the text wrapped into lines no wider than `width` at glyph scale g; a line feed
// ends a line, even an empty one.
std::vector<std::string> wrapQuoteLines(std::string_view text, const HudFont& font, float g, float width);

void drawObjectives(HudContext& ctx, HudFrame& frame);
void drawDeathQuote(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
