// One local player frame of 0.1 s on a box map: six movement substeps, the weapon step and
// the view effects. Goal: at most 150 us in a release build, allocating only in the move
// recorder: a copy of the entity clips and a node of its queue per substep (the "allocs"
// counter is per frame).

#include "client/state/client_app.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/app/main_loop.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include "alloc_count.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

void BM_PlayerFrame(benchmark::State& state) {
    tlm::test::GameFolder folder;
    const std::vector<tlm::test::MapEntity> entities{{{"classname", "worldspawn"}},
                                                     {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
    folder.addMap("box", tlm::test::MapBuilder()
                             .room({-1024, -1024, 0}, {1024, 1024, 256}, 16)
                             .entities(tlm::test::entityText(entities))
                             .build());
    folder.addLevelScript("box", "main()\n{\n}\n");
    folder.add("weapons/sp/rifle", tlm::test::weaponFile({{"weaponSlot", "primary"}, {"ammoName", "ra"},
                                                          {"clipName", "rc"}, {"clipSize", "5"}}));
    tlm::client::ClientApp app;
    app.options.positional = {folder.path().string()};
    app.files.vfs.mountDirectory(folder.path(), "");
    app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
    // The level's start lines stay out of the benchmark's report.
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    app.world.world = tlm::client::createWorld(app, "box", nullptr);
    tlm::client::finishLevelLoad(app);
    std::fflush(stdout);
    ::dup2(savedStdout, 1);
    ::close(devNull);
    ::close(savedStdout);
    tlm::game::World& world = *app.world.world;
    tlm::game::giveWeapon(world, world.inventory(*world.player), "rifle");
    app.weaponFrame.desiredWeapon = "rifle";
    app.input.keys.forward.active = true;
    app.loop.timing.dt = 0.1f;
    for (int k = 0; k < 20; ++k) tlm::client::runLocalPlayer(app);  // the rifle is up, the recorder full
    const tlm::game::PlayerState start = app.player.state;
    const long before = tlm::bench::allocations.load();
    long frames = 0;
    for (auto _ : state) {
        app.player.state.origin = start.origin;
        tlm::client::runLocalPlayer(app);
        benchmark::DoNotOptimize(app.player.eye);
        ++frames;
    }
    state.counters["allocs"] = frames ? double(tlm::bench::allocations.load() - before) / double(frames) : 0.0;
    state.counters["clips"] = double(world.collision.entityClips().size());
}
BENCHMARK(BM_PlayerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
