#pragma once

// The create-server screen's additions: bots, bot skill and the weapon classes a match
// allows, with their menus, texts and the settings they give the server.

#include <string>
#include <string_view>
#include <vector>

#include "ui/localized_pairs.hpp"
#include "ui/mp_server_setup.hpp"

namespace tlm::ui::mpext {

struct WeaponClass {
    std::string_view name;   // as the multiplayer rules know it
    std::string_view label;  // localization reference of the menu label
};

// The seven classes, "grenades" last.
const std::vector<WeaponClass>& weaponClasses();

// The classes the menu allows, grenades included, joined by commas.
std::string weaponList(const SettingGet& get);
// Writes "tlm_weaponclasses" and the two grenade settings.
void applyWeaponClasses(const SettingGet& get, const SettingSet& set);
// Gives every unset setting of the extension its default.
void initDefaults(const SettingGet& get, const SettingSet& set);
// Bots to start, leaving one slot of "sv_maxclients" for the host.
int botCount(const SettingGet& get);
// 0 to 3.
int botSkill(const SettingGet& get);
// The 17 texts of the extension's menus.
LocalizedPairs localizedStrings(std::string_view language);
// The menu file of "tlm_createserver_extbutton" and "tlm_createserver_ext".
const char* menuSource();

}  // namespace tlm::ui::mpext
