/*
 * Holds the multiplayer weapon tables and turns a server's text list of weapon classes into
 * per-weapon allow settings. mpParseWeaponList splits the text into tokens, checks each against
 * the class names, puts the classes in canonical order, and refuses a list that leaves any
 * nation's menu without a weapon; that check uses the table classes in kWeapons.
 * mpSetAllowedWeaponClasses then classifies each table weapon from its weapon file through
 * mpWeaponClass, which may differ from the table class, and writes "1" or "0" to its allow cvar.
 * mpAllowedWeapons filters a menu by those cvars.
 */
#include "game/bots/weapon_classes.hpp"

#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// Linear scan with an exact, case-sensitive match: "ppsh_mp" is found, "PPSH_mp" is not, and
// either lookup then yields empty strings.
const MpWeaponRow* weaponRow(std::string_view weapon) {
    for (const MpWeaponRow& row : kWeapons) {
        if (weapon == row.weapon) return &row;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

bool listed(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string noWeaponError(std::string message) {
    return message + ": list at least one of " + joined(mpWeaponClassNames(), ", ");
}

// Lower-cases the text and appends a "," so the last token is flushed; runs of separators give no
// empty tokens, so "Rifle;; SMG" becomes {"rifle", "smg"}.
std::vector<std::string> listTokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : util::asciiLower(text) + ",") {
        if (c == '\t' || c == ' ' || c == ',' || c == ';') {
            if (!token.empty()) tokens.push_back(std::move(token));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is built in it.
            token.clear();
        } else {
            token += c;
        }
    }
    return tokens;
}

}  // namespace

// Built once on first call; the weapon names keep the table's letter case ("SVT40_mp") because
// lookups compare exactly.
const std::vector<MpMenuRow>& kMenus() {
    static const std::vector<MpMenuRow> menus{
        {"weapon_american",
         {"m1carbine_mp", "m1garand_mp", "thompson_mp", "bar_mp", "springfield_mp", "greasegun_mp", "shotgun_mp"}},
        {"weapon_british",
         {"enfield_mp", "sten_mp", "bren_mp", "m1garand_mp", "thompson_mp", "enfield_scope_mp", "shotgun_mp"}},
        {"weapon_russian",
         {"mosin_nagant_mp", "SVT40_mp", "PPS42_mp", "ppsh_mp", "mosin_nagant_sniper_mp", "shotgun_mp"}},
        {"weapon_german", {"kar98k_mp", "g43_mp", "mp40_mp", "mp44_mp", "kar98k_sniper_mp", "shotgun_mp"}},
    };
    return menus;
}

const std::vector<std::string>& mpWeaponClassNames() {
    static const std::vector<std::string> names{"rifle", "bolt", "sniper", "smg", "mg", "shotgun"};
    return names;
}

const std::vector<std::string>& mpWeaponNations() {
    static const std::vector<std::string> nations{"american", "british", "russian", "german"};
    return nations;
}

std::vector<std::string> mpMenuWeapons(std::string_view menu) {
    for (const MpMenuRow& row : kMenus()) {
        if (menu == row.menu) return row.weapons;
    }
    return {};
}

std::string mpMenuWeaponClass(std::string_view weapon) {
    const MpWeaponRow* row = weaponRow(weapon);
    return row ? row->weaponClass : "";
}

std::string mpWeaponAllowCvar(std::string_view weapon) {
    const MpWeaponRow* row = weaponRow(weapon);
    return row ? row->allowCvar : "";
}

std::string mpMenuPrimaryClasses(std::string_view nation) {
    std::vector<std::string> classes;
    // For "british" the weapons give bolt, smg, mg, rifle, smg again (skipped), sniper and
    // shotgun, so the result is "bolt,smg,mg,rifle,sniper,shotgun".
    for (const std::string& weapon : mpMenuWeapons("weapon_" + std::string(nation))) {
        std::string cls = mpMenuWeaponClass(weapon);
        if (!cls.empty() && !listed(classes, cls)) classes.push_back(std::move(cls));
    }
    return joined(classes, ",");
}

std::string mpParseWeaponList(std::string_view text, MpWeaponSelection& selection) {
    const std::vector<std::string> tokens = listTokens(text);
    if (tokens.empty()) return noWeaponError("no weapon class given");
    const std::vector<std::string>& names = mpWeaponClassNames();
    bool all = false, none = false, grenades = false;
    std::vector<std::string> remembered;
    for (const std::string& token : tokens) {
        if (token == "all") {
            all = true;
        } else if (token == "none") {
            none = true;
        } else if (token == "grenades") {
            grenades = true;
        } else if (listed(names, token)) {
            remembered.push_back(token);
        } else {
            // The first unknown token ends parsing at once, so tokens after it are never checked
            // and the selection stays untouched.
            return "unknown weapon class '" + token + "' (valid: " + joined(names, ", ") + ", grenades, all)";
        }
    }
    // "none" alone passes this check but leaves no class and no grenades, so it always ends in the
    // "no weapon class given" error below.
    if (none && (all || grenades || !remembered.empty())) {
        return "'none' cannot be combined with other weapon classes";
    }
    if (all) {
        remembered = names;
        grenades = true;
    }
    if (remembered.empty()) {
        return noWeaponError(grenades ? "grenades alone leave a player no weapon to choose in the weapon menu"
                                      : "no weapon class given");
    }
    // Reorders and de-duplicates by walking the canonical names: "smg,rifle,smg" becomes rifle,
    // smg.
    std::vector<std::string> classes;
    for (const std::string& name : names) {
        if (listed(remembered, name)) classes.push_back(name);
    }
    // Every nation's menu must hold at least one weapon whose table class is listed: "mg" alone
    // fails for russian, whose menu has no mg, while "shotgun" passes because every menu has
    // shotgun_mp.
    for (const std::string& nation : mpWeaponNations()) {
        const std::vector<std::string> weapons = mpMenuWeapons("weapon_" + nation);
        const bool armed = std::any_of(weapons.begin(), weapons.end(), [&classes](const std::string& weapon) {
            return listed(classes, mpMenuWeaponClass(weapon));
        });
        if (!armed) {
            return "the " + nation + " weapon menu would have no weapon for the list '" + joined(classes, ", ") +
                   "' (the " + nation + " menu offers: " + mpMenuPrimaryClasses(nation) + ")";
        }
    }
    // The selection is written only here, after every check has passed.
    selection.list = joined(classes, ",");
    selection.classes = std::move(classes);
    selection.grenades = grenades;
    return {};
}

// Order matters: a "rifle" with an ADS overlay shader is "sniper" even if it is also bolt-action;
// "spread" maps to "shotgun" and any other class, such as "smg", is returned unchanged.
std::string mpWeaponClass(World& world, std::string_view weapon) {
    const std::string cls = weaponField(world, weapon, "weaponClass");
    if (cls == "spread") return "shotgun";
    if (cls != "rifle") return cls;
    if (!weaponField(world, weapon, "adsOverlayShader").empty()) return "sniper";
    if (weaponField(world, weapon, "semiAuto") == "0") return "mg";
    if (weaponField(world, weapon, "boltAction") == "1") return "bolt";
    return "rifle";
}

void mpSetAllowedWeaponClasses(World& world, const std::vector<std::string>& classes) {
    // A weapon without a file has the empty class, which no list allows.
    for (const MpWeaponRow& row : kWeapons) {
        const std::string cls = mpWeaponClass(world, row.weapon);
        world.cvars[row.allowCvar] = !cls.empty() && listed(classes, cls) ? "1" : "0";
    }
}

std::vector<std::string> mpAllowedWeapons(const World& world, std::string_view menu) {
    std::vector<std::string> allowed;
    for (std::string& weapon : mpMenuWeapons(menu)) {
        const auto it = world.cvars.find(mpWeaponAllowCvar(weapon));
        // A missing or empty cvar leaves the weapon allowed; only a value that reads as the
        // integer 0 removes it.
        if (it != world.cvars.end() && !it->second.empty() && textToInt(it->second) == 0) continue;
        allowed.push_back(std::move(weapon));
    }
    return allowed;
}

}  // namespace tlm::game
