// The think of one vehicle driving a 50-node path, and the linking of 1,000 vehicle nodes at
// level start.

#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/vehicle_level.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A world whose map holds a chain of `count` vehicle nodes 100 units apart along x, with
// speeds at both ends only, and a plane.
struct NodeYard {
    // Holds the plane's vehicle file and the generated map.
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    // Nodes are not linked here; each benchmark links them itself.
    explicit NodeYard(int count) {
        folder.add("vehicles/plane", "VEHICLEFILE\\type\\plane");
        std::vector<tlm::test::MapEntity> entities;
        for (int i = 0; i < count; ++i) {
            // Only the first and last nodes carry a speed of 10; the nodes in between leave it
            // empty for linking to fill in.
            const std::string speed = i == 0 || i == count - 1 ? "10" : "";
            const std::string target = i + 1 < count ? "n" + std::to_string(i + 1) : "";
            entities.push_back(tlm::test::vehicleNode("n" + std::to_string(i), target,
                                                      std::to_string(i * 100) + " 0 50", speed, i == 0 ? "0.5" : ""));
        }
        // The plane spawns with an empty model at the first node's position.
        entities.push_back(tlm::test::vehicleEntity("plane", "", "plane", "0 0 50"));
        tlm::test::MapBuilder map;
        // The floor stretches 1024 units past both ends of the chain, for example to x 6024 for 50
        // nodes.
        map.box({-1024, -1024, -16}, {static_cast<float>(count) * 100 + 1024, 1024, 0});
        folder.addMap("m", map.entities(tlm::test::entityText(entities)).build());
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        world->spawnMapEntities();
    }
};

// The vehicle state is put back on node 0 with that node's linked speed and lookahead and zero
// progress; the linked node list must not be empty.
void attachToFirstNode(tlm::game::World& world, tlm::game::VehicleState& s) {
    const tlm::game::VehicleNode& n = world.vehicles.nodes.front();
    // Clearing pathPos first drops flags such as atEnd from the previous run before the fields are
    // set.
    s.pathPos = {};
    s.pathPos.node = 0;
    s.pathPos.origin = n.origin;
    s.pathPos.speed = n.speed;
    s.pathPos.lookahead = n.lookahead;
    s.pathProgress = 0;
    s.onPath = true;
}

void BM_PathVehicleThink(benchmark::State& state) {
    NodeYard yard(50);
    tlm::game::World& world = *yard.world;
    // Linking must happen before the attach call, which reads the linked node list.
    tlm::game::linkVehicleNodes(world);
    tlm::game::Entity* plane = nullptr;
    for (const auto& e : world.entities) {
        if (e->classname == "script_vehicle") plane = e.get();
    }
    tlm::game::VehicleState& s = tlm::game::vehicleState(world, tlm::script::Value(plane->object));
    attachToFirstNode(world, s);
    int64_t restarts = 0;
    for (auto _ : state) {
        tlm::game::thinkVehicle(world, *plane);
        // On reaching the last node, the plane restarts at node 0, so every timed think is a think
        // on the path.
        if (s.pathPos.atEnd) {
            attachToFirstNode(world, s);
            ++restarts;
        }
    }
    if (!(plane->object->get("origin").asVector()[0] > 0.0f)) state.SkipWithError("the vehicle did not move");
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_PathVehicleThink)->Unit(benchmark::kMicrosecond);

void BM_LinkVehicleNodes(benchmark::State& state) {
    // With 1000 nodes, node 500 lies mid-chain, where the final check looks.
    NodeYard yard(1000);
    // Linking writes the filled-in values back; each run starts from the map's.
    struct Keys {
        tlm::script::Value speed, lookahead, angles;
    };
    std::vector<Keys> map;
    // The map's own speed, lookahead and angles values are saved once before any linking writes
    // over them.
    for (const auto& o : yard.world->vehicleNodeObjects) map.push_back({o->get("speed"), o->get("lookahead"), o->get("angles")});
    for (auto _ : state) {
        // Timing pauses while those values are restored, so only linkVehicleNodes is measured.
        state.PauseTiming();
        for (size_t i = 0; i < map.size(); ++i) {
            tlm::script::Object& o = *yard.world->vehicleNodeObjects[i];
            o.set("speed", map[i].speed);
            o.set("lookahead", map[i].lookahead);
            o.set("angles", map[i].angles);
        }
        state.ResumeTiming();
        tlm::game::linkVehicleNodes(*yard.world);
    }
    // Both the node count and the link from node 500 to node 501 must hold, or the chain counts as
    // unlinked.
    if (yard.world->vehicles.nodes.size() != 1000 || yard.world->vehicles.nodes[500].next != 501)
        state.SkipWithError("the chain did not link");
}
BENCHMARK(BM_LinkVehicleNodes)->Unit(benchmark::kMillisecond);

}  // namespace
