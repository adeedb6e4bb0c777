/*
 * Runs a console window on SDL's 2D renderer and caches its text in a texture page.
 * drawConsoleLines clips each line to the columns before `right` and compares the result with
 * pageLines. Only on a change, or when more columns are needed, does it call fillPage, which
 * rasterizes glyphs into a texture that only grows. Each frame then copies one 8-pixel strip per
 * line, tinted by color and alpha modulation. If the page cannot be built, the lines are drawn as
 * point text through the shared canvas code instead.
 */
#include "platform/console_window.hpp"

#include "platform/debug_font.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::platform {

namespace {

SDL_Renderer* sdlRenderer(const ConsoleWindow& console) { return static_cast<SDL_Renderer*>(console.renderer); }

// Wraps the window's renderer in a Canvas with no surface or size, so the debug_canvas drawing
// functions can target the window.
Canvas canvasOf(const ConsoleWindow& console) {
    Canvas canvas;
    canvas.renderer = console.renderer;
    return canvas;
}

// Rasterizes the lines, white on transparent, into the page texture, made larger when needed.
bool fillPage(ConsoleWindow& console, const std::vector<std::string>& chars, int columns) {
    // Example: 10 columns and 3 lines give an 80 by 24 pixel area; zero columns or lines still
    // give one 8-pixel cell, so the texture is never zero-sized.
    const int width = std::max(columns, 1) * kDebugGlyphSize;
    const int height = std::max(int(chars.size()), 1) * kDebugGlyphSize;
    // Each dimension keeps the larger of old and new, so a smaller page reuses the texture and
    // only its top-left area is rewritten.
    if (!console.page || width > console.pageWidth || height > console.pageHeight) {
        if (console.page) SDL_DestroyTexture(static_cast<SDL_Texture*>(console.page));
        console.pageWidth = std::max(width, console.pageWidth);
        console.pageHeight = std::max(height, console.pageHeight);
        SDL_Texture* page = SDL_CreateTexture(sdlRenderer(console), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                              console.pageWidth, console.pageHeight);
        // Stored even when null, so a failed create leaves page empty and the next call tries
        // again.
        console.page = page;
        if (!page) return false;
        SDL_SetTextureBlendMode(page, SDL_BLENDMODE_BLEND);
    }
    // Unset pixels are white with zero alpha and set pixels opaque white, so the color and alpha
    // modulation in drawConsoleLines alone decide what is drawn.
    constexpr uint32_t kClear = 0x00FFFFFFu;
    constexpr uint32_t kSet = 0xFFFFFFFFu;
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height), kClear);
    for (std::size_t line = 0; line < chars.size(); ++line)
        for (std::size_t c = 0; c < chars[line].size(); ++c) {
            const GlyphRows& rows = debugGlyph(uint8_t(chars[line][c]));
            for (int y = 0; y < kDebugGlyphSize; ++y) {
                uint32_t* row = pixels.data() + (line * kDebugGlyphSize + std::size_t(y)) * std::size_t(width) +
                                c * kDebugGlyphSize;
                for (int x = 0; x < kDebugGlyphSize; ++x)
                    if (rows[y] & (0x80 >> x)) row[x] = kSet;
            }
        }
    const SDL_Rect area{0, 0, width, height};
    // The pitch is width × 4 bytes for ARGB8888; only the area just filled is uploaded, and older
    // pixels outside it stay.
    return SDL_UpdateTexture(static_cast<SDL_Texture*>(console.page), &area, pixels.data(), width * 4) == 0;
}

}  // namespace

ConsoleWindow openConsoleWindow(const std::string& title, int width, int height, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return {};
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        error = SDL_GetError();
        SDL_Quit();
        return {};
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return {};
    }
    SDL_StartTextInput();
    ConsoleWindow console;
    console.window = window;
    console.renderer = renderer;
    return console;
}

void closeConsoleWindow(ConsoleWindow& console) {
    if (!console.renderer) return;
    SDL_StopTextInput();
    if (console.page) SDL_DestroyTexture(static_cast<SDL_Texture*>(console.page));
    SDL_DestroyRenderer(sdlRenderer(console));
    SDL_DestroyWindow(static_cast<SDL_Window*>(console.window));
    SDL_Quit();
    console = ConsoleWindow{};
}

ConsoleOutput consoleOutput(const ConsoleWindow& console) {
    ConsoleOutput out;
    SDL_GetRendererOutputSize(sdlRenderer(console), &out.width, &out.height);
    int pointsWide = 0;
    int pointsHigh = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(console.window), &pointsWide, &pointsHigh);
    // Density stays 1 when either size is unknown; e.g. a 2560-pixel output in a 1280-point window
    // gives 2.
    if (pointsWide > 0 && out.width > 0) out.density = static_cast<float>(out.width) / static_cast<float>(pointsWide);
    return out;
}

uint64_t consoleTicksMs() { return SDL_GetTicks64(); }

void setConsoleScale(const ConsoleWindow& console, int scale) {
    SDL_RenderSetScale(sdlRenderer(console), static_cast<float>(scale), static_cast<float>(scale));
}

void clearConsole(const ConsoleWindow& console, Rgba color) { clearCanvas(canvasOf(console), color); }

void drawConsoleLine(const ConsoleWindow& console, float x1, float y1, float x2, float y2, Rgba color) {
    SDL_SetRenderDrawColor(sdlRenderer(console), color[0], color[1], color[2], color[3]);
    SDL_RenderDrawLineF(sdlRenderer(console), x1, y1, x2, y2);
}

void drawConsoleText(const ConsoleWindow& console, float x, float y, std::string_view utf8, Rgba color) {
    drawDebugText(canvasOf(console), x, y, utf8, color);
}

void drawConsoleLines(ConsoleWindow& console, float x, float y, float step, const std::vector<std::string>& lines,
                      float right, Rgba color) {
    const float size = float(kDebugGlyphSize);
    // Columns round up, so a character that starts before `right` is kept even if it crosses it;
    // e.g. x 10 and right 50 give ceil(40 / 8) = 5.
    const int columns = right > x ? int(std::ceil((right - x) / size)) : 0;
    std::vector<std::string> chars;
    chars.reserve(lines.size());
    for (const std::string& line : lines) {
        std::string visible = debugTextChars(line);
        if (visible.size() > std::size_t(columns)) visible.resize(std::size_t(columns));
        chars.push_back(std::move(visible));
    }
    if (!console.page || chars != console.pageLines || columns > console.pageColumns) {
        // Cleared first, so a failed rebuild can never match on the next frame and the rebuild is
        // tried again.
        console.pageLines.clear();
        if (!fillPage(console, chars, columns)) {
            // Fallback: each line is drawn as point text at the same position, with nothing
            // cached.
            for (std::size_t i = 0; i < chars.size(); ++i) drawConsoleText(console, x, y + step * float(i), chars[i], color);
            return;
        }
        console.pageLines = chars;
        console.pageColumns = columns;
    }
    auto* page = static_cast<SDL_Texture*>(console.page);
    // The page's white glyphs take the requested color through modulation, so a color change alone
    // needs no rebuild.
    SDL_SetTextureColorMod(page, color[0], color[1], color[2]);
    SDL_SetTextureAlphaMod(page, color[3]);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].empty()) continue;
        const int width = int(chars[i].size()) * kDebugGlyphSize;
        // The source width is this line's own length, so the blank columns at the end of the page
        // row are not copied.
        const SDL_Rect from{0, int(i) * kDebugGlyphSize, width, kDebugGlyphSize};
        const SDL_FRect to{x, y + step * float(i), float(width), size};
        SDL_RenderCopyF(sdlRenderer(console), page, &from, &to);
    }
}

void presentConsole(const ConsoleWindow& console) { SDL_RenderPresent(sdlRenderer(console)); }

bool saveConsoleBmp(const ConsoleWindow& console, const std::string& path, std::string& error) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(sdlRenderer(console), &width, &height);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    // Saved in place, so that the path may name a pipe or a device.
    bool ok = SDL_RenderReadPixels(sdlRenderer(console), nullptr, SDL_PIXELFORMAT_RGB24, surface->pixels,
                                   surface->pitch) == 0;
    if (ok) ok = SDL_SaveBMP(surface, path.c_str()) == 0;
    if (!ok) error = SDL_GetError();
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace tlm::platform
