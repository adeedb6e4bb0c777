#pragma once

// The open menus painted over the HUD: windows, item backgrounds and borders, texts, edit
// fields, key bindings, value labels, list boxes, sliders, load-screen images and the cursor.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <string>
#include <vector>

namespace tlm::ui {
struct Item;
}

namespace tlm::hud {

// Adds the word to the line, first moving a non-empty line that would grow wider than the
// item's width (at the item's text scale) to the lines; the word is cleared.
void appendWrappedWord(const ui::Item& item, const HudFont& font, std::string& line, std::string& word,
                       std::vector<std::string>& lines);

// With a menu open: the foreground so far and the screen fade under the menus, then every
// open menu bottom first, then the cursor into the foreground list.
void drawMenus(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
