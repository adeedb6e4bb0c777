// One think of an automatic turret with its posed model among 20 soldiers of the team it
// engages: the target search, the aim and the turn.

#include "game/turrets/turret_setup.hpp"
#include "game/turrets/turret_think.hpp"
#include "game/world/world.hpp"
#include "support/ai_soldiers.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct TurretYard {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    tlm::game::Entity* gun = nullptr;

    TurretYard() {
        tlm::test::addTestModel(folder, "mg",
                                {{"tag_origin"},
                                 {"tag_aim", 0, {0, 0, 20}},
                                 {"tag_aim_animated", 1, {0, 0, 0}},
                                 {"tag_butt", 2, {-30, 0, 0}},
                                 {"tag_flash", 2, {40, 0, 0}},
                                 {"tag_brass", 2, {5, 0, 0}}});
        folder.add("weapons/sp/mg42",
                   tlm::test::weaponFile({{"weaponClass", "turret"}, {"rightArc", "60"}, {"leftArc", "60"},
                                          {"topArc", "30"}, {"bottomArc", "30"}, {"yawConvergenceTime", "1"},
                                          {"maxHorTurnSpeed", "360"}, {"maxVertTurnSpeed", "360"}}));
        tlm::test::MapBuilder map;
        map.box({-1024, -1024, -16}, {1024, 1024, 0});
        folder.addMap("m", map.entities(tlm::test::entityText({{{"classname", "info_player_start"},
                                                                 {"origin", "-500 0 0"}}}))
                               .build());
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        world->prepareStart();
        world->player->object->set("team", std::string("neutral"));  // no target
        gun = world->spawnEntity("misc_turret");
        gun->object->set("model", std::string("xmodel/mg"));
        gun->object->set("origin", tlm::game::Vec3{0, 0, 0});
        gun->object->set("angles", tlm::game::Vec3{0, 0, 0});
        tlm::game::TurretState& t = tlm::game::initTurret(*world, *gun, "mg42");
        t.flags = (t.flags & ~tlm::game::kTurretModeMask) | tlm::game::kTurretModeAutoNonAi;
        t.team = tlm::game::kTurretTeamAxis;
        for (int i = 0; i < 20; ++i) {
            const float y = static_cast<float>(i - 10) * 30.0f;
            tlm::test::placeSoldier(*world, "allies", {300.0f + static_cast<float>(i % 3) * 40.0f, y, 0.0f});
        }
    }
};

void BM_AutomaticTurretThink(benchmark::State& state) {
    TurretYard yard;
    tlm::game::World& world = *yard.world;
    tlm::game::thinkTurret(world, *yard.gun);  // takes the first target
    int64_t searches = 0;
    for (auto _ : state) {
        // Each think is a new frame; once the target is 4 s old every think searches again.
        world.levelTime += 50;
        ++world.frameState.frameCount;
        if (world.levelTime - yard.gun->turret->targetSince > 4000) ++searches;
        tlm::game::thinkTurret(world, *yard.gun);
    }
    if (!yard.gun->turret->aimTarget) state.SkipWithError("the turret found no target");
    state.counters["searches"] = static_cast<double>(searches);
}
BENCHMARK(BM_AutomaticTurretThink)->Unit(benchmark::kMicrosecond);

}  // namespace
