#pragma once

// The networked view state: the names that number view animations on the wire, the
// interpolation between two states and their debug text.

#include "game/killcam/killcam_state.hpp"
#include "game/weapons/anim_keys.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

struct PlayerState;
struct PlayerWeapon;

// View animation keys; the wire sends one as its index here.
inline constexpr const auto& kViewAnimKeys = kWeaponAnimKeys;

// The key's index (exact match); 0 ("idleAnim") for any other text.
int32_t viewAnimKeyIndex(std::string_view key);
// The key at the index; "idleAnim" outside 1..22.
std::string_view viewAnimKeyName(int32_t index);

// The state `fraction` of the way from `from` to `to`, two states `intervalMs` apart.
MpViewState lerpMpViewState(const MpViewState& from, const MpViewState& to, float fraction, int32_t intervalMs);

// The view state of a player from its weapon and movement. The two mantle values are the
// movement's mantle time (`mantleB`) and mantle row (`mantleA`).
MpViewState mpViewStateOf(const PlayerWeapon& weapon, const PlayerState& state);

// One debug line, at most 511 characters.
std::string mpViewStateText(const MpViewState& viewState);

}  // namespace tlm::game
