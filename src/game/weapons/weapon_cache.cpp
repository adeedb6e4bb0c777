/*
 * Reads weapon definitions on first use and keeps them in the world's weapon state by lower-case
 * name, storing failures as null as well. Every value lookup goes through weapon(), lower-cases
 * the key to match the parsed keys, and converts the found text, so an absent weapon or key reads
 * as empty or 0.
 */
#include "game/weapons/weapon_cache.hpp"

#include "fs/vfs.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

std::shared_ptr<const WeaponDef> readWeapon(const World& world, const std::string& lowerName) {
    // Names that could leave the weapons folder are refused before any path is built.
    if (!isPlainFileName(lowerName)) return nullptr;
    const std::string path = (world.isMultiplayer() ? "weapons/mp/" : "weapons/sp/") + lowerName;
    std::optional<std::vector<uint8_t>> bytes;
    try {
        // A read that throws runtime_error and one that returns nothing both mean there is no
        // weapon.
        bytes = world.vfs.read(path);
    } catch (const std::runtime_error&) {
        return nullptr;  // unreadable: the weapon does not exist
    }
    if (!bytes) return nullptr;
    std::optional<WeaponDef> def =
        parseWeaponFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!def) return nullptr;
    return std::make_shared<const WeaponDef>(std::move(*def));
}

const std::string* findValue(World& world, std::string_view name, std::string_view key) {
    const std::shared_ptr<const WeaponDef>& def = weapon(world, name);
    if (!def) return nullptr;
    // Parsed keys are lower-case, so the key is lowered too.
    auto it = def->find(util::asciiLower(key));
    return it == def->end() ? nullptr : &it->second;
}

}  // namespace

const std::shared_ptr<const WeaponDef>& weapon(World& world, std::string_view name) {
    // Lower-casing first makes "Rifle" and "rifle" share one entry.
    std::string lowerName = util::asciiLower(name);
    auto& cache = world.weapons.definitions;
    if (auto it = cache.find(lowerName); it != cache.end()) return it->second;
    std::shared_ptr<const WeaponDef> def = readWeapon(world, lowerName);
    // A null result is stored too, so a missing file is not read again; the returned reference
    // lives in an unordered_map node, which rehashing does not move.
    return cache.emplace(std::move(lowerName), std::move(def)).first->second;
}

std::string weaponField(World& world, std::string_view name, std::string_view key) {
    const std::string* value = findValue(world, name, key);
    return value ? *value : std::string();
}

int32_t weaponInt(World& world, std::string_view name, std::string_view key) {
    const std::string* value = findValue(world, name, key);
    return value ? weaponValueInt(*value) : 0;
}

float weaponFloat(World& world, std::string_view name, std::string_view key) {
    const std::string* value = findValue(world, name, key);
    return value ? weaponValueFloat(*value) : 0.0f;
}

}  // namespace tlm::game
