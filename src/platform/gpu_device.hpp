#pragma once

// The GPU device: an SDL window, shown or not, with a GL 3.3 core context. No SDL or GL type
// leaves the platform folder; the window and context are opaque handles.

#include <string>
#include <string_view>

namespace tlm::platform {

// What the context offers, read once when the device is created.
struct GpuCaps {
    std::string vendor;
    std::string renderer;
    std::string version;
    std::string shadingLanguage;
    int glVersion = 0;  // major * 10 + minor
    int maxTextureSize = 0;
    int maxArrayLayers = 0;
    int maxSamples = 0;
    float maxAnisotropy = 1.0f;  // 1 when anisotropic filtering is missing or left off
    bool bcTextures = false;     // BC1 to BC3 (S3TC) block-compressed textures
};

// Whether a GL renderer name is one of Mesa's software rasterizers.
bool softwareRasterizer(std::string_view renderer);

struct WindowDesc {
    std::string title = "Talmora";
    int width = 1600;  // in points
    int height = 900;
    bool shown = false;  // a hidden window serves windowless runs and tests
    bool resizable = true;
};

struct GpuDevice {
    void* window = nullptr;   // SDL_Window*
    void* context = nullptr;  // SDL_GLContext
    GpuCaps caps;
};

// Starts SDL's video, opens the window and makes its context current. Failures throw through
// sdlFail or gpuFail; nothing is left open after a failure.
GpuDevice createGpuDevice(const WindowDesc& desc);
// Destroys the context and the window and stops SDL's video; the device becomes empty.
void releaseGpuDevice(GpuDevice& device);

// The window's drawable size in pixels.
struct PixelSize {
    int width = 0;
    int height = 0;
};
PixelSize drawableSize(const GpuDevice& device);

// Waits until the GPU has carried out every command given so far.
void finishGpu();

// Throws a runtime error: what + ": " + SDL's error text.
[[noreturn]] void sdlFail(const std::string& what);
// Throws a runtime error: what + ": " + the pending GL error.
[[noreturn]] void gpuFail(const std::string& what);
// The name of a GL error code ("GL_INVALID_VALUE").
std::string glErrorName(unsigned error);
// Throws a runtime error: what + ": " + detail (a framebuffer status or a driver log).
[[noreturn]] void gpuFail(const std::string& what, const std::string& detail);

}  // namespace tlm::platform
