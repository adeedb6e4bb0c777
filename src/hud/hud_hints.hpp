#pragma once

// The action hints: the use hint with its fade and log, the mantle and hold-breath hints
// naming the player's keys, and the refused-action message.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <initializer_list>
#include <string>

namespace tlm::hud {

// The first key bound to the first of the commands that has one; empty when none has.
std::string keyLabel(const HudContext& ctx, std::initializer_list<const char*> commands);
// The text with its first "&&1" replaced by the label.
std::string withKeyLabel(std::string text, const std::string& label);

// The localization key of a refused action 1..5; null for any other index.
const char* refusedActionKey(int32_t index);

void drawUseHint(HudContext& ctx, HudFrame& frame);
void drawMantleHint(HudContext& ctx, HudFrame& frame);
void drawHoldBreathHint(HudContext& ctx, HudFrame& frame);
void drawRefusedAction(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
