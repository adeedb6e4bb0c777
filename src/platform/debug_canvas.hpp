#pragma once

// A 2D canvas of SDL's renderer for debug text. The offscreen canvas draws in memory and
// needs no video driver.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tlm::platform {

struct Canvas {
    void* renderer = nullptr;  // SDL_Renderer*
    void* surface = nullptr;   // SDL_Surface* of an offscreen canvas
    int width = 0;
    int height = 0;
    explicit operator bool() const { return renderer != nullptr; }
};

using Rgba = std::array<uint8_t, 4>;

// A software renderer over a width x height RGBA surface; throws through sdlFail.
Canvas createOffscreenCanvas(int width, int height);
void releaseCanvas(Canvas& canvas);

void clearCanvas(const Canvas& canvas, Rgba color);
// Draws one line of debug text with its top-left corner at (x, y), one pixel per font pixel.
void drawDebugText(const Canvas& canvas, float x, float y, std::string_view utf8, Rgba color);
// The canvas's pixels: rows from the top, bytes R, G, B, A.
std::vector<uint8_t> readCanvasRgba(const Canvas& canvas);

}  // namespace tlm::platform
