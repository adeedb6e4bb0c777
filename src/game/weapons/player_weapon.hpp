#pragma once

// The first-person weapon of one player: a plain value stepped by its owner (the local
// client, the server per player, prediction copies, bots). It reaches the world only through
// the hooks its owner installs and reports through its sound and event lists.

#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::game {

struct PlayerWeapon {
    // Numbers sent over the network: fixed. 6 and 8 are unused.
    enum class State : int32_t {
        Idle = 0,
        Raise = 1,
        Drop = 2,
        Fire = 3,
        Rechamber = 4,
        Reload = 5,
        ReloadStart = 7,
        ReloadEnd = 9,
        Melee = 10,
        MeleeRecovery = 11,
        OffhandDrop = 12,   // weapon lowered for a grenade
        OffhandHold = 13,   // grenade pulled
        OffhandReady = 14,  // grenade held, may cook
        OffhandThrow = 15,
        OffhandRaise = 16,  // weapon back up
        BinocularWait = 17, // leaving the sights first
        BinocularDrop = 18,
        BinocularZoomIn = 19,
        BinocularUp = 20,
        BinocularZoomOut = 21,
        BinocularRestore = 22,
    };

    // Event kinds.
    static constexpr int32_t kMeleeSwing = 0;
    static constexpr int32_t kMeleeBlow = 1;
    static constexpr int32_t kGrenadeThrow = 2;
    static constexpr int32_t kGrenadeInHand = 3;
    static constexpr int32_t kNoGrenade = 4;      // weapon: the offhand class
    static constexpr int32_t kLeaveSights = 5;
    static constexpr int32_t kEmptyTrigger = 6;
    static constexpr int32_t kOutOfAmmo = 7;      // the owner switches weapons
    static constexpr int32_t kRaised = 8;         // flag: alternate-mode switch
    static constexpr int32_t kBinocularsUp = 9;
    static constexpr int32_t kBinocularsDown = 10;
    static constexpr int32_t kBinocularAttack = 11;
    static constexpr int32_t kBinocularRelease = 12;
    static constexpr int32_t kBinocularsLowering = 13;
    static constexpr int32_t kEjectBrass = 14;
    static constexpr int32_t kStateCode = 15;     // code: one of the codes below

    // State codes carried by kStateCode.
    static constexpr int32_t kCodeReload = 150;
    static constexpr int32_t kCodeReloadEmpty = 151;
    static constexpr int32_t kCodeReloadStart = 152;
    static constexpr int32_t kCodeReloadEnd = 153;
    static constexpr int32_t kCodeRaise = 154;
    static constexpr int32_t kCodePutAway = 155;
    static constexpr int32_t kCodeAltSwitch = 156;
    static constexpr int32_t kCodeRechamber = 161;

    // One step's input, filled anew for every update.
    struct Input {
        bool fire = false;
        bool reload = false;  // asked this step
        bool ads = false;
        bool melee = false;
        bool fragGrenade = false;
        bool smokeGrenade = false;
        std::string weapon;  // wanted in hand
        bool noAutoReload = false;
        bool lowered = false;
        bool binoculars = false;
        bool binocularAttack = false;
        bool offhandBlocked = false;
        bool fireKeepsBinoculars = false;
        bool binocularToggle = false;
        float adsExitDelay = 0.0f;  // seconds
        bool clearWeapon = false;
        bool damaged = false;
        bool scopeExitOnDamage = false;
    };

    struct Event {
        int32_t kind = 0;
        std::string weapon;
        bool flag = false;
        int32_t code = 0;

        friend bool operator==(const Event&, const Event&) = default;
    };

    using Definition = std::shared_ptr<const WeaponDef>;
    using Ammo = std::pair<int32_t, int32_t>;  // clip, stock

    // Hooks; an empty one is skipped where it is asked.
    std::function<Definition(std::string_view name)> definitionOf;
    std::function<float(std::string_view anim)> animLength;  // seconds; 0 when unusable
    std::function<std::string(std::string_view offhandClass)> offhandFor;
    std::function<std::optional<Ammo>(std::string_view name)> ammoOf;
    std::function<void(std::string_view name, int32_t clip, int32_t stock)> storeAmmo;
    std::function<Definition()> binocularDefinition;

    bool cookFragGrenades = true;
    bool multiplayer = false;  // animation rates follow state times
    std::string weaponName;    // empty: hands empty
    Definition weaponDef;      // null reads as an empty definition
    State state = State::Idle;
    float stateTime = 0.0f;    // seconds left; may go below 0
    float actionDelay = 0.0f;  // seconds
    int32_t reducedKickMs = 0;
    std::string anim;  // the animation's name, not its key
    float animTime = 0.0f;
    float animRate = 1.0f;
    bool animHold = false;  // the previous animation plays to its end
    int32_t clip = 0;
    int32_t stock = 0;
    std::map<std::string, Ammo, std::less<>> rememberedAmmo;
    bool triggerReady = true;
    bool fireHeld = false;
    bool reloadStop = false;
    float reloadAddTimer = 0.0f;
    bool reloadAddPending = false;
    bool rechamberPending = false;
    bool brassPending = false;
    std::map<std::string, bool, std::less<>> rememberedBrass;
    float brassTimer = 0.0f;
    bool meleeHeld = false;
    bool offhandActive = false;
    bool offhandBlocked = false;
    bool offhandHeld = false;
    std::string nextWeapon;
    bool holstered = false;
    std::string offhandName;
    Definition offhandDef;
    float fuseLeft = 0.0f;  // seconds
    std::vector<std::string> sounds;  // oldest first; drained by the owner
    std::vector<Event> events;        // oldest first; drained by the owner
    bool binocularsActive = false;
    Definition binocularDef;
    bool binocularHeld = false;
    bool binocularAttackHeld = false;
    std::string lastRequest;
    float adsFraction = 0.0f;
    bool adsFireWait = false;
    float adsHoldTimer = 0.0f;
    bool adsButton = false;
    bool atHip = true;

    // Lookups; keys in any letter case, absent keys read as empty or 0.
    std::string fieldValue(std::string_view key) const;  // weapon in hand
    float time(std::string_view key, float fallback) const;  // fallback for an empty value
    static std::string defValue(const WeaponDef& definition, std::string_view key);
    static float defNumber(const WeaponDef& definition, std::string_view key);
    // The active definition: binoculars, else the offhand grenade, else the weapon in hand.
    const WeaponDef& activeDef() const;
    std::string field(std::string_view key) const;
    float number(std::string_view key) const;
    std::string gunModel() const;
    std::string handModel() const;
    std::string_view animKey() const;
    bool segmented() const;
    void addOutput(const std::vector<std::string>& moreSounds, const std::vector<Event>& moreEvents);

    // Steps the weapon; answers the shots of this step (0 or 1).
    int32_t update(float dt, const Input& input);
    void equip(const std::string& name, Definition definition);
    void startDrop(const std::string& next);
    void finishDrop();
    void meleeHit();
    bool startReload();
    void beginRound();
    void endReload();
    void applyReloadAdd();
    bool canLoadMore() const;
    void startRestrictKick();
    bool adsAllowed() const;
    bool viewAiming() const;
    // An empty key means none: the playing animation may go on.
    void enter(State next, std::string_view animKey, float time);
    void enterWith(const WeaponDef& definition, State next, std::string_view animKey, float time);
    bool playFirst(std::initializer_list<std::string_view> keys);
    void stateEvent(int32_t code);
    float rateFor(const WeaponDef& definition, std::string_view animKey) const;

    void binocularStep(const Input& input, bool delayExpired);
    void binocularEnter();
    void binocularCancel(bool fire);
    bool cooking() const;
    // Brings a predicted weapon in line with the server's state and state time; true when
    // it now follows the server.
    bool applyServer(State serverState, float serverTime);

private:
    int32_t step(float dt, const Input& input);
    void sights(float dt, const Input& input);
    int32_t offhand(const Input& input);
    bool melee(const Input& input, bool delayExpired);
    int32_t shoot(const Input& input, bool freshFire, bool delayExpired);
    bool interruptible() const;
    bool blocksSights() const;
    float sightsWait() const;
    int32_t clipSize() const;
    std::string_view fireAnimKey() const;
    void emit(int32_t kind, std::string weapon, bool flag = false, int32_t code = 0);
    void rememberAmmo();
    void setBrassTimer(float d);
    void quickMove(std::string_view animKey, std::string_view timeKey);
    void binocularLower(const Input& input);
    void idleAnim();
};

// Whether the state is one of the binocular states.
inline bool isBinocularState(PlayerWeapon::State state) {
    return state >= PlayerWeapon::State::BinocularWait && state <= PlayerWeapon::State::BinocularRestore;
}

}  // namespace tlm::game
