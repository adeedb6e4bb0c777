#pragma once

// The vehicle level of tests/support over a world whose map entities have spawned and whose
// vehicle nodes are linked; vehicles are added per test.

#include "game/vehicles/vehicle_think.hpp"
#include "game/world/general_script.hpp"
#include "support/vehicle_level.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class VehicleLevelTest : public GeneralScriptTest {
protected:
    void SetUp() override {}

    // Loads the level with the extra map entities; `files` false leaves the vehicle files out.
    void loadLevel(const std::vector<MapEntity>& extra = {}, bool files = true) {
        if (files) addVehicleFiles(folder);
        std::vector<MapEntity> entities = vehicleLevelEntities();
        entities.insert(entities.end(), extra.begin(), extra.end());
        load(vehicleLevelMap(), entities);
        world->prepareStart();
        lines.clear();
    }

    game::Entity& named(const std::string& targetname) const {
        for (const auto& e : world->entities) {
            if (e->object->get("targetname").toString() == targetname) return *e;
        }
        throw std::runtime_error("no entity " + targetname);
    }
    game::VehicleState& state(const std::string& targetname) {
        return game::vehicleState(*world, script::Value(named(targetname).object));
    }
    int32_t node(const std::string& targetname) const {
        for (size_t i = 0; i < world->vehicles.nodes.size(); ++i) {
            if (world->vehicles.nodes[i].targetname == targetname) return static_cast<int32_t>(i);
        }
        throw std::runtime_error("no vehicle node " + targetname);
    }
    // Puts the vehicle on the node, moving along its path.
    void attach(game::VehicleState& s, int32_t index) { attachAtNode(world->vehicles.nodes, s, index); }
    // The notifies raised on the entity from now on, in order.
    std::shared_ptr<std::vector<std::string>> recordNotifies(const std::string& targetname) {
        auto seen = std::make_shared<std::vector<std::string>>();
        const script::ObjectPtr target = named(targetname).object;
        world->vm.notifyHook = [seen, target](const script::ObjectPtr& o, const std::string& event,
                                              const std::vector<script::Value>&) {
            if (o == target) seen->push_back(event);
        };
        return seen;
    }
    game::Vec3 field(const std::string& targetname, const char* key) const {
        return named(targetname).object->get(key).asVector();
    }
    void frame() { world->frame(true); }
};

}  // namespace tlm::test
