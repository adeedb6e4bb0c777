/*
 * Draws debug text on any SDL renderer held by a Canvas, and builds offscreen canvases from a
 * software renderer over an RGBA surface. Text goes through the pure rasterizer into a byte mask,
 * and each set pixel becomes one point drawn in the given color. An offscreen canvas owns both its
 * renderer and its surface; releaseCanvas frees the renderer first, and readCanvasRgba reads the
 * whole target back.
 */
#include "platform/debug_canvas.hpp"

#include "platform/debug_font.hpp"
#include "platform/gpu_device.hpp"

#include <SDL2/SDL.h>

namespace tlm::platform {

namespace {

SDL_Renderer* sdlRenderer(const Canvas& canvas) { return static_cast<SDL_Renderer*>(canvas.renderer); }

}  // namespace

Canvas createOffscreenCanvas(int width, int height) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        sdlFail("SDL_CreateRGBSurfaceWithFormat");
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        // The surface is freed before reporting, so a failed renderer does not leave it allocated.
        SDL_FreeSurface(surface);
        sdlFail("SDL_CreateSoftwareRenderer");
    }
    return Canvas{renderer, surface, width, height};
}

void releaseCanvas(Canvas& canvas) {
    if (canvas.renderer)
        SDL_DestroyRenderer(sdlRenderer(canvas));
    if (canvas.surface)
        SDL_FreeSurface(static_cast<SDL_Surface*>(canvas.surface));
    canvas = Canvas{};
}

void clearCanvas(const Canvas& canvas, Rgba color) {
    SDL_SetRenderDrawColor(sdlRenderer(canvas), color[0], color[1], color[2], color[3]);
    SDL_RenderClear(sdlRenderer(canvas));
}

void drawDebugText(const Canvas& canvas, float x, float y, std::string_view utf8, Rgba color) {
    const TextBitmap bitmap = rasterizeDebugText(utf8);
    std::vector<SDL_FPoint> points;
    for (int py = 0; py < bitmap.height; ++py)
        for (int px = 0; px < bitmap.width; ++px)
            if (bitmap.pixels[std::size_t(py) * std::size_t(bitmap.width) + std::size_t(px)])
                points.push_back({x + float(px), y + float(py)});
    // Empty or all-blank text draws nothing and makes no SDL calls.
    if (points.empty())
        return;
    SDL_SetRenderDrawColor(sdlRenderer(canvas), color[0], color[1], color[2], color[3]);
    SDL_RenderDrawPointsF(sdlRenderer(canvas), points.data(), int(points.size()));
}

std::vector<uint8_t> readCanvasRgba(const Canvas& canvas) {
    // The buffer and the pitch of canvas.width × 4 match; e.g. a 64 by 32 canvas gives 8192 bytes.
    std::vector<uint8_t> pixels(std::size_t(canvas.width) * std::size_t(canvas.height) * 4);
    if (SDL_RenderReadPixels(sdlRenderer(canvas), nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), canvas.width * 4) != 0)
        sdlFail("SDL_RenderReadPixels");
    return pixels;
}

}  // namespace tlm::platform
