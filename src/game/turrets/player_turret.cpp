/*
 * Drives the local player on a turret through world.turrets.player, the shared record of which
 * turret is used and how. playerUseTurret mounts the player and stores the default arcs, the
 * user's place and stance, and the view clamp. thinkPlayerTurret then runs each frame: it steers
 * the barrel from the view, pins the player behind it and fires on a cooldown. It hands over to
 * releasePlayerTurret when the use ends, the player dies or the player leaves play.
 * rebindPlayerTurret rebuilds the link from turret owners after a load, and the queries read the
 * turret the record points at.
 */
#include "game/turrets/player_turret.hpp"

#include "game/mp/mp_state.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// Distance in units the player is kept behind the turret origin, along the barrel's ground
// direction.
constexpr float kBehindBarrel = 34.0f;
constexpr uint32_t kAttackButton = 0x1;

// Maps any finite angle into [0, 360), e.g. -30 gives 330 and 725 gives 5; NaN and infinities give
// 0.
float turretNorm360(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}

float clampToArc(float a, float lo, float hi) { return a <= lo ? lo : a >= hi ? hi : a; }

Vec3 turretBase(const Entity& turret) { return vectorOr0(turret.object->get("angles")); }

Entity* turretEntityOf(World& world) {
    const PlayerTurretUse& use = world.turrets.player;
    return use.turretEntity ? world.entityOf(script::Value(use.turretEntity)) : nullptr;
}

// Turns an absolute view into barrel angles relative to the base, wrapped and then held to the
// arcs: pitch to topArc..bottomArc, yaw to rightArc..leftArc. Example: base yaw 90, view yaw 150,
// arcs -45..45 gives yaw 45.
void aimFromView(TurretState& t, const Vec3& base, const Vec3& view) {
    t.pitch = clampToArc(turretWrap(view[0] - base[0]), t.topArc, t.bottomArc);
    t.yaw = clampToArc(turretWrap(view[1] - base[1]), t.rightArc, t.leftArc);
}

// Clamps one angle to centre ± half; a changed value is brought into [-180, 180].
float clampAxis(float a, float centre, float half) {
    // Example: centre 350, half 30, a 300 gives d -50, so out is 320, returned as -40; an in-range
    // a comes back unchanged, not normalised.
    const float d = turretWrap(a - centre);
    float out = a;
    if (d > half) out = centre + half;
    else if (d < -half) out = centre - half;
    else return a;
    out = turretNorm360(out);
    return out > 180.0f ? out - 360.0f : out;
}

// Outside multiplayer the session always counts as playing; in it, a sessionstate that is not a
// string also counts.
bool playingSession(World& world) {
    if (!world.mpState) return true;
    const script::Value state = world.player->object->get("sessionstate");
    return !state.is<std::string>() || state.asString() == "playing";
}

}  // namespace

// The player must stand within half the arc width of the arc's centre heading, measured from the
// player towards the turret, so only someone behind the barrel passes. Example: base yaw 90, arcs
// -30 and 30 give half 30 and centre 90; a player 100 units lower in y sees the turret 0 degrees
// off centre.
bool turretUsableBy(World& world, Entity& turret, const Vec3& position, int32_t fuseMs, bool onGround) {
    (void)world;
    const TurretState& t = *turret.turret;
    if (!(t.flags & kTurretUsable) || t.inUse) return false;
    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    const float yaw = turretBase(turret)[1];
    const float half = (std::fabs(t.rightArc) + std::fabs(t.leftArc)) / 2.0f;
    const float centre = turretNorm360(yaw + t.rightArc + half + 180.0f) - 180.0f;
    const Vec3 d = normalizedOrSelf(Vec3{origin[0] - position[0], origin[1] - position[1], 0.0f});
    const float c = centre * kDegToRad;
    const float angle = std::acos(std::clamp(d[0] * std::cos(c) + d[1] * std::sin(c), -1.0f, 1.0f)) * kRadToDeg;
    if (angle > half) return false;
    // Tested last: a cooking grenade (non-zero fuse) or being off the ground refuses the use.
    return fuseMs == 0 && onGround;
}

bool turretUsableByPlayer(World& world, Entity& turret) {
    if (!world.player) return false;
    return turretUsableBy(world, turret, vectorOr0(world.player->object->get("origin")), world.localInput.cookedFuseMs,
                          world.localInput.onGround);
}

// turretUse 1 marks a live use; thinkPlayerTurret releases the turret on any other value. The
// origin and stance saved here are what releasePlayerTurret restores.
void playerUseTurret(World& world, Entity& turret) {
    if (!world.player || !turret.turret) return;
    PlayerTurretUse& use = world.turrets.player;
    TurretState& t = *turret.turret;
    use.turretUse = 1;
    t.inUse = true;
    t.owner = world.player->object;
    use.turretEntity = turret.object;
    t.rightArc = t.defaultRightArc;
    t.leftArc = t.defaultLeftArc;
    t.flags |= kTurretPlayerUsing;
    t.userOrigin = vectorOr0(world.player->object->get("origin"));
    t.userStance = static_cast<int32_t>(world.localInput.inputStance);
    use.turretFlags = t.stance == 2 ? kPlayerTurretProne : t.stance == 1 ? kPlayerTurretCrouch : kPlayerOnTurret;
    const Vec3 base = turretBase(turret);
    aimFromView(t, base, world.localInput.inputAngles);
    setTurretViewClamp(world, t, base);
    world.vm.notify(turret.object, "turretownerchange", {});
}

// Stores each axis as a centre and half-width for clampAxis: slots 0 and 2 pitch, 1 and 3 yaw.
// Example: base pitch 0, topArc -30, bottomArc 50 gives half 40 and centre 10, i.e. -30 to 50.
void setTurretViewClamp(World& world, const TurretState& t, const Vec3& base) {
    std::array<float, 4>& clamp = world.turrets.player.viewClamp;
    clamp[2] = turretWrap(t.bottomArc - t.topArc) / 2.0f;
    clamp[0] = turretNorm360(base[0] + t.bottomArc - clamp[2]);
    clamp[3] = turretWrap(t.leftArc - t.rightArc) / 2.0f;
    clamp[1] = turretNorm360(base[1] + t.leftArc - clamp[3]);
}

void setPlayerViewClamp(World& world, Entity& turret) {
    if (turret.turret) setTurretViewClamp(world, *turret.turret, turretBase(turret));
}

void clampPlayerView(const World& world, float& pitch, float& yaw) {
    const PlayerTurretUse& use = world.turrets.player;
    if (!use.onTurret()) return;
    pitch = clampAxis(pitch, use.viewClamp[0], use.viewClamp[2]);
    yaw = clampAxis(yaw, use.viewClamp[1], use.viewClamp[3]);
}

void thinkPlayerTurret(World& world) {
    PlayerTurretUse& use = world.turrets.player;
    if ((world.mpState && world.mpState->remoteMirror) || !use.onTurret() || !use.turretEntity || !world.player) return;
    Entity* turret = turretEntityOf(world);
    // A vanished turret is dropped without the release: the player is not moved back and no notify
    // is sent.
    if (turret == nullptr || turret->object->freed || !turret->turret) {
        use.turretFlags &= ~kPlayerOnTurret;
        use.turretEntity.reset();
        use.turretUse = 0;
        return;
    }
    // Any turretUse other than 1, leaving the playing session, or death ends the use through the
    // full release.
    if (use.turretUse != 1 || !playingSession(world) || !world.isAlive(*world.player)) {
        releasePlayerTurret(world, *turret);
        return;
    }
    TurretState& t = *turret->turret;
    const Vec3 base = turretBase(*turret);
    aimFromView(t, base, world.localInput.inputAngles);
    t.flags &= ~kTurretPlayerUsing;
    keys::kTurretAngles.set(*turret->object, Vec3{t.pitch, t.yaw, 0.0f});

    // The player's height is kept; only x and y follow the barrel.
    const Vec3 o = vectorOr0(turret->object->get("origin"));
    const float yaw = (base[1] + t.yaw) * kDegToRad, pitch = (base[0] + t.pitch) * kDegToRad;
    Vec3 at = vectorOr0(world.player->object->get("origin"));
    at[0] = o[0] - kBehindBarrel * std::cos(yaw) * std::cos(pitch);
    at[1] = o[1] - kBehindBarrel * std::sin(yaw) * std::cos(pitch);
    world.player->object->set("origin", at);
    use.turretFire = 1;

    // Each call counts as a 50 ms frame, and firetime is in seconds. With firetime 0.1 the
    // cooldown is 100 ms, so a held button fires every second frame.
    t.playerFireCooldownMs -= 50;
    if (t.playerFireCooldownMs <= 0) {
        t.playerFireCooldownMs = 0;
        if (world.localInput.heldButtons & kAttackButton) {
            const WeaponDef* def = weapon(world, t.weaponName).get();
            t.playerFireCooldownMs = clampToInt32(static_cast<double>(weaponNumber(def, "firetime") * 1000.0f));
            shootTurret(world, *turret);
            use.turretFire = 2;
        }
    }
    if (turret->turret) turretFireSound(world, *turret, true);
}

// The deactivate notify fires only if the turret was in use, before inUse is cleared. The
// owner-change notify comes last, once the owner is already gone.
void releasePlayerTurret(World& world, Entity& turret) {
    if (!turret.turret) return;
    TurretState& t = *turret.turret;
    PlayerTurretUse& use = world.turrets.player;
    t.fireSoundHoldMs = 0;
    const int32_t stance = t.userStance;
    t.userStance = -1;
    // The player goes back to the mount origin raised one unit; userStance -1 marks that no stance
    // is held any more.
    const Vec3 back = add(t.userOrigin, Vec3{0.0f, 0.0f, 1.0f});
    if (world.player) world.player->object->set("origin", back);
    world.outbox.playerReturn = {back, stance, true};
    use.turretFlags &= ~kPlayerOnTurret;
    use.turretFire = 0;
    use.turretUse = 0;
    use.turretEntity.reset();
    if (t.inUse) world.vm.notify(turret.object, "turret_deactivate", {});
    t.inUse = false;
    t.owner.reset();
    t.flags &= ~kTurretPlayerUsing;
    world.vm.notify(turret.object, "turretownerchange", {});
}

// Picks the first live turret in use whose owner is the player, with its view clamp and no notify.
// With none found, the on-turret bit is cleared and turretUse 1 or 2 falls to 0; other values are
// kept.
void rebindPlayerTurret(World& world) {
    PlayerTurretUse& use = world.turrets.player;
    use.turretEntity.reset();
    use.turretFire = 0;
    if (!world.player) return;
    for (const auto& e : world.entities) {
        if (!e->turret || e->object->freed || !e->turret->inUse || e->turret->owner != world.player->object) continue;
        use.turretEntity = e->object;
        setPlayerViewClamp(world, *e);
        use.turretFire = 1;
        return;
    }
    use.turretFlags &= ~kPlayerOnTurret;
    if (use.turretUse == 1 || use.turretUse == 2) use.turretUse = 0;
}

Entity* playerTurretEntity(World& world) {
    Entity* e = turretEntityOf(world);
    return e && !e->object->freed && e->turret ? e : nullptr;
}

bool playerTurretEye(World& world, Vec3& out) {
    Entity* e = turretEntityOf(world);
    if (e == nullptr || e->object->freed) return false;
    return turretTag(world, *e, "tag_player", out);
}

// The barrel angles are swapped in only for the tag lookup. Since the tag cache is keyed on the
// pose, the next lookup at the real angles rebuilds it.
bool playerTurretEyeAt(World& world, float pitch, float yaw, Vec3& out) {
    Entity* e = playerTurretEntity(world);
    if (e == nullptr) return false;
    TurretState& t = *e->turret;
    const float savedPitch = t.pitch, savedYaw = t.yaw;
    t.pitch = pitch;
    t.yaw = yaw;
    const bool found = turretTag(world, *e, "tag_player", out);
    t.pitch = savedPitch;
    t.yaw = savedYaw;
    return found;
}

bool playerTurretAnglesFor(World& world, const Vec3& view, float& pitch, float& yaw) {
    Entity* e = playerTurretEntity(world);
    if (!world.turrets.player.onTurret() || e == nullptr) return false;
    TurretState aim = *e->turret;
    aimFromView(aim, turretBase(*e), view);
    pitch = aim.pitch;
    yaw = aim.yaw;
    return true;
}

std::string playerTurretWeapon(World& world) {
    Entity* e = playerTurretEntity(world);
    return world.turrets.player.onTurret() && e != nullptr ? e->turret->weaponName : std::string();
}

}  // namespace tlm::game
