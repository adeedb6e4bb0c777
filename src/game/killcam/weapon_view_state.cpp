// The networked view state built from a player's weapon and movement.

#include "game/killcam/view_state.hpp"
#include "game/move/player_move.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/player_weapon_values.hpp"

namespace tlm::game {

// verticalDir and recentJump keep their defaults unless the player is off the ground, on a ladder
// and not in view-only mode.
MpViewState mpViewStateOf(const PlayerWeapon& weapon, const PlayerState& state) {
    MpViewState v;
    v.weapon = weapon.weaponName;
    // The view weapon is the offhand while one is active, falling back to the main weapon name
    // when the offhand name is empty.
    v.viewWeapon = weapon.offhandActive ? weapon.offhandName : weapon.weaponName;
    if (v.viewWeapon.empty()) v.viewWeapon = v.weapon;
    v.weaponState = static_cast<int32_t>(weapon.state);
    v.animKey = weapon.animKey();
    // The weapon's anim time is scaled by its rate and by 1000, then truncated. For example, 0.5
    // at rate 2 gives 1000.
    v.animTime = weapon_values::truncInt(double{weapon.animTime} * weapon.animRate * 1000.0);
    v.adsFraction = weapon.adsFraction;
    v.adsIn = weapon.adsButton;
    v.held = weapon.animHold;
    v.bobCycle = state.bobCycle;
    v.velocity = state.velocity;
    v.targetViewHeight = state.targetViewHeight;
    v.viewHeight = state.currentViewHeight;
    v.lean = state.leanFraction;
    v.spread = state.aimSpread;
    v.mantling = state.mantling ? 1 : 0;
    v.mantleA = static_cast<float>(state.mantleTransition);
    v.mantleB = static_cast<float>(state.mantleTimer);
    if (!state.onGround && state.onLadder && state.pmType != PmType::ViewOnly) {
        v.verticalDir = state.velocity[2] < 0.0f ? -1 : 1;
        // recentJump means the last jump was less than 300 ms of command time ago.
        v.recentJump = state.commandTime - state.jumpTime < 300;
    }
    return v;
}

}  // namespace tlm::game
