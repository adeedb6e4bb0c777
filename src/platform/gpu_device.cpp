/*
 * Opens the SDL window with its GL 3.3 core context, reads the context's capabilities into
 * GpuCaps, and tears both down again; it also turns SDL and GL errors into runtime errors.
 * createGpuDevice must run first, because readCaps and every GL call elsewhere need its context to
 * be current on the calling thread. A failure at any step closes what earlier steps opened, in
 * reverse order, before it throws. releaseGpuDevice undoes createGpuDevice in the same reverse
 * order and leaves an empty device, so a second call returns at once.
 */
#include "platform/gpu_device.hpp"

#include <epoxy/gl.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <stdexcept>

namespace tlm::platform {

// Matches the names anywhere in the string, so a renderer string that starts with llvmpipe and
// goes on with more text still matches; readCaps uses this to turn anisotropy off.
bool softwareRasterizer(std::string_view renderer) {
    return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos;
}

namespace {

// glGetString can return null on an error; that case maps to an empty string, because building a
// std::string from a null pointer is undefined.
std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// Starts at 0 because a rejected query leaves the output untouched, so an unknown name yields 0
// rather than an uninitialised value.
int glInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Needs the new context current. libepoxy gives glVersion as major * 10 + minor (3.3 gives 33),
// which createGpuDevice compares against. maxAnisotropy keeps its default of 1 unless one of the
// two anisotropic extensions is present; both use the same query enum.
GpuCaps readCaps() {
    GpuCaps caps;
    caps.vendor = glText(GL_VENDOR);
    caps.renderer = glText(GL_RENDERER);
    caps.version = glText(GL_VERSION);
    caps.shadingLanguage = glText(GL_SHADING_LANGUAGE_VERSION);
    caps.glVersion = epoxy_gl_version();
    caps.maxTextureSize = glInt(GL_MAX_TEXTURE_SIZE);
    caps.maxArrayLayers = glInt(GL_MAX_ARRAY_TEXTURE_LAYERS);
    caps.maxSamples = glInt(GL_MAX_SAMPLES);
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        GLfloat anisotropy = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        caps.maxAnisotropy = anisotropy;
    }
    // The software rasterizer's anisotropic filter can spend minutes on one pixel beside a
    // face seen edge-on from a few units off its plane (a crate top at eye height): no
    // anisotropy there.
    if (softwareRasterizer(caps.renderer))
        caps.maxAnisotropy = 1.0f;
    // Only the EXT S3TC extension is checked; gpu_resources maps Bc1, Bc2 and Bc3 onto its DXT1,
    // DXT3 and DXT5 formats.
    caps.bcTextures = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    return caps;
}

}  // namespace

// Any code outside the six listed comes out as "GL error " followed by the code in decimal.
std::string glErrorName(unsigned error) {
    switch (error) {
    case GL_NO_ERROR: return "no GL error";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error " + std::to_string(error);
    }
}

// SDL_GetError is read when the throw happens, so call this right after the failing SDL call,
// before another SDL call replaces the text.
void sdlFail(const std::string& what) { throw std::runtime_error(what + ": " + SDL_GetError()); }

// GL keeps error flags until they are read. The first flag is reported, and the loop drains the
// rest so that a later checkGl does not see them as its own.
void gpuFail(const std::string& what) {
    const GLenum error = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    gpuFail(what, glErrorName(error));
}

void gpuFail(const std::string& what, const std::string& detail) { throw std::runtime_error(what + ": " + detail); }

// The attributes are reset and set before SDL_CreateWindow because SDL uses them to choose the
// window's pixel format and to create the context. No depth buffer is asked for on the window:
// depth lives in D32F render-target textures, and frames reach the window by blit.
GpuDevice createGpuDevice(const WindowDesc& desc) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        sdlFail("SDL_Init");
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    // ALLOW_HIGHDPI lets the drawable be larger than the window's size in points, so drawableSize,
    // not desc.width, gives the pixel size.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= desc.shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window =
        SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desc.width, desc.height, flags);
    // The error text is copied before SDL_QuitSubSystem, which could replace it.
    if (!window) {
        const std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("SDL_CreateWindow: " + error);
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    // A context that was created but could not be made current is deleted before the window it
    // belongs to.
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        const std::string error = SDL_GetError();
        if (context)
            SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("SDL_GL_CreateContext: " + error);
    }
    GpuDevice device;
    device.window = window;
    device.context = context;
    device.caps = readCaps();
    // The driver may hand back an older context than the one asked for. The version string is
    // copied before the release because releaseGpuDevice resets caps.
    if (device.caps.glVersion < 33) {
        const std::string version = device.caps.version;
        releaseGpuDevice(device);
        gpuFail("GL 3.3 core context", "got " + version);
    }
    return device;
}

namespace {

// Keeps every library loaded so far mapped once the context goes, so that the GL driver's
// own allocations stay attributable to it at exit.
void keepLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

// The no-window check makes a second release, or the release of a default device, do nothing. The
// context is made non-current and deleted before the window it was created on is destroyed.
void releaseGpuDevice(GpuDevice& device) {
    if (!device.window)
        return;
    keepLoadedLibraries();
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(device.window), nullptr);
    SDL_GL_DeleteContext(device.context);
    SDL_DestroyWindow(static_cast<SDL_Window*>(device.window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    device = GpuDevice{};
}

void finishGpu() { glFinish(); }

PixelSize drawableSize(const GpuDevice& device) {
    PixelSize size;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(device.window), &size.width, &size.height);
    return size;
}

}  // namespace tlm::platform
