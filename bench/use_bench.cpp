// The use search from the player's eye in a world of 500 entities, five of them usable
// within reach: two weapon items, a use trigger, a touch trigger under the player and an
// allied soldier; the rest are script models and items out of reach.

#include "game/weapons/use_targets.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A large floor with the player at the origin, five usable entities close to the eye and fill
// entities from x = 300 outward.
struct UseField {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    UseField() {
        // A weapon file in the primary slot, so the weapon_kar98k items have a weapon to name.
        folder.add("weapons/sp/kar98k", "WEAPONFILE\\weaponSlot\\primary");
        tlm::test::MapBuilder map;
        map.box({-4096, -4096, -16}, {4096, 4096, 0});
        // The one brush model begun here, a 16-unit cube, which both triggers name as "*1".
        map.beginModel();
        map.box({-8, -8, -8}, {8, 8, 8});
        map.endModel();
        folder.addMap("m", map.build(), false);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        world->spawnMapEntities();
        world->player->object->set("origin", tlm::game::Vec3{0, 0, 0});
        world->player->object->set("health", int32_t{100});
        const auto place = [&](const char* classname, tlm::game::Vec3 origin, bool model) {
            tlm::game::Entity* e = world->spawnEntity(classname);
            e->object->set("origin", origin);
            if (model) e->object->set("model", "*1");
            return e;
        };
        place("weapon_kar98k", {30, 10, 50}, false);
        place("weapon_kar98k", {20, -20, 40}, false);
        place("trigger_use", {40, 0, 60}, true);
        place("trigger_use_touch", {0, 0, 30}, true);
        // Spawned as a plain "actor", so isActor, health, useable and team are set by hand to make
        // an allied soldier.
        tlm::game::Entity* ally = place("actor", {50, 20, 0}, false);
        ally->isActor = true;
        ally->object->set("health", int32_t{100});
        ally->object->set("useable", int32_t{1});
        ally->object->set("team", "allies");
        // Fills up to 500 entities, counting those the map and the five above already made.
        // Fillers sit in 40 columns 50 apart from x = 300; e.g. i = 41 lands at (350, 50) as a
        // script model, since odd i gives script models and even i gives weapons.
        for (int32_t i = 0; world->entities.size() < 500; ++i) {
            const float x = 300.0f + static_cast<float>(i % 40) * 50.0f;
            const float y = static_cast<float>(i / 40) * 50.0f;
            place(i % 2 ? "script_model" : "weapon_kar98k", {x, y, 0}, false);
        }
        // Run once after every entity is placed, so the scan sees the clips of all 500.
        world->syncEntityClips();
    }
};

void BM_ScanUsables(benchmark::State& state) {
    UseField field;
    const tlm::game::Vec3 eye = tlm::game::playerEye(*field.world);
    size_t found = 0;
    for (auto _ : state) {
        // Looks along +x, where the five near entities and the fill field both lie.
        const auto candidates = tlm::game::scanUsables(*field.world, eye, {1, 0, 0});
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    // Any count but five means an entity out of reach was taken or a near one was missed.
    if (found != 5) state.SkipWithError("expected five candidates");
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanUsables)->Unit(benchmark::kMicrosecond);

}  // namespace
