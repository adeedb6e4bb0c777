/*
 * Script built-ins that aim and fire a vehicle turret. The target calls write the VehicleState
 * turret target fields that the turret update reads. fireVehicleTurret fires the info's
 * turretWeapon as bullets or rockets from each muzzle due, then plays a sound and flash per
 * muzzle, flips the quad barrel pair and sets fireTime from the weapon's firetime.
 */
#include "game/vehicles/vehicle_turret_fire.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/rockets.hpp"
#include "game/movers/trajectory.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr float kVehicleShotRange = 8192.0f;
constexpr float kMaxLean = 10.0f;  // degrees the driver's aim may bend a shot

Vec3 directionOf(float pitch, float yaw) { return anglesAxis({pitch, yaw, 0.0f})[0]; }

// `from` turned towards `to` by at most kMaxLean degrees.
float leanToward(float from, float to) {
    // Clamps the gap between from and to to within kMaxLean, then takes it off from. For example,
    // from 0 and to 25 give 10, and to -4 gives -4.
    return angleSubtract(from, std::clamp(angleSubtract(from, to), -kMaxLean, kMaxLean));
}

struct Muzzle {
    const char* tag;
    Vec3 position;
};

}  // namespace

VehicleState& requireLiveVehicle(World& world, const Value& self) {
    VehicleState& s = vehicleState(world, self);
    const Value health = world.entityOf(self)->object->get("health");
    // The test !(h > 0) also rejects NaN, and a health that is not a number throws too.
    if (!health.isNumber() || !(health.asFloat() > 0.0f))
        throw std::runtime_error("Vehicle must have health to control the turret");
    return s;
}

Value setTurretTargetVec(World& world, CallContext& c) {
    VehicleState& s = requireLiveVehicle(world, c.self);
    const Vec3 point = c.arg(0).asVector();
    s.turretTargetActive = true;
    s.turretTargetEntity.reset();
    s.turretTargetPoint = point;
    s.turretTargetOffset = {};
    return {};
}

Value setTurretTargetEnt(World& world, CallContext& c) {
    VehicleState& s = requireLiveVehicle(world, c.self);
    Entity* target = world.entityOf(c.arg(0));
    if (target == nullptr) throw std::runtime_error("not an entity");
    s.turretTargetActive = true;
    s.turretTargetEntity = target->object;
    s.turretTargetPoint = {};
    // The offset argument is optional: any value that is not a vector gives a zero offset.
    s.turretTargetOffset = c.arg(1).is<Vec3>() ? c.arg(1).asVector() : Vec3{};
    return {};
}

Value clearTurretTarget(World& world, CallContext& c) {
    // Unlike the set calls, clearing the target needs no health.
    VehicleState& s = vehicleState(world, c.self);
    s.turretTargetActive = false;
    s.turretTargetEntity.reset();
    s.turretTargetPoint = {};
    s.turretTargetOffset = {};
    return {};
}

Value fireTurret(World& world, CallContext& c) {
    fireVehicleTurret(world, world.requireEntity(c.self, "not an entity"));
    return {};
}

void fireVehicleTurret(World& world, Entity& vehicle) {
    VehicleState& s = requireLiveVehicle(world, Value(vehicle.object));
    const std::string model = vehicle.object->get("model").toString();
    if (s.info == nullptr || s.info->turretWeapon.empty())
        throw std::runtime_error("No weapon specified for [" + model + "]");
    const std::string& weaponName = s.info->turretWeapon;
    // An unknown weapon reads as an empty type, so it fails the bullet and projectile check below.
    const std::string type = weapon(world, weaponName) ? weaponField(world, weaponName, "weapontype") : std::string();
    const bool bullet = type == "bullet";
    if (!bullet && type != "projectile") throw std::runtime_error("Vehicles only support bullet and projectile weapons");

    bool barrelFound = false;
    const Vec3 barrel = vehicleTagPosition(world, vehicle, "tag_barrel", barrelFound);
    if (!barrelFound) throw std::runtime_error("No tag_barrel for [" + model + "]");
    bool flashFound = false;
    Vec3 f{};
    // tag_flash is optional here: its out-parameter only supplies the fire direction f. Without
    // the tag, f is the body's forward from its pitch and yaw.
    const Vec3 flashAt = vehicleTagPosition(world, vehicle, flash[0], flashFound, &f);
    if (!flashFound) {
        const Vec3 angles = vectorOr0(vehicle.object->get("angles"));
        f = directionOf(angles[0], angles[1]);
    }

    const std::string flashEffect = weaponField(world, weaponName, "worldFlashEffect");
    vehicleJolt(world, vehicle, scale(f, -1.0f), 1.0f, 0.0f, 0.0f);
    const std::string fireSound = weaponField(world, weaponName, "fireSound");
    const Vec3 fAngles = vectorToAngles(f);

    const bool quad = s.info->quadBarrel;
    // A quad barrel fires tags 0 and 1 on one call and tags 2 and 3 on the next, chosen by
    // quadToggle. A missing tag throws after earlier barrels have fired, which skips the sound,
    // flash, toggle and fireTime.
    const size_t first = quad && s.quadToggle ? 2 : 0;
    const size_t barrels = quad ? 2 : 1;
    std::vector<Muzzle> muzzles;
    for (size_t b = 0; b < barrels; ++b) {
        const char* tag = flash[first + b];
        bool found = false;
        Vec3 p = vehicleTagPosition(world, vehicle, tag, found);
        if (!found) throw std::runtime_error(std::string("No ") + tag + " for [" + model + "]");
        muzzles.push_back({tag, p});

        Vec3 d = f;
        // Only a driven single barrel bends towards the driver's aimPoint, by at most kMaxLean on
        // each of pitch and yaw. A zero vector keeps f.
        if (s.owner >= 0 && !quad) {
            const Vec3 v = sub(s.aimPoint, p);
            if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f) {
                const Vec3 aim = vectorToAngles(v);
                d = directionOf(leanToward(fAngles[0], aim[0]), leanToward(fAngles[1], aim[1]));
            }
        }
        // A blocked muzzle starts the shot back along d by the barrel-to-flash length. The effects
        // still use the tag position recorded above.
        if (s.muzzleBlocked && flashFound) p = sub(p, scale(d, length(sub(flashAt, barrel))));
        if (bullet) {
            fireBullet(world, vehicle, p, add(p, scale(d, kVehicleShotRange)), weaponDamage(world, weaponName), &vehicle,
                       weaponName, 0, 1.0f, nullptr);
        } else {
            spawnRocket(world, &vehicle, weaponName, p, d);
        }
    }

    // Sounds and flashes come after all the shots, one of each per muzzle.
    for (const Muzzle& m : muzzles) {
        if (!fireSound.empty()) world.startSound(fireSound, &m.position, nullptr, {}, -1);
        if (flashEffect.empty()) continue;
        FxEvent event;
        event.name = flashEffect;
        event.origin = m.position;
        event.direction = f;
        event.entity = vehicle.number;
        event.tag = m.tag;
        world.outbox.fxEvents.push_back(std::move(event));
    }
    if (quad) s.quadToggle = !s.quadToggle;
    const std::string fireTime = weaponField(world, weaponName, "firetime");
    // firetime is read in seconds and stored in milliseconds, held in int32: "0.25" gives 250. A
    // weapon with no firetime leaves fireTime unchanged.
    if (!fireTime.empty()) s.fireTime = clampToInt32(std::strtod(fireTime.c_str(), nullptr) * 1000.0);
}

}  // namespace tlm::game
