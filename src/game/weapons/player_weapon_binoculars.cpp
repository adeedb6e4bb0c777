// The player weapon's binoculars, grenade cooking and reconciliation with the server.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/player_weapon_values.hpp"

#include <algorithm>

namespace tlm::game {

using namespace weapon_values;
using State = PlayerWeapon::State;

// Puts the weapon into a quick drop or raise move for the binoculars. The move lasts the def's
// timeKey value, or 0 when the player holds no weapon. It plays the animation named by key,
// falling back to idleAnim when that entry is empty, at rateFor(def, key). The caller sets the
// state.
void PlayerWeapon::quickMove(std::string_view key, std::string_view timeKey) {
    const WeaponDef& def = defOf(weaponDef);
    stateTime = weaponName.empty() ? 0.0f : weapon_values::number(def, timeKey);
    actionDelay = 0.0f;
    const std::string& value = lookup(def, key);
    anim = value.empty() ? lookup(def, "idleAnim") : value;
    animTime = 0.0f;
    animRate = rateFor(def, key);
    animHold = false;
}

// The binoculars go away and the weapon comes back up.
void PlayerWeapon::binocularLower(const Input& input) {
    binocularsActive = false;
    state = State::BinocularRestore;
    emit(kBinocularsDown, {});
    // With no weapon held and none requested, there is nothing to raise. The tiny 0.001 s keeps
    // this step's timed check in binocularStep from firing, so BinocularRestore reaches Idle on
    // the next step.
    if (input.weapon.empty() && weaponName.empty()) {
        stateTime = 0.001f;
        actionDelay = 0.0f;
    } else {
        quickMove("quickRaiseAnim", "quickRaiseTime");
    }
}

// Runs the binocular state machine: cancel checks, then button handling, then timed transitions.
// It can start only from Idle outside the binocular states. Inside them, damage, a change of
// requested weapon or any cancel input drops the binoculars at once through binocularCancel.
void PlayerWeapon::binocularStep(const Input& input, bool delayExpired) {
    // Fire counts as a cancel only when input.fireKeepsBinoculars is false.
    const bool cancel = input.melee || input.reload || input.fragGrenade || input.smokeGrenade ||
                        (input.fire && !input.fireKeepsBinoculars);
    const bool up = isBinocularState(state);
    if (!up) {
        const std::string& reticle = lookup(defOf(weaponDef), "adsOverlayReticle");
        // A weapon partly in sights with an overlay reticle blocks raising. The exception is a
        // reticle of "none", and even then only when nothing is cancelling.
        if (adsFraction > 0.0f && !reticle.empty()) {
            if (reticle != "none" || cancel) return;
        } else if (cancel) {
            return;
        }
        if (state != State::Idle) return;
    } else if (input.damaged || input.weapon != lastRequest || cancel) {
        binocularCancel(input.fire);
        return;
    }

    if (!input.fire) {
        if (state == State::BinocularUp) {
            // These are edge checks against the previous step's input, because step() records
            // binocularAttackHeld only after this call returns.
            if (input.binocularAttack && !binocularAttackHeld) emit(kBinocularAttack, {});
            if (!input.binocularAttack && binocularAttackHeld) emit(kBinocularRelease, {});
        }
        const bool lowerable = state == State::BinocularDrop || state == State::BinocularZoomIn || state == State::BinocularUp;
        bool raise = false;
        bool lower = false;
        // In toggle mode only a fresh press counts: it raises when the binoculars are down and
        // lowers when they are in a lowerable state. In hold mode they are up while the button is
        // held and lowered on release.
        if (input.binocularToggle) {
            const bool press = input.binoculars && !binocularHeld;
            raise = press && !up;
            lower = press && lowerable;
        } else {
            raise = input.binoculars && !up;
            lower = !input.binoculars && lowerable;
        }
        // Raising needs binocularDefinition to yield a definition. Empty-handed, the binoculars
        // come up directly. When aiming, the player first leaves sights and waits adsTransOutTime
        // plus the exit delay in BinocularWait. Otherwise the weapon is quick-dropped first.
        if (raise && binocularDefinition && binocularDefinition()) {
            if (input.weapon.empty() && weaponName.empty()) {
                binocularEnter();
            } else if (input.ads) {
                emit(kLeaveSights, {});
                stateTime = 0.0f;
                actionDelay = weapon_values::number(defOf(weaponDef), "adsTransOutTime") + input.adsExitDelay;
                state = State::BinocularWait;
            } else {
                state = State::BinocularDrop;
                quickMove("quickDropAnim", "quickDropTime");
            }
        } else if (lower) {
            // In BinocularDrop the binoculars never zoomed in, so the weapon is restored at once.
            // From zoom-in or up, the binoculars first zoom out for their own adsTransOutTime plus
            // the exit delay.
            if (state == State::BinocularDrop) {
                binocularLower(input);
            } else {
                state = State::BinocularZoomOut;
                stateTime = weapon_values::number(defOf(binocularDef), "adsTransOutTime") + input.adsExitDelay;
                actionDelay = 0.0f;
                emit(kBinocularsLowering, {});
            }
        }
    }

    if (!isBinocularState(state)) return;
    // Timed chain: Wait→Drop→(binocularEnter)ZoomIn→Up, and ZoomOut→Restore→Idle. Each link runs
    // when actionDelay has just expired, or when both timers have reached zero.
    if (!(delayExpired || (stateTime <= 0.0f && actionDelay <= 0.0f))) return;
    switch (state) {
    case State::BinocularWait:
        state = State::BinocularDrop;
        quickMove("quickDropAnim", "quickDropTime");
        break;
    case State::BinocularDrop:
        binocularEnter();
        break;
    case State::BinocularZoomIn:
        stateTime = 0.0f;
        actionDelay = 0.0f;
        state = State::BinocularUp;
        break;
    case State::BinocularZoomOut:
        binocularLower(input);
        break;
    case State::BinocularRestore:
        state = State::Idle;
        stateTime = 0.0f;
        actionDelay = 0.0f;
        idleAnim();
        break;
    default:
        break;
    }
}

// Refreshes binocularDef only when the callback returns a definition, so a failed lookup keeps the
// previous one. It then zooms in for the binoculars' adsTransInTime, playing their idleAnim at
// rate 1.
void PlayerWeapon::binocularEnter() {
    if (binocularDefinition) {
        if (Definition def = binocularDefinition()) binocularDef = std::move(def);
    }
    binocularsActive = true;
    state = State::BinocularZoomIn;
    const WeaponDef& def = defOf(binocularDef);
    stateTime = weapon_values::number(def, "adsTransInTime");
    actionDelay = 0.0f;
    emit(kBinocularsUp, {});
    anim = lookup(def, "idleAnim");
    animTime = 0.0f;
    animRate = 1.0f;
    animHold = false;
}

// Drops the binoculars straight to Idle with no zoom-out or restore. It also clears any offhand
// and snaps the sights back to the hip.
void PlayerWeapon::binocularCancel(bool fire) {
    offhandActive = false;
    adsFraction = 0.0f;
    atHip = true;
    emit(kLeaveSights, {});
    binocularsActive = false;
    emit(kBinocularsDown, {});
    state = State::Idle;
    // A held trigger waits a step rather than firing as the binoculars go.
    stateTime = fire ? 0.001f : 0.0f;
    actionDelay = 0.0f;
    idleAnim();
}

// True only while an offhand is active, its def has weaponType "grenade", and either cookOffHold
// is nonzero or the cookFragGrenades option is on and the class is "Frag Grenade".
bool PlayerWeapon::cooking() const {
    if (!offhandActive) return false;
    const WeaponDef& def = defOf(offhandDef);
    if (lookup(def, "weaponType") != "grenade") return false;
    return weapon_values::number(def, "cookOffHold") != 0.0f ||
           (cookFragGrenades && lookup(def, "offhandClass") == "Frag Grenade");
}

// Adopts the server's weapon state. It returns false when no weapon is held, or when either state
// falls outside the idle/fire/rechamber/reload set. When both states match, only the timers are
// shifted. Otherwise ammo is reloaded from ammoOf and the server state is entered with its time.
bool PlayerWeapon::applyServer(State serverState, float serverTime) {
    if (weaponName.empty()) return false;
    // Moves the local timers by how far the server's state time is from ours.
    const auto followTime = [this, serverTime] {
        // Example: serverTime 0.3 and local stateTime 0.5 give d = -0.2, so a reloadAddTimer of
        // 0.4 becomes 0.2. A negative local time is clamped to 0 first. brassTimer keeps at least
        // 0.001 so its pending ejection still fires on the next step.
        const float d = serverTime - std::max(stateTime, 0.0f);
        stateTime = serverTime;
        if (reloadAddPending) reloadAddTimer = std::max(d + reloadAddTimer, 0.0f);
        if (brassTimer > 0.0f) brassTimer = std::max(d + brassTimer, 0.001f);
    };
    if (state == serverState) {
        followTime();
        return true;
    }
    const auto reconciled = [](State s) {
        return s == State::Idle || s == State::Fire || s == State::Rechamber || s == State::Reload ||
               s == State::ReloadStart;
    };
    if (!reconciled(state) || !reconciled(serverState)) return false;

    // Kept so the idle case can tell that the server's ammo count grew.
    const int32_t oldClip = clip;
    if (ammoOf) {
        if (const std::optional<Ammo> ammo = ammoOf(weaponName)) {
            clip = ammo->first;
            stock = ammo->second;
        }
    }
    // Leaving a local reload drops its pending round add and any stop request.
    if (state == State::Reload || state == State::ReloadStart) {
        reloadAddPending = false;
        reloadStop = false;
    }
    switch (serverState) {
    case State::Rechamber:
        rechamberPending = false;
        enter(State::Rechamber, "rechamberAnim", serverTime);
        break;
    case State::Fire:
        triggerReady = false;
        // This repeats shoot's fire setup without taking a round from clip; the count comes from
        // the ammo lookup above.
        rechamberPending = lookup(defOf(weaponDef), "boltAction") == "1";
        brassPending = rechamberPending;
        brassTimer = 0.0f;
        enter(State::Fire, fireAnimKey(), serverTime);
        break;
    case State::Reload:
    case State::ReloadStart:
        rechamberPending = false;
        // startReload can refuse, which fails the reconciliation. Timers are synced only when
        // startReload landed in the server's exact state.
        if (!startReload()) return false;
        if (state == serverState) followTime();
        break;
    default:  // idle
        if (clip > oldClip) triggerReady = true;
        rechamberPending = false;
        // enter zeroes stateTime, so the server's time is written afterwards.
        enter(State::Idle, {}, 0.0f);
        stateTime = serverTime;
        break;
    }
    return true;
}

}  // namespace tlm::game
