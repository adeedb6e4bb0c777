/*
 * Thin SDL wrappers over the window that a GpuDevice carries as an untyped pointer. Each window
 * call casts that pointer back through sdlWindow; the mouse, text input, mode, locale and swap
 * interval calls act on SDL's global state or on display 0 instead. presentClearedFrame issues GL
 * calls, so it needs the window's GL context current.
 */
#include "platform/window.hpp"

#include <epoxy/gl.h>
#include <SDL2/SDL.h>

namespace tlm::platform {

namespace {

// device.window must hold an SDL_Window.
SDL_Window* sdlWindow(const GpuDevice& device) { return static_cast<SDL_Window*>(device.window); }

}  // namespace

void showWindow(const GpuDevice& device, const std::string& title, int width, int height) {
    SDL_Window* window = sdlWindow(device);
    SDL_SetWindowTitle(window, title.c_str());
    SDL_SetWindowSize(window, width, height);
    SDL_ShowWindow(window);
}

DisplayInfo displayInfo(const GpuDevice& device) {
    SDL_Window* window = sdlWindow(device);
    DisplayInfo info;
    // The size in points and the drawable size in pixels differ on high-density displays.
    SDL_GetWindowSize(window, &info.windowWidth, &info.windowHeight);
    SDL_GL_GetDrawableSize(window, &info.pixelWidth, &info.pixelHeight);
    // A negative index means the display is unknown; then desktopKnown stays false and the desktop
    // fields and density stay 0.
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode;
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0) {
        info.desktopKnown = true;
        info.desktopWidth = mode.w;
        info.desktopHeight = mode.h;
        info.refreshRate = static_cast<float>(mode.refresh_rate);
        // E.g. a 2560-pixel drawable in a 1280-point window gives 2; a zero window width gives 1
        // instead of dividing by zero.
        info.density = info.windowWidth > 0 ? static_cast<float>(info.pixelWidth) / static_cast<float>(info.windowWidth) : 1.0f;
    }
    return info;
}

std::vector<DisplayMode> displayModes() {
    std::vector<DisplayMode> modes;
    // A negative count on error skips the loop, leaving the list empty.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes.push_back({mode.w, mode.h, static_cast<double>(mode.refresh_rate)});
    }
    return modes;
}

std::optional<std::vector<Locale>> preferredLocales() {
    SDL_Locale* list = SDL_GetPreferredLocales();
    if (!list) return std::nullopt;
    std::vector<Locale> locales;
    // The list ends at the entry whose language is null; a null country becomes an empty string.
    for (const SDL_Locale* entry = list; entry->language; ++entry)
        locales.push_back({entry->language, entry->country ? entry->country : ""});
    // SDL allocates the list as one block, which is released only after every string has been
    // copied out.
    SDL_free(list);
    return locales;
}

bool setSwapInterval(int interval, std::string& error) {
    // SDL returns 0 on success; the error text is copied at once, before another SDL call can
    // replace it.
    if (SDL_GL_SetSwapInterval(interval) == 0) return true;
    error = SDL_GetError();
    return false;
}

void setRelativeMouse(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

bool relativeMouse() { return SDL_GetRelativeMouseMode() == SDL_TRUE; }

bool textInputActive() { return SDL_IsTextInputActive() == SDL_TRUE; }

void setTextInput(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

WindowSize windowSize(const GpuDevice& device) {
    WindowSize size;
    SDL_Window* window = sdlWindow(device);
    SDL_GetWindowSize(window, &size.width, &size.height);
    SDL_GL_GetDrawableSize(window, &size.pixelWidth, &size.pixelHeight);
    return size;
}

bool windowShowsFrames(const GpuDevice& device) {
    const Uint32 flags = SDL_GetWindowFlags(sdlWindow(device));
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void presentClearedFrame(const GpuDevice& device) {
    // Binding framebuffer 0 makes the clear reach the window, even if an offscreen target was left
    // bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(sdlWindow(device));
}

}  // namespace tlm::platform
