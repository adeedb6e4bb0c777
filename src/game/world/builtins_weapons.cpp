// The weapon definition queries: single values of a named weapon's definition.

#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game::general {

using script::CallContext;
using script::Value;

namespace {

// The key's value in the definition of the weapon named by the value's text; empty when
// the key is absent. Throws "unknown weapon <name>" for a weapon without a definition.
std::string weaponQueryText(World& world, const Value& weaponValue, std::string_view key) {
    const std::string name = weaponValue.toString();
    const std::shared_ptr<const WeaponDef>& def = weapon(world, name);
    if (!def) throw std::runtime_error("unknown weapon " + name);
    auto it = def->find(key);
    return it == def->end() ? std::string() : it->second;
}

Value isOne(World& world, const CallContext& c, std::string_view key) {
    return int32_t{weaponQueryText(world, c.arg(0), key) == "1"};
}

}  // namespace

Value getWeaponModel(World& world, CallContext& c) { return weaponQueryText(world, c.arg(0), "worldmodel"); }
Value weaponFightDist(World& world, CallContext& c) {
    return weaponValueFloat(weaponQueryText(world, c.arg(0), "fightdist"));
}
Value weaponMaxDist(World& world, CallContext& c) {
    return weaponValueFloat(weaponQueryText(world, c.arg(0), "maxdist"));
}
Value weaponClipSize(World& world, CallContext& c) {
    return weaponValueInt(weaponQueryText(world, c.arg(0), "clipsize"));
}
Value weaponIsSemiAuto(World& world, CallContext& c) { return isOne(world, c, "semiauto"); }
Value weaponIsBoltAction(World& world, CallContext& c) { return isOne(world, c, "boltaction"); }
Value weaponType(World& world, CallContext& c) { return weaponQueryText(world, c.arg(0), "weapontype"); }
Value weaponClass(World& world, CallContext& c) { return weaponQueryText(world, c.arg(0), "weaponclass"); }

}  // namespace tlm::game::general
