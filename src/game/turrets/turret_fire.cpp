/*
 * Fires turret bullets and drives the turret's fire sounds. shootTurret builds the shot from the
 * turret's base angles plus its own pitch and yaw, may pull it onto a jittered aim point for
 * non-player owners, adds spread, fires a bullet and queues flash, shell, sound and earthquake; it
 * also sets fireSoundHoldMs. turretFireSound, run once per frame, spends that hold 50 at a time to
 * keep a loop alias playing and then plays the stop alias, passing the loop choice to
 * setTurretLoop, which keeps a running loop when the alias is unchanged.
 */
#include "game/turrets/turret_fire.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/combat_builtins.hpp"
#include "game/combat/crosshair.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlm::game {

namespace {

// Length in world units of the shot line from the muzzle.
constexpr float kShotRange = 8192.0f;
// The aim pull is used only when the jittered direction lies within about 18 degrees of the
// barrel, since the cosine of 18.2 degrees is about 0.95.
constexpr float kPullCosine = 0.95f;

Vec3 barrelDirection(float pitchDeg, float yawDeg) {
    const float p = pitchDeg * kDegToRad, y = yawDeg * kDegToRad;
    // Positive pitch points down, hence the negated z. Example: pitch 0 and yaw 90 give (0, 1, 0);
    // pitch 90 gives about (0, 0, -1).
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
}

// The fire sound's hold: three fire times, in the 32-bit range.
int32_t fireSoundHoldTime(float fireTime) {
    const int64_t once = clampToInt32(static_cast<double>(fireTime * 1000.0f));
    // Example: a fire time of 0.1 seconds gives 100 ms and a hold of 300. The product is formed in
    // 64 bits before the clamp, so it cannot wrap.
    return static_cast<int32_t>(std::clamp<int64_t>(once * 3, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

Entity* turretOwnerEntity(World& world, const TurretState& t) {
    // Null when the turret is not in use, even with a stored owner.
    return t.inUse && t.owner ? world.entityOf(script::Value(t.owner)) : nullptr;
}

void queueTurretFx(World& world, const std::string& name, const Vec3& origin, const Vec3& direction, int32_t entity,
             const char* tag) {
    FxEvent event;
    event.name = name;
    event.origin = origin;
    event.direction = direction;
    event.entity = entity;
    event.tag = tag;
    world.outbox.fxEvents.push_back(std::move(event));
}

std::string turretModelText(const Entity& turret) {
    return util::escapeControlBytes(turret.object->get("model").toString());
}

}  // namespace

void shootTurret(World& world, Entity& turret) {
    TurretState& t = *turret.turret;
    const std::string weaponName = t.weaponName;
    const WeaponDef* def = weapon(world, weaponName).get();
    // The hold and the shot count are updated before the muzzle check, so a turret without
    // tag_flash still counts the attempt and restarts the loop hold.
    t.fireSoundHoldMs = fireSoundHoldTime(weaponNumber(def, "firetime"));
    ++t.fireCount;

    Vec3 muzzle{};
    if (!turretTag(world, turret, "tag_flash", muzzle)) {
        world.hooks.print("turret " + turretModelText(turret) + " has no tag_flash");
        return;
    }
    const Vec3 base = vectorOr0(turret.object->get("angles"));
    Vec3 dir = barrelDirection(base[0] + t.pitch, base[1] + t.yaw);
    const Vec3 barrel = dir;
    Entity* owner = turretOwnerEntity(world, t);
    const bool playerOwner = owner != nullptr && owner->isPlayer;

    if (t.aimTarget && world.entityOf(script::Value(t.aimTarget)) != nullptr && (t.flags & kTurretHasAim) &&
        !playerOwner) {
        const Vec3 n = normalizedOrSelf(sub(t.aimPoint, muzzle));
        // The side vector is horizontal and perpendicular to the aim line; the point moves up to 8
        // units along it and up to 8 units vertically.
        const Vec3 side = normalizedOrSelf(Vec3{n[1], -n[0], 0.0f});
        const float r1 = rand11(world);
        const float r2 = rand11(world);
        const Vec3 jittered = add(add(t.aimPoint, scale(side, 8.0f * r1)), Vec3{0.0f, 0.0f, 8.0f * r2});
        const Vec3 v = normalized(sub(jittered, muzzle));
        // Otherwise the shot keeps the barrel direction, so a point far off the barrel is not
        // snapped to.
        if (dot(v, dir) > kPullCosine) dir = v;
    }

    const float spread = playerOwner ? t.playerSpread : t.aiSpread;
    Vec3 angles = vectorToAngles(dir);
    // Spread is in degrees, added separately to pitch and yaw, each uniform within plus or minus
    // spread.
    angles[0] += spread * rand11(world);
    angles[1] += spread * rand11(world);
    const Vec3 end = add(muzzle, scale(barrelDirection(angles[0], angles[1]), kShotRange));
    fireBullet(world, turret, muzzle, end, weaponDamage(world, weaponName), owner, weaponName, 0, 1.0f, nullptr);

    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    addEarthquake(world, origin, 0.05f, 100, 100.0f);
    if (owner != nullptr && !owner->isPlayer && owner->object->className == "actor")
        compassPing(world, *owner, origin, 50);

    const std::string flash = weaponField(world, weaponName, "worldFlashEffect");
    // The flash and shell effects point along the barrel before pull and spread, not along the
    // bullet's path.
    if (!flash.empty()) queueTurretFx(world, flash, muzzle, barrel, turret.number, "tag_flash");
    const std::string shell = weaponField(world, weaponName, "shellEjectEffect");
    Vec3 brass{};
    // Shells need an effect other than none, a weapon that is not bolt action and a tag_brass
    // bone; brass is filled only when the earlier tests pass.
    if (!shell.empty() && shell != "none" && weaponInt(world, weaponName, "boltAction") == 0 &&
        turretTag(world, turret, "tag_brass", brass))
        queueTurretFx(world, shell, brass, barrel, turret.number, "tag_brass");
    const std::string sound = weaponField(world, weaponName, "fireSound");
    if (!sound.empty()) world.startSound(sound, &muzzle, nullptr, {}, -1);
}

void turretFireSound(World& world, Entity& turret, bool player) {
    TurretState& t = *turret.turret;
    const std::string& name = t.weaponName;
    std::string loop;
    if (t.fireSoundHoldMs > 0) {
        const std::string playerLoop = player ? weaponField(world, name, "loopFireSoundPlayer") : std::string();
        // With the player flag set, an existing player alias wins over the general loop alias.
        loop = !playerLoop.empty() ? playerLoop : weaponField(world, name, "loopFireSound");
        // Each call takes 50 from the hold. Example: a hold of 300 keeps the loop for five calls
        // and on the sixth reaches 0, swapping the loop for the stop sound.
        t.fireSoundHoldMs -= 50;
        const std::string stop = weaponField(world, name, "stopFireSound");
        // Without a stop alias the loop stays through this call and ends on the next, when the
        // hold is no longer positive.
        if (t.fireSoundHoldMs <= 0 && !stop.empty()) {
            loop.clear();
            const std::string playerStop = player ? weaponField(world, name, "stopFireSoundPlayer") : std::string();
            const Vec3 origin = vectorOr0(turret.object->get("origin"));
            world.startSound(!playerStop.empty() ? playerStop : stop, &origin, nullptr, {}, -1);
            ++t.stopSoundCount;
        }
    }
    setTurretLoop(world, turret, loop);
}

void setTurretLoop(World& world, Entity& turret, const std::string& alias) {
    TurretState& t = *turret.turret;
    // A loaded turret keeps its loop's name without a sound: that loop starts again.
    if (alias == t.loopSound && t.loopSoundHandle != -1) return;
    // Only positive handles are passed to stopSound; the handle is set to -1 in every case before
    // a new loop starts.
    if (t.loopSoundHandle > 0) world.hooks.stopSound(t.loopSoundHandle);
    t.loopSoundHandle = -1;
    t.loopSound = alias;
    if (alias.empty()) return;
    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    t.loopSoundHandle = world.startSound(alias, &origin, nullptr, {}, -1);
}

int32_t debugFireTurrets(World& world) {
    int32_t fired = 0;
    for (const auto& entity : world.entities) {
        Entity& e = *entity;
        if (!e.turret || e.object->freed) continue;
        shootTurret(world, e);
        // The turret state is checked again after the shot; an entity without it is neither
        // printed nor counted. A turret lacking tag_flash is still counted.
        if (!e.turret) continue;
        const Vec3 o = vectorOr0(e.object->get("origin"));
        world.hooks.print("debug turret " + turretModelText(e) + " at " + std::to_string(o[0]) + "," + std::to_string(o[1]) +
                          "," + std::to_string(o[2]) + " yaw " + std::to_string(e.turret->yaw));
        ++fired;
    }
    return fired;
}

}  // namespace tlm::game
