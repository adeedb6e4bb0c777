// Trigger touches of 32 soldiers in a room with 100 brush triggers, and 20 scripted animations
// stepping, each for one world frame.

#include "game/movers/scripted_anim.hpp"
#include "game/movers/trigger_touch.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/xanim_writer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tlm;

namespace {

// Formats a position as an entity key value, e.g. (0, -400, 0) gives "0 -400 0".
std::string text(float x, float y, float z) {
    char out[64];
    std::snprintf(out, sizeof out, "%g %g %g", double(x), double(y), double(z));
    return out;
}

// Holds the folder and the world together, with the soldiers found among the spawned entities by
// their isActor flag.
struct Room {
    test::GameFolder folder;
    std::unique_ptr<game::World> world;
    std::vector<game::Entity*> soldiers;

    Room() {
        test::addAiFiles(folder, {"axis_rifle"}, {});
        folder.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n    walk\n}\n");
        folder.add("xanim/walk", test::rootMotionXAnim(20, true, 4.0f));  // never ends
        test::MapBuilder map = test::aiRoom();
        std::vector<test::MapEntity> entities;
        // Ten by ten triggers of 80 x 80 units, 100 apart.
        for (int i = 0; i < 100; ++i) {
            // Trigger centres run from -450 to 450 on each axis; e.g. i = 23 gives the centre
            // (-150, -250). Each box spans 40 each way, so neighbouring triggers leave 20-unit
            // gaps.
            const float x = static_cast<float>(i % 10) * 100.0f - 450.0f;
            const float y = static_cast<float>(i / 10) * 100.0f - 450.0f;
            // Each trigger is its own brush model, named by its index as "*" plus the number.
            const int model = map.beginModel();
            map.box({x - 40, y - 40, 0}, {x + 40, y + 40, 100});
            map.endModel();
            entities.push_back({{"classname", "trigger_multiple"},
                                {"model", "*" + std::to_string(model)},
                                {"origin", "0 0 0"},
                                {"spawnflags", "3"}});
        }
        for (int i = 0; i < 32; ++i) {
            // Soldiers form eight columns by four rows, each on a trigger centre: slot 9 lands at
            // (-250, -50), the centre of trigger 42.
            const float x = static_cast<float>(i % 8) * 100.0f - 350.0f;
            const float y = static_cast<float>(i / 8) * 100.0f - 150.0f;
            entities.push_back(test::actorSpawner("actor_axis_rifle", {x, y, 0}, false));
        }
        entities.push_back({{"classname", "info_player_start"}, {"origin", text(0, -400, 0)}});
        folder.addMap("m", map.entities(test::entityText(entities)).build());
        world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [](const std::string&) {};
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        for (const auto& e : world->entities)
            if (e->isActor) soldiers.push_back(e.get());
    }
};

void BM_ActorTouchTriggers32Soldiers100Triggers(benchmark::State& state) {
    Room room;
    game::World& world = *room.world;
    // Any count but 32 means a soldier did not spawn, and the numbers would be meaningless.
    if (room.soldiers.size() != 32) state.SkipWithError("the room did not hold 32 soldiers");
    size_t touches = 0;
    for (auto _ : state) {
        // Advances the frame count so each pass runs as a new frame.
        ++world.frameState.frameCount;
        for (game::Entity* s : room.soldiers) game::actorTouchTriggers(world, *s);
        // Read, then cleared, so the touch list does not grow across iterations and the counter
        // shows one pass.
        touches = world.motion.actorTouches.size();
        world.motion.actorTouches.clear();
    }
    if (touches == 0) state.SkipWithError("no soldier stood in a trigger");
    state.counters["touches"] = static_cast<double>(touches);
}
BENCHMARK(BM_ActorTouchTriggers32Soldiers100Triggers)->Unit(benchmark::kMicrosecond);

void BM_TwentyScriptedAnimationsStep(benchmark::State& state) {
    Room room;
    game::World& world = *room.world;
    std::vector<game::Entity*> models;
    // Twenty models 40 apart along y = 300, from x = -400 to 360, each started on the walk towards
    // a point 50 units lower in y.
    for (int i = 0; i < 20; ++i) {
        game::Entity* e = world.spawnEntity("script_model");
        const game::Vec3 at{static_cast<float>(i) * 40.0f - 400.0f, 300.0f, 0.0f};
        e->object->set("origin", at);
        world.useAnimTree(*e, "generic_human");
        game::startScriptedAnim(world, *e, {at[0], at[1] - 50.0f, 0.0f}, {0, 90, 0},
                                e->animState->tree->find("walk"), 0, "walk", false);
        models.push_back(e);
    }
    for (auto _ : state) {
        for (game::Entity* e : models) game::updateScriptedAnim(world, *e);
    }
    // Checked after timing; the walk never ends, so a cleared scriptedAnim means a step cut it
    // short.
    for (game::Entity* e : models)
        if (!e->scriptedAnim) state.SkipWithError("a scripted animation ended");
}
BENCHMARK(BM_TwentyScriptedAnimationsStep)->Unit(benchmark::kMicrosecond);

}  // namespace
