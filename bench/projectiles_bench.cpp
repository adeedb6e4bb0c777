// Projectiles in a frame: 10 live grenades bouncing between the floor and the ceiling of a
// room and 2 rockets crossing it among 500 entities (the entity pass and the pruning, then
// whole world frames), and one blast of radius damage reaching 64 entities in single player
// and multiplayer.

#include "game/combat/explosions.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tlm::game::Entity;
using tlm::game::Vec3;

// With the 2 rockets, these 10 grenades make up part of the 500-entity total that fill() tops up
// with targets.
constexpr int kGrenades = 10;
constexpr size_t kRockets = 2;
constexpr int kEntities = 500;
constexpr int kBlastTargets = 64;

struct GrenadeRoom {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    explicit GrenadeRoom(bool multiplayer) {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        map.room({-2048, -2048, 0}, {2048, 2048, 256}, 16, concrete);
        // Each weapon file is written under both sp and mp, so either kind of world finds it.
        folder.addMap("m", map.build(), multiplayer);
        // Elastic bounces keep the grenades flying for the whole run.
        const std::string bouncy = tlm::test::weaponFile({{"parallelConcreteBounce", "1"},
                                                          {"perpendicularConcreteBounce", "1"},
                                                          {"explosionRadius", "400"},
                                                          {"explosionInnerDamage", "200"},
                                                          {"explosionOuterDamage", "20"}});
        folder.add("weapons/sp/bouncy", bouncy);
        folder.add("weapons/mp/bouncy", bouncy);
        const std::string launcher = tlm::test::weaponFile({{"projectileSpeed", "1000"},
                                                            {"weaponType", "projectile"},
                                                            {"destabilizeDistance", "500"},
                                                            {"destabilizationAngleMax", "5"},
                                                            {"destabilizationBaseTime", "0.3"},
                                                            {"destabilizationTimeReductionRatio", "0.8"},
                                                            {"damage", "100"},
                                                            {"explosionRadius", "256"},
                                                            {"explosionInnerDamage", "100"},
                                                            {"explosionOuterDamage", "10"}});
        folder.add("weapons/sp/launcher", launcher);
        folder.add("weapons/mp/launcher", launcher);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", multiplayer, nullptr);
    }

    // A huge health value lets repeated blasts hurt a target without killing it; the check after
    // the radius-damage loop relies on this.
    Entity& target(const Vec3& origin) {
        Entity* e = world->spawnEntity("script_origin");
        e->object->set("origin", origin);
        e->object->set("health", 1000000000);
        tlm::game::keys::kTakeDamage.set(*e->object, 1);
        return *e;
    }

    void fill() {
        // The loop stops on the world's whole entity count, so entities already in the world
        // reduce the number of targets. Targets lie on a 25-wide grid 150 apart: i = 24 gives x =
        // 1800, and i = 25 starts the next row at y = -1650.
        for (int i = 0; static_cast<int>(world->entities.size()) < kEntities - kGrenades - static_cast<int>(kRockets); ++i)
            target({static_cast<float>(i % 25 * 150 - 1800), static_cast<float>(i / 25 * 150 - 1800), 20});
        for (int i = 0; i < kGrenades; ++i) {
            const float x = static_cast<float>(i * 300 - 1500);
            // Grenades start from x = -1500 up to 1200, 300 apart, all at height 128 with the same
            // velocity.
            tlm::game::spawnGrenade(*world, nullptr, "bouncy", {x, 0, 128}, {120, 80, 300}, 1 << 30);
        }
        topUpRockets();
        // Called after the spawns so collision knows the new entities.
        world->syncEntityClips();
    }

    // Rockets cross the room in about 80 frames; new ones take the place of those that struck.
    void topUpRockets() {
        // Only missing rockets are spawned, at y = -200 for index 0 and 200 for index 1; with one
        // rocket left, the new one always gets y = 200.
        for (size_t i = world->combat.rocketList.size(); i < kRockets; ++i) {
            const float y = static_cast<float>(i) * 400.0f - 200.0f;
            tlm::game::spawnRocket(*world, nullptr, "launcher", {-1900, y, 100}, {1, 0, 0});
        }
    }
};

void BM_GrenadeEntityPass(benchmark::State& state) {
    GrenadeRoom room(false);
    room.fill();
    tlm::game::World& world = *room.world;
    for (auto _ : state) {
        // Advances the frame count and level time by hand, then runs only the entity pass and
        // pruning, not a whole world frame.
        ++world.frameState.frameCount;
        world.levelTime += 50;
        world.runEntityPass();
        tlm::game::pruneMissiles(world);
        room.topUpRockets();
    }
    // The bounces must keep all 10 grenades alive, or the per-grenade figure would be wrong.
    if (world.combat.grenadeList.size() != kGrenades) state.SkipWithError("a grenade was lost");
    // A rate over iterations × 10, inverted, reports the time per grenade.
    state.counters["per_grenade"] = benchmark::Counter(static_cast<double>(state.iterations()) * kGrenades,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GrenadeEntityPass)->Unit(benchmark::kMicrosecond);

void BM_GrenadeWorldFrame(benchmark::State& state) {
    GrenadeRoom room(false);
    room.fill();
    tlm::game::World& world = *room.world;
    for (auto _ : state) {
        // A whole world frame, beside the entity pass measured above.
        world.frame(true);
        room.topUpRockets();
    }
    if (world.combat.grenadeList.size() != kGrenades) state.SkipWithError("a grenade was lost");
}
BENCHMARK(BM_GrenadeWorldFrame)->Unit(benchmark::kMicrosecond);

// The argument is 1 for a multiplayer world.
void BM_RadiusDamage64(benchmark::State& state) {
    GrenadeRoom room(state.range(0) != 0);
    for (int i = 0; i < kBlastTargets; ++i)
        room.target({static_cast<float>(i % 8 * 40 - 140), static_cast<float>(i / 8 * 40 - 140), 20});
    room.world->syncEntityClips();
    // The last target spawned, i = 63, at (140, 140, 20), about 198 units from the blast at (0, 0,
    // 30) and so inside the radius of 400.
    const Entity& probe = *room.world->entities.back();
    for (auto _ : state) {
        // Uses the same 200, 20 and 400 as the bouncy weapon's file. Targets lie on an 8 × 8 grid
        // from -140 to 140.
        tlm::game::radiusDamage(*room.world, {0, 0, 30}, nullptr, 200, 20, 400, nullptr, "MOD_GRENADE_SPLASH",
                                nullptr);
    }
    // Unchanged health on the probe means no damage landed.
    if (probe.object->get("health").asInt() == 1000000000) state.SkipWithError("the blast hurt nobody");
}
BENCHMARK(BM_RadiusDamage64)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
