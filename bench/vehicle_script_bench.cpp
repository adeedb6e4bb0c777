// Script vehicles as a level uses them: eight trucks driving a path with engine sounds and
// turret targets, thought once each per frame; and one "fireturret" of a quad-barrel turret.

#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/vehicles/vehicle_turret_fire.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"
#include "support/vehicle_level.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::VehicleState;
using tlm::game::World;

// Eight trucks are thought once each per timed frame.
constexpr int kVehicles = 8;
// The path has 60 nodes, 100 units apart, so it spans x 0 to 5900.
constexpr int kNodes = 60;

// A long floor with a node chain along x, `kVehicles` trucks with engine sounds and one
// quad-barrel gun; sound hooks that keep every sound playing.
struct Convoy {
    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
    std::vector<Entity*> trucks;
    Entity* quad = nullptr;
    // This counter is shared by both play hooks, and each call returns it after incrementing, so
    // handles start at 1 and are never 0; the engine-sound check relies on that.
    int32_t handles = 0;

    Convoy() {
        tlm::test::addVehicleFiles(folder);
        // The trucks' vehicle file names the engine, idle and turret sounds that the hooks below
        // receive.
        folder.add("vehicles/convoy",
                   "VEHICLEFILE\\type\\4 wheel\\maxspeed\\30\\accel\\10\\enginesndspeed\\20\\steerwheels\\1"
                   "\\suspensiontravel\\12\\turretrotrate\\60\\turrethorizspanleft\\180\\turrethorizspanright\\180"
                   "\\turretvertspanup\\30\\turretvertspandown\\30\\lowidlesnd\\idle_lo\\highidlesnd\\idle_hi"
                   "\\lowenginesnd\\eng_lo\\highenginesnd\\eng_hi\\turretspinsnd\\spin\\turretstopsnd\\spin_stop");
        // The quad-barrel gun fires the quad_mg weapon defined next.
        folder.add("vehicles/quadgun", "VEHICLEFILE\\type\\4 wheel\\quadbarrel\\1\\turretweapon\\quad_mg");
        folder.add("weapons/sp/quad_mg", tlm::test::weaponFile({{"weaponType", "bullet"}, {"damage", "20"},
                                                                  {"worldFlashEffect", "fx/flash"},
                                                                  {"fireSound", "quad_fire"}, {"fireTime", "0.1"}}));
        // Each bone names its parent index and offset; the four flash tags all hang off
        // tag_barrel, at y plus or minus 10 and at z 0 or 10.
        std::vector<tlm::test::TestBone> bones = {
            {"tag_origin"}, {"tag_body", 0, {0, 0, 20}}, {"tag_turret", 1, {0, 0, 30}}, {"tag_barrel", 2, {10, 0, 0}},
            {"tag_flash", 3, {50, 10, 0}}, {"tag_flash_11", 3, {50, -10, 0}}, {"tag_flash_2", 3, {50, 10, 10}},
            {"tag_flash_22", 3, {50, -10, 10}}};
        tlm::test::addTestModel(folder, "quad", bones);

        std::vector<tlm::test::MapEntity> entities = {{{"classname", "info_player_start"}, {"origin", "0 -900 0"}}};
        for (int i = 0; i < kNodes; ++i) {
            // Each node targets the next; the last node, n59, gets an empty target, which ends the
            // chain.
            const std::string target = i + 1 < kNodes ? "n" + std::to_string(i + 1) : "";
            // Only n0 receives the two extra node values, 15 and 1; the others pass empty strings.
            entities.push_back(tlm::test::vehicleNode("n" + std::to_string(i), target,
                                                      std::to_string(i * 100) + " 0 0", i == 0 ? "15" : "",
                                                      i == 0 ? "1" : ""));
        }
        // The trucks spawn at x 0, 200, and so on up to 1400, all on y 0.
        for (int i = 0; i < kVehicles; ++i)
            entities.push_back(tlm::test::vehicleEntity("t" + std::to_string(i), "xmodel/truck", "convoy",
                                                        std::to_string(i * 200) + " 0 0"));
        entities.push_back(tlm::test::vehicleEntity("quad", "xmodel/quad", "quadgun", "0 -600 0"));
        tlm::test::MapBuilder map;
        // The floor runs from x -1024 to 60 times 100 plus 1024, which is 7024, so it covers the
        // whole node chain with margin, and its top is at z 0.
        map.box({-1024, -1024, -16}, {kNodes * 100 + 1024, 1024, 0});
        folder.addMap("m", map.entities(tlm::test::entityText(entities)).build());
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        world->spawnMapEntities();
        // Nodes are linked after the map entities spawn, and before the attach calls below, which
        // index the linked node list.
        tlm::game::linkVehicleNodes(*world);

        world->hooks.playSound = [this](const std::string&, const Vec3*, float*, int32_t) { return ++handles; };
        world->hooks.playBlendSound = [this](const std::string&, const std::string&, float, const Vec3&, int32_t) {
            return ++handles;
        };
        // Always reporting success keeps the blended engine sounds treated as still playing.
        world->hooks.setBlendSound = [](int32_t, float, const Vec3&) { return true; };

        // Vehicles are sorted by targetname: "quad" becomes the gun, and every other
        // script_vehicle becomes a truck.
        for (const auto& e : world->entities) {
            if (e->classname != "script_vehicle") continue;
            if (e->object->get("targetname").toString() == "quad") quad = e.get();
            else trucks.push_back(e.get());
        }
        for (size_t i = 0; i < trucks.size(); ++i) {
            trucks[i]->object->set("health", 1000);
            VehicleState& s = tlm::game::vehicleState(*world, tlm::script::Value(trucks[i]->object));
            // Truck i starts at node 2i, so the trucks are spread from n0 to n14.
            attach(s, static_cast<int32_t>(i) * 2);
            s.turretTargetActive = true;
            // Each truck aims at its own point; for example, truck 3 aims at (900, 800, 40).
            s.turretTargetPoint = {static_cast<float>(i) * 300.0f, 800.0f, 40.0f};
        }
        quad->object->set("health", 100);
        tlm::game::vehicleState(*world, tlm::script::Value(quad->object));
    }

    // This places a vehicle's path position at the given index in the linked node list.
    void attach(VehicleState& s, int32_t node) { tlm::test::attachAtNode(world->vehicles.nodes, s, node); }
};

void BM_EightPathVehiclesPerFrame(benchmark::State& state) {
    Convoy convoy;
    World& world = *convoy.world;
    // The first thinks set the trucks down.
    for (Entity* e : convoy.trucks) tlm::game::thinkVehicle(world, *e);
    int64_t restarts = 0;
    for (auto _ : state) {
        // Advancing the level clock by 50 per frame gives the thinks the passage of time that a
        // real frame would.
        world.levelTime += 50;
        for (Entity* e : convoy.trucks) {
            tlm::game::thinkVehicle(world, *e);
            VehicleState& s = *e->vehicleState;
            // A truck that reaches the end of the chain goes back to n0 and counts as one restart,
            // so the convoy never runs out of path.
            if (s.pathPos.atEnd) {
                convoy.attach(s, 0);
                ++restarts;
            }
        }
    }
    // The first truck must end up at a positive x, showing that it moved along the chain.
    if (!(convoy.trucks[0]->object->get("origin").asVector()[0] > 0.0f)) state.SkipWithError("the trucks did not move");
    // A zero handle means the engine sound was never started, since the hooks never hand out 0.
    if (convoy.trucks[0]->vehicleState->engineSoundHandle == 0) state.SkipWithError("no engine sound");
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_EightPathVehiclesPerFrame)->Unit(benchmark::kMicrosecond);

void BM_QuadBarrelFireTurret(benchmark::State& state) {
    Convoy convoy;
    World& world = *convoy.world;
    for (auto _ : state) {
        tlm::game::fireVehicleTurret(world, *convoy.quad);
        // The owner drains the effect queue every frame.
        if (world.outbox.fxEvents.size() > 1000) world.outbox.fxEvents.clear();
    }
    // After firing, the gun's vehicle state must show a fireTime of 100.
    if (convoy.quad->vehicleState->fireTime != 100) state.SkipWithError("the turret did not fire");
}
BENCHMARK(BM_QuadBarrelFireTurret)->Unit(benchmark::kMicrosecond);

}  // namespace
