// Player moves per second: walking a room, climbing stairs and falling.

#include "assets/d3dbsp.hpp"
#include "game/move/player_move.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tlm::game;

namespace {

// A furnished room: crates along the walls, a flight of stairs and a raised platform.
CollisionWorld benchWorld() {
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16);
    for (int i = 0; i < 16; ++i) {
        const float x = -960.0f + float(i) * 120.0f;
        map.box({x, 900, 0}, {x + 48, 948, 48});
        map.box({x, -948, 0}, {x + 48, -900, 64});
    }
    map.stairs({0, 0, 0}, 12, 32, 16, 256);
    map.box({384, -128, 0}, {640, 128, 192});
    const std::string file = map.build();
    return CollisionWorld(tlm::assets::D3dBsp(file));
}

PlayerInput input(float forward, float right, float yaw) {
    PlayerInput in;
    in.forward = forward;
    in.right = right;
    in.yaw = yaw;
    return in;
}

// Moves a player with the input for `span` moves of 50 ms, then puts it back at the start.
void runMoves(benchmark::State& state, Vec3 start, const PlayerInput& in, int span) {
    const CollisionWorld world = benchWorld();
    const MoveParams params = multiplayerMoveParams();
    PlayerState player;
    player.origin = start;
    int moves = 0;
    for (auto _ : state) {
        playerMove(world, player, in, 0.05f, params);
        if (++moves % span == 0) {
            player = PlayerState{};
            player.origin = start;
        }
        benchmark::DoNotOptimize(player.origin);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MoveWalkRoom(benchmark::State& state) { runMoves(state, {-600, -600, 0}, input(1, 0.3f, 20), 60); }
void BM_MoveClimbStairs(benchmark::State& state) { runMoves(state, {-64, 0, 0}, input(1, 0, 0), 30); }
void BM_MoveFall(benchmark::State& state) { runMoves(state, {-600, 600, 400}, input(0, 0, 0), 20); }

}  // namespace

BENCHMARK(BM_MoveWalkRoom);
BENCHMARK(BM_MoveClimbStairs);
BENCHMARK(BM_MoveFall);
