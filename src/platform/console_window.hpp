#pragma once

// The dedicated console's window: SDL video, a plain window with SDL's 2D renderer, its
// output size and density, drawing lines and debug text, and the window's pixels as a BMP.

#include "platform/debug_canvas.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::platform {

struct ConsoleWindow {
    void* window = nullptr;    // SDL_Window*
    void* renderer = nullptr;  // SDL_Renderer*
    // The output lines as last drawn, rasterized one 8-pixel row each into a texture that is
    // redone only when they change.
    void* page = nullptr;  // SDL_Texture*
    int pageWidth = 0;
    int pageHeight = 0;
    int pageColumns = 0;
    std::vector<std::string> pageLines;
    explicit operator bool() const { return renderer != nullptr; }
};

// Starts SDL's video, a resizable high-density window and its default renderer, and text
// input. On failure: an empty record, SDL's text in `error`, nothing left open.
ConsoleWindow openConsoleWindow(const std::string& title, int width, int height, std::string& error);
// Stops text input, releases the renderer and the window and stops SDL. Safe on an empty one.
void closeConsoleWindow(ConsoleWindow& console);

struct ConsoleOutput {
    int width = 0;  // pixels of the renderer's output
    int height = 0;
    float density = 1.0f;  // output pixels per window point
};
ConsoleOutput consoleOutput(const ConsoleWindow& console);

// SDL's milliseconds since its start.
uint64_t consoleTicksMs();

void setConsoleScale(const ConsoleWindow& console, int scale);
void clearConsole(const ConsoleWindow& console, Rgba color);
void drawConsoleLine(const ConsoleWindow& console, float x1, float y1, float x2, float y2, Rgba color);
void drawConsoleText(const ConsoleWindow& console, float x, float y, std::string_view utf8, Rgba color);
// Lines of debug text, line i with its top-left corner at (x, y + step × i); characters that
// start at or past `right` are left out.
void drawConsoleLines(ConsoleWindow& console, float x, float y, float step, const std::vector<std::string>& lines,
                      float right, Rgba color);
void presentConsole(const ConsoleWindow& console);

// Reads the renderer's whole target into an RGB surface and saves it as a BMP; false with
// SDL's text in `error` when the read or the write fails.
bool saveConsoleBmp(const ConsoleWindow& console, const std::string& path, std::string& error);

}  // namespace tlm::platform
