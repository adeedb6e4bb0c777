/*
 * Binds the cinematic player's hooks to the running client. cinematicScreen turns begin,
 * newTexture, upload, acquire, draw and end into work on a CinematicGpu: an empty scene whose
 * texture 1 holds the picture, drawn into a fixed target or a window-sized one and presented.
 * cinematicAudio opens a queue device into a handle the caller owns, and bindCinematicInput takes
 * events, the clock and two environment variables. cinematicPlayer builds all of this on the stack
 * for each call and runs playCinematic with it, so every lambda refers to locals that live only
 * for that one playback. Upload reads texture 1, so newTexture must run after begin and before the
 * first upload.
 */
#include "client/view/cinematic_output.hpp"

#include "client/host/host_hooks.hpp"
#include "client/state/client_app.hpp"
#include "client/view/cinematic.hpp"
#include "fs/vfs.hpp"
#include "platform/events.hpp"
#include "render/glow_filter.hpp"
#include "render/renderer.hpp"
#include "render/uploader.hpp"
#include "util/clock.hpp"

#include <cstdlib>
#include <iostream>

namespace tlm::client {

namespace {

// The picture texture is the scene's texture 1, after its own white one.
void replacePictureTexture(CinematicGpu& gpu, int width, int height) {
    // Every texture after index 0 is released and the list is cut back to one, so the scene's own
    // white texture stays first and the new picture texture is pushed at index 1, where upload
    // reads it.
    std::vector<platform::GpuTexture>& textures = gpu.scene.textures;
    for (std::size_t i = 1; i < textures.size(); ++i) platform::releaseTexture(textures[i]);
    textures.resize(1);
    platform::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    textures.push_back(platform::createTexture(desc));
}

// A fixed target is always used as given. Otherwise the window target is rebuilt only when the
// size changes: going from 1280x720 to 1920x1080 releases it and makes a new one, while the same
// size reuses it from frame to frame.
const platform::RenderTarget& cinematicTarget(CinematicGpu& gpu, const CinematicSize& size) {
    if (gpu.fixedTarget) return *gpu.fixedTarget;
    platform::RenderTarget& target = gpu.windowTarget;
    if (target.width != size.width || target.height != size.height) {
        platform::releaseRenderTarget(target);
        target = platform::createRenderTarget(size.width, size.height, false);
    }
    return target;
}

void drawCinematicFrame(CinematicGpu& gpu, const CinematicSize& size, const std::vector<render::Quad2D>& quads) {
    const platform::RenderTarget& target = cinematicTarget(gpu, size);
    render::Renderer& renderer = gpu.renderer;
    // Gamma and depth feathering are read from the settings on every frame, so a change made while
    // the video plays shows on the next frame.
    renderer.gamma = game::gammaFrom(gpu.settings);
    renderer.zFeather = game::zFeatherFrom(gpu.settings);
    // No game time, trail or blur over a video.
    renderer.timeFraction = 0.0f;
    renderer.timeMs = 0;
    renderer.frameMs = 0;
    renderer.feedback = false;
    renderer.feedbackBlendMs = 0;
    // No draw items and a blur of 0 are passed: only the quads (black bars and the picture) reach
    // the target.
    renderer.draw(target, unsigned(size.width), unsigned(size.height), gpu.scene, gpu.camera, {}, quads, 0.0f);
    platform::present(gpu.device, target);
}

}  // namespace

CinematicScreen cinematicScreen(CinematicGpu& gpu) {
    CinematicScreen screen;
    screen.begin = [&gpu] { gpu.scene = render::emptyScene(gpu.device); };
    screen.newTexture = [&gpu](int width, int height) { replacePictureTexture(gpu, width, height); };
    screen.upload = [&gpu](const std::vector<uint8_t>& rgba) {
        // at(1) throws std::out_of_range if newTexture has not run yet. The whole texture is
        // replaced from 0,0 at its own size, so rgba must hold width x height pixels.
        const platform::GpuTexture& texture = gpu.scene.textures.at(1);
        render::Uploader uploader(gpu.device);
        uploader.texture(texture, 0, 0, unsigned(texture.desc.width), unsigned(texture.desc.height), rgba.data(),
                         rgba.size());
        uploader.flush();
    };
    screen.acquire = [&gpu]() -> std::optional<CinematicSize> {
        // A fixed target always reports its own size. The window reports none while its drawable
        // size is zero or negative, as when it is minimised, and the player then draws nothing for
        // that frame.
        if (gpu.fixedTarget) return CinematicSize{gpu.fixedTarget->width, gpu.fixedTarget->height};
        const platform::PixelSize size = platform::drawableSize(gpu.device);
        if (size.width <= 0 || size.height <= 0) return std::nullopt;
        return CinematicSize{size.width, size.height};
    };
    screen.draw = [&gpu](const CinematicSize& size, const std::vector<render::Quad2D>& quads) {
        drawCinematicFrame(gpu, size, quads);
    };
    screen.end = [&gpu] {
        // Both the scene and the window target are released here; the fixed target, which the
        // caller passed in, is left alone.
        render::releaseScene(gpu.device, gpu.scene);
        platform::releaseRenderTarget(gpu.windowTarget);
    };
    return screen;
}

CinematicAudio cinematicAudio(platform::AudioDevice& device, bool enabled) {
    CinematicAudio audio;
    // The device handle is captured by reference and written here, so queue, queuedBytes and close
    // act on whatever open stored. open returns false when audio is not enabled or the device does
    // not open, and unpauses the device on success.
    audio.open = [&device, enabled] {
        if (!enabled) return false;
        std::string error;
        device = platform::openQueueAudio(error);
        if (!device) return false;
        platform::pauseAudio(device, false);
        return true;
    };
    audio.queue = [&device](const int16_t* samples, std::size_t count) {
        std::string error;
        // count is in samples and is turned into bytes at 2 bytes each: 1470 stereo frames are
        // 2940 samples, or 5880 bytes. The error text is not read.
        platform::queueAudio(device, samples, uint32_t(count * sizeof(int16_t)), error);  // a refusal drops them
    };
    audio.queuedBytes = [&device] { return platform::queuedAudioBytes(device); };
    audio.close = [&device] { platform::closeAudio(device); };
    return audio;
}

void bindCinematicInput(CinematicIo& io) {
    io.events = platform::pollEvents;
    io.nowNs = util::ticksNs;
    io.stats = std::getenv("TLM_CINEMATIC_STATS") != nullptr;
    // exitAfterSeconds is set whenever the variable exists; atof turns text that is not a number
    // into 0.0.
    if (const char* exitAfter = std::getenv("TLM_EXIT_AFTER")) io.exitAfterSeconds = std::atof(exitAfter);
}

std::function<bool(const std::string& name, bool skippable, bool letterbox, bool loop)> cinematicPlayer(ClientApp& app) {
    return [&app](const std::string& name, bool skippable, bool letterbox, bool loop) {
        // Aggregate order: device, renderer, settings, a default camera, no fixed target, an empty
        // scene and an empty window target, so every frame is drawn at the window's drawable size.
        CinematicGpu gpu{app.platform.gpu, app.window.renderer, app.profile.settings, {}, nullptr, {}, {}};
        platform::AudioDevice device;
        CinematicIo io;
        io.read = [&app](const std::string& path) { return app.files.vfs.read(path); };
        io.stopAllSounds = [&app] { stopAllSounds(app); };
        io.resetFade = [&app] { app.sound.mixer->fade(1.0f, 1); };
        io.pauseGameAudio = [&app](bool paused) { platform::pauseAudio(app.sound.device, paused); };
        io.audio = cinematicAudio(device, audioWanted(app.options));
        io.screen = cinematicScreen(gpu);
        bindCinematicInput(io);
        // app.loop.running is passed by reference, so a quit event during the video clears the
        // client's own loop flag.
        return playCinematic(io, name, {skippable, letterbox, loop}, app.loop.running, std::cout, std::cerr);
    };
}

}  // namespace tlm::client
