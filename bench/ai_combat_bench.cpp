// Soldiers in exposed combat facing their enemies, and one grenade's danger ping with its
// landing prediction among them.

#include "game/ai/grenade_reactions.hpp"
#include "game/combat/grenades.hpp"
#include "game/world/world.hpp"
#include "node_grid.hpp"
#include "support/ai_soldiers.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace tlm;

namespace {

// Builds a 12 × 12 grid world with 32 axis soldiers in an 8 × 4 block at yaw 90 and 8 allied
// soldiers in a row at y 400 at yaw 270, and gives each axis soldier one of the allies as its
// enemy. Two benchmarks share this room. The first times whole world frames and reports how many
// soldiers end in the exposed state. The second spawns one frag grenade above the soldiers and
// times its danger ping, then reports how many soldiers hold a grenade.
struct CombatRoom {
    test::GameFolder folder;
    std::unique_ptr<game::World> world;
    std::vector<game::Entity*> soldiers;
    std::vector<game::Entity*> enemies;

    CombatRoom() {
        // The frag weapon file sets a 256 explosion radius and both bounce factors; it is stored
        // under the same name that spawnGrenade is given below.
        folder.add("weapons/sp/frag", test::weaponFile({{"explosionRadius", "256"},
                                                        {"parallelDefaultBounce", "0.4"},
                                                        {"perpendicularDefaultBounce", "0.3"}}));
        world = bench::gridWorld(folder, 12, 12, 96.0f);
        for (int i = 0; i < 32; ++i) {
            // Soldier i goes to column i % 8 and row i / 8, 80 units apart: i = 9 gives x = 80 −
            // 280 = −200 and y = 80 − 320 = −240, so the block spans x −280 to 280 and y −320 to
            // −80.
            const float x = static_cast<float>(i % 8) * 80.0f - 280.0f;
            const float y = static_cast<float>(i / 8) * 80.0f - 320.0f;
            soldiers.push_back(&test::placeSoldier(*world, "axis", {x, y, 0.0f}, 90.0f));
        }
        for (int i = 0; i < 8; ++i) {
            const float x = static_cast<float>(i) * 80.0f - 280.0f;
            enemies.push_back(&test::placeSoldier(*world, "allies", {x, 400.0f, 0.0f}, 270.0f));
        }
        for (size_t i = 0; i < soldiers.size(); ++i) {
            game::Entity& s = *soldiers[i];
            // Enemies are handed out round robin, so each of the 8 allies is the enemy of 4
            // soldiers; soldiers 0, 8, 16 and 24 all face ally 0.
            s.object->set("enemy", script::Value(enemies[i % enemies.size()]->object));
            s.object->set("grenadeawareness", 1.0f);
            s.ai.subState = 100;
            s.ai.orientMode = 3;
        }
    }
};

void BM_ExposedCombatFrame32Soldiers(benchmark::State& state) {
    CombatRoom room;
    game::World& world = *room.world;
    for (auto _ : state) world.frame(true);
    int fighting = 0;
    // Counted after the timed loop, so the counter shows the state the last frame left, not an
    // average over frames.
    for (const game::Entity* s : room.soldiers) fighting += s->ai.currentState() == game::kAiExposed ? 1 : 0;
    state.counters["exposed"] = fighting;
}
BENCHMARK(BM_ExposedCombatFrame32Soldiers)->Unit(benchmark::kMicrosecond);

void BM_GrenadePingWithPrediction(benchmark::State& state) {
    CombatRoom room;
    game::World& world = *room.world;
    game::Entity& g = game::spawnGrenade(world, room.enemies[0], "frag", {0.0f, 0.0f, 120.0f},
                                         {150.0f, -200.0f, 250.0f}, 4000);
    for (auto _ : state) {
        // Clearing the predicted landing and every soldier's grenade before each ping makes every
        // iteration start from the same state as the first.
        game::grenadeStateOf(world, g)->predictedLanding = {};
        for (game::Entity* s : room.soldiers) game::setActorGrenade(*s, nullptr);
        game::grenadePing(world, g);
    }
    int reacting = 0;
    for (const game::Entity* s : room.soldiers) reacting += s->ai.grenade != nullptr ? 1 : 0;
    state.counters["reacting"] = reacting;
}
BENCHMARK(BM_GrenadePingWithPrediction)->Unit(benchmark::kMicrosecond);

}  // namespace
