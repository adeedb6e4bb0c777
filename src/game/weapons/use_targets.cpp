/*
 * Finds what the local player can use and acts on it. scanUsables gathers triggers, weapon items,
 * actors, turrets and vehicles near the eye and gives each a box and an aim point. It scores each
 * by distance and by how far it lies off the view direction, drops those whose aim point is out of
 * sight, and returns the rest best first. findPlayerUseEntity resets the use target and hint on
 * every call, then takes the first candidate that passes its kind's own test. usePlayerEntity acts
 * on a chosen entity, and pickupPrompt picks the pickup prompt key.
 */
#include "game/weapons/use_targets.hpp"

#include "game/ai/node_claims.hpp"
#include "game/move/player_move.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/vehicles/vehicle_info.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/pickup.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {
namespace {

// The farthest a target's box centre may be from the eye.
constexpr float kUseReach = 72.0f;
// The reach for entities with a vehicle state or of the vehicle class.
constexpr float kVehicleUseReach = 128.0f;
// Added in full for a target straight behind the view; a target straight ahead adds 0 and one at
// right angles adds 72. Use triggers subtract the same amount and touch triggers score exactly its
// negative, so both rank ahead of other kinds at similar distances.
constexpr float kAnglePenalty = 144.0f;
constexpr float kCoarseXY = 108.0f;
constexpr float kCoarseZ = 96.0f;
// Larger than any unblocked score, which is at most a reach of 128 plus 144, so blocked targets
// sort behind all others.
constexpr float kBlockedPenalty = 10000.0f;
constexpr uint32_t kUseSightMask = 17;
constexpr int32_t kNoEntitySkip = 2047;

enum class UseKind { UseTrigger, TouchTrigger, WeaponItem, Actor, Turret, Vehicle };

// aim is the point the sight test traces to; a lower score ranks first.
struct UseFound {
    Entity* entity = nullptr;
    UseKind kind = UseKind::UseTrigger;
    Vec3 aim{};
    float score = 0.0f;
};

// The origin field, looked up with a key made once: the search reads it for every item.
Vec3 useOriginOf(const Entity& e) {
    static const std::string kOriginKey = "origin";
    const script::Value* v = e.object->find(kOriginKey);
    return v && v->is<Vec3>() ? v->asVector() : Vec3{};
}

bool isUseTriggerClass(const std::string& c) { return c == "trigger_use"; }
bool isTouchTriggerClass(const std::string& c) { return c == "trigger_use_touch"; }
// 7 is the length of "weapon_"; the rest of the class is the weapon name.
bool isUsableWeaponItemClass(const std::string& c) { return c.size() >= 7 && c.compare(0, 7, "weapon_") == 0; }
bool isVehicleClass(const std::string& c) { return c == "script_vehicle"; }

// The vehicle's state, made on first use; a vehicle whose info cannot load keeps one without.
VehicleState& useVehicleState(World& world, Entity& e) {
    try {
        return vehicleState(world, script::Value(e.object));
    } catch (const MissingVehicleInfo&) {
        return *e.vehicleState;
    }
}

// A vehicle the player may get into: nobody in it, standing, alive and usable.
bool vehicleUsable(const Entity& e) {
    // All four must hold: no owner (a negative value), a speed within 1 unit either way, a numeric
    // health of at least 1, and the usable flag.
    const VehicleState& s = *e.vehicleState;
    const script::Value health = e.object->get("health");
    return s.owner < 0 && std::fabs(s.speed) <= 1.0f && health.isNumber() && health.asFloat() >= 1.0f && s.usable;
}

int32_t useTeamNumber(const script::Value& v) {
    if (!v.is<std::string>()) return 0;
    const std::string& t = v.asString();
    // Compared against $triggerTeam: allies 2, axis 1, anything else 0.
    return t == "allies" ? 2 : t == "axis" ? 1 : 0;
}

// Team and claim locks of a use trigger in a multiplayer world.
bool triggerLockedForUser(const World& world, const Entity& trigger, const Entity& user) {
    // Single player has no team locks or claim locks.
    if (!world.isMultiplayer()) return false;
    // A team of 0 locks nobody out.
    if (const auto team = numberAsInt(trigger.object->get("$triggerTeam")); team && *team != 0) {
        if (*team != useTeamNumber(user.object->get("sessionteam"))) return true;
    }
    // A claim locks the trigger for every client except the claimant.
    if (const auto claimed = numberAsInt(trigger.object->get("$claimedBy")))
        if (*claimed != mpClientOf(world, &user)) return true;
    return false;
}

bool useableField(const Entity& e) {
    const script::Value v = e.object->get("useable");
    // Undefined counts as not useable; any other value except the texts "0" and "false" counts as
    // useable, so "1" and "yes" both allow use.
    if (v.isUndefined()) return false;
    const std::string text = v.toString();
    return text != "0" && text != "false";
}

bool boxesOverlap(const Vec3& amin, const Vec3& amax, const Vec3& bmin, const Vec3& bmax) {
    // Touching faces count as overlap, since only a strict gap rejects.
    for (size_t k = 0; k < 3; ++k)
        if (amin[k] > bmax[k] || amax[k] < bmin[k]) return false;
    return true;
}

int32_t weaponSlotOf(World& world, const std::string& weapon) {
    const std::string slot = util::asciiLower(weaponField(world, weapon, "weaponSlot"));
    // These slot numbers match the slotWeapons indices of PickupPromptInput; any other slot,
    // including an empty field, is 0.
    return slot == "primary" ? 1 : slot == "primaryb" ? 2 : 0;
}

// A "$hintstring" index into the hint table; empty outside it.
std::string hintStringText(const World& world, const script::Value& index) {
    const auto i = numberAsInt(index);
    // A non-number gives empty text; a number indexes the hint table directly.
    return i ? world.weapons.hintStrings.at(*i) : std::string();
}

}  // namespace

Vec3 playerEye(World& world) {
    // Without a player, the eye is the origin.
    if (!world.player) return {};
    Vec3 turretEye{};
    // On a turret with a known eye, that eye replaces the standing one.
    if (world.turrets.player.onTurret() && playerTurretEye(world, turretEye)) return turretEye;
    const Vec3 angles = world.localInput.inputAngles;
    Vec3 eye = vectorOr0(world.player->object->get("origin"));
    eye[2] += world.localInput.viewHeight;
    // The lean offset depends on the view yaw, angles[1].
    return add(eye, leanOffset(world.localInput.lean, angles[1]));
}

std::vector<UseCandidate> scanUsables(World& world, const Vec3& eye, const Vec3& view) {
    return scanUsables(world, eye, view, world.entityIndex.live);
}

std::vector<UseCandidate> scanUsables(World& world, const Vec3& eye, const Vec3& view,
                                      const std::vector<Entity*>& entities) {
    std::vector<UseCandidate> out;
    Entity* player = world.player;
    if (!player) return out;
    const Vec3 o = vectorOr0(player->object->get("origin"));
    // The player's own box is 30 units wide in x and y and rises 70 from the feet; only touch
    // triggers use it.
    const Vec3 playerMins{o[0] - 15.0f, o[1] - 15.0f, o[2]};
    const Vec3 playerMaxs{o[0] + 15.0f, o[1] + 15.0f, o[2] + 70.0f};

    std::vector<UseFound> found;
    for (Entity* e : entities) {
        // The class first: it lies in the entity, the freed flag in its object.
        const std::string& c = e->classname;
        const bool useTrigger = isUseTriggerClass(c), touchTrigger = isTouchTriggerClass(c);
        if (!useTrigger && !touchTrigger && !e->isActor && !isUsableWeaponItemClass(c) && !e->turret &&
            !isVehicleClass(c))
            continue;
        // Spawners and the player himself are never use targets.
        if (e->object->freed || e->isSpawner || e == player) continue;
        // Locked triggers are skipped before any bounds work.
        if ((useTrigger || touchTrigger) && triggerLockedForUser(world, *e, *player)) continue;

        UseFound f;
        f.entity = e;
        Vec3 mins{}, maxs{};
        // The branches run in this order, so an entity that is both a turret and an actor is
        // handled as a turret.
        if (e->turret) {
            f.kind = UseKind::Turret;
            const Vec3 origin = useOriginOf(*e);
            mins = add(origin, Vec3{-32, -32, 0});
            maxs = add(origin, Vec3{32, 32, 56});
            // Without a "tag_player" tag, the sight test aims at the origin.
            if (!turretTag(world, *e, "tag_player", f.aim)) f.aim = origin;
        } else if (isVehicleClass(c)) {
            f.kind = UseKind::Vehicle;
            // Vehicles that are not usable, or that have no use bounds, are left out.
            if (!useVehicleState(world, *e).usable || !vehicleUseBounds(world, *e, mins, maxs)) continue;
            f.aim = scale(add(mins, maxs), 0.5f);
        } else if (isUsableWeaponItemClass(c)) {
            f.kind = UseKind::WeaponItem;
            const Vec3 origin = useOriginOf(*e);
            mins = add(origin, Vec3{-1, -1, -1});
            maxs = add(origin, Vec3{1, 1, 1});
            f.aim = origin;
        } else if (e->isActor) {
            // Actors count only while alive and with a useable field set.
            if (!world.isAlive(*e) || !useableField(*e)) continue;
            f.kind = UseKind::Actor;
            const Vec3 origin = useOriginOf(*e);
            mins = add(origin, Vec3{-16, -16, -1});
            maxs = add(origin, Vec3{16, 16, 73});
            f.aim = add(origin, Vec3{0, 0, 36});
        } else if (useTrigger || touchTrigger) {
            f.kind = useTrigger ? UseKind::UseTrigger : UseKind::TouchTrigger;
            const script::Value model = e->object->get("model");
            // Triggers need a string model with known submodel bounds; the bounds are
            // model-relative and are moved by the origin when it is a vector.
            if (!model.is<std::string>() || !world.submodelBounds(model.asString(), mins, maxs)) continue;
            const script::Value at = e->object->get("origin");
            if (at.is<Vec3>()) {
                mins = add(mins, at.asVector());
                maxs = add(maxs, at.asVector());
            }
            f.aim = scale(add(mins, maxs), 0.5f);
        } else {
            continue;
        }

        // A coarse box test before any distance work: the box must come within 108 units of the
        // eye in x and y and within 96 in z.
        if (mins[0] > eye[0] + kCoarseXY || maxs[0] < eye[0] - kCoarseXY || mins[1] > eye[1] + kCoarseXY ||
            maxs[1] < eye[1] - kCoarseXY || mins[2] > eye[2] + kCoarseZ || maxs[2] < eye[2] - kCoarseZ)
            continue;

        // Touch triggers rank by contact, not distance: they must overlap the player's box and
        // report contact, then all score -144 and skip the sight test.
        if (f.kind == UseKind::TouchTrigger) {
            if (!boxesOverlap(mins, maxs, playerMins, playerMaxs) || !world.triggerContact(*e, playerMins, playerMaxs))
                continue;
            f.score = -kAnglePenalty;
        } else {
            const Vec3 centre = scale(add(mins, maxs), 0.5f);
            const Vec3 toward = sub(centre, eye);
            const float d = length(toward);
            // Reach is measured to the box centre, not to its nearest face.
            if (d > (e->vehicleState || isVehicleClass(c) ? kVehicleUseReach : kUseReach)) continue;
            // An eye exactly at the centre keeps a zero direction, whose dot product of 0 adds 72.
            const Vec3 u = d == 0.0f ? toward : scale(toward, 1.0f / d);
            // Example: a weapon item 40 units away straight ahead scores 40, while a use trigger
            // 60 away at right angles scores 60 + 72 - 144 = -12 and ranks first.
            f.score = d + (1.0f - (dot(u, view) + 1.0f) / 2.0f) * kAnglePenalty;
            if (f.kind == UseKind::UseTrigger) f.score -= kAnglePenalty;
        }
        found.push_back(f);
    }

    const auto byScore = [](const UseFound& a, const UseFound& b) { return a.score < b.score; };
    std::sort(found.begin(), found.end(), byScore);
    // The sight test runs on the sorted list, and each blocked target gets the penalty.
    size_t blocked = 0;
    for (UseFound& f : found) {
        if (f.kind == UseKind::TouchTrigger) continue;
        if (world.collision.sightBlocked(eye, f.aim, Vec3{}, Vec3{}, kUseSightMask, player->number, kNoEntitySkip)) {
            f.score += kBlockedPenalty;
            ++blocked;
        }
    }
    std::sort(found.begin(), found.end(), byScore);
    // After the second sort, the blocked targets are exactly the last `blocked` entries, so
    // shrinking by that count removes them.
    found.resize(found.size() - blocked);

    out.reserve(found.size());
    for (const UseFound& f : found) out.push_back({f.entity, f.score});
    return out;
}

void findPlayerUseEntity(World& world) {
    WeaponsState& w = world.weapons;
    // Reset on every call, so a call that finds no target leaves no stale hint.
    w.useEntity = -1;
    w.useHint = PlayerUseHint{};
    Entity* player = world.player;

    // A remote mirror shows the hint the server sent. It fills in the pickup prompt locally when
    // the server named a known weapon with no text and asked for a prompt.
    if (world.mpState && world.mpState->remoteMirror) {
        if (!player || !world.isAlive(*player)) return;
        w.useHint = w.remoteUseHint;
        if (!w.useHint.weapon.empty() && w.useHint.text.empty() && w.remotePromptWanted &&
            weapon(world, w.useHint.weapon))
            w.useHint.text = pickupHintText(world, w.useHint.weapon);
        return;
    }
    if (!player || !world.isAlive(*player)) return;
    const PlayerTurretUse& turretUse = world.turrets.player;
    // On a turret whose entity is found, only the turret's drop hint can show, and the search
    // stops.
    if (turretUse.onTurret()) {
        if (Entity* turret = playerTurretEntity(world)) {
            const std::string& name = turret->turret->weaponName;
            const std::string text = weaponField(world, name, "dropHintString");
            if (!text.empty()) w.useHint = {0, name, text};
            return;
        }
    }
    // Binoculars, the move flag bit, riding a vehicle or a nonzero turretUse each suppress the
    // search.
    if (binocularsState(world.localInput.weaponState) || (world.localInput.playerMoveFlags & 0x20000u) ||
        player->vehicle >= 0 || turretUse.turretUse != 0)
        return;

    const Vec3 eye = playerEye(world);
    // Only pitch and yaw count; roll is set to 0 before taking the forward row.
    const Vec3 view = anglesAxis({world.localInput.inputAngles[0], world.localInput.inputAngles[1], 0.0f})[0];
    // Candidates come best first; the first one that settles the target returns, while each
    // `continue` moves on to the next candidate.
    for (const UseCandidate& candidate : scanUsables(world, eye, view)) {
        Entity& e = *candidate.entity;
        const std::string& c = e.classname;
        if (isUseTriggerClass(c) || isTouchTriggerClass(c)) {
            w.useEntity = e.number;
            // A missing $cursorhint gives kind 2.
            w.useHint.kind = numberAsInt(e.object->get("$cursorhint")).value_or(2);
            const script::Value hint = e.object->get("$hintstring");
            if (hint.isNumber()) w.useHint.text = hintStringText(world, hint);
            return;
        }
        // Any actor ends the search, but only an allied or neutral one becomes the target; an
        // enemy in front leaves no target.
        if (e.isActor) {
            const script::Value team = e.object->get("team");
            if (team.is<std::string>() && (team.asString() == "allies" || team.asString() == "neutral")) {
                w.useEntity = e.number;
                w.useHint.kind = 4;
                const script::Value hint = e.object->get("$hintstring");
                if (hint.isNumber()) w.useHint.text = hintStringText(world, hint);
            }
            return;
        }
        if (e.turret) {
            // A turret the player may not use lets the next candidate through.
            if (!turretUsableByPlayer(world, e)) continue;
            w.useEntity = e.number;
            w.useHint.weapon = e.turret->weaponName;
            w.useHint.text = weaponField(world, e.turret->weaponName, "useHintString");
            return;
        }
        // A vehicle without a state is passed over.
        if (isVehicleClass(c) && e.vehicleState) {
            if (!vehicleUsable(e)) continue;
            const VehicleInfo* info = e.vehicleState->info;
            w.useHint = vehicleUseHint(world, info != nullptr ? info->turretWeapon : std::string());
            w.useEntity = e.number;
            return;
        }
        if (!isUsableWeaponItemClass(c)) continue;
        // The lowercased class after "weapon_" is the weapon name.
        const std::string name = util::asciiLower(std::string_view(c).substr(7));
        // Unknown weapons and grenades are not offered for pickup.
        if (!weapon(world, name) || util::asciiLower(weaponField(world, name, "weaponType")) == "grenade") continue;
        const auto inv = world.weapons.inventories.find(player->number);
        // A weapon the player already owns is skipped.
        if (inv != world.weapons.inventories.end() && inv->second.owned.count(name)) continue;
        w.useEntity = e.number;
        w.useHint.weapon = name;
        w.useHint.text = pickupHintText(world, name);
        return;
    }
}

// Weapon items and vehicles are handled directly; everything else is notified with "trigger" and
// the player.
void usePlayerEntity(World& world, Entity& e) {
    if (!world.player) return;
    if (isUsableWeaponItemClass(e.classname)) {
        pickUpWeaponItem(world, e);
        return;
    }
    if (isVehicleClass(e.classname)) {
        // Makes sure the vehicle state exists before useVehicle runs.
        useVehicleState(world, e);
        useVehicle(world, e, *world.player);
        return;
    }
    // Using an actor that holds a node claims that node for the player.
    if (e.isActor && e.claimedNode != -1) claimNode(world, *world.player, e.claimedNode, true);
    world.vm.notify(e.object, "trigger", {script::Value(world.player->object)});
    // Checked after the notify, so an entity freed by then is not used as a turret.
    if (!e.object->freed && e.turret) playerUseTurret(world, e);
}

std::string pickupPrompt(const PickupPromptInput& in) {
    // Items and offhand weapons never replace a slot weapon.
    if (in.isItem || in.isOffhand) return "PLATFORM_PICKUPNEWWEAPON";
    // A primary-slot weapon is also new when either primary slot is empty.
    if ((in.slot == 1 || in.slot == 2) && (in.slotWeapons[1].empty() || in.slotWeapons[2].empty()))
        return "PLATFORM_PICKUPNEWWEAPON";
    const size_t slot = static_cast<size_t>(std::clamp(in.slot, 0, 2));
    // The replaced weapon is the held one when it sits in the same slot, else the slot's weapon.
    // Example: with slots "a" and "b", holding "b" from slot 2 and picking up "c" for slot 1
    // replaces "a", which differs, so the swap prompt shows; picking up "a" for slot 1 gives no
    // prompt.
    const std::string& replaced = in.currentSlot == in.slot ? in.currentWeapon : in.slotWeapons[slot];
    return replaced == in.weapon ? std::string() : std::string("PLATFORM_SWAPWEAPONS");
}

std::string pickupHintText(World& world, const std::string& name) {
    PickupPromptInput in;
    // Every name is lowercased, so the comparisons in pickupPrompt ignore letter case.
    in.weapon = util::asciiLower(name);
    in.isItem = util::asciiLower(weaponField(world, in.weapon, "weaponClass")) == "item";
    const std::string offhand = util::asciiLower(weaponField(world, in.weapon, "offhandClass"));
    in.isOffhand = !offhand.empty() && offhand != "none";
    in.slot = weaponSlotOf(world, in.weapon);
    if (world.player) {
        const auto inv = world.weapons.inventories.find(world.player->number);
        if (inv != world.weapons.inventories.end()) {
            in.slotWeapons[1] = util::asciiLower(inv->second.primary);
            in.slotWeapons[2] = util::asciiLower(inv->second.primaryb);
        }
    }
    // In a remote mirror, the held weapon comes from the server's report; otherwise it comes from
    // the player's $weapon.
    const bool mirror = world.mpState && world.mpState->remoteMirror;
    if (mirror) {
        in.currentWeapon = util::asciiLower(world.weapons.remoteWeapon);
    } else if (world.player) {
        in.currentWeapon = util::asciiLower(world.player->object->get("$weapon").toString());
    }
    in.currentSlot = weaponSlotOf(world, in.currentWeapon);
    return pickupPrompt(in);
}

PlayerUseHint vehicleUseHint(World& world, const std::string& turretWeapon) {
    PlayerUseHint hint;
    hint.kind = 2;
    // Without a turret weapon, the hint has kind 2 and no text.
    if (!turretWeapon.empty()) hint.text = weaponField(world, util::asciiLower(turretWeapon), "useHintString");
    return hint;
}

}  // namespace tlm::game
