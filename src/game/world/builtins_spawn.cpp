// The spawning built-ins: actors from spawners, and entities of a class made directly.

#include "game/weapons/items.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <stdexcept>

namespace tlm::game::general {

using script::CallContext;
using script::Value;

namespace {

constexpr const char* kTriggerRadiusUsage =
    "USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )";

}  // namespace

// A spawner can spawn at most once per level time. $lastspawn holds the level time of its last
// successful spawn, truncated to 32 bits, and `force` is passed on to spawnActor.
Value spawnFromSpawner(World& world, CallContext& c, bool force) {
    Entity* spawner = world.entityOf(c.self);
    if (!spawner || !spawner->isSpawner) throw std::runtime_error("dospawn can only be called on actor spawners");
    const script::Value* last = spawner->object->find("$lastspawn");
    // A second call at or before the recorded time returns undefined without trying to spawn.
    if (last && last->isNumber() && world.levelTime <= static_cast<int64_t>(last->asInt())) return Value();
    // A name is passed only when exactly one argument is given.
    const Value name = c.argc == 1 ? c.arg(0) : Value();
    Entity* actor = world.spawnActor(*spawner, force, name);
    // A failed spawn leaves $lastspawn unchanged, so another attempt in the same level time is
    // allowed.
    if (!actor) return Value();
    spawner->object->set("$lastspawn", static_cast<int32_t>(static_cast<uint32_t>(world.levelTime)));
    return Value(actor->object);
}

Value doSpawn(World& world, CallContext& c) { return spawnFromSpawner(world, c, false); }

Value stalingradSpawn(World& world, CallContext& c) { return spawnFromSpawner(world, c, true); }

Value spawn(World& world, CallContext& c) {
    const std::string classname = c.arg(0).toString();
    Entity* e = world.spawnEntity(classname);
    script::Object& o = *e->object;
    // Origin and spawnflags are set only when given, so an undefined argument leaves the class
    // defaults.
    if (!c.arg(1).isUndefined()) o.set("origin", c.arg(1));
    if (!c.arg(2).isUndefined()) o.set("spawnflags", c.arg(2));
    if (classname == "trigger_radius") {
        // A failed call leaves the entity without its cylinder.
        if (c.argc < 5) throw std::runtime_error(kTriggerRadiusUsage);
        o.set("radius", c.arg(3).asFloat());
        o.set("height", c.arg(4).asFloat());
    }
    // Class names that start with "weapon_", in any letter case, are also set up as items.
    if (classname.size() >= 7 && util::equalsIgnoreAsciiCase(std::string_view(classname).substr(0, 7), "weapon_")) scriptSpawnItem(world, *e);
    return Value(e->object);
}

Value spawnVehicle(World& world, CallContext& c) {
    Entity* e = world.spawnEntity("script_vehicle");
    script::Object& o = *e->object;
    o.set("model", c.arg(0));
    o.set("targetname", c.arg(1));
    o.set("vehicletype", c.arg(2));
    // The origin and angles are applied only when the arguments are vectors; other values are
    // ignored.
    if (c.arg(3).is<Vec3>()) o.set("origin", c.arg(3));
    if (c.arg(4).is<Vec3>()) o.set("angles", c.arg(4));
    // A new vehicle starts with health 0 and takedamage set to 1.
    o.set("health", int32_t{0});
    keys::kTakeDamage.set(o, 1);
    return Value(e->object);
}

}  // namespace tlm::game::general
