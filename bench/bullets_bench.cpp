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
        // The impact table maps small bullets on concrete to a decal effect and on flesh to a
        // sprite effect, so hits on the walls and hits on the bodies both have an entry.
        folder.add("fx/impacts.csv", "bullet_small_normal,concrete,fx/impacts/hole.efx\n"
                                     "bullet_small_normal,flesh,fx/impacts/blood.efx\n");
        folder.add("fx/impacts/hole.efx", "Decal\n{\n}\n");
        folder.add("fx/impacts/blood.efx", "Sprite\n{\n}\n");
        tlm::bench::addBody(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        // Targets get health 2,000,000,000, so the 1-damage shots never kill them during the run,
        // and all are allies while the shooter is axis.
        for (tlm::game::Entity* e : tlm::bench::placeBodies(*world, "actor")) {
            e->isActor = true;
            e->object->set("health", 2000000000);
            e->object->set("team", "allies");
        }
        shooter = world->spawnEntity("actor");
        shooter->isActor = true;
        shooter->object->set("health", 100);
        shooter->object->set("team", "axis");
        shooter->object->set("origin", tlm::game::Vec3{-600, 0, 0});
        // Clips are synced after every body and the shooter are placed, before any shot.
        world->syncEntityClips();
    }

    void fire(const std::string& weapon) {
        shooter->object->set("weapon", weapon);
        // Each shot starts at (-500, 0, 46) heading +x along y = 0, where placeBodies puts two
        // bodies at x = -100 and 100; past them the line reaches the room wall at x = 2048.
        tlm::game::fireWeaponShot(*world, *shooter, weapon, {-500, 0, 46}, {1, 0, 0}, false, 0.5f);
        // The fx and tracer lists are cleared after each shot, so the outbox does not grow across
        // iterations.
        world->outbox.fxEvents.clear();
        world->outbox.tracerEvents.clear();
    }
};

void BM_SingleBullet(benchmark::State& state) {
    Room room;
    for (auto _ : state) room.fire("pistol");
    // Hits are checked only after the timing, so a run where no shot ever hits a body ends with an
    // error.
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
