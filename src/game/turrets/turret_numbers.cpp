/*
 * Supplies the turret code's random draws and its readings of weapon and spawn values, with every
 * parsed number passed through finiteTurretNumber so that NaN or infinity becomes 0.
 */
#include "game/turrets/turret_numbers.hpp"

#include "game/world/world.hpp"

#include <cmath>
#include <string>

namespace tlm::game {

namespace {

float finiteTurretNumber(double value) {
    // A double too large for float becomes infinite here and so also maps to 0.
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

float rand11(World& world) {
    const uint32_t u = world.turrets.random.next();
    // Example: u = 0 gives -1 and u = 2^31 gives 0; the highest draw stays just below 1.
    return static_cast<float>(static_cast<double>(u) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

float weaponNumber(const WeaponDef* def, std::string_view key) {
    if (def == nullptr) return 0.0f;
    const auto it = def->find(key);
    return it == def->end() ? 0.0f : finiteTurretNumber(weaponValueFloat(it->second));
}

float spawnOrWeapon(const script::Object& object, std::string_view spawnKey, const WeaponDef* def,
                    std::string_view weaponKey) {
    const script::Value v = object.get(std::string(spawnKey));
    if (v.isNumber()) return finiteTurretNumber(v.asFloat());
    if (v.is<std::string>()) return finiteTurretNumber(weaponValueFloat(v.asString()));
    return weaponNumber(def, weaponKey);
}

}  // namespace tlm::game
