// The one-shot view's drawing steps in-process on the demo map at 640x480 with the HUD and
// the view weapon of a joined player:
// effect camera, draw list, GPU preparation, HUD, the offscreen frame with its readback and
// the PNG encoding. The CPU column is the main thread's time; llvmpipe rasterises on its own
// threads (LP_NUM_THREADS=4). Goal in a release build: at most 30 ms of CPU per shot.

#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "client/shot/one_shot.hpp"
#include "client/app/shutdown.hpp"
#include "client/start/startup.hpp"
#include "render/capture.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"
#include "util/png.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ShotRun {
    tlm::client::ClientApp app;
    tlm::client::OneShot shot;

    explicit ShotRun(const std::string& game) {
        const std::vector<std::string> args = {game,      "mp/mp_demo", "--shot", "unused.png", "--size", "640x480",
                                               "--pos",   "-400,-400,76", "--yaw", "45"};
        using namespace tlm::client;
        if (readCommandLine(app, args)) throw std::runtime_error("one_shot_bench: bad command line");
        startEngine(app);
        startShotView(app, shot);
        reportShotWorld(app);
        initShotRenderer(app);
        stageShotWeapon(app, shot);
    }
    ~ShotRun() { tlm::client::shutDown(app); }

    // The effect camera, draw list, GPU preparation, HUD, frame and PNG, without the file: the
    // encoded bytes' size.
    size_t frame() {
        using namespace tlm::client;
        placeShotEffectCamera(app, shot);
        const std::vector<tlm::render::DrawItem> items = shotDrawList(app, shot);
        const int64_t viewTime = app.world.world ? app.world.world->levelTime : 0;
        prepareRenderer(app, shot.view, viewTime);
        const std::vector<tlm::render::Quad2D> quads = frameHud(app, 640.0f, 480.0f, shot.view);
        const std::vector<uint8_t> pixels = tlm::render::captureRgba(app.platform.gpu, app.window.renderer,
                                                                     app.window.scene, shot.view, 640, 480, items,
                                                                     app.options.blur, quads);
        return tlm::util::encodePngRgba(pixels, 640, 480).size();
    }
};

void BM_OneShotFrame(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "4", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // As the README's shot command: a joined player with a gun, so the view weapon is drawn.
    setenv("TLM_MP_AUTOJOIN", "1", 1);
    setenv("TLM_MP_WEAPON", "thompson_mp", 1);
    setenv("TLM_MP_BOTS", "3", 1);
    tlm::test::TempDir home;
    tlm::test::writeDemoGame(home / "game");
    ShotRun run((home / "game").string());
    benchmark::DoNotOptimize(run.frame());  // warm-up: models, materials, fonts
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = run.frame();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pngKB"] = double(bytes) / 1024.0;
}

}  // namespace

BENCHMARK(BM_OneShotFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
