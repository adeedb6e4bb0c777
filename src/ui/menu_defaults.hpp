#pragma once

// Default values of the settings the menus show, and small setting helpers.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ui/menu_env.hpp"

namespace tlm::ui {

// Setting name and default text, looked up ignoring case.
extern const std::array<std::pair<std::string_view, std::string_view>, 46> kRegisteredDefaults;

// The default of a setting nothing registers, or empty text.
std::string registeredDefault(std::string_view name);

// Derives "ui_mousePitch" from "m_pitch"; both setting slots must be filled.
void initUiCvars(MenuEnv& env);

// Copies every setting of a world into `target`, replacing values already there.
template <class WorldCvars, class Target>
void carryWorldCvars(const WorldCvars& cvars, Target& target) {
    for (const auto& [name, value] : cvars) target[name] = value;
}

// The frame's dynamic-light limit, 0 to 32: "r_dlightLimit", else "r_dlightlimit", else the
// registered default.
int dlightLimitFrom(const std::map<std::string, std::string>& settings);

// 1 for "tlm_fullbright", 2 for "tlm_godmode", 3 for "tlm_noclip" in any case, else 0.
int cheatKeyFromCommand(std::string_view command);

}  // namespace tlm::ui
