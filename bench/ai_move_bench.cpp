// Actor movement: one slide move through a room, and 32 soldiers stepping their crossing
// paths and sliding along them over a 2,025-node grid.

#include "assets/d3dbsp.hpp"
#include "game/ai/actor_move.hpp"
#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_slide.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/math.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/path_step.hpp"
#include "game/world/world.hpp"
#include "node_grid.hpp"
#include "support/ai_level.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace tlm;

namespace {

void BM_MoveBlock(benchmark::State& state) {
    test::MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.box({40, -200, 0}, {200, 200, 16});  // a step
    map.box({260, -200, 0}, {300, 200, 200});  // a wall
    const game::CollisionWorld world(assets::D3dBsp(map.build()));
    game::ActorSlide start;
    start.origin = {0, 0, 0.125f};
    start.gravity = 800;
    start.frameTime = 0.05f;
    start.contentMask = game::kActorMoveMaskPlayer;
    start.groundEntityNum = game::kSlideWorld;
    game::ActorSlide s = start;
    const game::SlideTraceFn trace = game::slideTraceOver(world, s, -1);
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 40 == 0) s = start;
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
    for (const auto& e : world->entities) {
        if (e->isSpawner) spawner = e.get();
    }
    std::vector<game::Entity*> soldiers;
    for (int i = 0; spawner != nullptr && i < 32; ++i) {
        const float a = static_cast<float>(i) * 2.0f * game::kPi / 32.0f;
        game::Entity* e = world->spawnActor(*spawner, true, script::Value());
        if (e == nullptr) break;
        e->object->set("origin", game::Vec3{900.0f * std::cos(a), 900.0f * std::sin(a), 0.125f});
        game::pathToPoint(*world, *e, {-900.0f * std::cos(a), -900.0f * std::sin(a), 0.0f}, false);
        e->ai.animMode = 1;
        e->ai.moveMode = 2;
        soldiers.push_back(e);
    }
    if (soldiers.size() != 32) state.SkipWithError("32 soldiers did not spawn");
    std::vector<game::Vec3> from;
    for (game::Entity* e : soldiers) from.push_back(game::vecField(*e->object, "origin"));
    for (auto _ : state) {
        world->levelTime += 50;
        for (game::Entity* e : soldiers) {
            e->ai.keepNodeUntil = 0;
            game::updatePathLook(*world, *e, game::vecField(*e->object, "origin"), false, false);
            game::stepActorPath(*world, *e, false, false);
            const std::array<float, 2> d = e->path.lookDir;
            game::moveActorKind(*world, *e, 1, {d[0] * 8.0f, d[1] * 8.0f, 0.0f}, 0.05f);
        }
    }
    // How far the soldiers got: a run where nobody moves measures nothing.
    double moved = 0;
    for (size_t i = 0; i < soldiers.size(); ++i)
        moved += game::length(game::sub(game::vecField(*soldiers[i]->object, "origin"), from[i]));
    state.counters["mean_moved"] = soldiers.empty() ? 0.0 : moved / static_cast<double>(soldiers.size());
}
BENCHMARK(BM_StepAndSlide32Soldiers)->Unit(benchmark::kMicrosecond);

}  // namespace
