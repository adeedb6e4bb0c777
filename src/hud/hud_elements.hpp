#pragma once

// The scripts' HUD elements, the head icons over players and the waypoints.

#include "game/math.hpp"
#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"
#include "script/value.hpp"

#include <string>

namespace tlm::hud {

// The field as a float when it is a number, else the default.
float elemNumber(const script::Object& element, const char* field, float fallback);
// How far an animation has run, 0..1: 1 unless both fields are numbers and the duration is
// above 0.
float elemProgress(const script::Object& element, const char* startField, const char* durationField,
                   int64_t viewTime);

// One square quad centred on the projected point; nothing behind the camera.
void drawWorldIcon(const HudContext& ctx, HudFrame& frame, const render::Camera& camera, const game::Vec3& position,
                   float size, bool constantSize, float minRadius, const std::string& material, float alpha);

// Head icons, then waypoints (multiplayer world only).
void drawHeadIcons(const HudContext& ctx, HudFrame& frame, const render::Camera& camera);
void drawWaypoints(const HudContext& ctx, HudFrame& frame, const render::Camera& camera);

// The World's elements in "sort" order, into the output or the foreground list.
void drawHudElements(HudContext& ctx, HudFrame& frame);

// The element's text with its label and key names, before any font is chosen.
std::string hudElementShownText(const HudContext& ctx, const script::Object& element, int64_t viewTime);
// Replaces each "[{command}]" by the label of the command's keys.
std::string substituteKeyNames(const HudContext& ctx, std::string text);

}  // namespace tlm::hud
