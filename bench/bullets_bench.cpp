// Weapon fire in a room of 32 posed bodies of 20 boxed bones each, among 200 other entities
// (script models and script origins): single pistol bullets through two bodies into the far
// wall, and 8-pellet spread shots at the same bodies.

#include "game/combat/bullets.hpp"
#include "game/world/world.hpp"
#include "bodies.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kBodies = 32;
constexpr int kOthers = 200;

struct Room {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    tlm::game::Entity* shooter = nullptr;

    Room() {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        map.room({-2048, -2048, -64}, {2048, 2048, 512}, 16, concrete);
        folder.addMap("m", map.build());
        folder.add("weapons/sp/pistol", tlm::test::weaponFile({{"damage", "1"}, {"firesound", "pistol_fire"}}));
        folder.add("weapons/sp/shotgun", tlm::test::weaponFile({{"weaponclass", "spread"}, {"shotcount", "8"},
                                                                {"mindamagerange", "1500"}, {"damage", "1"}}));
        folder.add("fx/impacts.csv", "bullet_small_normal,concrete,fx/impacts/hole.efx\n"
                                     "bullet_small_normal,flesh,fx/impacts/blood.efx\n");
        folder.add("fx/impacts/hole.efx", "Decal\n{\n}\n");
        folder.add("fx/impacts/blood.efx", "Sprite\n{\n}\n");
        tlm::bench::addBody(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        for (int i = 0; i < kBodies; ++i) {
            tlm::game::Entity* e = world->spawnEntity("actor");
            e->isActor = true;
            e->object->set("health", 2000000000);
            e->object->set("team", "allies");
            e->object->set("model", "xmodel/body");
            // Two on the shot's line; the rest in rows away from it.
            const float x = i < 2 ? (i == 0 ? 100.0f : -100.0f) : static_cast<float>(-1500 + (i % 10) * 300);
            const float y = i < 2 ? 0.0f : static_cast<float>(300 + (i / 10) * 300);
            e->object->set("origin", tlm::game::Vec3{x, y, 0});
            e->object->set("angles", tlm::game::Vec3{0, static_cast<float>(i * 37 % 360), 0});
        }
        for (int i = 0; i < kOthers; ++i) {
            tlm::game::Entity* e = world->spawnEntity(i % 2 ? "script_origin" : "script_model");
            if (i % 2 == 0) e->object->set("model", "xmodel/body");
            e->object->set("origin", tlm::game::Vec3{static_cast<float>(-1900 + (i % 20) * 190),
                                                    static_cast<float>(-1900 + (i / 20) * 150), 0});
        }
        shooter = world->spawnEntity("actor");
        shooter->isActor = true;
        shooter->object->set("health", 100);
        shooter->object->set("team", "axis");
        shooter->object->set("origin", tlm::game::Vec3{-600, 0, 0});
        world->syncEntityClips();
    }

    void fire(const std::string& weapon) {
        shooter->object->set("weapon", weapon);
        tlm::game::fireWeaponShot(*world, *shooter, weapon, {-500, 0, 46}, {1, 0, 0}, false, 0.5f);
        world->outbox.fxEvents.clear();
        world->outbox.tracerEvents.clear();
    }
};

void BM_SingleBullet(benchmark::State& state) {
    Room room;
    for (auto _ : state) room.fire("pistol");
    if (room.world->combat.bulletHits == 0) state.SkipWithError("no bullet hit a body");
}
BENCHMARK(BM_SingleBullet)->Unit(benchmark::kMicrosecond);

void BM_EightPelletShot(benchmark::State& state) {
    Room room;
    for (auto _ : state) room.fire("shotgun");
    if (room.world->combat.bulletHits == 0) state.SkipWithError("no pellet hit a body");
}
BENCHMARK(BM_EightPelletShot)->Unit(benchmark::kMicrosecond);

}  // namespace
