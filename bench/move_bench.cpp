// Player moves per second: walking a room, climbing stairs and falling, and a full command
// mix of walking, crouching, going prone, leaning and mantling.

#include "assets/d3dbsp.hpp"
#include "assets/xanim.hpp"
#include "game/move/mantle.hpp"
#include "game/move/player_move.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace tlm::game;

namespace {

// A furnished room: crates along the walls, a flight of stairs and a raised platform.
CollisionWorld benchWorld() {
    tlm::test::MapBuilder map;
    // A room 2048 units square and 512 high with walls 16 thick.
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16);
    for (int i = 0; i < 16; ++i) {
        // Crates start at x -960 in steps of 120, the last ending at 888; the row at +y is 48
        // high, the row at -y 64 high.
        const float x = -960.0f + float(i) * 120.0f;
        map.box({x, 900, 0}, {x + 48, 948, 48});
        map.box({x, -948, 0}, {x + 48, -900, 64});
    }
    map.stairs({0, 0, 0}, 12, 32, 16, 256);
    // A platform 256 units square and 192 high.
    map.box({384, -128, 0}, {640, 128, 192});
    const int mantle = map.material("mantle", 1 | 0x1000000, 0x2000000);
    // The box with the mantle material is 45 high, the height reached by the last key of the
    // mantle animation in BM_MoveCommandMix.
    map.box({-400, 300, 0}, {-200, 500, 45}, mantle);
    const std::string file = map.build();
    return CollisionWorld(tlm::assets::D3dBsp(file));
}

// Every field of PlayerInput other than these three keeps its default value.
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
            // The whole state is replaced, not just the origin, so velocity and stance do not
            // carry into the next span.
            player = PlayerState{};
            player.origin = start;
        }
        benchmark::DoNotOptimize(player.origin);
    }
    state.SetItemsProcessed(state.iterations());
}

// 60 moves of 50 ms give 3 s of walking before each reset.
void BM_MoveWalkRoom(benchmark::State& state) { runMoves(state, {-600, -600, 0}, input(1, 0.3f, 20), 60); }
void BM_MoveClimbStairs(benchmark::State& state) { runMoves(state, {-64, 0, 0}, input(1, 0, 0), 30); }
// The player starts 400 units up with no input and is reset after 20 moves, 1 s.
void BM_MoveFall(benchmark::State& state) { runMoves(state, {-600, 600, 400}, input(0, 0, 0), 20); }

// Walk, crouch, go prone and crawl, stand and lean, then mantle onto a wall, over and over.
void BM_MoveCommandMix(benchmark::State& state) {
    const CollisionWorld world = benchWorld();
    tlm::assets::XAnim anim;
    anim.frameCount = 11;
    anim.frameRate = 20;
    anim.hasDelta = 1;
    // Keys move 1.6 forward and 4.5 up per frame, ending at 16 and 45 after 11 frames at 20 fps.
    for (int i = 0; i < 11; ++i) anim.deltaTrans.keys.push_back({1.6f * float(i), 0, 4.5f * float(i)});
    MantleAnims anims;
    // Slots 1 to 10 all use the same animation; slot 0 is left unset.
    for (int i = 1; i < 11; ++i) anims.anims[i] = &anim;
    MoveParams params = multiplayerMoveParams();
    params.mantleAnims = &anims;
    params.hipSpreadDecayRate = 2;
    params.hipSpreadMoveAdd = 3;

    struct Phase {
        PlayerInput input;
        int moves;
    };
    PlayerInput crouch = input(1, 0, 30);
    crouch.stanceRequest = Stance::Crouching;
    PlayerInput prone = input(1, 0, 60);
    prone.stanceRequest = Stance::Prone;
    PlayerInput lean = input(0.5f, 0, 90);
    lean.leanRight = true;
    lean.adsButton = true;
    lean.adsAllowed = true;
    PlayerInput mantle = input(1, 0, 0);
    mantle.jump = true;
    // The four phases last 90 moves in all before the mantle attempt.
    const Phase phases[] = {{input(1, 0.3f, 20), 20}, {crouch, 20}, {prone, 30}, {lean, 20}};
    const Vec3 start = {-600, 400, 0.125f};
    // atWall stands 15.125 units short of the mantle box's face at x -400.
    const Vec3 atWall = {-415.125f, 400, 0.125f};

    PlayerState player;
    player.origin = start;
    size_t phase = 0;
    int left = phases[0].moves;
    int mantles = 0;
    for (auto _ : state) {
        if (phase < 4) {
            playerMove(world, player, phases[phase].input, 0.05f, params);
            if (--left == 0) {
                ++phase;
                if (phase < 4) left = phases[phase].moves;
                // After the last phase the player is replaced at atWall, standing, for the mantle.
                if (phase == 4) {
                    player = PlayerState{};
                    player.origin = atWall;
                }
            }
        } else {
            playerMove(world, player, mantle, 0.05f, params);
            // Once the player is not mantling, the cycle restarts; a jump that starts no mantle
            // therefore ends it after one move. A mantle counts only if it ends above z 40, below
            // the box's 45.
            if (!player.mantling) {
                mantles += player.origin[2] > 40.0f ? 1 : 0;
                player = PlayerState{};
                player.origin = start;
                phase = 0;
                left = phases[0].moves;
            }
        }
        benchmark::DoNotOptimize(player.origin);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["mantles"] = float(mantles);
}

}  // namespace

// Registered outside the namespace, in this order; Google Benchmark runs benchmarks in
// registration order by default.
BENCHMARK(BM_MoveCommandMix);
BENCHMARK(BM_MoveWalkRoom);
BENCHMARK(BM_MoveClimbStairs);
BENCHMARK(BM_MoveFall);
