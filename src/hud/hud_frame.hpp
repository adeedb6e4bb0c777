#pragma once

// One frame of the HUD pass: the screen mapping, the view time and the lists the pieces
// append to.

#include "render/frame_records.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::hud {

struct HudContext;

// A colour: R, G, B, A bytes.
using Rgba = std::array<uint8_t, 4>;

struct HudFrame {
    float width = 0.0f;   // W, pixels
    float height = 0.0f;  // H, pixels
    float s = 1.0f;       // pixels per virtual unit: H / 480
    float xoff = 0.0f;    // left edge of the centred 640 x 480 screen: (W - 640 s) / 2
    int64_t viewTime = 0;
    bool multiplayer = false;  // a World with its multiplayer state
    std::vector<render::Quad2D> out;
    std::vector<render::Quad2D> scope;       // the scope overlay, placed at elementsStart
    std::vector<render::Quad2D> foreground;  // drawn over the rest
    size_t elementsStart = 0;                // where the script HUD elements began in out
    bool fadeDrawn = false;
    std::vector<std::string>* drawn = nullptr;  // TLM_HUD_DRAWN: the names of the pieces drawn
};

// Whether any quad of the list from `first` on covers a pixel area.
bool coversArea(const std::vector<render::Quad2D>& quads, size_t first);

// Runs one piece of the pass; while the frame keeps a list of drawn pieces, notes its name
// there when it added a quad that covers an area.
template <typename Piece>
void drawPiece(HudFrame& frame, const char* name, Piece&& draw) {
    const size_t out = frame.out.size(), scope = frame.scope.size(), foreground = frame.foreground.size();
    draw();
    if (!frame.drawn) return;
    if (coversArea(frame.out, out) || coversArea(frame.scope, scope) || coversArea(frame.foreground, foreground))
        frame.drawn->emplace_back(name);
}

// The mapping, view time and empty lists for a W x H target.
HudFrame makeHudFrame(const HudContext& ctx, float width, float height);
// The view time of the context's World and frame fraction; 0 without a World.
int64_t hudViewTime(const HudContext& ctx);

// Clamps to lo..hi and truncates toward zero; NaN gives 0 (held to the range).
int64_t clampToInt(double value, int64_t lo, int64_t hi);
// A colour component 0..1 as a byte: clamped, times 255, truncated.
uint8_t unitByte(double value);
// A quad of the virtual rectangle (x, y)-(right, bottom) in the frame's pixels, white
// texture, texture coordinates (0,0)-(1,1).
render::Quad2D virtualQuad(const HudFrame& frame, float x, float y, float right, float bottom, const Rgba& color);

// A client setting as a number: the default when its text is empty, else atof of it.
float settingNumber(const HudContext& ctx, const std::string& name, float fallback);
// A client setting as an integer: the default when its text is empty, else atoi of it.
int32_t menuIntSetting(const HudContext& ctx, const std::string& name, int32_t fallback);
// Whether the client setting's text is exactly this.
bool settingIs(const HudContext& ctx, const std::string& name, const char* text);
// A World setting as a number: the default when absent, else atof of it.
float worldSettingNumber(const HudContext& ctx, const std::string& name, float fallback);
// A World setting as a number: the default when absent or empty, else atof of it.
float worldSettingOrDefault(const HudContext& ctx, const std::string& name, float fallback);

}  // namespace tlm::hud
