#include "platform/console_window.hpp"

#include <SDL2/SDL.h>

namespace tlm::platform {

namespace {

SDL_Renderer* sdlRenderer(const ConsoleWindow& console) { return static_cast<SDL_Renderer*>(console.renderer); }

Canvas canvasOf(const ConsoleWindow& console) {
    Canvas canvas;
    canvas.renderer = console.renderer;
    return canvas;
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
    return ConsoleWindow{window, renderer};
}

void closeConsoleWindow(ConsoleWindow& console) {
    if (!console.renderer) return;
    SDL_StopTextInput();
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
    bool ok = SDL_RenderReadPixels(sdlRenderer(console), nullptr, SDL_PIXELFORMAT_RGB24, surface->pixels,
                                   surface->pitch) == 0;
    if (ok) ok = SDL_SaveBMP(surface, path.c_str()) == 0;
    if (!ok) error = SDL_GetError();
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace tlm::platform
