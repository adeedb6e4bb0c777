// Finding entities, path nodes, vehicle nodes and spawners by the value of a key.

#include "game/world/builtin_errors.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string_view>

namespace tlm::game::general {

namespace {

using script::CallContext;
using script::ObjectPtr;
using script::Value;

using Objects = std::vector<ObjectPtr>;

// The objects whose field named by the key (lower-cased) equals the value.
template <class Range, class ObjectOf>
Objects findByKey(const Range& candidates, ObjectOf objectOf, const Value& value, const Value& key) {
    // The key is lower-cased to name the field, but the value is compared as given, using Value
    // equality.
    const std::string field = script::lower(key.toString());
    Objects found;
    // Matches keep the order of the candidate range.
    for (const auto& candidate : candidates) {
        const ObjectPtr& object = objectOf(candidate);
        if (object->get(field) == value) found.push_back(object);
    }
    return found;
}

// The objects of the entities that are not freed, in creation order.
Objects liveEntities(const World& world) {
    Objects live;
    for (const auto& e : world.entities) {
        if (!e->object->freed) live.push_back(e->object);
    }
    return live;
}

Objects findEntitiesByKey(const World& world, const Value& value, const Value& key) {
    // Only entity lookups reject a missing key; node lookups pass it through as is.
    if (key.isUndefined()) throw std::runtime_error("getent/getentarray need a key");
    return findByKey(liveEntities(world), [](const ObjectPtr& o) -> const ObjectPtr& { return o; }, value, key);
}

Objects findPathNodesByKey(const World& world, const Value& value, const Value& key) {
    // Path and vehicle node lookups do not filter out freed objects, unlike the entity lookups.
    return findByKey(world.pathNodes, [](const PathNode& n) -> const ObjectPtr& { return n.object; }, value, key);
}

Objects findVehicleNodesByKey(const World& world, const Value& value, const Value& key) {
    return findByKey(world.vehicleNodeObjects, [](const ObjectPtr& o) -> const ObjectPtr& { return o; }, value, key);
}

// The only match, undefined for none; several fail with the message and the value.
Value onlyMatch(const Objects& found, const char* message, const Value& value) {
    // The error text is the message followed by the value's text, for example "getnode used with
    // more than one node matching " then the searched value.
    if (found.size() > 1) throw std::runtime_error(message + value.toString());
    return found.empty() ? Value() : Value(found.front());
}

Objects liveSpawners(const World& world) {
    Objects out;
    for (const auto& e : world.entities) {
        if (e->isSpawner && !e->object->freed) out.push_back(e->object);
    }
    return out;
}

// Any team other than "axis" or "allies", misspellings included, maps to the neutral prefix.
std::string_view classPrefixOfTeam(const std::string& team) {
    if (team == "axis") return "actor_axis_";
    if (team == "allies") return "actor_ally_";
    return "actor_neutral_";
}

}  // namespace

script::ArrayPtr toArray(script::VM& vm, const std::vector<ObjectPtr>& objects) {
    script::ArrayPtr array = vm.newArray();
    int32_t key = 0;
    // Array keys run 0, 1, 2, ... in the order of the input.
    for (const ObjectPtr& o : objects) array->set(script::ArrayKey::ofInt(key++), o);
    return array;
}

Value getEnt(World& world, CallContext& c) {
    return onlyMatch(findEntitiesByKey(world, c.arg(0), c.arg(1)), "getent used with more than one entity matching ",
                     c.arg(0));
}

Value getEntArray(World& world, CallContext& c) {
    // With no arguments, the result is every live entity. Passing undefined explicitly as the
    // first argument is an error instead.
    if (c.argc == 0) return toArray(world.vm, liveEntities(world));
    if (c.arg(0).isUndefined()) throw std::runtime_error("getentarray without arguments is not supported");
    return toArray(world.vm, findEntitiesByKey(world, c.arg(0), c.arg(1)));
}

Value getNode(World& world, CallContext& c) {
    return onlyMatch(findPathNodesByKey(world, c.arg(0), c.arg(1)), "getnode used with more than one node matching ",
                     c.arg(0));
}

Value getNodeArray(World& world, CallContext& c) {
    return toArray(world.vm, findPathNodesByKey(world, c.arg(0), c.arg(1)));
}

Value getAllNodes(World& world, CallContext&) {
    Objects all;
    for (const PathNode& node : world.pathNodes) all.push_back(node.object);
    return toArray(world.vm, all);
}

Value getVehicleNode(World& world, CallContext& c) {
    const Objects found = findVehicleNodesByKey(world, c.arg(0), c.arg(1));
    // Unlike getnode, several vehicle-node matches are not an error; the first one in list order
    // is returned.
    return found.empty() ? Value() : Value(found.front());
}

Value getVehicleNodeArray(World& world, CallContext& c) {
    return toArray(world.vm, findVehicleNodesByKey(world, c.arg(0), c.arg(1)));
}

Value getAllVehicleNodes(World& world, CallContext&) { return toArray(world.vm, world.vehicleNodeObjects); }

Value getSpawnerArray(World& world, CallContext&) { return toArray(world.vm, liveSpawners(world)); }

Value getSpawnerTeamArray(World& world, CallContext& c) {
    const std::string team = c.arg(0).toString();
    const std::string_view prefix = classPrefixOfTeam(team);
    Objects out;
    for (const auto& e : world.entities) {
        if (!e->isSpawner || e->object->freed) continue;
        const Value set = keys::kSpawnerTeam.value(*e->object);
        const bool member =
            set.isUndefined() ? std::string_view(e->classname).starts_with(prefix) : set.toString() == team;
        if (member) out.push_back(e->object);
    }
    return toArray(world.vm, out);
}

Value setSpawnerTeam(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (!e || !e->isSpawner) throw std::runtime_error("setspawnerteam can only be applied to AI spawners");
    const std::string team = c.arg(0).toString();
    // Only these three exact, lower-case names are accepted.
    if (team != "axis" && team != "allies" && team != "neutral")
        throw std::runtime_error("unknown team '" + team + "', should be axis, allies, or neutral");
    keys::kSpawnerTeam.set(*e->object, team);
    return {};
}

Value getAiArray(World& world, CallContext& c) {
    const Value& team = c.arg(0);
    Objects out;
    for (const auto& e : world.entities) {
        const script::Object& o = *e->object;
        // Freed objects, objects whose class is not "actor", and actors that are not alive are
        // skipped.
        if (o.freed || o.className != "actor" || !world.isAlive(*e)) continue;
        // An undefined team argument returns actors of every team.
        if (!team.isUndefined() && !(o.get("team") == team)) continue;
        out.push_back(e->object);
    }
    return toArray(world.vm, out);
}

Value drawCompassFriendlies(World& world, CallContext& c) {
    world.ui.drawCompassFriendlies = c.arg(0).truthy();
    return {};
}

Value getEntityNumber(World& world, CallContext& c) {
    // getentitynumber and getentnum return the same number and differ only in the name used in the
    // error.
    return world.requireEntity(c.self, onNonEntity("getentitynumber")).number;
}

Value getEntNum(World& world, CallContext& c) {
    return world.requireEntity(c.self, onNonEntity("getentnum")).number;
}

}  // namespace tlm::game::general
