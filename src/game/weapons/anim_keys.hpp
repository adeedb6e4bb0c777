#pragma once

// The view animation keys of a weapon file, in the order in which a playing animation is
// named by its key; the network numbers a view animation by its place here.

#include <array>
#include <string_view>

namespace tlm::game {

inline constexpr std::array<std::string_view, 23> kWeaponAnimKeys = {
    "idleAnim",       "emptyIdleAnim",   "fireAnim",        "lastShotAnim",  "rechamberAnim", "meleeAnim",
    "reloadAnim",     "reloadEmptyAnim", "reloadStartAnim", "reloadEndAnim", "raiseAnim",     "dropAnim",
    "altRaiseAnim",   "altDropAnim",     "quickRaiseAnim",  "quickDropAnim", "firstRaiseAnim", "holdFireAnim",
    "holdAnim",       "adsUpAnim",       "adsDownAnim",     "detonateAnim",  "idleCookAnim",
};

}  // namespace tlm::game
