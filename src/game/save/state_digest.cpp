/*
 * Renders the world's state as newline-separated text: a header with map name, level time, machine
 * time and entity count, then the level object's fields, one line per entity (followed by a
 * vehicle line when it has vehicle state), the machine's threads, the settings and a closing line
 * of collection sizes. Script values go through fieldValue, which shows objects and arrays only by
 * id or size. Object fields and settings are sorted by name, so the same contents give the same
 * text whatever order their containers hold them in.
 */
#include "game/save/state_digest.hpp"

#include "game/world/world.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

// Objects show only as their id and arrays only as their entry count, with 0 for a null pointer.
// The text therefore never descends into nested objects and cannot loop on cycles. Any other value
// shows as its type name and its text.
std::string fieldValue(const script::Value& v) {
    if (const script::ObjectPtr* o = v.getIf<script::ObjectPtr>()) return "obj#" + std::to_string(*o ? (*o)->id : 0);
    if (const script::ArrayPtr* a = v.getIf<script::ArrayPtr>())
        return "array[" + std::to_string(*a ? (*a)->entries.size() : 0) + "]";
    return v.typeName() + ":" + v.toString();
}

// "%g" of a float, as the digest writes its floats.
std::string floatText(float value) {
    char text[32];
    // %g keeps at most six significant digits, so two nearby floats can print the same text.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The vehicle's place on its path: its node and, when a switch is armed, the switch node's
// targetname, next node and length and the former node's next.
std::string vehicleLine(const Entity& e, const VehicleState& v) {
    const VehiclePathPos& p = v.pathPos;
    std::string line = "vehicle " + std::to_string(e.number) + " node " + std::to_string(p.node) + " switch " +
                       (p.switchActive ? "1" : "0");
    if (p.switchActive)
        line += " " + p.switchNode.targetname + "->" + std::to_string(p.switchNode.next) + " len " +
                floatText(p.switchNode.distToNext) + " orig " + std::to_string(p.savedNode.next);
    return line + "\n";
}

}  // namespace

std::string describeObjectFields(const script::Object& object) {
    std::vector<std::string> items;
    items.reserve(object.fields.size());
    for (const auto& [name, value] : object.fields) items.push_back(name + "=" + fieldValue(value));
    // Sorting the finished "name=value" strings byte-wise makes the result independent of the
    // fields container's order. For example, fields b and a come out as " a=... b=...".
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& item : items) {
        out += ' ';
        out += item;
    }
    return out;
}

std::string World::stateDigest() const {
    const World& world = *this;
    std::string out;
    out += "map " + world.mapName + " time " + std::to_string(world.levelTime) + " vmtime " +
           std::to_string(world.vm.now) + " entities " + std::to_string(world.entities.size()) + "\n";
    out += "level";
    // A world without a level object still prints the bare "level" line.
    if (world.vm.level) out += describeObjectFields(*world.vm.level);
    out += "\n";
    for (const auto& e : world.entities) {
        const script::Object* object = e->object.get();
        out += "ent " + std::to_string(e->number) + " " + e->classname + " obj#" +
               std::to_string(object ? object->id : 0);
        // A null or freed object ends the line with "removed" and skips the tree, attachment
        // count, fields and vehicle line.
        if (!object || object->freed) {
            out += " removed\n";
            continue;
        }
        out += " tree " + e->animTree + " att " + std::to_string(e->attachments.size());
        out += describeObjectFields(*object);
        out += "\n";
        // The vehicle line follows its entity's own line.
        if (e->vehicleState) out += vehicleLine(*e, *e->vehicleState);
    }
    for (const std::string& thread : world.vm.describeThreads()) out += "thread " + thread + "\n";
    // By byte order of the names, not the map's own order.
    const std::map<std::string, std::string> settings(world.cvars.begin(), world.cvars.end());
    for (const auto& [name, value] : settings) out += "cvar " + name + "=" + value + "\n";
    out += "hud " + std::to_string(world.ui.hudElements.size()) + " notifies " +
           std::to_string(world.frameState.pendingNotifies.size()) + " movers " +
           std::to_string(world.motion.movers.size()) + " links " + std::to_string(world.motion.links.size()) +
           " inventories " +
           std::to_string(world.weapons.inventories.size()) + " paths " +
           std::to_string(world.ai.entityBlockedLinks.size()) + "\n";
    return out;
}

}  // namespace tlm::game
