// One think of an automatic turret with its posed model among 20 soldiers of the team it
// engages: the target search, the aim and the turn. The pose of an AI gunner over three
// height levels of five rotations. A multiplayer frame of turret use for 64 clients, eight of
// them on turrets.

#include "game/anim/animtree.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/gunner_pose.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/turrets/turret_think.hpp"
#include "game/world/world.hpp"
#include "support/ai_soldiers.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"
#include "support/mp_game_folder.hpp"
#include "support/turret_gunner.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A turret at the origin, facing along +x on a flat floor, forced to automatic, non-AI mode for
// the axis team, with 20 allied soldiers ahead of it.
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
        // Arcs of 60 degrees to each side and 30 up and down, turning at 360 degrees a second both
        // ways.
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
        // Only the mode bits are replaced; the other flags set by initTurret stay as they were.
        t.flags = (t.flags & ~tlm::game::kTurretModeMask) | tlm::game::kTurretModeAutoNonAi;
        t.team = tlm::game::kTurretTeamAxis;
        // Soldiers stand at x = 300, 340 or 380 by i % 3 and y from -300 to 270 in steps of 30;
        // e.g. i = 19 stands at (340, 270). Since no |y| exceeds x, none lies more than 45 degrees
        // off the +x axis, inside the side arcs.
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
        // Uses the same 4000 test: with 50 added per think, a target taken at time T counts from
        // the 81st think after it, when levelTime first exceeds T + 4000.
        if (world.levelTime - yard.gun->turret->targetSince > 4000) ++searches;
        tlm::game::thinkTurret(world, *yard.gun);
    }
    // Checked after timing, so a turret that lost its target shows as an error rather than a fast
    // run.
    if (!yard.gun->turret->aimTarget) state.SkipWithError("the turret found no target");
    state.counters["searches"] = static_cast<double>(searches);
}
BENCHMARK(BM_AutomaticTurretThink)->Unit(benchmark::kMicrosecond);

// A gunner posed on a turret each frame while level time advances; the soldier is tied to the
// turret by hand rather than through a use.
void BM_TurretPoseStep(benchmark::State& state) {
    tlm::test::GameFolder folder;
    // Three height levels, at 50, 30 and 10, each with five rotations.
    tlm::test::addGunnerTree(folder, "gunner", {50.0f, 30.0f, 10.0f}, 5);
    tlm::test::addGunnerTurretModel(folder, "mg_gunner");
    // A horizontal rotation increment of 10 for the gunner's animation.
    folder.add("weapons/sp/mg42", tlm::test::weaponFile({{"weaponClass", "turret"}, {"animhorrotateinc", "10"}}));
    folder.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "-500 0 0"}}});
    tlm::game::World world(folder.vfs(), "m", false, nullptr);
    world.prepareStart();
    tlm::game::Entity* gun = world.spawnEntity("misc_turret");
    gun->object->set("model", std::string("xmodel/mg_gunner"));
    gun->object->set("origin", tlm::game::Vec3{0, 0, 0});
    gun->object->set("angles", tlm::game::Vec3{0, 0, 0});
    tlm::game::TurretState& t = tlm::game::initTurret(world, *gun, "mg42");
    // Between the two upper levels, so two levels blend their rotations.
    tlm::game::Entity& gunner = tlm::test::placeSoldier(world, "axis", {-40, 0, 60});
    // The link goes both ways: the gunner points at the turret through usedTurret and the "turret"
    // animation node, and the turret names the gunner as owner with inUse set.
    world.useAnimTree(gunner, "gunner");
    gunner.turretAnimNode = gunner.animState->tree->find("turret");
    gunner.turretAnimSet = true;
    gunner.usedTurret = gun->object;
    t.inUse = true;
    t.owner = gunner.object;
    bool aborted = false;
    for (auto _ : state) {
        world.levelTime += 50;
        // The step is called before the ||, so every iteration runs it even after an abort, and
        // one abort stays recorded to the end.
        aborted = tlm::game::turretPoseStep(world, gunner, *gun) || aborted;
    }
    if (aborted) state.SkipWithError("the pose gave up");
}
BENCHMARK(BM_TurretPoseStep)->Unit(benchmark::kMicrosecond);

// Eight of the 64 clients take turrets, as clients 1 to 8.
constexpr int kMpClients = 64;
constexpr int kMpTurrets = 8;

// A match of 64 connected clients, eight of them placed on turrets, where each iteration runs the
// turret update for every slot.
void BM_MpClientTurretFrame(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::addTestModel(folder, "mg",
                            {{"tag_origin"},
                             {"tag_aim", 0, {0, 0, 20}},
                             {"tag_aim_animated", 0, {0, 0, 20}},
                             {"tag_butt", 2, {-30, 0, 0}},
                             {"tag_player", 2, {-30, 0, 20}},
                             {"tag_flash", 2, {40, 0, 0}}});
    folder.add("weapons/mp/mg42",
               tlm::test::weaponFile({{"weaponType", "bullet"}, {"weaponClass", "turret"}, {"rightArc", "45"},
                                      {"leftArc", "45"}, {"topArc", "10"}, {"bottomArc", "20"},
                                      {"fireTime", "0.1"}, {"maxHorTurnSpeed", "360"}, {"maxVertTurnSpeed", "360"}}));
    tlm::test::MapBuilder map;
    map.room({-2048, -2048, 0}, {2048, 2048, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 16"}}}));
    folder.addMap("m", map.build(), true);
    tlm::test::addMpScripts(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    // Set before mpStart so the match admits all 64 clients.
    world.cvars["sv_maxclients"] = std::to_string(kMpClients);
    tlm::game::mpStart(world, tlm::test::kMpGametype);
    for (int i = 0; i < kMpClients; ++i)
        tlm::game::mpBegin(world, tlm::game::mpConnect(world, "player" + std::to_string(i)));
    auto& clients = world.mpState->clients;
    // Stops before indexing clients by slot, which needs all 64 entries.
    if (static_cast<int>(clients.size()) < kMpClients) {
        state.SkipWithError("the match did not take 64 clients");
        return;
    }
    for (int slot = 0; slot < kMpClients; ++slot) {
        tlm::game::Entity& p = *clients[size_t(slot)].player;
        p.object->set("sessionstate", "playing");
        p.object->set("health", int32_t{100});
        // Players stand on an 8 by 8 grid 200 apart, from -800 to 600; e.g. slot 9 stands at
        // (-600, -600).
        const float x = static_cast<float>(slot % 8) * 200.0f - 800.0f;
        const float y = static_cast<float>(slot / 8) * 200.0f - 800.0f;
        p.object->set("origin", tlm::game::Vec3{x, y, 16});
    }
    for (int i = 0; i < kMpTurrets; ++i) {
        tlm::game::Entity* gun = world.spawnEntity("misc_turret");
        gun->object->set("model", std::string("xmodel/mg"));
        // Turret i stands on the first row, 150 units to the -x side of client i + 1: turret 0 at
        // x = -750, client 1 at x = -600.
        gun->object->set("origin", tlm::game::Vec3{static_cast<float>(i) * 200.0f - 800.0f + 50.0f, -800.0f, 16});
        gun->object->set("angles", tlm::game::Vec3{0, 0, 0});
        tlm::game::initTurret(world, *gun, "mg42");
        // Remote clients (slot 0 is the host's own player).
        clients[size_t(i + 1)].useTarget = gun->number;
        tlm::game::mpClientTurret(world, i + 1, true);
    }
    int onTurrets = 0;
    // Counts every slot, so a turret taken by the wrong client, or a client holding none, shows as
    // a mismatch.
    for (int slot = 0; slot < kMpClients; ++slot) onTurrets += tlm::game::mpClientOnTurret(world, slot) ? 1 : 0;
    if (onTurrets != kMpTurrets) {
        state.SkipWithError("not every turret took its client");
        return;
    }
    // Odd i sets the button, so clients 2, 4, 6 and 8 fire while 1, 3, 5 and 7 only hold their
    // turrets.
    for (int i = 0; i < kMpTurrets; ++i) clients[size_t(i + 1)].buttons = i % 2 ? 0x1 : 0;  // half of them fire
    for (auto _ : state) {
        world.levelTime += 50;
        ++world.frameState.frameCount;
        // All 64 slots are updated, so the 56 clients off turrets count in the time too.
        for (int slot = 0; slot < kMpClients; ++slot) tlm::game::mpClientTurret(world, slot, false);
    }
    state.counters["on_turrets"] = onTurrets;
}
BENCHMARK(BM_MpClientTurretFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
