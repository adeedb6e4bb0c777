// One step of the player weapon: raising, firing, rechambering, reloading, melee, offhand
// grenades and switching.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/player_weapon_values.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

using namespace weapon_values;
using State = PlayerWeapon::State;

namespace {

// Covers rechambering as well as every reload phase. Brass ejects only while one of these is
// current, and these states count as interruptible.
bool isReloading(State s) {
    return s == State::Rechamber || s == State::Reload || s == State::ReloadStart || s == State::ReloadEnd;
}

// A blend time in whole milliseconds, the fallback below 1 ms.
float blendSeconds(float seconds, float fallback) {
    // Example: 0.25 s gives 250 ms and returns 0.25. Anything that truncates below 1 ms, including
    // 0.0004 s or a negative value, returns the fallback.
    const int32_t ms = truncInt(double{seconds} * 1000.0);
    return ms < 1 ? fallback : static_cast<float>(ms) * 0.001f;
}

}  // namespace

// Wraps step() with ammo syncing and returns its shot count, 1 only when shoot fires. clearWeapon
// saves the held weapon's ammo, empties the hands, holsters and resets the offhand and sights,
// returning 0 without stepping. Otherwise ammo is pulled from ammoOf before the step and stored
// after it, so a fired round is saved.
int32_t PlayerWeapon::update(float dt, const Input& given) {
    if (given.clearWeapon) {
        if (!weaponName.empty()) {
            rememberAmmo();
            if (storeAmmo) storeAmmo(weaponName, clip, stock);
        }
        weaponName.clear();
        holstered = true;
        fuseLeft = 0.0f;
        offhandActive = false;
        offhandName.clear();
        offhandBlocked = false;
        adsFraction = 0.0f;
        atHip = true;
        fireHeld = given.fire;
        enter(State::Idle, {}, 0.0f);
        return 0;
    }
    if (!weaponName.empty() && ammoOf) {
        if (const std::optional<Ammo> ammo = ammoOf(weaponName)) {
            clip = ammo->first;
            stock = ammo->second;
        }
    }

    // Grenade buttons stay ignored until both are released once blocking ends.
    Input input = given;
    // The latch is only set when cookFragGrenades is on. Without it, grenade buttons are ignored
    // only while input.offhandBlocked itself is set.
    if (given.offhandBlocked && cookFragGrenades) offhandBlocked = true;
    if (given.offhandBlocked) {
        input.fragGrenade = input.smokeGrenade = false;
    } else if (offhandBlocked) {
        if (input.fragGrenade || input.smokeGrenade) {
            input.fragGrenade = input.smokeGrenade = false;
        } else {
            offhandBlocked = false;
        }
    }

    // Counts down in whole milliseconds and stops at 0. Example: 40 ms left with dt 0.016 rounds
    // to 16, leaving 24.
    if (reducedKickMs >= 1) reducedKickMs = std::max(0, reducedKickMs - roundInt(double{dt} * 1000.0));
    const int32_t shots = step(dt, input);
    if (!weaponName.empty() && storeAmmo) storeAmmo(weaponName, clip, stock);
    return shots;
}

// Runs one step in a fixed order: empty-hand handling, sights, animation and timers, grenade fuse,
// binoculars, offhand start, drop, switch or melee, timed state ends, then shooting. Binoculars,
// offhand and melee each end the step early, so shoot() runs only when none of them took it.
int32_t PlayerWeapon::step(float dt, const Input& input) {
    const bool grenadeButton = input.fragGrenade || input.smokeGrenade;
    const bool binocularsAvailable =
        isBinocularState(state) || (input.binoculars && binocularDefinition && binocularDefinition());

    bool skipRaise = false;
    // With no weapon, lowered is forced true when nothing is requested or definitionOf is missing.
    // A lowered, binocular-free step only clears the sights and records this step's buttons, so
    // edge checks stay right next step. Otherwise skipRaise lets binoculars run empty-handed
    // without starting a raise.
    if (weaponName.empty()) {
        const bool requested = !input.weapon.empty();
        if (!(requested && definitionOf && !holstered)) {
            const bool lowered = requested && definitionOf ? input.lowered : true;
            if (lowered && !binocularsAvailable) {
                adsFraction = 0.0f;
                adsHoldTimer = 0.0f;
                adsButton = false;
                atHip = true;
                binocularHeld = input.binoculars;
                binocularAttackHeld = input.binocularAttack;
                lastRequest = input.weapon;
                return 0;
            }
            skipRaise = lowered;
        }
    }
    if (!skipRaise && !isBinocularState(state) && weaponName.empty() && state == State::Idle && holstered) {
        startDrop(input.weapon);
    }

    // Taken before sights() overwrites fireHeld with this step's trigger.
    const bool freshFire = input.fire && !fireHeld;
    sights(dt, input);

    animTime += dt;
    // A held animation returns to idle once its length, scaled by animRate, has played. Example:
    // length 1.2 at rate 2 ends after 0.6 s. An unknown or zero length returns to idle at once.
    if (animHold) {
        const float length = animLength ? animLength(anim) : 0.0f;
        if (!(length > 0.0f && length > animTime * animRate)) idleAnim();
    }

    stateTime -= dt;

    if (brassTimer > 0.0f) {
        brassTimer -= dt;
        if (brassTimer <= 0.0f) {
            brassTimer = 0.0f;
            // Brass ejects only if the weapon is still rechambering or reloading when the timer
            // runs out.
            if (brassPending && isReloading(state)) {
                brassPending = false;
                emit(kEjectBrass, weaponName);
            }
        }
    }

    if (reloadAddPending) {
        reloadAddTimer -= dt;
        if (reloadAddTimer <= 0.0f) applyReloadAdd();
    }

    bool delayExpired = false;
    // delayExpired is true only on the step the delay crosses zero. Binoculars, melee and shoot
    // use it to act exactly once.
    if (actionDelay > 0.0f) {
        actionDelay -= dt;
        if (actionDelay <= 0.0f) {
            actionDelay = 0.0f;
            delayExpired = true;
        }
    }

    // The fuse burns only while the grenade is held ready: once thrown it belongs to the
    // grenade in flight, and a fuse left from an earlier grenade must not burn in the pull.
    if (state == State::OffhandReady && fuseLeft > 0.0f && cooking()) {
        fuseLeft -= dt;
        // Fires once per grenade, because fuseLeft is then at or below 0 and fails the check above
        // on later steps.
        if (fuseLeft <= 0.0f) emit(kGrenadeInHand, offhandName);
    }

    // Saved to see whether binocularStep changed the state this step.
    const State beforeBinoculars = state;
    binocularStep(input, delayExpired);
    binocularHeld = input.binoculars;
    binocularAttackHeld = input.binocularAttack;
    lastRequest = input.weapon;
    // Any binocular state owns the whole step.
    if (isBinocularState(state)) {
        offhandHeld = grenadeButton;
        return 0;
    }
    if (state != beforeBinoculars) offhandHeld = grenadeButton;

    if (!isOffhandState(state) || state == State::OffhandRaise) {
        // offhand() returns -1 when no grenade of that class exists, and the step then carries on
        // as normal.
        if (grenadeButton && offhand(input) >= 0) return 0;
    }

    if (!isOffhandState(state)) {
        // Lowering drops the held weapon. Switching needs definitionOf to yield the requested
        // weapon. Both wait until interruptible() allows it.
        if (input.lowered) {
            if (!weaponName.empty() && state != State::Drop && interruptible()) startDrop({});
        } else if (!input.weapon.empty() && input.weapon != weaponName && state != State::Drop && interruptible() &&
                   definitionOf && definitionOf(input.weapon)) {
            startDrop(input.weapon);
        }
        if (melee(input, delayExpired)) return 0;
    }

    // Offhand sequence: OffhandDrop → OffhandHold for holdFireTime (offhand now active) →
    // OffhandReady with the fuse set → OffhandThrow → OffhandRaise → Idle.
    if (delayExpired || (stateTime <= 0.0f && actionDelay <= 0.0f)) {
        const WeaponDef& grenade = defOf(offhandDef);
        switch (state) {
        case State::Drop:
            finishDrop();
            offhandHeld = grenadeButton;
            return 0;
        case State::Melee:
            meleeHit();
            offhandHeld = grenadeButton;
            return 0;
        case State::OffhandDrop:
            enterWith(grenade, State::OffhandHold, "holdFireAnim", weapon_values::number(grenade, "holdFireTime"));
            offhandActive = true;
            offhandHeld = grenadeButton;
            return 0;
        case State::OffhandHold:
            state = State::OffhandReady;
            stateTime = 0.0f;
            fuseLeft = weapon_values::number(grenade, "fuseTime");
            offhandHeld = grenadeButton;
            return 0;
        case State::OffhandReady:
            // Throws unless the button is held both now and on the previous step.
            if (!grenadeButton || !offhandHeld) {
                enterWith(grenade, State::OffhandThrow, "fireAnim", weapon_values::number(grenade, "fireTime"));
                emit(kGrenadeThrow, offhandName);
            }
            offhandHeld = grenadeButton;
            return 0;
        case State::OffhandThrow:
            if (weaponName.empty()) {
                enter(State::OffhandRaise, "quickRaiseAnim", 0.0f);
                // With no weapon to raise, the 0.001 s delay expires on the next step, which then
                // ends OffhandRaise.
                actionDelay = 0.001f;
            } else {
                enter(State::OffhandRaise, "quickRaiseAnim", time("quickRaiseTime", 0.0f));
            }
            offhandHeld = grenadeButton;
            return 0;
        case State::MeleeRecovery:
            // Unlike the cases above, these fall through, so shooting can run in the same step.
            enter(State::Idle, {}, 0.0f);
            break;
        case State::OffhandRaise:
            offhandActive = false;
            enter(State::Idle, {}, 0.0f);
            break;
        default:
            break;
        }
    }

    offhandHeld = grenadeButton;
    if (state == State::Drop || state == State::Melee || state == State::MeleeRecovery || isOffhandState(state) ||
        weaponName.empty()) {
        return 0;
    }
    return shoot(input, freshFire, delayExpired);
}

bool PlayerWeapon::interruptible() const {
    // Once stateTime has run out, or during any rechamber or reload phase, it is always
    // interruptible. Otherwise firing and melee are not, and no other state is while an action
    // delay is pending.
    if (stateTime <= 0.0f || isReloading(state)) return true;
    return state != State::Fire && state != State::Melee && state != State::MeleeRecovery && actionDelay <= 0.0f;
}

// A segmented reload blocks sights throughout Reload and ReloadStart. A plain reload blocks only
// until stateTime falls to adsReloadTransTime. Example: with transTime 0.4, stateTime 1.0 blocks
// and 0.3 does not. Rechambering blocks only when rechamberWhileAds is 0.
bool PlayerWeapon::blocksSights() const {
    const WeaponDef& def = defOf(weaponDef);
    const bool rechamberBlocks = weapon_values::number(def, "rechamberWhileAds") == 0.0f;
    const float transTime = weapon_values::number(def, "adsReloadTransTime");
    switch (state) {
    case State::Rechamber:
        return rechamberBlocks;
    case State::Reload:
        return segmented() || stateTime > transTime;
    case State::ReloadStart:
        return segmented();
    case State::ReloadEnd:
        return segmented() && stateTime > transTime;
    default:
        return false;
    }
}

// Moves adsFraction within 0..1 toward 1 over adsTransInTime and toward 0 over adsTransOutTime.
// Example: inTime 0.25 and dt 0.05 add 0.2 per step, so it is full after 5 steps. With binoculars
// active, aimDownSight and the reticle come from the binocular def.
void PlayerWeapon::sights(float dt, const Input& input) {
    adsButton = input.ads;
    fireHeld = input.fire;
    const WeaponDef& def = defOf(weaponDef);
    const WeaponDef& aimDef = binocularsActive ? defOf(binocularDef) : def;
    const float aim = weapon_values::number(aimDef, "aimDownSight");
    const std::string& reticle = lookup(aimDef, "adsOverlayReticle");
    // Damage knocks the player out of a scoped sight at once, but only when the aim def's reticle
    // is not "none".
    if (input.scopeExitOnDamage && input.damaged && !reticle.empty() && reticle != "none") {
        adsFraction = 0.0f;
        adsHoldTimer = 0.0f;
        atHip = true;
        emit(kLeaveSights, {});
        return;
    }
    if (aim == 0.0f) {
        adsHoldTimer = 0.0f;
        adsFraction = 0.0f;
        atHip = true;
        return;
    }
    bool want = input.ads && !blocksSights() && adsAllowed();
    // adsFire weapons keep aiming while a delayed shot waits in Fire.
    if (weapon_values::number(def, "adsFire") != 0.0f && actionDelay > 0.0f && state == State::Fire) want = true;
    // While the binoculars run, zoom follows their state rather than the ADS button.
    const bool zoomIn = isBinocularState(state)
                            ? state == State::BinocularZoomIn || state == State::BinocularUp
                            : want;
    const float inTime = blendSeconds(weapon_values::number(def, "adsTransInTime"), 0.3f);
    float f = 0.0f;
    if (zoomIn) {
        adsHoldTimer = 0.0f;
        f = adsFraction + dt / inTime;
    } else {
        bool hold = false;
        // At full aim, releasing the button holds the sight for adsExitDelay before blending out.
        // Example: with a 0.1 s delay and dt 0.016 it stays at 1 for about six steps.
        if (adsFraction >= 1.0f && input.adsExitDelay > 0.0f) {
            if (!(adsHoldTimer > 0.0f)) adsHoldTimer = input.adsExitDelay;
            hold = dt < adsHoldTimer;
        }
        if (hold) {
            adsHoldTimer -= dt;
            f = adsFraction + dt / inTime;
        } else {
            adsHoldTimer = 0.0f;
            f = adsFraction - dt / blendSeconds(weapon_values::number(def, "adsTransOutTime"), 0.5f);
        }
    }
    adsFraction = f >= 1.0f ? 1.0f : f > 0.0f ? f : 0.0f;  // NaN gives 0
    // atHip flips only at the two ends, so a partial fraction keeps its last value.
    if (adsFraction == 0.0f) atHip = true;
    if (adsFraction == 1.0f) atHip = false;
}

int32_t PlayerWeapon::offhand(const Input& input) {
    // Frag wins when both grenade buttons are pressed.
    const char* offhandClass = input.fragGrenade ? "Frag Grenade" : "Smoke Grenade";
    const std::string name = offhandFor ? offhandFor(offhandClass) : std::string();
    Definition grenade;
    if (!name.empty() && definitionOf) grenade = definitionOf(name);
    if (!grenade) {
        emit(kNoGrenade, offhandClass);
        return -1;
    }
    offhandName = name;
    offhandDef = std::move(grenade);
    actionDelay = 0.0f;
    // With a weapon out, it is quick-dropped before the grenade is held. Empty-handed, or while
    // the weapon is still coming back from a throw, the hold starts directly.
    if (!weaponName.empty() && state != State::OffhandRaise) {
        enter(State::OffhandDrop, "quickDropAnim", time("quickDropTime", 0.0f));
        offhandActive = false;
    } else {
        const WeaponDef& def = defOf(offhandDef);
        enterWith(def, State::OffhandHold, "holdFireAnim", weapon_values::number(def, "holdFireTime"));
        offhandActive = true;
    }
    offhandHeld = true;
    return 0;
}

// Returns true when a swing starts, which ends the step. It is edge-triggered through meleeHeld.
// meleeHeld is set before the reticle and state checks, so a press they block does not retry while
// held.
bool PlayerWeapon::melee(const Input& input, bool delayExpired) {
    if (weaponName.empty()) return false;
    if (!input.melee) {
        meleeHeld = false;
        return false;
    }
    const WeaponDef& def = defOf(weaponDef);
    if (meleeHeld || delayExpired || weapon_values::number(def, "meleeDamage") == 0.0f) return false;
    // A pending action delay blocks melee except during a reload, so melee can cut into reloads.
    if (!(actionDelay <= 0.0f || state == State::Reload || state == State::ReloadStart)) return false;
    meleeHeld = true;
    const std::string& reticle = lookup(def, "adsOverlayReticle");
    if (adsFraction > 0.0f && !reticle.empty() && reticle != "none") return false;
    if (state == State::Raise || state == State::Drop || state == State::Melee || state == State::MeleeRecovery) {
        return false;
    }
    animHold = false;
    const std::string& meleeAnim = lookup(def, "meleeAnim");
    anim = meleeAnim.empty() ? lookup(def, "idleAnim") : meleeAnim;
    animTime = 0.0f;
    animRate = rateFor(def, "meleeAnim");
    emit(kMeleeSwing, weaponName);
    playFirst({"meleeSwipeSound"});
    const float delay = weapon_values::number(def, "meleeDelay");
    // With a meleeDelay, the hit lands when that delay expires through step's Melee case. Without
    // one, it hits immediately.
    if (delay != 0.0f) {
        state = State::Melee;
        stateTime = weapon_values::number(def, "meleeTime");
        actionDelay = delay;
    } else {
        meleeHit();
    }
    offhandHeld = input.fragGrenade || input.smokeGrenade;
    return true;
}

// Time left to finish zooming in before an adsFire shot, in whole milliseconds. Example:
// adsTransInTime 0.3 gives 300 ms, and adsFraction 0.6 gives trunc(0.4 × 300) = 120, so 0.12 s.
// Weapons without adsFire or aimDownSight, or already fully aimed, return 0.
float PlayerWeapon::sightsWait() const {
    const WeaponDef& def = defOf(weaponDef);
    if (weapon_values::number(def, "adsFire") == 0.0f || weapon_values::number(def, "aimDownSight") == 0.0f ||
        !(adsFraction < 1.0f)) {
        return 0.0f;
    }
    const int32_t inMs = std::max(truncInt(std::floor(double{weapon_values::number(def, "adsTransInTime")} * 1000.0)), 1);
    return static_cast<float>(truncInt((1.0 - double{adsFraction}) * inMs)) * 0.001f;
}

std::string_view PlayerWeapon::fireAnimKey() const {
    // shoot() decrements clip before calling this, so an empty clip here picks the last-shot
    // animation.
    const bool aimed = adsFraction == 1.0f;
    if (clip > 0) return aimed ? "adsFireAnim" : "fireAnim";
    return aimed ? "adsLastShotAnim" : "lastShotAnim";
}

// Returns 1 only when a round leaves the clip. It first ends timed states or continues a delayed
// aimed shot, then tries reloading, then fires. A dry trigger gives out-of-ammo events and a 0.5 s
// lockout.
int32_t PlayerWeapon::shoot(const Input& input, bool freshFire, bool delayExpired) {
    const WeaponDef& def = defOf(weaponDef);
    const bool semi = lookup(def, "semiAuto") == "1";
    if (!input.fire) triggerReady = true;
    // A fresh trigger press in a segmented reload asks it to stop after the current round.
    if (segmented() && (state == State::Reload || state == State::ReloadStart) && freshFire) reloadStop = true;

    bool forced = false;
    // When a delayed aimed shot's wait ends, it waits again while the sight is still not full.
    // Otherwise the shot is forced regardless of the trigger.
    if (adsFireWait && state == State::Fire && delayExpired) {
        adsFireWait = false;
        const float wait = sightsWait();
        if (wait > 0.0f) {
            actionDelay = wait;
            adsFireWait = true;
            stateTime = time("fireTime", 0.1f);
            return 0;
        }
        forced = true;
    } else {
        if (stateTime > 0.0f) return 0;
        switch (state) {
        case State::Raise:
        case State::Rechamber:
        case State::ReloadEnd:
            enter(State::Idle, {}, 0.0f);
            break;
        case State::Fire:
            // Bolt-action weapons with a round left rechamber after each shot, defaulting to 1 s.
            if (rechamberPending && clip >= 1) {
                enter(State::Rechamber, "rechamberAnim", time("rechamberTime", 1.0f));
                return 0;
            }
            enter(State::Idle, {}, 0.0f);
            break;
        case State::Reload:
        case State::ReloadStart: {
            const bool start = state == State::ReloadStart;
            if (reloadAddPending) applyReloadAdd();
            if (!start) rechamberPending = false;
            if (segmented()) {
                // In ReloadStart a stop is honoured only with a round in the clip, so an empty
                // weapon keeps loading.
                const bool stop = reloadStop && (!start || clip > 0);
                if (stop || !canLoadMore()) {
                    endReload();
                } else {
                    beginRound();
                }
            } else {
                enter(State::Idle, {}, 0.0f);
            }
            break;
        }
        default:
            break;
        }
        if (stateTime > 0.0f) return 0;
    }

    if (input.reload && startReload()) return 0;
    // Auto-reload when empty, unless input.noAutoReload is set, and only from Idle or Rechamber.
    if (clip < 1 && !input.noAutoReload && (state == State::Idle || state == State::Rechamber) && startReload()) {
        return 0;
    }

    if (!forced) {
        // Semi-auto fires again only after triggerReady is set, which needs the trigger to be
        // released.
        if (!input.fire || (semi && !triggerReady)) return 0;
        if (clip >= 1) {
            const float wait = sightsWait();
            // adsFire weapons enter Fire without spending a round. The shot comes through the
            // adsFireWait branch once actionDelay expires.
            if (wait > 0.0f) {
                triggerReady = false;
                if (state != State::Fire) startRestrictKick();
                state = State::Fire;
                stateTime = time("fireTime", 0.1f);
                actionDelay = wait;
                adsFireWait = true;
                return 0;
            }
        }
    }

    if (clip >= 1) {
        if (state != State::Fire) startRestrictKick();
        clip -= 1;
        triggerReady = false;
        rechamberPending = lookup(def, "boltAction") == "1";
        brassPending = rechamberPending;
        brassTimer = 0.0f;
        enter(State::Fire, fireAnimKey(), time("fireTime", 0.1f));
        return 1;
    }

    if (startReload()) return 0;
    triggerReady = false;
    // Grenades running dry give no out-of-ammo feedback.
    if (lookup(def, "weaponType") == "grenade") return 0;
    emit(kOutOfAmmo, weaponName);
    if (weapon_values::number(def, "clipOnly") == 0.0f) sounds.emplace_back("player_out_of_ammo");
    emit(kEmptyTrigger, {});
    stateTime = 0.5f;
    return 0;
}

}  // namespace tlm::game
