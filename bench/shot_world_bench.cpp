// The one-shot view's world staging on the demo map's deathmatch with three bots: every
// switch set and none due, over the 40 frames of a two-second simulation. The time is the
// staging's own (the world frame and the effects are left out of it), per frame. Goal in a
// release build: at most 20 us per frame.

#include "client/state/client_app.hpp"
#include "client/play/create_world.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_world.hpp"
#include "game/world/world.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFrames = 40;

// Times far beyond the run; the last-frames switches wait for a run that never ends.
constexpr const char* kSwitches[][2] = {
    {"TLM_DEBUG_ITEM", "thompson_mp@1000"},
    {"TLM_FIRE_VEHICLES", "1"},
    {"TLM_KILL_VEHICLES", "1000"},
    {"TLM_FIRE_TURRETS", "0"},
    {"TLM_SHOT_MP_RESPONSES", "1000:team_select:allies,1001:-:chatmodepublic"},
    {"TLM_SHOT_MP_KILL", "1000:1:0,1001:2:0:MOD_MELEE"},
    {"TLM_SHOT_MP_THROW", "1000:1,1001:2:frag:view"},
    {"TLM_SHOT_MP_FOLLOW", "1000:1,1001:0"},
    {"TLM_SHOT_LEVEL_CALL", "1000:maps/mp/gametypes/dm:dmStart"},
    {"TLM_RIDE_TRACE", "1"},
    {"TLM_MP_AUTOJOIN", "1"},
    {"TLM_MP_BOTS", "3"},
};

void BM_ShotWorldStaging(benchmark::State& state) {
    for (const auto& [name, value] : kSwitches) setenv(name, value, 1);
    tlm::test::TempDir home;
    tlm::test::writeDemoGame(home / "game");
    setenv("TLM_NAV_CACHE", (home / "nav").string().c_str(), 1);
    using namespace tlm::client;
    ClientApp app;
    tlm::test::mountClient(app, home / "game");
    app.options.rideSet = true;
    app.world.world = createWorld(app, "mp/mp_demo", nullptr);
    OneShot shot;
    shot.worldStaging.schedule = parseShotWorldSchedule(readShotWorldSwitches());
    tlm::game::World& world = *app.world.world;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Clock::duration staging{};
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const Clock::time_point before = Clock::now();
            stageShotDebugItem(app, shot.worldStaging, frame);
            runShotScheduledEvents(app, shot.worldStaging, frame, INT32_MAX);
            const Clock::time_point middle = Clock::now();
            world.frame(true);
            const Clock::time_point after = Clock::now();
            benchmark::DoNotOptimize(takeShotLevelChange(app));
            followShotRide(app, shot, frame);
            keepShotObituaries(app, shot);
            runShotWorldCommands(app, shot);
            staging += (middle - before) + (Clock::now() - after);
        }
        state.SetIterationTime(std::chrono::duration<double>(staging).count() / kFrames);
    }
    std::fflush(stdout);
}

}  // namespace

BENCHMARK(BM_ShotWorldStaging)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
