// The client's prediction of its own player: 30 unacknowledged commands of 16 ms replayed on
// the acknowledged state in a furnished room, as every client frame does.

#include "assets/d3dbsp.hpp"
#include "netgame/prediction.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A 2048 x 2048 x 512 room with 12 boxes along y = 300, x from -900 to 750 in steps of 150, and
// stairs starting at (-200, -400).
tlm::game::CollisionWorld predictionBenchRoom() {
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16);
    for (int i = 0; i < 12; ++i) {
        const float x = -900.0f + float(i) * 150.0f;
        map.box({x, 300, 0}, {x + 48, 348, 48});
    }
    map.stairs({-200, -400, 0}, 8, 32, 16, 256);
    return tlm::game::CollisionWorld(tlm::assets::D3dBsp(map.build()));
}

// Walking forward and strafing with turning view, jumping now and then.
std::vector<tlm::net::UserCmd> predictionBenchCommands(int32_t from, int count) {
    std::vector<tlm::net::UserCmd> out;
    for (int i = 1; i <= count; ++i) {
        // Commands i = 10, 20 and 30 jump, odd i also strafe, and yaw grows 3 degrees per command.
        // Command i is stamped from + 16 * i, so 30 commands cover from + 16 to from + 480.
        const unsigned buttons = i % 10 == 0 ? tlm::netgame::kButtonJump : 0u;
        out.push_back(tlm::netgame::makeUserCmd(from + 16 * i, buttons, 1.0f, i % 2 ? 1.0f : 0.0f, 0.0f,
                                                float(i) * 3.0f, 0));
    }
    return out;
}

void BM_PredictThirtyCommands(benchmark::State& state) {
    const tlm::game::CollisionWorld world = predictionBenchRoom();
    tlm::netgame::PsFields acknowledged;
    acknowledged.commandTime = 10000;
    acknowledged.origin = {0, 0, 0.125f};
    // All commands are later than the acknowledged commandTime of 10000, so each of the 30 is
    // replayed on top of the acknowledged state.
    const std::vector<tlm::net::UserCmd> commands = predictionBenchCommands(acknowledged.commandTime, 30);
    tlm::netgame::WeaponMove weapon;
    weapon.params = tlm::game::multiplayerMoveParams();
    tlm::netgame::Predictor predictor;
    int64_t now = 0;
    for (auto _ : state) {
        // The same predictor, acknowledged state and commands are reused in every iteration; only
        // now advances, by 16 each time. The result is a reference held by the predictor.
        const tlm::game::PlayerState& predicted = predictor.predict(world, acknowledged, commands, &weapon, now, -1);
        benchmark::DoNotOptimize(predicted.origin);
        now += 16;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PredictThirtyCommands)->Unit(benchmark::kMicrosecond);

}  // namespace
