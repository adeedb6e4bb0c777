/*
 * Names the hit locations by index and gives the damage multiplier for a hit there. When the
 * attacker's weapon is a bullet weapon, its "loc" key for the location decides, with underscores
 * removed from the name. Otherwise a per-world table decides, read once from a text file of
 * backslash-separated fields. In single player, a rifle bullet that hits the helmet is scored as a
 * head hit.
 */
#include "game/combat/hit_locations.hpp"

#include "fs/vfs.hpp"
#include "game/combat/damage.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"
#include "util/text_pieces.hpp"

#include <algorithm>
#include <stdexcept>

namespace tlm::game {

namespace {

// The index of a name in this array is its location number. Index 0, "none", is what unknown names
// and indices map to.
constexpr std::array<std::string_view, kHitLocationCount> kNames = {
    "none",           "helmet",          "head",            "neck",           "torso_upper",
    "torso_lower",    "right_arm_upper", "left_arm_upper",  "right_arm_lower", "left_arm_lower",
    "right_hand",     "left_hand",       "right_leg_upper", "left_leg_upper", "right_leg_lower",
    "left_leg_lower", "right_foot",      "left_foot",       "gun"};

constexpr int32_t kHelmet = 1;
constexpr int32_t kHead = 2;

// The world's table, read on first need and never again.
const std::array<float, kHitLocationCount>& locationTable(World& world) {
    CombatState& combat = world.combat;
    if (combat.hitLocationTableLoaded) return combat.hitLocationTable;
    combat.hitLocationTableLoaded = true;
    combat.hitLocationTable.fill(1.0f);
    const char* path = world.isMultiplayer() ? "info/mp_lochit_dmgtable" : "info/ai_lochit_dmgtable";
    std::optional<std::vector<uint8_t>> bytes;
    try {
        bytes = world.vfs.read(path);
    } catch (const std::runtime_error&) {
        return combat.hitLocationTable;  // unreadable counts as missing
    }
    if (bytes) {
        applyHitLocationTable(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                              combat.hitLocationTable);
    }
    return combat.hitLocationTable;
}

// The weapon whose "loc" keys decide, lower-case; empty when the table decides.
std::string multiplierWeapon(World& world, const Entity& attacker, const Entity* inflictor) {
    std::string name;
    if (world.isMultiplayer()) {
        name = damageWeapon(world, inflictor, &attacker);
    } else {
        name = attacker.object->get("$weapon").toString();
    }
    name = util::asciiLower(name);
    if (name.empty() || name == "none") return {};
    const std::shared_ptr<const WeaponDef>& def = weapon(world, name);
    if (!def) return {};
    if (auto it = def->find("weapontype"); it != def->end() && !it->second.empty() &&
                                           util::asciiLower(it->second) != "bullet") {
        return {};
    }
    return name;
}

}  // namespace

std::string_view hitLocationName(int32_t index) {
    return index >= 0 && index < kHitLocationCount ? kNames[static_cast<size_t>(index)] : kNames[0];
}

int32_t hitLocationNumber(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<int32_t>(i);
    }
    return 0;
}

// Example: "LOCDMGTABLE\head\1.5\torso_upper\1" sets head to 1.5 and torso_upper to 1. Unknown
// names are skipped, and a trailing unpaired field is ignored. The result is true even when no
// name matched.
bool applyHitLocationTable(std::string_view text, std::array<float, kHitLocationCount>& table) {
    const std::vector<std::string> fields = util::splitText(text, '\\');
    if (fields.size() < 3 || fields[0] != "LOCDMGTABLE") return false;
    for (size_t i = 1; i + 1 < fields.size(); i += 2) {
        const auto it = std::find(kNames.begin(), kNames.end(), fields[i]);
        if (it == kNames.end()) continue;
        table[static_cast<size_t>(it - kNames.begin())] = weaponValueFloat(fields[i + 1]);
    }
    return true;
}

float hitLocationMultiplier(World& world, const Entity* attacker, std::string_view location,
                            const Entity* inflictor) {
    // Unknown names become 0, "none".
    int32_t number = hitLocationNumber(location);
    if (attacker != nullptr) {
        const std::string name = multiplierWeapon(world, *attacker, inflictor);
        if (!name.empty()) {
            // multiplierWeapon returns a name only when its definition exists.
            const WeaponDef& def = *weapon(world, name);
            if (!world.isMultiplayer() && number == kHelmet && weaponInt(world, name, "riflebullet") != 0 &&
                util::asciiLower(weaponField(world, name, "weaponclass")) == "rifle") {
                number = kHead;
            }
            std::string key = "loc";
            // Example: "right_arm_upper" gives the key "locrightarmupper". A weapon without that
            // key gives 1, not the table value.
            for (char c : hitLocationName(number)) {
                if (c != '_') key += c;
            }
            const auto it = def.find(key);
            return it == def.end() ? 1.0f : weaponValueFloat(it->second);
        }
    }
    return locationTable(world)[static_cast<size_t>(number)];
}

}  // namespace tlm::game
