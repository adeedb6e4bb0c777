/*
 * Applies what a remote server reports about weapons, events and effects to a client's mirror
 * world, replaying it through the world's own sound, firing and effect paths. Nearly every entry
 * point first checks mpIsRemoteMirror and otherwise returns without effect. mpSetRemoteWeapon,
 * mpBounceDirection and the two default-alias helpers skip that check, and mpFollowEventSound
 * needs only multiplayer state. Weapon events are keyed by the event numbers below, and each picks
 * a sound alias by reading weapon keys in a fallback order through firstWeaponSound. Another
 * player's events play at that entity's origin, while the followed player's events play with no
 * position.
 */
#include "game/mp/remote_events.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/fall_damage.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/move/move_events.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace tlm::game {

namespace {

// One direction per surface type index. It is read only through mpBounceDirection, which bounds
// the index by kBounceDirectionCount.
constexpr std::array<Vec3, kBounceDirectionCount> kBounceDirections = {{
    {-0.525731f, 0.0f, 0.850651f},      {-0.442863f, 0.238856f, 0.864188f}, {-0.295242f, 0.0f, 0.955423f},
    {-0.309017f, 0.5f, 0.809017f},      {-0.16246f, 0.262866f, 0.951056f},  {0.0f, 0.0f, 1.0f},
    {0.0f, 0.850651f, 0.525731f},       {-0.147621f, 0.716567f, 0.681718f}, {0.147621f, 0.716567f, 0.681718f},
    {0.0f, 0.525731f, 0.850651f},       {0.309017f, 0.5f, 0.809017f},       {0.525731f, 0.0f, 0.850651f},
    {0.295242f, 0.0f, 0.955423f},       {0.442863f, 0.238856f, 0.864188f},  {0.16246f, 0.262866f, 0.951056f},
    {-0.681718f, 0.147621f, 0.716567f}, {-0.809017f, 0.309017f, 0.5f},      {-0.587785f, 0.425325f, 0.688191f},
    {-0.850651f, 0.525731f, 0.0f},      {-0.864188f, 0.442863f, 0.238856f}, {-0.716567f, 0.681718f, 0.147621f},
    {-0.688191f, 0.587785f, 0.425325f}, {-0.5f, 0.809017f, 0.309017f},
}};

// Weapon event numbers. Numbers in this run that have no constant (157, 159, 162, 164) reach the
// default branches of the switches below.
constexpr int32_t kEventReload = 150;
constexpr int32_t kEventReloadEmpty = 151;
constexpr int32_t kEventReloadStart = 152;
constexpr int32_t kEventReloadEnd = 153;
constexpr int32_t kEventRaise = 154;
constexpr int32_t kEventPutaway = 155;
constexpr int32_t kEventAltSwitch = 156;
constexpr int32_t kEventFire = 158;
constexpr int32_t kEventFireLast = 160;
constexpr int32_t kEventRechamber = 161;
constexpr int32_t kEventMeleeSwipe = 163;
constexpr int32_t kEventPullback = 165;
constexpr int32_t kEventFireSound = 166;
// mpFollowEventSound treats events 1 through this value as movement events.
constexpr int32_t kLastMoveEvent = 139;
// Passed as the entity argument of startSound for every bounce sound, where the other sounds in
// this file pass -1.
constexpr int32_t kBounceSoundEntity = 2046;
// The impact kind handed to impactEffect, together with the surface, to pick a bounce effect.
constexpr int32_t kGrenadeBounceImpact = 8;

// The value of the first of the weapon's keys that is not empty; empty when all are.
std::string firstWeaponSound(World& world, const std::string& weapon, std::initializer_list<const char*> keys) {
    // Keys are tried in the given order, so the list order is the fallback order. For
    // {"reloadSound", "reloadEmptySound"}, an empty reloadSound yields the reloadEmptySound alias.
    for (const char* key : keys) {
        std::string alias = weaponField(world, weapon, key);
        if (!alias.empty()) return alias;
    }
    return {};
}

// The reload flag of events 150 and 151: set unless the weapon reloads in segments.
bool remoteReloadFlag(World& world, const std::string& weapon) {
    // A weapon with a nonzero segmentedReload leaves the animation reload flag to event 152 alone.
    return weaponInt(world, weapon, "segmentedReload") == 0;
}

}  // namespace

void mpSetRemoteWeapon(World& world, const std::string& weapon) {
    // There is no mirror check, so the lower-cased name is stored in any world.
    world.weapons.remoteWeapon = util::asciiLower(weapon);
}

void mpSetRemoteUseHint(World& world, int32_t kind, const std::string& text, const std::string& item) {
    if (!mpIsRemoteMirror(world)) return;
    WeaponsState& w = world.weapons;
    // Each call first clears the hint and the prompt flag. A kind of zero or less therefore leaves
    // no hint at all.
    w.remoteUseHint = PlayerUseHint{};
    w.remotePromptWanted = false;
    if (kind <= 0) return;
    w.remoteUseHint.text = text;
    // Kinds 1 to 4, or any kind without an item, keep the server's kind and text. A higher kind
    // with an item is a weapon pickup.
    if (kind <= 4 || item.empty()) {
        w.remoteUseHint.kind = kind;
        return;
    }
    // A weapon pickup hint has kind 0, as the world's own.
    w.remoteUseHint.weapon = util::asciiLower(item);
    // A prompt is wanted only for a known weapon with no hint text, and never for the turret
    // class. Lower-casing makes the class compare case-insensitive.
    if (!text.empty() || !weapon(world, w.remoteUseHint.weapon)) return;
    w.remotePromptWanted = util::asciiLower(weaponField(world, w.remoteUseHint.weapon, "weaponClass")) != "turret";
}

void mpSetRemotePlayerWeapon(World& world, int32_t client, const std::string& weaponName, float lean) {
    // Slot 0 is the mirror's local client, so slot 0 and negative slots are refused.
    if (!mpIsRemoteMirror(world) || client < 1) return;
    MpClient* c = mpClient(world, client);
    if (!c || !c->player) return;
    script::Object& o = *c->player->object;
    // The weapon key is written only when it changes; an empty name leaves it alone.
    if (!weaponName.empty() && keys::kWeapon.get(o) != weaponName) keys::kWeapon.set(o, weaponName);
    // Any nonzero lean counts as walking.
    c->animInput.movement.walking = lean != 0.0f;
}

void mpRemotePlayerEvent(World& world, int32_t client, int32_t event, const std::string& weaponName, float pitch) {
    if (!mpIsRemoteMirror(world) || client < 1) return;
    MpClient* c = mpClient(world, client);
    if (!c || !c->player) return;
    Entity& e = *c->player;
    script::Object& o = *e.object;
    const script::Value originValue = o.get("origin");
    // Without a vector origin nothing happens, not even the weapon update below.
    if (!originValue.is<Vec3>()) return;
    const std::optional<Vec3> origin = originValue.asVector();

    // An empty name falls back to the weapon already stored on the entity, so events that carry no
    // name still find that weapon's sounds.
    const std::string weapon = weaponName.empty() ? keys::kWeapon.get(o).value_or(std::string()) : weaponName;
    if (!weapon.empty()) keys::kWeapon.set(o, weapon);

    // The environment is read once, on the first call. Setting TLM_REMOTE_TRACE later has no
    // effect for the rest of the process.
    static const bool trace = std::getenv("TLM_REMOTE_TRACE") != nullptr;
    if (trace) {
        log::tracef("remote", "remotetrace t=%lld client=%d event=0x%x weapon=%s at %.0f,%.0f,%.0f\n",
                    static_cast<long long>(world.levelTime), client, static_cast<unsigned>(event), weapon.c_str(),
                    static_cast<double>((*origin)[0]), static_cast<double>((*origin)[1]),
                    static_cast<double>((*origin)[2]));
    }

    // Empty aliases are skipped; every sound plays at the remote player's origin.
    const auto play = [&](const std::string& alias) {
        if (!alias.empty()) world.startSound(alias, &*origin, nullptr, "", -1);
    };
    switch (event) {
    case kEventReload:
        play(firstWeaponSound(world, weapon, {"reloadSound", "reloadEmptySound"}));
        // Reload and empty reload set the same animation flag and differ only in which key is
        // preferred.
        if (remoteReloadFlag(world, weapon)) c->animInput.reload = true;
        return;
    case kEventReloadEmpty:
        play(firstWeaponSound(world, weapon, {"reloadEmptySound", "reloadSound"}));
        if (remoteReloadFlag(world, weapon)) c->animInput.reload = true;
        return;
    case kEventReloadStart:
        play(firstWeaponSound(world, weapon, {"reloadStartSound"}));
        // Reload start sets the flag for every weapon, segmented reloads included.
        c->animInput.reload = true;
        return;
    case kEventReloadEnd:
        play(firstWeaponSound(world, weapon, {"reloadEndSound"}));
        return;
    case kEventRaise:
        play(weaponRaiseSound(weaponField(world, weapon, "raiseSound")));
        return;
    case kEventPutaway:
        play(weaponPutawaySound(weaponField(world, weapon, "putawaySound")));
        return;
    case kEventAltSwitch:
        play(firstWeaponSound(world, weapon, {"altSwitchSound"}));
        return;
    case kEventFire:
    case kEventFireLast: {
        const script::Value angles = o.get("angles");
        const float yaw = angles.is<Vec3>() ? angles.asVector()[1] : 0.0f;
        // The shot starts at eye height: the client's reported view height when its animation
        // input is valid, else 60.
        const float raise = c->animInput.valid ? static_cast<float>(c->animInput.movement.viewHeight) : 60.0f;
        const Vec3 start{(*origin)[0], (*origin)[1], (*origin)[2] + raise};
        const float p = pitch * kPi / 180.0f;
        const float y = yaw * kPi / 180.0f;
        // Pitch and yaw are in degrees. Pitch 0 with yaw 90 gives (0, 1, 0), and a positive pitch
        // gives a negative z, aiming down.
        const Vec3 direction{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
        // Event 160 passes true as the last-shot flag; event 158 passes false.
        clientFire(world, e, start, direction, event == kEventFireLast, 0.0f, Vec3{});
        c->animInput.fire = true;
        return;
    }
    case kEventRechamber:
        play(firstWeaponSound(world, weapon, {"rechamberSound"}));
        return;
    case kEventMeleeSwipe:
        play(firstWeaponSound(world, weapon, {"meleeSwipeSound"}));
        return;
    case kEventFireSound:
        play(firstWeaponSound(world, weapon, {"fireSound"}));
        return;
    default:
        // Every other number goes to the movement sound path, including weapon numbers that have
        // no case here.
        otherPlayerMoveEventSound(world, e, event);
        return;
    }
}

void mpRemoteFollowEvent(World& world, int32_t event, const std::string& weapon) {
    if (!mpIsRemoteMirror(world)) return;
    // mpFollowEventSound checks only for multiplayer state; the mirror check happens here.
    mpFollowEventSound(world, event, weapon);
}

void mpFollowEventSound(World& world, int32_t event, const std::string& weaponName) {
    if (!world.mpState) return;
    if (event >= 1 && event <= kLastMoveEvent) {
        // A movement event plays every alias that playerEventSounds returns, with no position.
        for (const std::string& alias : playerEventSounds(event, footstepsOn(world), true))
            world.startSound(alias, nullptr, nullptr, "", -1);
        return;
    }
    // Nothing plays for events 140 to 149, events above 166, or an unknown or empty weapon. Events
    // 158 and 160 pass this check but fall to default and also play nothing.
    if (event < kEventReload || event > kEventFireSound || weaponName.empty() || !weapon(world, weaponName)) return;
    const std::string& w = weaponName;
    std::string alias;
    switch (event) {
    case kEventReload:
        // The "...Player" keys are preferred, then the ordinary ones. The followed player's reload
        // therefore uses the player-variant sounds when a weapon has them.
        alias = firstWeaponSound(world, w, {"reloadSoundPlayer", "reloadEmptySoundPlayer", "reloadSound", "reloadEmptySound"});
        break;
    case kEventReloadEmpty:
        alias = firstWeaponSound(world, w, {"reloadEmptySoundPlayer", "reloadSoundPlayer", "reloadEmptySound", "reloadSound"});
        break;
    case kEventReloadStart:
        alias = firstWeaponSound(world, w, {"reloadStartSoundPlayer", "reloadStartSound"});
        break;
    case kEventReloadEnd:
        alias = firstWeaponSound(world, w, {"reloadEndSoundPlayer", "reloadEndSound"});
        break;
    case kEventRaise:
        alias = weaponRaiseSound(weaponField(world, w, "raiseSound"));
        break;
    case kEventPutaway:
        alias = weaponPutawaySound(weaponField(world, w, "putawaySound"));
        break;
    case kEventAltSwitch:
        alias = firstWeaponSound(world, w, {"altSwitchSound"});
        break;
    case kEventRechamber:
        alias = firstWeaponSound(world, w, {"rechamberSoundPlayer", "rechamberSound"});
        break;
    case kEventMeleeSwipe:
        alias = firstWeaponSound(world, w, {"meleeSwipeSound"});
        break;
    // Pullback has a sound only on this path; mpRemotePlayerEvent sends 165 to the movement path.
    case kEventPullback:
        alias = firstWeaponSound(world, w, {"pullbackSound"});
        break;
    case kEventFireSound:
        alias = firstWeaponSound(world, w, {"fireSound"});
        break;
    default:
        break;
    }
    if (alias.empty()) return;
    // Played through the hooks with the local player's number, or -1 when there is no local
    // player, unlike the startSound calls elsewhere in this file.
    world.hooks.playSound(alias, nullptr, nullptr, world.player ? world.player->number : -1);
}

void mpRemoteFollowShot(World& world, const std::string& weaponName, const Vec3& start, const Vec3& direction,
                        bool flag) {
    if (!mpIsRemoteMirror(world) || !world.player || weaponName.empty() || !weapon(world, weaponName)) return;
    // The shot goes through the local player's entity, not the followed player's.
    fireWeaponShot(world, *world.player, weaponName, start, direction, flag, 0.0f);
}

void mpSetRemoteHud(World& world, std::vector<std::shared_ptr<script::Object>> elements) {
    if (!mpIsRemoteMirror(world)) return;
    // The list is replaced wholesale, with no merge into the elements already held.
    world.ui.hudElements = std::move(elements);
}

void mpSetRemoteObjectives(World& world, const std::array<Objective, kObjectiveCount>& objectives) {
    if (!mpIsRemoteMirror(world)) return;
    world.campaign.objectives = objectives;
}

void mpPushRemoteObituary(World& world, const MpObituary& obituary) {
    if (!mpIsRemoteMirror(world)) return;
    // The same obituary is queued both for the HUD and for the network.
    world.mpState->hudObituaries.push_back(obituary);
    world.mpState->netObituaries.push_back(obituary);
}

void mpRemoteExplosion(World& world, bool missile, const std::string& weaponName, const Vec3& origin,
                       const Vec3& direction, int32_t value) {
    if (!mpIsRemoteMirror(world) || !weapon(world, weaponName)) return;
    // Missile explosions go through the missile event with false as its last argument; all others
    // use the grenade explosion effects.
    if (missile) missileExplosionEvent(world, weaponName, origin, direction, value, false);
    else grenadeExplosionEffects(world, weaponName, origin, direction, value);
}

void mpRemoteGrenadeBounce(World& world, int32_t number, int32_t surface) {
    // A surface outside 0..22 is ignored, since the surface indexes both the surface names and the
    // direction table.
    if (!mpIsRemoteMirror(world) || surface < 0 || surface >= kBounceDirectionCount) return;
    const auto it = world.mpState->remoteModels.find(number);
    // Only models made at run time are looked up here, by server number. A missing or freed model
    // is ignored.
    if (it == world.mpState->remoteModels.end() || !it->second || it->second->object->freed) return;
    const script::Value originValue = it->second->object->get("origin");
    // A model without a vector origin makes its sound and effect at the zero vector.
    const Vec3 origin = originValue.is<Vec3>() ? originValue.asVector() : Vec3{};
    // The alias is "grenade_bounce_" followed by the surface type's name.
    const std::string alias = "grenade_bounce_" + std::string(kSurfaceTypes[static_cast<size_t>(surface)]);
    world.startSound(alias, &origin, nullptr, "", kBounceSoundEntity);
    std::string effect = impactEffect(world, kGrenadeBounceImpact, surface);
    // The sound has already played by the time no effect is found for this surface.
    if (effect.empty()) return;
    FxEvent fx;
    fx.name = std::move(effect);
    fx.origin = origin;
    fx.direction = mpBounceDirection(surface);
    world.outbox.fxEvents.push_back(std::move(fx));
}

Vec3 mpBounceDirection(int32_t index) {
    // An out-of-range index yields the zero vector rather than reading past the table.
    if (index < 0 || index >= kBounceDirectionCount) return Vec3{};
    return kBounceDirections[static_cast<size_t>(index)];
}

void mpRemoteLocalSound(World& world, const std::string& alias) {
    if (!mpIsRemoteMirror(world) || alias.empty()) return;
    world.startSound(alias, nullptr, nullptr, "", -1);
}

std::string weaponRaiseSound(const std::string& alias) { return alias.empty() ? "weap_raise" : alias; }

std::string weaponPutawaySound(const std::string& alias) { return alias.empty() ? "weap_putaway" : alias; }

}  // namespace tlm::game
