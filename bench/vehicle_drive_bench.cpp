// One step of the drive physics in a walled yard, and the whole think of a tank that the
// player drives (free drive, six wheel traces, turret aim and touch) in a world of 200
// entities; the touch rebuilds the entity clips on every think.

#include "game/collision/collision_world.hpp"
#include "game/vehicles/drive_move.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/vehicle_level.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each iteration runs one driveMove step on the same body, so every step starts from the position,
// angles and motion the previous step left behind.
void BM_DriveMove(benchmark::State& state) {
    tlm::test::MapBuilder map;
    // The room gives the traces walls to hit, and the box and ramp inside it add an obstacle and a
    // slope near the middle of the yard.
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.box({100, -50, 0}, {160, 50, 40});
    map.ramp({-300, -100, 0}, {-150, 100, 24});
    const tlm::test::CollisionMap yard(map);
    const tlm::game::DriveParams params{400.0f, 300.0f, 60.0f, 120.0f};
    const tlm::game::DriveCommand command{127, 40, 0, 0.0f};
    const tlm::game::DriveTrace box{{-40, -40, 0}, {40, 40, 80}, 0x810211, -1};
    tlm::game::DriveBody body;
    // The body starts slightly above the room's floor, which lies at z 0.
    body.origin = {0, 0, 0.1f};
    int64_t steps = 0;
    for (auto _ : state) {
        // The heading is refreshed from the angles the previous step produced before each move.
        body.heading = body.angles;
        tlm::game::driveMove(yard.world, body, params, command, box);
        benchmark::DoNotOptimize(body.origin);
        // Every 400 steps the body goes back to a default-constructed DriveBody, for example after
        // steps 400 and 800, so a long run keeps repeating a bounded stretch of motion instead of
        // a drift that keeps growing.
        if (++steps % 400 == 0) body = {};
    }
    // A non-finite x coordinate after the loop marks the run as an error, so its time is not
    // reported as a result.
    if (!std::isfinite(body.origin[0])) state.SkipWithError("the body left the numbers");
}
BENCHMARK(BM_DriveMove)->Unit(benchmark::kMicrosecond);

// The vehicle level with a driven tank, 100 script models and 99 brush models.
struct TankYard {
    // Holds the vehicle files and the built map that the World reads through its vfs.
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    // The constructor sets this to the last script_vehicle it finds among the world's entities; it
    // stays null if there is none.
    tlm::game::Entity* tank = nullptr;

    TankYard() {
        tlm::test::addVehicleFiles(folder);
        // The tank's vehicle file is written as backslash-separated key and value pairs after its
        // header.
        folder.add("vehicles/benchtank",
                   "VEHICLEFILE\\type\\tank\\maxspeed\\20\\accel\\10\\rotrate\\30\\rotaccel\\60\\turretrotrate\\60"
                   "\\turrethorizspanleft\\180\\turrethorizspanright\\180\\turretvertspanup\\30\\turretvertspandown\\10"
                   "\\collisiondamage\\50\\collisionspeed\\10");
        std::vector<tlm::test::MapEntity> entities = tlm::test::vehicleLevelEntities();
        // This collmap entity uses brush model *1, the same model the 99 brush models below use.
        entities.push_back({{"classname", "script_vehicle_collmap"}, {"targetname", "XModel/Tank"}, {"model", "*1"}});
        entities.push_back(tlm::test::vehicleEntity("tank", "xmodel/tank", "benchtank", "0 -300 0"));
        // There are 100 script models 18 units apart at y 700; x runs from -900 for i 0 to 882 for
        // i 99.
        for (int i = 0; i < 100; ++i) {
            entities.push_back({{"classname", "script_model"},
                                {"origin", std::to_string(-900 + i * 18) + " 700 0"}});
        }
        // There are 99 brush models at y 900 and z 200; x runs from -900 to 864 for i 98.
        for (int i = 0; i < 99; ++i) {
            entities.push_back({{"classname", "script_brushmodel"}, {"model", "*1"},
                                {"origin", std::to_string(-900 + i * 18) + " 900 200"}});
        }
        folder.addMap("m", tlm::test::vehicleLevelMap().entities(tlm::test::entityText(entities)).build());
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        world->prepareStart();
        // If several script_vehicles exist, the last one in entity order is kept.
        for (const auto& e : world->entities) {
            if (e->classname == "script_vehicle") tank = e.get();
        }
    }
};

void BM_DrivenTankThink(benchmark::State& state) {
    TankYard yard;
    tlm::game::World& world = *yard.world;
    tlm::game::Entity& tank = *yard.tank;
    // The vehicle state is fetched or made once, and the reference is kept so the loop can reset
    // its velocities directly.
    tlm::game::VehicleState& s = tlm::game::vehicleState(world, tlm::script::Value(tank.object));
    tank.object->set("health", 1000);
    // Setting the owner to the local player's number puts the tank under the player's input below.
    s.owner = world.player->number;
    world.localInput.inputMove = {127, 60};
    world.localInput.inputAngles = {10, 45, 0};
    world.localInput.heldButtons = 1;
    // This first think happens outside timing, so one-time setup in it does not land in the
    // measurement.
    tlm::game::thinkVehicle(world, tank);  // the first think
    // The origin recorded after the first think is where every reset below returns the tank.
    const tlm::game::Vec3 start = tank.object->get("origin").asVector();
    int64_t thinks = 0;
    for (auto _ : state) {
        tlm::game::thinkVehicle(world, tank);
        // Every 200 thinks, the origin and all three velocities are reset, so the tank keeps
        // driving the same stretch of the level.
        if (++thinks % 200 == 0) {
            tank.object->set("origin", start);
            s.velocity = s.bodyVelocity = s.angularVelocity = {};
        }
    }
    // The world must hold at least 200 entities, or the run does not reflect the intended load.
    if (world.entities.size() < 200) state.SkipWithError("fewer than 200 entities");
    state.counters["entities"] = static_cast<double>(world.entities.size());
    state.counters["clips"] = static_cast<double>(world.collision.entityClips().size());
}
BENCHMARK(BM_DrivenTankThink)->Unit(benchmark::kMicrosecond);

// The share of the think above that rebuilds the entity clips.
void BM_EntityClipRebuild(benchmark::State& state) {
    TankYard yard;
    // The tank's vehicle state is created before timing, as the think benchmark does, so the
    // rebuild runs over the same set of entities.
    tlm::game::vehicleState(*yard.world, tlm::script::Value(yard.tank->object));
    for (auto _ : state) yard.world->syncEntityClips();
    state.counters["clips"] = static_cast<double>(yard.world->collision.entityClips().size());
}
BENCHMARK(BM_EntityClipRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
