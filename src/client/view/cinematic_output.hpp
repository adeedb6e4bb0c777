#pragma once

// The cinematic player's hooks bound to the program: SDL's events and audio queue, the clock,
// the mixer, and the renderer drawing the picture as scene texture 1 of an empty scene.

#include "client/view/cinematic.hpp"
#include "platform/audio_device.hpp"
#include "platform/gpu_resources.hpp"
#include "render/scene.hpp"

#include <map>
#include <string>

namespace tlm::render {
class Renderer;
}

namespace tlm::client {

struct ClientApp;

// What the picture is drawn with. Without `fixedTarget` each frame goes to a target of the
// window's drawable size; either way it is presented.
struct CinematicGpu {
    const platform::GpuDevice& device;
    render::Renderer& renderer;
    const std::map<std::string, std::string>& settings;  // gamma and depth feathering
    render::Camera camera;
    platform::RenderTarget* fixedTarget = nullptr;
    render::Scene scene;
    platform::RenderTarget windowTarget;
};

CinematicScreen cinematicScreen(CinematicGpu& gpu);
// The queue device in `device`, opened only when `enabled`.
CinematicAudio cinematicAudio(platform::AudioDevice& device, bool enabled);
// SDL's events and the clock, with TLM_CINEMATIC_STATS and TLM_EXIT_AFTER.
void bindCinematicInput(CinematicIo& io);

// The player of the run (a CinematicPlayer): the game's files, its mixer and audio device,
// its renderer and settings, its running flag.
std::function<bool(const std::string& name, bool skippable, bool letterbox, bool loop)> cinematicPlayer(ClientApp& app);

}  // namespace tlm::client
