// One frame of soldier perception in the AI test room: 32 axis soldiers facing 8 allies, each
// perceiving once, then the hearing events of 64 bullets fired by the allies.

#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/perception.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm;

namespace {

// Builds the AI test room with no map entities, sets level time to 10000, and places 32 axis
// soldiers in four rows at yaw 90 and 8 allies in a row at y 400 at yaw 270. Each iteration
// advances time by 50 and updates every soldier's perception. The allies then fire 64 bullets,
// each posting a gunshot point event and a bullet line event. The run fails unless every soldier
// ends with an enemy.
void BM_PerceptionOf32SoldiersAnd64Bullets(benchmark::State& state) {
    test::GameFolder folder;
    test::addAiFiles(folder, {}, {});
    folder.addMap("m", test::aiRoom().entities(test::entityText({})).build());
    game::World world(folder.vfs(), "m", false, nullptr);
    world.hooks.print = [](const std::string&) {};
    world.spawnMapEntities();
    world.levelTime = 10000;
    std::vector<game::Entity*> soldiers;
    std::vector<game::Entity*> enemies;
    for (int i = 0; i < 32; ++i) {
        const float x = static_cast<float>(i % 8) * 100.0f - 350.0f;
        const float y = static_cast<float>(i / 8) * 60.0f - 400.0f;
        soldiers.push_back(&test::placeSoldier(world, "axis", {x, y, 0.0f}, 90.0f));
    }
    for (int i = 0; i < 8; ++i) {
        const float x = static_cast<float>(i) * 100.0f - 350.0f;
        enemies.push_back(&test::placeSoldier(world, "allies", {x, 400.0f, 0.0f}, 270.0f));
    }
    for (auto _ : state) {
        world.levelTime += 50;
        for (game::Entity* s : soldiers) game::updatePerception(world, *s);
        for (int b = 0; b < 64; ++b) {
            // Bullet b is fired by ally b % 8 from 60 above that ally's origin toward y −450, with
            // its end x shifted by (b % 5)·40 − 80: bullet 9 comes from ally 1 and ends 80 to the
            // right of its start.
            game::Entity& shooter = *enemies[static_cast<size_t>(b % 8)];
            const game::Vec3 start = game::add(game::vecField(*shooter.object, "origin"), {0.0f, 0.0f, 60.0f});
            const game::Vec3 end{start[0] + static_cast<float>(b % 5) * 40.0f - 80.0f, -450.0f, 40.0f};
            game::aiEventPoint(world, shooter, game::kAiEventGunshot, start, 0.0f, 1 << 1);
            game::aiEventLine(world, shooter, game::kAiEventBulletLine, start, end, 0.0f, 1 << 1);
        }
    }
    int enemiesChosen = 0;
    // An undefined enemy field counts as no enemy chosen.
    for (const game::Entity* s : soldiers) enemiesChosen += s->object->get("enemy").isUndefined() ? 0 : 1;
    if (enemiesChosen != 32) state.SkipWithError("not every soldier chose an enemy");
}
BENCHMARK(BM_PerceptionOf32SoldiersAnd64Bullets)->Unit(benchmark::kMicrosecond);

}  // namespace
