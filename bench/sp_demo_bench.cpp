// The single-player demo level: 60 s of play with the scripted player (mean and worst world
// frame), one save of the level after them (and its size), and one load of that save into a
// world built for the map. Goals (release): mean frame within 2 ms, worst within 10 ms, the
// save and the load within 20 ms each.

#include "game/save/save_file.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/demo_game_sp.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace tlm;

constexpr int kFrames = 60 * 20;

std::unique_ptr<game::World> startedLevel() {
    auto world = test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    return world;
}

void playFrame(game::World& world) {
    test::spDemoInput(world);
    world.frame(true);
    world.saves.finishedSaves.clear();
}

// The level after its 60 s, made once.
game::World& playedLevel() {
    static const std::unique_ptr<game::World> world = [] {
        auto w = startedLevel();
        for (int i = 0; i < kFrames; ++i) playFrame(*w);
        return w;
    }();
    return *world;
}

void BM_SpDemoSixtySeconds(benchmark::State& state) {
    double total = 0.0, worst = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = startedLevel();
        state.ResumeTiming();
        for (int i = 0; i < kFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            playFrame(*world);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            worst = std::max(worst, ms);
        }
        frames += kFrames;
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["mean_frame_ms"] = total / static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["worst_frame_ms"] = worst;
}
BENCHMARK(BM_SpDemoSixtySeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpDemoSave(benchmark::State& state) {
    game::World& world = playedLevel();
    game::SaveRequest request;
    request.name = "autosave/sp_demo";
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> file = game::buildSaveFile(world, request);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["save_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SpDemoSave)->Unit(benchmark::kMillisecond);

void BM_SpDemoLoad(benchmark::State& state) {
    game::SaveRequest request;
    request.name = "autosave/sp_demo";
    const std::vector<uint8_t> file = game::buildSaveFile(playedLevel(), request);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = test::spDemoWorld();
        world->prepareStart();
        state.ResumeTiming();
        game::LoadedSave save;
        if (!game::parseSaveFile(file, save).empty()) throw std::runtime_error("the save does not parse");
        game::restoreSave(*world, save);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpDemoLoad)->Unit(benchmark::kMillisecond);

}  // namespace
