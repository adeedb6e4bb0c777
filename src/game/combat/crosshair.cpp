/*
 * Works out each frame what the local player's crosshair rests on, and fills the shared
 * WeaponsState fields (crosshairFlags, lookAtEntity, crosshairName, crosshairSubName) for the rest
 * of the frame to read. updateCrosshairTarget clears those fields and traces from the eye along
 * the view. A trigger_lookat on that line may claim the look-at slot, and the hit is then handed
 * to the vehicle, actor or named-object branch. compassPing records timed pings keyed by entity
 * number, and compassMarkerOf copies them into the markers built by compassFriendlies and
 * compassVehicles. runPlayerUse drives the frame: it acts on a fresh use press first, then runs
 * the turret, the crosshair update, the use-target search and damage feedback, in that order.
 */
#include "game/combat/crosshair.hpp"

#include "game/combat/damage_feedback.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cstdio>
#include <cstdlib>

namespace tlm::game {
namespace {

// Length of the crosshair trace from the eye, in world units.
constexpr float kCrosshairReach = 15000.0f;
constexpr uint32_t kCrosshairMask = 0x2280E801u;
constexpr uint32_t kCrosshairMaskPastLookAt = 0x0280E801u;
constexpr uint32_t kUseButtons = 0x28u;  // activate, usereload

// Maps a team string to a number: "axis" 1, "allies" 2, "neutral" 3; any other string or a
// non-string value gives 0.
int32_t crosshairTeamNumber(const script::Value& v) {
    if (!v.is<std::string>()) return 0;
    const std::string& t = v.asString();
    return t == "axis" ? 1 : t == "allies" ? 2 : t == "neutral" ? 3 : 0;
}

// Callers compare this with squared ranges, so no square root is taken.
float squaredDistance(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(a, b);
    return dot(d, d);
}

// The environment is read only on the first call, and the answer is kept for the life of the
// process.
bool crosshairDebug() {
    static const bool on = std::getenv("TLM_CROSSHAIR_DEBUG") != nullptr;
    return on;
}

// Any non-string value becomes the empty string, which callers treat as absent.
std::string nonEmptyString(const script::Value& v) { return v.is<std::string>() ? v.asString() : std::string(); }

// A soldier under the crosshair: named by team and distance, with its weapon's display name.
void crosshairOnActor(World& world, const Entity& player, const Entity& target, float d2) {
    // A dead target sets no flag, slot or text.
    if (!world.isAlive(target)) return;
    WeaponsState& w = world.weapons;
    // The weapon whose enemyCrosshairRange applies is the turret's while the player mans one,
    // otherwise the player's "$weapon"; it is lowercased for the lookup.
    const std::string weapon = world.turrets.player.onTurret()
                                   ? util::asciiLower(playerTurretWeapon(world))
                                   : util::asciiLower(nonEmptyString(player.object->get("$weapon")));
    int32_t own = crosshairTeamNumber(player.object->get("team"));
    // A player with no recognized team is treated as allies (2), so the enemy is axis (1). For a
    // neutral player (3) the enemy number is 0, so targets whose team is unrecognized count as
    // enemies.
    if (own == 0) own = 2;
    const int32_t enemyTeam = own == 1 ? 2 : own == 2 ? 1 : 0;
    bool named = false;
    // Enemies are named only inside the weapon's range: with a range of 1000, d2 must stay under
    // 1,000,000.
    if (crosshairTeamNumber(target.object->get("team")) == enemyTeam) {
        const float range = weaponFloat(world, weapon, "enemyCrosshairRange");
        if (d2 < range * range) {
            named = true;
            w.crosshairFlags |= kCrosshairEnemy;
        }
    } else {
        // Anyone not on the enemy team is named within g_friendlyNameDist and gets the friendly
        // flag within g_friendlyfireDist; with the 128 default, the flag needs d2 below 16384.
        const float nameDist = world.cvarFloat("g_friendlyNameDist", 15000.0f);
        const float fireDist = world.cvarFloat("g_friendlyfireDist", 128.0f);
        named = d2 < nameDist * nameDist;
        if (d2 < fireDist * fireDist) w.crosshairFlags |= kCrosshairFriendly;
    }
    const std::string name = nonEmptyString(target.object->get("name"));
    if (crosshairDebug())
        std::fprintf(stderr, "crosshair hit %s target %d name '%s'\n",
                     util::escapeControlBytes(target.classname).c_str(), named ? 1 : 0,
                     target.object->get("name").is<std::string>() ? util::escapeControlBytes(name).c_str() : "?");
    if (!named) return;
    // A trigger_lookat hit earlier in the frame keeps the look-at slot; the actor takes the slot
    // only when it is unclaimed.
    if (w.lookAtEntity == -1) w.lookAtEntity = target.number;
    // A target without a name leaves both text lines empty, even though it was named and may hold
    // the slot.
    if (name.empty()) return;
    w.crosshairName = name;
    const std::string held = nonEmptyString(target.object->get("weapon"));
    // The subtitle is the held weapon's displayName; an empty weapon or "none" leaves it empty.
    if (!held.empty() && held != "none") w.crosshairSubName = weaponField(world, util::asciiLower(held), "displayName");
}

// A script vehicle under the crosshair: its look-at texts, and the enemy mark for a player who
// drives one himself.
void crosshairOnVehicle(World& world, const Entity& player, const Entity& target, float d2) {
    // A vehicle without a vector origin gives no look-at slot, no text and no flag.
    if (!target.object->get("origin").is<Vec3>()) return;
    WeaponsState& w = world.weapons;
    const VehicleState& s = *target.vehicleState;
    const float nameDist = world.cvarFloat("g_friendlyNameDist", 15000.0f);
    if (d2 < nameDist * nameDist) {
        if (w.lookAtEntity == -1) w.lookAtEntity = target.number;
        // Both lines are replaced only when lookAtText is set, so lookAtText2 never shows alone.
        if (!s.lookAtText.empty()) {
            w.crosshairName = s.lookAtText;
            w.crosshairSubName = s.lookAtText2;
        }
    }
    // The enemy flag is considered only when bit 0x20000 of the local move flags is set.
    if (!(world.localInput.playerMoveFlags & 0x20000u)) return;
    const std::string weapon = world.turrets.player.onTurret()
                                   ? util::asciiLower(playerTurretWeapon(world))
                                   : util::asciiLower(nonEmptyString(player.object->get("$weapon")));
    const float range = weaponFloat(world, weapon, "enemyCrosshairRange");
    // An axis player's enemy is team 2 and any other player's is team 1, compared with the
    // vehicle's own team number.
    const int32_t enemyTeam = player.object->get("team").toString() == "axis" ? 2 : 1;
    if (d2 < range * range && s.team == enemyTeam) w.crosshairFlags |= kCrosshairEnemy;
}

// The compass marker of an entity: its origin, the yaw of its angles and its ping's end.
CompassMarker compassMarkerOf(const World& world, const Entity& e) {
    CompassMarker marker;
    // A missing or non-vector origin gives the zero vector, and missing angles give a yaw of 0.
    marker.origin = vectorOr0(e.object->get("origin"));
    const script::Value angles = e.object->get("angles");
    marker.yaw = angles.is<Vec3>() ? angles.asVector()[1] : 0.0f;
    // pingUntil stays 0 unless compassPing has made an entry for this entity.
    const auto ping = world.weapons.compassPings.pings.find(e.number);
    if (ping != world.weapons.compassPings.pings.end()) marker.pingUntil = ping->second.until;
    return marker;
}

}  // namespace

void updateCrosshairTarget(World& world) {
    WeaponsState& w = world.weapons;
    // All four outputs are cleared first, so a frame that returns early leaves no stale target or
    // text.
    w.crosshairFlags = 0;
    w.lookAtEntity = -1;
    w.crosshairName.clear();
    w.crosshairSubName.clear();
    Entity* player = world.player;
    if (!player || !world.isAlive(*player)) return;

    const Vec3 eye = playerEye(world);
    const Vec3 angles = world.localInput.inputAngles;
    // Roll is dropped, and the forward axis from pitch and yaw is scaled to kCrosshairReach.
    const Vec3 end = add(eye, scale(anglesAxis({angles[0], angles[1], 0.0f})[0], kCrosshairReach));
    int32_t location = 0;
    TraceResult tr = locationalTrace(world, eye, end, kCrosshairMask, player, nullptr, location);
    // A trigger_lookat hit takes the look-at slot and notifies its object "trigger" with the
    // player. The trace is then repeated with kCrosshairMaskPastLookAt, and the rest of the step
    // works on that second hit.
    if (Entity* lookAt = world.entityByNumber(tr.entity); lookAt && lookAt->classname == "trigger_lookat") {
        w.lookAtEntity = lookAt->number;
        if (!lookAt->object->freed) world.vm.notify(lookAt->object, "trigger", {script::Value(player->object)});
        tr = locationalTrace(world, eye, end, kCrosshairMaskPastLookAt, player, nullptr, location);
    }
    if (crosshairDebug())
        std::fprintf(stderr, "crosshair eye %g %g %g yaw %g ent %d\n", static_cast<double>(eye[0]),
                     static_cast<double>(eye[1]), static_cast<double>(eye[2]), static_cast<double>(angles[1]),
                     tr.entity);

    const Entity* target = world.entityByNumber(tr.entity);
    if (!target) return;
    // d2 is measured to the target's origin, not to the trace's end point; a missing origin counts
    // as the world origin.
    const float d2 = squaredDistance(eye, vectorOr0(target->object->get("origin")));
    // Order matters: script vehicles and actors return from their own branches, and any other
    // vehicle gets nothing at all.
    if (target->vehicleState && target->classname == "script_vehicle") {
        crosshairOnVehicle(world, *player, *target, d2);
        return;
    }
    if (target->isActor) {
        crosshairOnActor(world, *player, *target, d2);
        return;
    }
    if (target->vehicleState) return;
    // A trigger_lookat that already claimed the slot suppresses the plain object's name.
    if (w.lookAtEntity != -1) return;
    const std::string lookName = nonEmptyString(target->object->get("$lookatname"));
    if (lookName.empty() || !target->object->get("origin").is<Vec3>()) return;
    const float nameDist = world.cvarFloat("g_friendlyNameDist", 15000.0f);
    if (d2 < nameDist * nameDist) {
        w.lookAtEntity = target->number;
        w.crosshairName = lookName;
        const script::Value sub = target->object->get("$lookatsub");
        if (sub.is<std::string>()) w.crosshairSubName = sub.asString();
    }
    // The friendly flag applies only to script_model targets, and it is tested even when the name
    // distance was exceeded.
    const float fireDist = world.cvarFloat("g_friendlyfireDist", 128.0f);
    if (target->classname == "script_model" && d2 < fireDist * fireDist) w.crosshairFlags |= kCrosshairFriendly;
}

void compassPing(World& world, const Entity& shooter, const Vec3& position, int32_t durationMs) {
    // In multiplayer only player entities take the client path; other shooters fall through to the
    // team string below.
    if (world.isMultiplayer() && shooter.isPlayer) {
        // Another client's shot: an enemy ping unless it is on the local client's team.
        const int32_t slot = mpClientOf(world, &shooter);
        // Shooters without a client slot, and the local client's own shots, leave no ping.
        if (slot < 0 || slot == world.mpState->localClient) return;
        const int32_t team = mpTeamOf(world, &shooter);
        if (team == kTeamSpectator) return;
        const int32_t local = mpLocalTeam(world);
        // operator[] creates the entry on first use; later shots only refresh its end time.
        CompassPings::Ping& ping = world.weapons.compassPings.pings[shooter.number];
        ping.until = world.levelTime + durationMs;
        // A ping is friendly only when the local team is known and equals the shooter's; with no
        // local team, every ping is an enemy.
        ping.enemy = !(local != kTeamNone && local == team);
        // The position is written only for enemy pings, so a friendly ping keeps whatever position
        // its entry already held.
        if (ping.enemy) ping.position = {position[0], position[1]};
        return;
    }
    const script::Value team = shooter.object->get("team");
    const bool isNeutral = team.is<std::string>() && team.asString() == "neutral";
    if (isNeutral) return;
    CompassPings::Ping& ping = world.weapons.compassPings.pings[shooter.number];
    ping.until = world.levelTime + durationMs;
    // In single player only an axis shooter is an enemy; an allies shooter, or one with no team
    // string, leaves a friendly ping.
    ping.enemy = team.is<std::string>() && team.asString() == "axis";
    if (ping.enemy) ping.position = {position[0], position[1]};
}

std::vector<CompassMarker> compassFriendlies(World& world) {
    std::vector<CompassMarker> out;
    if (world.isMultiplayer()) {
        const int32_t local = mpLocalTeam(world);
        // A local player with no team, or one spectating, sees no friendlies.
        if (local == kTeamNone || local == kTeamSpectator) return out;
        const std::vector<MpClient>& clients = world.mpState->clients;
        for (size_t slot = 0; slot < clients.size(); ++slot) {
            const MpClient& client = clients[slot];
            if (static_cast<int32_t>(slot) == world.mpState->localClient) continue;
            // Skips the local slot, slots whose state is not 2, and slots with no player entity.
            if (client.state != 2 || !client.player) continue;
            const Entity& p = *client.player;
            if (p.object->get("sessionstate").toString() != "playing" || mpTeamOf(world, &p) != local) continue;
            out.push_back(compassMarkerOf(world, p));
        }
        return out;
    }
    // In single player, friendlies come only from live allied actors marked drawoncompass, and
    // only while the UI asks for them.
    if (!world.ui.drawCompassFriendlies) return out;
    for (const Entity* e : world.entityIndex.live) {
        if (e->object->freed || e->classname != "actor" || !world.isAlive(*e)) continue;
        const script::Value team = e->object->get("team");
        if (!team.is<std::string>() || team.asString() != "allies") continue;
        if (!e->object->get("drawoncompass").truthy()) continue;
        if (!e->object->get("origin").is<Vec3>()) continue;
        out.push_back(compassMarkerOf(world, *e));
    }
    return out;
}

std::vector<CompassMarker> compassVehicles(World& world) {
    std::vector<CompassMarker> out;
    for (const Entity* e : world.entityIndex.live) {
        if (e->object->freed || !e->vehicleState || !e->vehicleState->onCompass) continue;
        if (!e->object->get("origin").is<Vec3>()) continue;
        CompassMarker marker = compassMarkerOf(world, *e);
        // Vehicle markers never carry a ping end, even when the vehicle has fired.
        marker.pingUntil = 0;
        out.push_back(marker);
    }
    return out;
}

void runPlayerUse(World& world) {
    if (!world.player) return;
    LocalInput& in = world.localInput;
    // Edge detection: only buttons inside kUseButtons that are held now and were not held last
    // call count. Held 0x28 after 0x08 gives 0x20.
    const uint32_t pressed = in.heldButtons & ~in.useButtonsPrev & kUseButtons;
    // Stored before acting, so a button kept down acts once and not on every frame.
    in.useButtonsPrev = in.heldButtons;
    PlayerTurretUse& turret = world.turrets.player;
    // Binoculars block use. Otherwise the order of priority is leaving the ridden vehicle, then
    // the turret, then the use entity found on the previous call.
    if (pressed && !binocularsState(in.weaponState)) {
        if ((in.playerMoveFlags & kMoveFlagInVehicle) && world.player->vehicle >= 0) {
            // Using the vehicle again gets out of it.
            Entity* ridden = playerVehicle(world);
            if (ridden != nullptr && ridden->vehicleState && ridden->vehicleState->usable)
                useVehicle(world, *ridden, *world.player);
        } else if (turret.turretUse != 0) {
            // A nonzero turretUse becomes 2 while the player is on the turret and 0 otherwise.
            turret.turretUse = turret.onTurret() ? 2 : 0;
        } else if (world.weapons.useEntity >= 0) {
            Entity* target = world.entityByNumber(world.weapons.useEntity);
            if (target && !target->object->freed) usePlayerEntity(world, *target);
        }
    }
    thinkPlayerTurret(world);
    const bool mirror = world.mpState && world.mpState->remoteMirror;
    // The crosshair and use-target search wait until levelTime passes 500 unless the world mirrors
    // a remote server; damage feedback runs on every call.
    if (mirror || world.levelTime > 500) {
        updateCrosshairTarget(world);
        findPlayerUseEntity(world);
    }
    damageFeedback(world);
}

}  // namespace tlm::game
