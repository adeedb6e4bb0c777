// 32 soldiers killed through the damage entry in a world of 500 entities, then the frame in
// which they all become corpses (20 slots, so 12 older corpses are freed on the way).

#include "game/combat/damage.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm;

namespace {

// Times the world frame in which 32 freshly killed soldiers become corpses. The constructor only
// writes the AI files and a map of 32 rifle spawners plus a player start. killAll must run before
// each measurement: it builds a fresh world, pads it with script models to 500 entities, runs one
// frame, deals 1000 damage to each soldier and runs a second frame. The clock is paused around
// killAll and the checks, so only the third frame is timed.
constexpr int kSoldiers = 32;
constexpr int kEntities = 500;

struct DeathRoom {
    test::GameFolder folder;
    std::unique_ptr<game::World> world;
    std::vector<game::Entity*> soldiers;

    DeathRoom() {
        test::addAiFiles(folder, {"axis_rifle"}, {}, {"death"});
        std::vector<test::MapEntity> entities;
        for (int i = 0; i < kSoldiers; ++i) {
            // Spawners stand in 4 rows of 8, 100 apart: i = 10 gives x = 200 − 350 = −150 and y =
            // 100 − 150 = −50.
            const float x = static_cast<float>(i % 8) * 100.0f - 350.0f;
            const float y = static_cast<float>(i / 8) * 100.0f - 150.0f;
            entities.push_back(test::actorSpawner("actor_axis_rifle", {x, y, 0}, false));
        }
        entities.push_back({{"classname", "info_player_start"}, {"origin", "0 -400 0"}});
        folder.addMap("m", test::aiRoom().entities(test::entityText(entities)).build());
    }

    // A fresh world whose soldiers were just killed and have started dying.
    void killAll() {
        // A new world on every call, so each timed frame starts from dying soldiers rather than
        // from the previous iteration's corpses.
        world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [](const std::string&) {};
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->frameState.levelStarting = false;
        soldiers.clear();
        // Soldiers are collected before the padding is spawned, and only actors enter the list.
        for (const auto& e : world->entities)
            if (e->isActor) soldiers.push_back(e.get());
        while (static_cast<int>(world->entities.size()) < kEntities) world->spawnEntity("script_model");
        world->frame(true);
        // The damage is dealt between the two untimed frames, with the player as attacker.
        for (game::Entity* s : soldiers)
            game::damage(*world, *s, world->player, 1000, {0, 1, 0}, {0, 0, 40}, "MOD_RIFLE_BULLET", "none", 0,
                         nullptr);
        world->frame(true);  // the death state starts and its short script ends
    }

    int corpses() const {
        int n = 0;
        for (const game::Entity* s : soldiers) n += s->ai.isCorpse ? 1 : 0;
        return n;
    }
};

void BM_FrameWhere32SoldiersBecomeCorpses(benchmark::State& state) {
    DeathRoom room;
    for (auto _ : state) {
        state.PauseTiming();
        room.killAll();
        // Fewer actors, or soldiers that are already corpses, would mean timing a different frame;
        // break leaves the loop with the clock still paused.
        if (static_cast<int>(room.soldiers.size()) != kSoldiers || room.corpses() != 0) {
            state.SkipWithError("the room did not hold 32 dying soldiers");
            break;
        }
        state.ResumeTiming();
        room.world->frame(true);
        state.PauseTiming();
        if (room.corpses() != kSoldiers) state.SkipWithError("not every soldier became a corpse");
        // The world is destroyed while the clock is paused, so its teardown stays out of the
        // timing.
        room.world.reset();
        state.ResumeTiming();
    }
}
// Each iteration rebuilds a whole world without timing it, so the count is fixed at 50.
BENCHMARK(BM_FrameWhere32SoldiersBecomeCorpses)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
