#pragma once

// The game's window on the GPU device: showing it, the display and locale reads, the swap
// interval, relative mouse mode and presenting a cleared frame.

#include "platform/gpu_device.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tlm::platform {

// Titles, sizes and shows the device's window (resizable, high density, GL).
void showWindow(const GpuDevice& device, const std::string& title, int width, int height);

struct DisplayInfo {
    bool desktopKnown = false;  // the window's display gave its desktop mode
    int desktopWidth = 0;
    int desktopHeight = 0;
    float refreshRate = 0;
    float density = 0;  // pixels per point
    int windowWidth = 0;  // points; 0 when the call fails
    int windowHeight = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

DisplayInfo displayInfo(const GpuDevice& device);

struct Locale {
    std::string language;
    std::string country;  // empty when none is given
};

// One fullscreen mode of a display.
struct DisplayMode {
    int width = 0;
    int height = 0;
    double refreshHz = 0;  // 0 when the driver does not say
};

// The fullscreen modes of display 0 in SDL's order; empty when the query fails.
std::vector<DisplayMode> displayModes();

// The system's preferred locales in order; none when the call fails.
std::optional<std::vector<Locale>> preferredLocales();

// 1 waits for the display, 0 does not; false with SDL's text when the driver refuses.
bool setSwapInterval(int interval, std::string& error);

// Hides the pointer and reports relative motion while on.
void setRelativeMouse(bool on);
bool relativeMouse();

// Typed-text events for the whole program.
bool textInputActive();
void setTextInput(bool on);

struct WindowSize {
    int width = 0;  // points
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

WindowSize windowSize(const GpuDevice& device);

// False while the window is hidden or minimized.
bool windowShowsFrames(const GpuDevice& device);
// Clears the window's drawable to black and swaps.
void presentClearedFrame(const GpuDevice& device);

}  // namespace tlm::platform
