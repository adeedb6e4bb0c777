#pragma once

// The multiplayer weapon classes: the class, nation and weapon menu tables, the parser of a
// server's list of allowed classes, and the per-weapon allow settings made from it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;

// One multiplayer weapon: its allow setting and its class in the menus.
struct MpWeaponRow {
    const char* weapon;
    const char* allowCvar;
    const char* weaponClass;
};

inline constexpr std::array<MpWeaponRow, 21> kWeapons{{
    {"greasegun_mp", "scr_allow_greasegun", "smg"},
    {"m1carbine_mp", "scr_allow_m1carbine", "rifle"},
    {"m1garand_mp", "scr_allow_m1garand", "rifle"},
    {"springfield_mp", "scr_allow_springfield", "sniper"},
    {"thompson_mp", "scr_allow_thompson", "smg"},
    {"bar_mp", "scr_allow_bar", "mg"},
    {"sten_mp", "scr_allow_sten", "smg"},
    {"enfield_mp", "scr_allow_enfield", "bolt"},
    {"enfield_scope_mp", "scr_allow_enfieldsniper", "sniper"},
    {"bren_mp", "scr_allow_bren", "mg"},
    {"PPS42_mp", "scr_allow_pps42", "smg"},
    {"mosin_nagant_mp", "scr_allow_nagant", "bolt"},
    {"SVT40_mp", "scr_allow_svt40", "rifle"},
    {"mosin_nagant_sniper_mp", "scr_allow_nagantsniper", "sniper"},
    {"ppsh_mp", "scr_allow_ppsh", "smg"},
    {"mp40_mp", "scr_allow_mp40", "smg"},
    {"kar98k_mp", "scr_allow_kar98k", "bolt"},
    {"g43_mp", "scr_allow_g43", "rifle"},
    {"kar98k_sniper_mp", "scr_allow_kar98ksniper", "sniper"},
    {"mp44_mp", "scr_allow_mp44", "mg"},
    {"shotgun_mp", "scr_allow_shotgun", "shotgun"},
}};

// A weapon menu and its weapons in menu order.
struct MpMenuRow {
    const char* menu;
    std::vector<std::string> weapons;
};
const std::vector<MpMenuRow>& kMenus();

// "rifle", "bolt", "sniper", "smg", "mg", "shotgun": the canonical order.
const std::vector<std::string>& mpWeaponClassNames();
// "american", "british", "russian", "german"; the menu of a nation is "weapon_<nation>".
const std::vector<std::string>& mpWeaponNations();

// The weapons of the menu of that exact name; empty for any other name.
std::vector<std::string> mpMenuWeapons(std::string_view menu);
// The table's class and allow setting of the weapon of that exact name; empty if none.
std::string mpMenuWeaponClass(std::string_view weapon);
std::string mpWeaponAllowCvar(std::string_view weapon);
// The classes of the nation's menu in menu order, each once, joined with ",".
std::string mpMenuPrimaryClasses(std::string_view nation);

struct MpWeaponSelection {
    std::vector<std::string> classes;  // canonical order, each once
    bool grenades = true;              // written only on success
    std::string list;                  // the classes joined with ","
};

// Reads a list of classes ("all", "none" and "grenades" too) separated by tabs, blanks, ","
// or ";", in any letter case. Empty on success with the selection filled; otherwise the
// error, the selection left as it was.
std::string mpParseWeaponList(std::string_view text, MpWeaponSelection& selection);

// The class of a weapon by its weapon file: "shotgun", "smg", "sniper", "mg", "bolt",
// "rifle", or the file's own "weaponClass" value (empty without a file).
std::string mpWeaponClass(World& world, std::string_view weapon);
// Sets every table weapon's allow setting to "1" when its class is listed, else "0".
void mpSetAllowedWeaponClasses(World& world, const std::vector<std::string>& classes);
// The menu's weapons without those whose allow setting reads as 0.
std::vector<std::string> mpAllowedWeapons(const World& world, std::string_view menu);

}  // namespace tlm::game
