// World frames with 2 live, wobbling rockets among 500 entities (32 posed bodies, 200 script
// models and origins, and script origins up to 500), against the same frames without
// rockets; and one rocket striking a body and exploding among the bodies.

#include "game/combat/rockets.hpp"
#include "game/world/world.hpp"
#include "bodies.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr int kEntities = 500;
constexpr int kRockets = 2;

struct RocketHall {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::array<tlm::game::Entity*, kRockets> rockets{};

    RocketHall() {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        map.room({-2048, -2048, -64}, {2048, 2048, 512}, 16, concrete);
        folder.addMap("m", map.build());
        folder.add("weapons/sp/rpg", tlm::test::weaponFile({{"weaponType", "projectile"},
                                                            {"projectileSpeed", "300"},
                                                            {"destabilizeDistance", "100"},
                                                            {"destabilizationAngleMax", "2"},
                                                            {"destabilizationBaseTime", "0.5"},
                                                            {"destabilizationTimeReductionRatio", "0.9"},
                                                            {"damage", "1"},
                                                            {"projImpactExplode", "1"},
                                                            {"explosionInnerDamage", "1"},
                                                            {"explosionOuterDamage", "1"},
                                                            {"explosionRadius", "256"},
                                                            {"projExplosionType", "rocket"}}));
        folder.add("fx/rockets.csv", "rocket_explode,concrete,fx/boom.efx\nrocket_explode,default,fx/boom.efx\n");
        tlm::bench::addBody(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        for (tlm::game::Entity* e : tlm::bench::placeBodies(*world, "actor")) {
            e->isActor = true;
            e->object->set("health", 2000000000);
        }
        while (static_cast<int>(world->entityIndex.live.size()) < kEntities - kRockets)
            world->spawnEntity("script_origin")->object->set("origin", tlm::game::Vec3{0, 0, 400});
        world->syncEntityClips();
    }

    // Keeps two rockets in the air, high above the bodies, crossing the hall.
    void refill() {
        for (int i = 0; i < kRockets; ++i) {
            if (rockets[i] != nullptr && !rockets[i]->object->freed) continue;
            rockets[i] = tlm::game::spawnRocket(*world, nullptr, "rpg", {-1900, i * 200.0f - 100.0f, 300}, {1, 0, 0});
        }
    }

    void frame() {
        world->frame(true);
        world->outbox.fxEvents.clear();
    }
};

void BM_FrameWithoutRockets(benchmark::State& state) {
    RocketHall hall;
    for (auto _ : state) hall.frame();
}
BENCHMARK(BM_FrameWithoutRockets)->Unit(benchmark::kMicrosecond);

void BM_FrameWithTwoRockets(benchmark::State& state) {
    RocketHall hall;
    for (auto _ : state) {
        hall.refill();
        hall.frame();
    }
    if (hall.world->combat.rocketsSpawned < kRockets) state.SkipWithError("no rockets flew");
    state.counters["spawned"] = hall.world->combat.rocketsSpawned;
}
BENCHMARK(BM_FrameWithTwoRockets)->Unit(benchmark::kMicrosecond);

// One rocket's frame by itself.
void BM_RunRocket(benchmark::State& state) {
    RocketHall hall;
    for (auto _ : state) {
        hall.refill();
        hall.world->levelTime += 50;
        tlm::game::runRocket(*hall.world, *hall.rockets[0]);
        tlm::game::pruneMissiles(*hall.world);
    }
}
BENCHMARK(BM_RunRocket)->Unit(benchmark::kMicrosecond);

// A rocket spawned in front of a body: its strike, explosion and splash over the bodies.
void BM_RocketStrike(benchmark::State& state) {
    RocketHall hall;
    int64_t strikes = 0;
    for (auto _ : state) {
        // A frame now and then releases the freed rockets, as the world would.
        if (++strikes % 64 == 0) {
            state.PauseTiming();
            hall.frame();
            state.ResumeTiming();
        }
        tlm::game::Entity* r = tlm::game::spawnRocket(*hall.world, nullptr, "rpg", {-140, 0, 46}, {1, 0, 0});
        // Far enough for this step's segment to pass the body's centre at x -100.
        hall.world->levelTime += 150;
        tlm::game::runRocket(*hall.world, *r);
        if (!r->object->freed) state.SkipWithError("the rocket did not strike");
        tlm::game::pruneMissiles(*hall.world);
        hall.world->outbox.fxEvents.clear();
    }
}
BENCHMARK(BM_RocketStrike)->Unit(benchmark::kMicrosecond);

}  // namespace
