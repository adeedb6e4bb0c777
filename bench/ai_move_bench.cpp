// Actor movement: one slide move through a room, 32 soldiers stepping their crossing paths
// and sliding along them over a 2,025-node grid, and the fire line check of 64 soldiers among
// 512 other entities.

#include "assets/d3dbsp.hpp"
#include "game/ai/actor_move.hpp"
#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_slide.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/math.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/path_step.hpp"
#include "game/world/world.hpp"
#include "node_grid.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace tlm;

namespace {

// Three movement benchmarks. BM_MoveBlock builds a walled room with a low step and a tall wall
// ahead along x, and slides one actor by a delta of (10, 2) on every iteration.
// BM_StepAndSlide32Soldiers spawns 32 soldiers on a circle of radius 900 over a 45 × 45 grid, each
// pathing to the opposite point. Each of its iterations advances level time by 50 and updates
// every soldier's look, path step and slide, and the run reports the mean distance moved. The fire
// line benchmark counts the refused moves of 64 soldiers and fails unless every call refused.
void BM_MoveBlock(benchmark::State& state) {
    test::MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.box({40, -200, 0}, {200, 200, 16});  // a step
    map.box({260, -200, 0}, {300, 200, 200});  // a wall
    const game::CollisionWorld world(assets::D3dBsp(map.build()));
    game::ActorSlide start;
    // The actor starts 0.125 above the floor, the same height the soldiers below are placed at.
    start.origin = {0, 0, 0.125f};
    start.gravity = 800;
    start.frameTime = 0.05f;
    start.contentMask = game::kActorMoveMaskPlayer;
    start.groundEntityNum = game::kSlideWorld;
    game::ActorSlide s = start;
    const game::SlideTraceFn trace = game::slideTraceOver(world, s, -1);
    int frame = 0;
    for (auto _ : state) {
        // Every 40th iteration the slide state goes back to start, so up to 40 moves of about 10
        // units each run between resets.
        if (++frame % 40 == 0) s = start;
        // The delta is set anew on every iteration, not only after a reset.
        s.delta = {10.0f, 2.0f, 0.0f};
        benchmark::DoNotOptimize(game::moveBlock(s, trace));
    }
}
BENCHMARK(BM_MoveBlock)->Unit(benchmark::kMicrosecond);

void BM_StepAndSlide32Soldiers(benchmark::State& state) {
    test::GameFolder folder;
    test::addAiFiles(folder, {"axis_rifle"}, {});
    std::vector<test::MapEntity> more = {test::actorSpawner("actor_axis_rifle", {0, 0, 0}, true, {{"count", "99"}}),
                                         {{"classname", "info_player_start"}, {"origin", "0 -1400 0"}}};
    auto world = bench::gridWorld(folder, 45, 45, 64.0f, more);
    game::Entity* spawner = nullptr;
    // The last spawner in the entity list is kept; if there is none, no soldier is spawned and the
    // size check reports an error.
    for (const auto& e : world->entities) {
        if (e->isSpawner) spawner = e.get();
    }
    std::vector<game::Entity*> soldiers;
    for (int i = 0; spawner != nullptr && i < 32; ++i) {
        // Soldier i stands at angle i·2π/32 and paths to the opposite point: i = 8 (a = π/2)
        // starts at (0, 900) and heads for (0, −900), so all 32 paths cross near the centre.
        const float a = static_cast<float>(i) * 2.0f * game::kPi / 32.0f;
        game::Entity* e = world->spawnActor(*spawner, true, script::Value());
        // A failed spawn ends the loop early, and the size check after the loop reports it.
        if (e == nullptr) break;
        e->object->set("origin", game::Vec3{900.0f * std::cos(a), 900.0f * std::sin(a), 0.125f});
        game::pathToPoint(*world, *e, {-900.0f * std::cos(a), -900.0f * std::sin(a), 0.0f}, false);
        e->ai.animMode = 1;
        e->ai.moveMode = 2;
        soldiers.push_back(e);
    }
    if (soldiers.size() != 32) state.SkipWithError("32 soldiers did not spawn");
    std::vector<game::Vec3> from;
    // Start positions are recorded before the timed loop, for the distance counter.
    for (game::Entity* e : soldiers) from.push_back(game::vecField(*e->object, "origin"));
    for (auto _ : state) {
        // Level time advances by 50 once per iteration, shared by all soldiers.
        world->levelTime += 50;
        for (game::Entity* e : soldiers) {
            e->ai.keepNodeUntil = 0;
            game::updatePathLook(*world, *e, game::vecField(*e->object, "origin"), false, false);
            game::stepActorPath(*world, *e, false, false);
            // The look direction set by the update above is scaled by 8 to make this frame's move,
            // with a frame time of 0.05.
            const std::array<float, 2> d = e->path.lookDir;
            game::moveActorKind(*world, *e, 1, {d[0] * 8.0f, d[1] * 8.0f, 0.0f}, 0.05f);
        }
    }
    // How far the soldiers got: a run where nobody moves measures nothing.
    double moved = 0;
    for (size_t i = 0; i < soldiers.size(); ++i)
        moved += game::length(game::sub(game::vecField(*soldiers[i]->object, "origin"), from[i]));
    // The mean of the straight-line distances from the start positions, or 0 when no soldier
    // spawned.
    state.counters["mean_moved"] = soldiers.empty() ? 0.0 : moved / static_cast<double>(soldiers.size());
}
BENCHMARK(BM_StepAndSlide32Soldiers)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Each soldier asks to move across the line on which the last teammate fires at its enemy;
// the check walks every entity before it finds that teammate.
void BM_FireLineCheckOf64SoldiersAmong512Entities(benchmark::State& state) {
    test::GameFolder folder;
    test::MapBuilder map;
    map.box({-1024, -1024, -16}, {1024, 1024, 0});
    // The map holds only a floor slab and a player start.
    folder.addMap("m", map.entities(test::entityText({{{"classname", "info_player_start"}, {"origin", "-900 0 0"}}}))
                           .build());
    auto world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
    world->prepareStart();
    for (int i = 0; i < 512; ++i) world->spawnEntity("script_origin");
    std::vector<game::Entity*> soldiers;
    for (int i = 0; i < 64; ++i)
        soldiers.push_back(&test::placeSoldier(*world, "axis", {-100.0f, static_cast<float>(i) * 10.0f - 320.0f, 0.0f}));
    game::Entity& enemy = test::placeSoldier(*world, "allies", {0.0f, 500.0f, 0.0f});
    // A shooter at (0, −500) firing at an enemy at (0, 500) puts the fire line on x = 0, and every
    // move from x −100 to x 100 crosses it.
    game::Entity& shooter = test::placeSoldier(*world, "axis", {0.0f, -500.0f, 0.0f});
    shooter.object->set("enemy", script::Value(enemy.object));
    int64_t refused = 0;
    for (auto _ : state) {
        // Each refused move adds 1; after the loop the total is compared with iterations × 64.
        for (game::Entity* e : soldiers) refused += game::mayMoveToPoint(*world, *e, {100.0f, 0.0f, 0.0f}) ? 0 : 1;
    }
    // Every check must stop at the fire line, or the run measures the traces instead.
    if (refused != static_cast<int64_t>(state.iterations()) * 64) state.SkipWithError("a move was not refused");
}
BENCHMARK(BM_FireLineCheckOf64SoldiersAmong512Entities)->Unit(benchmark::kMicrosecond);

}  // namespace
