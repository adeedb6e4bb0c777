/*
 * Implements PlayerWeapon's definition lookups and the state changes it makes outside update.
 * Every lookup goes through lookup, which matches the lower-cased key, reads a null definition as
 * empty, and reads a missing key as an empty string. equip stores the ammunition of the weapon it
 * replaces, loads the new weapon's ammunition, and enters Raise. startDrop records the next weapon
 * and enters Drop, and finishDrop then equips that weapon or holsters. A reload starts in
 * startReload, goes through ReloadStart or beginRound, adds rounds in applyReloadAdd when its
 * timer ends, and finishes in endReload. enter sets the state, the animation and its rate, and
 * appends sounds and events to the lists the owner drains.
 */
#include "game/weapons/player_weapon.hpp"

#include "game/weapons/anim_keys.hpp"
#include "game/weapons/player_weapon_values.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tlm::game {

namespace weapon_values {

// A missing key returns a reference to a static empty string, so the result is never a dangling
// temporary. Only definition keys stored in lower case can match.
const std::string& lookup(const WeaponDef& def, std::string_view key) {
    static const std::string empty;
    if (def.empty()) return empty;
    // Keys are short: lower-case into a buffer, not a new string.
    std::array<char, 64> buffer;
    WeaponDef::const_iterator it;
    // A key longer than the buffer is lower-cased into a new string instead.
    if (key.size() <= buffer.size()) {
        for (size_t i = 0; i < key.size(); ++i) buffer[i] = util::asciiLower(key[i]);
        it = def.find(std::string_view(buffer.data(), key.size()));
    } else {
        it = def.find(util::asciiLower(key));
    }
    return it == def.end() ? empty : it->second;
}

const WeaponDef& defOf(const std::shared_ptr<const WeaponDef>& def) {
    static const WeaponDef empty;
    return def ? *def : empty;
}

namespace {

// NaN reads as 0. Any other value is clamped to the int32 range before the cast, because casting
// an out-of-range double is undefined; for example, 3e10 becomes 2147483647.
int32_t clampInt(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

}  // namespace

// truncInt cuts toward zero, so -2.7 gives -2. roundInt rounds halves away from zero, so 2.5 gives
// 3.
int32_t truncInt(double value) { return clampInt(std::trunc(value)); }
int32_t roundInt(double value) { return clampInt(std::round(value)); }

}  // namespace weapon_values

using namespace weapon_values;
using State = PlayerWeapon::State;

namespace {

// Animations whose rate follows a state time, with that time's key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kRatePairs = {{
    {"holdFireAnim", "holdFireTime"},
    {"meleeAnim", "meleeTime"},
    {"reloadAnim", "reloadTime"},
    {"reloadEmptyAnim", "reloadEmptyTime"},
    {"reloadStartAnim", "reloadStartTime"},
    {"reloadEndAnim", "reloadEndTime"},
    {"raiseAnim", "raiseTime"},
    {"dropAnim", "dropTime"},
    {"altRaiseAnim", "altRaiseTime"},
    {"altDropAnim", "altDropTime"},
    {"quickRaiseAnim", "quickRaiseTime"},
    {"quickDropAnim", "quickDropTime"},
}};

}  // namespace

// Reads the weapon in hand even while binoculars or an offhand grenade are active, unlike field.
std::string PlayerWeapon::fieldValue(std::string_view key) const { return lookup(defOf(weaponDef), key); }

// Only an empty or missing value falls back. A written "0" gives 0.
float PlayerWeapon::time(std::string_view key, float fallback) const {
    const std::string& value = lookup(defOf(weaponDef), key);
    return value.empty() ? fallback : weaponValueFloat(value);
}

std::string PlayerWeapon::defValue(const WeaponDef& definition, std::string_view key) {
    return lookup(definition, key);
}

float PlayerWeapon::defNumber(const WeaponDef& definition, std::string_view key) {
    return weapon_values::number(definition, key);
}

const WeaponDef& PlayerWeapon::activeDef() const {
    if (binocularsActive) return defOf(binocularDef);
    if (offhandActive) return defOf(offhandDef);
    return defOf(weaponDef);
}

std::string PlayerWeapon::field(std::string_view key) const { return lookup(activeDef(), key); }

float PlayerWeapon::number(std::string_view key) const { return weapon_values::number(activeDef(), key); }

// The "xmodel/" prefix is added only to a model that is set, so a missing model stays empty.
std::string PlayerWeapon::gunModel() const {
    const std::string& model = lookup(activeDef(), "gunModel");
    return model.empty() ? std::string() : "xmodel/" + model;
}

std::string PlayerWeapon::handModel() const {
    const std::string& model = lookup(activeDef(), "handModel");
    return model.empty() ? std::string() : "xmodel/" + model;
}

// Finds the key back from the animation's name. When two keys name the same animation, the earlier
// key in kWeaponAnimKeys wins. An unknown name gives the first key.
std::string_view PlayerWeapon::animKey() const {
    if (anim.empty()) return kWeaponAnimKeys[0];
    const WeaponDef& def = activeDef();
    for (std::string_view key : kWeaponAnimKeys) {
        if (lookup(def, key) == anim) return key;
    }
    return kWeaponAnimKeys[0];
}

bool PlayerWeapon::segmented() const { return integer(defOf(weaponDef), "segmentedReload") != 0; }

void PlayerWeapon::addOutput(const std::vector<std::string>& moreSounds, const std::vector<Event>& moreEvents) {
    sounds.insert(sounds.end(), moreSounds.begin(), moreSounds.end());
    events.insert(events.end(), moreEvents.begin(), moreEvents.end());
}

void PlayerWeapon::emit(int32_t kind, std::string weapon, bool flag, int32_t code) {
    events.push_back(Event{kind, std::move(weapon), flag, code});
}

void PlayerWeapon::stateEvent(int32_t code) { emit(kStateCode, weaponName, false, code); }

// The keys are tried in order, and only the first one with a value plays. A false result lets the
// caller add a default sound.
bool PlayerWeapon::playFirst(std::initializer_list<std::string_view> keys) {
    const WeaponDef& def = defOf(weaponDef);
    for (std::string_view key : keys) {
        const std::string& value = lookup(def, key);
        if (!value.empty()) {
            sounds.push_back(value);
            return true;
        }
    }
    return false;
}

float PlayerWeapon::rateFor(const WeaponDef& definition, std::string_view key) const {
    // Rates change only in multiplayer with an animation length hook. Every other case plays at 1.
    if (!multiplayer || !animLength) return 1.0f;
    const auto pair = std::find_if(kRatePairs.begin(), kRatePairs.end(), [&](const auto& p) { return p.first == key; });
    if (pair == kRatePairs.end()) return 1.0f;
    const std::string& name = lookup(definition, key);
    if (name.empty()) return 1.0f;
    const float length = animLength(name);
    // The negated test also catches a NaN length.
    if (!(length > 0.0f)) return 1.0f;
    // Whole milliseconds, range-checked: a weapon file may hold any number.
    const int32_t timeMs = truncInt(double{weapon_values::number(definition, pair->second)} * 1000.0);
    if (timeMs < 1) return 1.0f;
    // The rate is the animation length over the state time: a 1.5 s animation with a reloadTime of
    // 2.0 gives 1500 / 2000 = 0.75.
    return static_cast<float>(truncInt(double{length} * 1000.0)) / static_cast<float>(timeMs);
}

void PlayerWeapon::idleAnim() {
    anim = lookup(defOf(weaponDef), "idleAnim");
    animTime = 0.0f;
    animRate = 1.0f;
    animHold = false;
}

void PlayerWeapon::enter(State next, std::string_view key, float stateTimeLeft) {
    state = next;
    adsFireWait = false;
    stateTime = stateTimeLeft;
    animHold = false;
    const WeaponDef& def = defOf(weaponDef);
    const std::string& idle = lookup(def, "idleAnim");
    // With no key, a non-idle animation keeps playing while its length exceeds animTime times
    // animRate. Otherwise the idle animation takes over.
    if (key.empty() && animLength && anim != idle) {
        const float length = animLength(anim);
        if (length > 0.0f && length > animTime * animRate) animHold = true;
    }
    if (!animHold) {
        const std::string& value = key.empty() ? idle : lookup(def, key);
        anim = value.empty() ? idle : value;
        animTime = 0.0f;
        // The idle animation, or a key with no value in the file, plays at rate 1.
        animRate = value.empty() || key.empty() ? 1.0f : rateFor(def, key);
    }
    // An empty bullet weapon prefers the empty-reload sounds and code. The sounds named for the
    // player come before the plain ones.
    const bool emptyBullet = clip == 0 && lookup(def, "weaponType") == "bullet";
    switch (next) {
    case State::Rechamber:
        playFirst({"rechamberSoundPlayer", "rechamberSound"});
        stateEvent(kCodeRechamber);
        break;
    case State::Reload:
        if (emptyBullet) {
            playFirst({"reloadEmptySoundPlayer", "reloadSoundPlayer", "reloadEmptySound", "reloadSound"});
            stateEvent(kCodeReloadEmpty);
        } else {
            playFirst({"reloadSoundPlayer", "reloadEmptySoundPlayer", "reloadSound", "reloadEmptySound"});
            stateEvent(kCodeReload);
        }
        break;
    case State::ReloadStart:
        playFirst({"reloadStartSoundPlayer", "reloadStartSound"});
        stateEvent(kCodeReloadStart);
        break;
    case State::ReloadEnd:
        playFirst({"reloadEndSoundPlayer", "reloadEndSound"});
        stateEvent(kCodeReloadEnd);
        break;
    default:
        break;
    }
}

// Takes the offhand or binocular definition from the caller. It never holds the previous animation
// and raises no state events.
void PlayerWeapon::enterWith(const WeaponDef& definition, State next, std::string_view key, float stateTimeLeft) {
    state = next;
    adsFireWait = false;
    stateTime = stateTimeLeft;
    animHold = false;
    const std::string& idle = lookup(definition, "idleAnim");
    const std::string& value = key.empty() ? idle : lookup(definition, key);
    anim = value.empty() ? idle : value;
    animTime = 0.0f;
    animRate = value.empty() || key.empty() ? 1.0f : rateFor(definition, key);
    const std::string* sound = nullptr;
    if (next == State::OffhandThrow) sound = &lookup(definition, "fireSound");
    if (next == State::OffhandHold) sound = &lookup(definition, "pullbackSound");
    if (sound && !sound->empty()) sounds.push_back(*sound);
}

int32_t PlayerWeapon::clipSize() const {
    const int32_t size = integer(defOf(weaponDef), "clipSize");
    // A clip size of 0, 1 or any negative number reads as 1.
    return size < 2 ? 1 : size;
}

void PlayerWeapon::rememberAmmo() { rememberedAmmo.insert_or_assign(weaponName, Ammo{clip, stock}); }

void PlayerWeapon::equip(const std::string& name, Definition definition) {
    animHold = false;
    adsFireWait = false;
    // The replaced weapon's ammunition and brass are saved under its name before weaponName is
    // overwritten.
    if (!weaponName.empty()) {
        rememberAmmo();
        rememberedBrass.insert_or_assign(weaponName, brassPending);
        if (storeAmmo) storeAmmo(weaponName, clip, stock);
    }
    weaponName = name;
    weaponDef = std::move(definition);
    std::optional<Ammo> ammo;
    // The ammo hook is asked first, then the remembered counts. Only a weapon found in neither
    // gets a full new clip.
    if (ammoOf) ammo = ammoOf(weaponName);
    if (!ammo) {
        if (auto it = rememberedAmmo.find(weaponName); it != rememberedAmmo.end()) ammo = it->second;
    }
    if (ammo) {
        clip = ammo->first;
        stock = ammo->second;
    } else {
        const int32_t size = clipSize();
        clip = size;
        // The stock is startAmmo minus the clip, floored at 0: clip 30 with startAmmo 120 gives
        // stock 90, and with startAmmo 10 gives stock 0. The subtraction is done in 64 bits so it
        // cannot overflow.
        stock = static_cast<int32_t>(std::max<int64_t>(int64_t{integer(defOf(weaponDef), "startAmmo")} - size, 0));
    }
    rechamberPending = false;
    const auto brass = rememberedBrass.find(weaponName);
    brassPending = brass != rememberedBrass.end() && brass->second;
    brassTimer = 0.0f;
    reloadAddPending = false;
    reloadStop = false;
    triggerReady = true;
    enter(State::Raise, "raiseAnim", time("raiseTime", 0.5f));
    // A weapon with no raise sound plays "weap_raise".
    if (!playFirst({"raiseSound"})) sounds.emplace_back("weap_raise");
    stateEvent(kCodeRaise);
}

void PlayerWeapon::startDrop(const std::string& next) {
    // A second call during a drop changes nothing, so the first requested weapon stays next.
    if (state == State::Drop) return;
    nextWeapon = next;
    actionDelay = 0.0f;
    reloadAddPending = false;
    fuseLeft = 0.0f;
    // Empty hands go straight to Drop with no time, animation or sound.
    if (weaponName.empty()) {
        state = State::Drop;
        stateTime = 0.0f;
        return;
    }
    const WeaponDef& def = defOf(weaponDef);
    const bool alternate = !next.empty() && next == lookup(def, "altWeapon");
    if (alternate) {
        enter(State::Drop, "altDropAnim", time("altDropTime", 0.0f));
        playFirst({"altSwitchSound"});
        stateEvent(kCodeAltSwitch);
        return;
    }
    enter(State::Drop, "dropAnim", time("dropTime", 0.0f));
    // A clip-only weapon with an empty clip is lowered silently and raises no putaway event.
    if (weapon_values::number(def, "clipOnly") != 0.0f && clip < 1) return;
    if (!playFirst({"putawaySound"})) sounds.emplace_back("weap_putaway");
    stateEvent(kCodePutAway);
}

void PlayerWeapon::finishDrop() {
    Definition next;
    if (definitionOf && !nextWeapon.empty()) next = definitionOf(nextWeapon);
    // Computed before equip replaces weaponDef and weaponName.
    const bool alternate = !weaponName.empty() && next && lookup(defOf(weaponDef), "altWeapon") == nextWeapon;
    // An empty next weapon holsters the one in hand after storing its ammunition.
    if (nextWeapon.empty() && !weaponName.empty()) {
        rememberAmmo();
        weaponName.clear();
        holstered = true;
        enter(State::Idle, {}, 0.0f);
    } else if (next && nextWeapon != weaponName) {
        holstered = false;
        const std::string name = nextWeapon;
        equip(name, std::move(next));
        // A switch raises in its own time, 0 when the file gives none.
        if (alternate) {
            enter(State::Raise, "altRaiseAnim", time("altRaiseTime", 0.0f));
        } else {
            enter(State::Raise, "raiseAnim", time("raiseTime", 0.0f));
        }
        emit(kRaised, name, alternate, 0);
    } else {
        enter(State::Idle, {}, 0.0f);
    }
}

void PlayerWeapon::meleeHit() {
    const WeaponDef& def = defOf(weaponDef);
    // For example, a meleeTime of 0.6 and a meleeDelay of 0.2 raise a stateTime of 0.1 to 0.4,
    // while a longer time left is kept.
    stateTime = std::max(stateTime, weapon_values::number(def, "meleeTime") - weapon_values::number(def, "meleeDelay"));
    emit(kMeleeBlow, weaponName);
    state = State::MeleeRecovery;
}

bool PlayerWeapon::canLoadMore() const {
    const int32_t size = clipSize();
    // A reload needs stock and room in the clip.
    if (stock < 1 || clip >= size) return false;
    const WeaponDef& def = defOf(weaponDef);
    // With noPartialReload set, a reloadAmmoAdd of 0 allows a reload only into an empty clip.
    // Otherwise the room must take a whole add: clip size 5, add 2 and clip 4 leave room 1, so it
    // fails.
    if (weapon_values::number(def, "noPartialReload") == 0.0f) return true;
    const int32_t add = integer(def, "reloadAmmoAdd");
    if (add == 0) return clip == 0;
    return add >= size || int64_t{size} - clip >= add;
}

void PlayerWeapon::setBrassTimer(float d) {
    const float bolt = weapon_values::number(defOf(weaponDef), "rechamberBoltTime");
    const float t = std::min(d, bolt);
    // The timer is capped at the bolt time and kept positive: 0 or less becomes 0.001.
    brassTimer = t > 0.0f ? t : 0.001f;
}

bool PlayerWeapon::startReload() {
    if (!canLoadMore()) return false;
    reloadStop = false;
    emit(kLeaveSights, weaponName);
    const WeaponDef& def = defOf(weaponDef);
    const float startTime = weapon_values::number(def, "reloadStartTime");
    // A segmented reload with a start time begins in ReloadStart. It adds rounds there only when
    // "reloadStartAddTime" is set, after at most the start time.
    if (segmented() && startTime != 0.0f) {
        enter(State::ReloadStart, "reloadStartAnim", startTime);
        const float add = weapon_values::number(def, "reloadStartAddTime");
        reloadAddTimer = add != 0.0f ? std::min(startTime, add) : 0.0f;
        reloadAddPending = add != 0.0f;
        if (brassPending) setBrassTimer(add != 0.0f && reloadAddTimer > 0.0f ? reloadAddTimer : stateTime);
    } else {
        beginRound();
    }
    return true;
}

void PlayerWeapon::beginRound() {
    const WeaponDef& def = defOf(weaponDef);
    const bool empty = clip == 0 && lookup(def, "weaponType") == "bullet";
    const float total = time(empty ? "reloadEmptyTime" : "reloadTime", 2.0f);
    enter(State::Reload, empty ? "reloadEmptyAnim" : "reloadAnim", total);
    const float addTime = weapon_values::number(def, "reloadAddTime");
    // For example, total 2.0, reloadAddTime 1.5 and fireDelay 0.2 give t = 1.3. With no add time
    // and a fireDelay of 3, t is 2.0 − 0.001.
    float t = addTime != 0.0f && addTime < total ? addTime : total;
    const float fireDelay = weapon_values::number(def, "fireDelay");
    t -= fireDelay < t ? fireDelay : 0.001f;
    reloadAddTimer = std::max(t, 0.0f);
    reloadAddPending = true;
    // The brass timer uses stateTime when t is not positive.
    if (brassPending) setBrassTimer(t > 0.0f ? t : stateTime);
}

void PlayerWeapon::endReload() {
    reloadStop = false;
    const float endTime = weapon_values::number(defOf(weaponDef), "reloadEndTime");
    if (endTime != 0.0f) {
        enter(State::ReloadEnd, "reloadEndAnim", endTime);
    } else {
        enter(State::Idle, {}, 0.0f);
    }
}

void PlayerWeapon::applyReloadAdd() {
    reloadAddPending = false;
    const WeaponDef& def = defOf(weaponDef);
    const int32_t size = clipSize();
    int32_t amount = 0;
    if (state == State::ReloadStart) {
        amount = integer(def, "reloadStartAdd");
        // ReloadStart with no "reloadStartAdd" adds nothing.
        if (amount == 0) return;
    } else {
        amount = integer(def, "reloadAmmoAdd");
    }
    // Limited by the room and the stock. The subtraction is done in 64 bits so it cannot overflow.
    int64_t n = std::min(int64_t{size} - clip, int64_t{stock});
    // A positive add below the clip size caps the step: size 5, clip 1, stock 10 and add 1 gives
    // 1. An add of 0, or one at or above the clip size, fills the room. A negative add floors to
    // 0.
    if (amount != 0 && amount < size && n >= amount) n = amount;
    n = std::max<int64_t>(n, 0);
    clip = static_cast<int32_t>(clip + n);
    stock = static_cast<int32_t>(stock - n);
}

void PlayerWeapon::startRestrictKick() {
    const WeaponDef& def = defOf(weaponDef);
    // Hip values apply until the sights are fully up (adsFraction 1).
    const float bullets = weapon_values::number(
        def, adsFraction < 1.0f ? "hipGunKickReducedKickBullets" : "adsGunKickReducedKickBullets");
    // Each factor and the sum are range-checked: the file may hold any number.
    const double ms = static_cast<double>(truncInt(bullets)) * roundInt(double{weapon_values::number(def, "fireTime")} * 1000.0) +
                      roundInt(double{weapon_values::number(def, "fireDelay")} * 1000.0);
    // For example, 3 bullets, a fireTime of 0.1 and a fireDelay of 0.05 give 3 × 100 + 50 = 350
    // ms.
    reducedKickMs = truncInt(ms);
}

bool PlayerWeapon::adsAllowed() const {
    // In a binocular state, aiming is allowed only while zooming in or up, with the binoculars
    // active and their definition allowing it.
    if (isBinocularState(state)) {
        return (state == State::BinocularZoomIn || state == State::BinocularUp) && binocularsActive &&
               weapon_values::number(defOf(binocularDef), "aimDownSight") != 0.0f;
    }
    if (weaponName.empty() || weapon_values::number(defOf(weaponDef), "aimDownSight") == 0.0f) return false;
    return state != State::Raise && state != State::Drop && state != State::Melee && state != State::MeleeRecovery &&
           !isOffhandState(state);
}

bool PlayerWeapon::viewAiming() const {
    // A segmented reload, and any reload or reload end with more than "adsReloadTransTime" left,
    // keeps the view at the hip. Otherwise the button decides.
    if (isOffhandState(state) || state == State::ReloadStart) return false;
    const float transTime = weapon_values::number(defOf(weaponDef), "adsReloadTransTime");
    if (state == State::Reload && (segmented() || stateTime > transTime)) return false;
    if (state == State::ReloadEnd && stateTime > transTime) return false;
    return adsButton;
}

}  // namespace tlm::game
