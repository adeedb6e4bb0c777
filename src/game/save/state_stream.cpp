/*
 * Gathers the world's script-object roots and writes the whole state stream. saveState first fills
 * an ObjectTable from every root and from the machine's own state, and only then writes anything,
 * because every later object reference is written as an index into that table. The table goes out
 * before the machine state, world values, collections and entity list, so those sections can refer
 * to any collected object.
 */
#include "game/save/state_stream.hpp"

#include "game/save/entity_records.hpp"
#include "game/save/world_collections.hpp"
#include "game/save/world_values.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

std::vector<script::Value> stateRoots(const World& world) {
    std::vector<script::Value> roots;
    // Null pointers are skipped, so the returned roots hold only non-null objects.
    const auto add = [&](const script::ObjectPtr& object) {
        if (object) roots.emplace_back(object);
    };
    add(world.vm.level);
    add(world.vm.game);
    add(world.vm.anim);
    for (const auto& e : world.entities) add(e->object);
    // Turrets and vehicles may hold objects that nothing else reaches (a freed target).
    for (const auto& e : world.entities) {
        if (const TurretState* t = e->turret.get()) {
            add(t->scriptTarget);
            add(t->aimTarget);
            add(t->owner);
        }
        if (const VehicleState* v = e->vehicleState.get()) {
            add(v->turretTargetEntity);
            add(v->pathPos.switchNode.object);
            add(v->pathPos.savedNode.object);
        }
    }
    for (const PathNode& node : world.pathNodes) add(node.object);
    for (const script::ObjectPtr& object : world.vehicleNodeObjects) add(object);
    for (const script::ObjectPtr& hud : world.ui.hudElements) add(hud);
    for (const PendingNotify& pending : world.frameState.pendingNotifies) add(pending.target);
    add(world.combat.worldspawnObject);
    return roots;
}

void installFunctionRefs(World& world, script::ObjectTable& table) {
    script::VM& vm = world.vm;
    // Both lambdas capture the machine by reference, so the table must not be used after the world
    // is gone.
    table.functionWriter = [&vm](script::StateWriter& w, int32_t index) { vm.writeFunctionName(w, index); };
    table.functionReader = [&vm](script::StateReader& r) { return vm.readFunctionName(r); };
}

void saveState(World& world, script::StateWriter& writer) {
    script::ObjectTable table;
    installFunctionRefs(world, table);
    for (const script::Value& root : stateRoots(world)) table.collect(root);
    // Runs after the roots, so the objects the machine reaches are added after those of the world.
    world.vm.collectState(table);
    writer.str(world.mapName);
    world.vm.writeCompileModes(writer);
    table.write(writer);
    world.vm.saveState(writer, table);
    writeWorldValues(world, writer);
    writeWorldCollections(world, writer, table);
    writeEntityList(world, writer, table);
}

}  // namespace tlm::game
