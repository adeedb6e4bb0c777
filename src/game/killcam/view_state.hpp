#pragma once

// The networked view state: the names that number view animations on the wire, the
// interpolation between two states and their debug text.

#include "game/killcam/killcam_state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

// View animation keys; the wire sends one as its index here.
inline constexpr std::array<std::string_view, 23> kViewAnimKeys = {
    "idleAnim",       "emptyIdleAnim", "fireAnim",       "lastShotAnim",   "rechamberAnim", "meleeAnim",
    "reloadAnim",     "reloadEmptyAnim", "reloadStartAnim", "reloadEndAnim", "raiseAnim",     "dropAnim",
    "altRaiseAnim",   "altDropAnim",   "quickRaiseAnim", "quickDropAnim",  "firstRaiseAnim", "holdFireAnim",
    "holdAnim",       "adsUpAnim",     "adsDownAnim",    "detonateAnim",   "idleCookAnim",
};

// The key's index (exact match); 0 ("idleAnim") for any other text.
int32_t viewAnimKeyIndex(std::string_view key);
// The key at the index; "idleAnim" outside 1..22.
std::string_view viewAnimKeyName(int32_t index);

// The state `fraction` of the way from `from` to `to`, two states `intervalMs` apart.
MpViewState lerpMpViewState(const MpViewState& from, const MpViewState& to, float fraction, int32_t intervalMs);

// One debug line, at most 511 characters.
std::string mpViewStateText(const MpViewState& viewState);

}  // namespace tlm::game
