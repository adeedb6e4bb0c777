/*
 * Implements the script methods of script vehicles and registers them by name from one row table;
 * each gets the world and a call context whose self is the vehicle. Most look up the vehicle's
 * state with vehicleState, check and convert their arguments (speeds arrive in mph and are stored
 * in units per second), then write fields that the vehicle's think and drive code read later. The
 * animation helpers sample an animation's delta motion to find where a cycle starts. freevehicle
 * turns the vehicle into a wreck and stores its last pose in object keys, which corpseVehicle
 * reads back once the state is gone.
 */
#include "game/vehicles/vehicle_builtins.hpp"

#include "assets/animblend.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/movers/axis.hpp"
#include "game/vehicles/vehicle_drive.hpp"
#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/vehicles/vehicle_turret_fire.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Scales a stored speed in units per second into the mph that getspeedmph returns.
constexpr float kUnitsToMph = 0.056818184f;

// The wheel names by their slot in wheelSurfaces.
constexpr std::array<const char*, 6> kWheelNames = {"front_left", "front_right",  "back_left",
                                                    "back_right", "middle_left", "middle_right"};

// Dereferences the lookup directly, so c.self must name an entity; each caller calls vehicleState
// on the same self first.
Entity& selfEntity(World& world, const CallContext& c) { return *world.entityOf(c.self); }

// A speed argument in units per second; not finite or below 0 fails with `message`.
float nonNegativeSpeed(const Value& v, const char* message) {
    // The argument is in mph and is converted before the check, so NaN fails and so does an mph
    // large enough to overflow to infinity; -1 mph gives a negative speed and throws.
    const float units = v.asFloat() * kMphToUnitsPerSecond;
    if (!std::isfinite(units) || units < 0.0f) throw std::runtime_error(message);
    return units;
}

// The delta motion of an animation argument, checked before any other argument is read.
struct StartDelta {
    // Also null when the animation is unknown, so sampling then yields zero.
    const assets::XAnim* anim = nullptr;  // null without delta motion
    // The animation's key limit, passed to each sample call.
    int32_t samples = 0;
};

// Any non-animation argument throws before the other arguments are read. An unknown animation, or
// one without delta motion, gives an empty StartDelta.
StartDelta startDelta(World& world, const Value& v) {
    if (!v.is<script::AnimRef>()) throw std::runtime_error("type is not an animation");
    StartDelta d;
    const assets::XAnim* anim = world.animLibrary.anim(v.get<script::AnimRef>().name);
    if (anim == nullptr || !anim->hasDelta) return d;
    d.anim = anim;
    d.samples = assets::keyLimit(*anim);
    return d;
}

// Returns the zero vector when there is no delta, so callers need no check of their own.
Vec3 deltaAt(const StartDelta& d, float frame) {
    if (d.anim == nullptr) return {};
    return assets::sampleTrans(d.anim->deltaTrans, frame, d.samples);
}

// Turns the first-frame delta translation by the axis of `angles` and applies it at `origin`
// through axisApply.
Value getStartOrigin(World& world, CallContext& c) {
    const StartDelta d = startDelta(world, c.arg(2));
    const Vec3 origin = c.arg(0).asVector();
    const Vec3 angles = c.arg(1).asVector();
    return Value(axisApply(origin, anglesAxis(angles), deltaAt(d, 0.0f)));
}

// The offset between the last and the first frame's delta, turned by the angles' axis about a zero
// origin; an animation without delta motion gives (0,0,0).
Value getCycleOriginOffset(World& world, CallContext& c) {
    const StartDelta d = startDelta(world, c.arg(1));
    const Vec3 angles = c.arg(0).asVector();
    // An animation of no frames has no last frame: its first stands in.
    const float last = static_cast<float>(std::max(d.samples - 1, 0));
    return Value(axisApply(Vec3{}, anglesAxis(angles), sub(deltaAt(d, last), deltaAt(d, 0.0f))));
}

// Reads only the yaw of the first-frame delta rotation, from the quaternion's z and w, so pitch
// and roll in the delta are dropped. A missing rotation, or a sample whose z and w are both 0,
// keeps the identity (z 0, w 1), which also keeps the divisor below from being zero.
Value getStartAngles(World& world, CallContext& c) {
    const StartDelta d = startDelta(world, c.arg(2));
    const Vec3 angles = c.arg(1).asVector();
    float z = 0.0f, w = 1.0f;
    if (d.anim != nullptr && !d.anim->deltaRot.keys.empty()) {
        const assets::Quat q = assets::sampleRotRaw(d.anim->deltaRot, 0.0f, d.samples);
        if (q.z != 0.0f || q.w != 0.0f) {
            z = q.z;
            w = q.w;
        }
    }
    // With s = 2/(z²+w²), atan2(2zw·s/2·… ) reduces to atan2(2zw, 1−2z²) for a unit sample; e.g. z
    // = w = 0.7071 gives s = 2 and yaw = atan2(1, 0) = π/2 radians. Dividing by z²+w² corrects a
    // sample that is not of unit length.
    const float s = 2.0f / (z * z + w * w);
    const float yaw = std::atan2(z * w * s, 1.0f - z * z * s);
    const Axis axis = anglesAxis(angles);
    // Rotates the forward and left axes of `angles` by that yaw within their own plane, then turns
    // the pair back into angles.
    const float cd = std::cos(yaw), sd = std::sin(yaw);
    const Vec3 forward = add(scale(axis[0], cd), scale(axis[1], sd));
    const Vec3 left = sub(scale(axis[1], cd), scale(axis[0], sd));
    return Value(axisToAngles(forward, left));
}

// An unfreed script_vehicle hands itself to the user. Any other entity is notified "trigger" with
// the user; after that a trigger_hurt toggles its off key and a trigger_damage runs its use
// handling.
Value useBy(World& world, CallContext& c) {
    Entity* self = world.entityOf(c.self);
    Entity* user = world.entityOf(c.arg(0));
    if (self == nullptr || user == nullptr) throw std::runtime_error("not an entity");
    if (self->classname == "script_vehicle" && !self->object->freed) {
        vehicleState(world, c.self);
        useVehicle(world, *self, *user);
        return {};
    }
    world.vm.notify(self->object, "trigger", {Value(user->object)});
    if (self->classname == "trigger_hurt") {
        keys::kHurtOff.set(*self->object, !keys::kHurtOff.get(*self->object));
    } else if (self->classname == "trigger_damage") {
        triggerDamageUse(world, *self);
    }
    return {};
}

// Snaps the vehicle to a path node: the path position starts at the node with its speed, lookahead
// and angles, and a rotate node starts fully blended. The body is then set on the ground at the
// node.
Value attachPath(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    const int32_t i = vehicleNodeIndex(world, c.arg(0));
    const VehicleNode& node = world.vehicles.nodes[static_cast<size_t>(i)];
    VehiclePathPos pos;
    pos.node = i;
    pos.speed = node.speed;
    pos.lookahead = node.lookahead;
    pos.rotateBlend = node.rotate ? 1.0f : 0.0f;
    pos.origin = node.origin;
    pos.lookPoint = node.origin;
    pos.angles = node.angles;
    s.pathPos = pos;

    Entity& vehicle = selfEntity(world, c);
    Vec3 origin = pos.origin;
    Vec3 angles = pos.angles;
    // Not smoothed, so the wheels land at once; the node's angles serve as both the proposal and
    // the old angles.
    alignVehicleToGround(world, vehicle, origin, angles, origin[2], node.angles, false);
    vehicle.object->set("origin", origin);
    vehicle.object->set("angles", angles);
    return {};
}

Value startPath(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    // Only a vehicle whose path position has a node of 0 or above, as attachpath stores, may
    // start; the path position itself is left unchanged.
    if (s.pathPos.node < 0) throw std::runtime_error("Can't start path on a vehicle that hasn't been attached");
    s.onPath = true;
    return {};
}

// Builds a one-off switch node: a copy of `from` whose next is `to`, with the unit direction and
// distance between their origins; e.g. from (0,0,0) to (3,4,0) gives direction (0.6,0.8,0) and
// distance 5. The unchanged copy goes to savedNode.
Value setSwitchNode(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    const int32_t i = vehicleNodeIndex(world, c.arg(0));
    const int32_t j = vehicleNodeIndex(world, c.arg(1));
    const VehicleNode& from = world.vehicles.nodes[static_cast<size_t>(i)];
    const VehicleNode& to = world.vehicles.nodes[static_cast<size_t>(j)];
    s.pathPos.savedNode = from;
    s.pathPos.switchNode = from;
    VehicleNode& sw = s.pathPos.switchNode;
    sw.next = j;
    const Vec3 between = sub(to.origin, from.origin);
    const float len = length(between);
    // Coincident origins give a zero direction and distance instead of a division by zero.
    sw.dirToNext = len != 0.0f ? scale(between, 1.0f / len) : Vec3{};
    sw.distToNext = len;
    s.pathPos.switchActive = true;
    return {};
}

Value setWaitNode(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    s.waitNode = vehicleNodeIndex(world, c.arg(0));
    return {};
}

Value setWaitSpeed(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    s.waitSpeed = nonNegativeSpeed(c.arg(0), "Cannot have a negative wait speed on a vehicle");
    return {};
}

// Pushes the body away from `point`: dir runs from the point to the vehicle's origin and is
// normalised, but stays zero when the two coincide.
Value joltBody(World& world, CallContext& c) {
    vehicleState(world, c.self);
    Entity& vehicle = selfEntity(world, c);
    const Vec3 point = c.arg(0).asVector();
    const float amount = c.arg(1).asFloat();
    Vec3 dir = sub(vectorOr0(vehicle.object->get("origin")), point);
    const float len = length(dir);
    if (len != 0.0f) dir = scale(dir, 1.0f / len);
    float fraction = 0.0f, decel = 0.0f;
    // The optional third argument is a speed fraction in [0,1], and NaN fails because the test is
    // negated. The optional fourth is a deceleration in mph. Both are 0 when absent.
    if (c.argc >= 3) {
        fraction = c.arg(2).asFloat();
        if (!(fraction >= 0.0f && fraction <= 1.0f)) throw std::runtime_error("Speed fraction must be between 0 and 1");
    }
    if (c.argc >= 4) decel = nonNegativeSpeed(c.arg(3), "Deceleration can't be negative");
    vehicleJolt(world, vehicle, dir, amount, fraction, decel);
    return {};
}

// One instantiation per field and value, so each table row points at a plain function that sets a
// single bool of VehicleState.
template <bool VehicleState::*Field, bool On>
Value setFlag(World& world, CallContext& c) {
    vehicleState(world, c.self).*Field = On;
    return {};
}

std::string vehicleLookAtText(const Value& v) {
    // A localized string keeps its key, not its text; any other value goes through toString.
    if (const script::LocalizedString* s = v.getIf<script::LocalizedString>()) return s->key;
    return v.toString();
}

Value setVehicleLookAtText(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    // With no arguments the first text is cleared; the second text changes only when a second
    // argument is given.
    s.lookAtText = c.argc >= 1 ? vehicleLookAtText(c.arg(0)) : std::string();
    if (c.argc >= 2) s.lookAtText2 = vehicleLookAtText(c.arg(1));
    return {};
}

// Mode 1 drives toward the given target speed. resumespeed sets mode 2 and only the acceleration,
// leaving targetSpeed as it was.
Value setSpeed(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    const float speed = nonNegativeSpeed(c.arg(0), "Cannot set negative speed on vehicle");
    const float accel = nonNegativeSpeed(c.arg(1), "Cannot set negative acceleration on vehicle");
    s.speedMode = 1;
    s.targetSpeed = speed;
    s.accel = accel;
    return {};
}

Value resumeSpeed(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    s.accel = nonNegativeSpeed(c.arg(0), "Cannot set negative acceleration on vehicle");
    s.speedMode = 2;
    return {};
}

// Returned in units per second as stored.
Value getSpeed(World& world, CallContext& c) { return Value(vehicleState(world, c.self).speed); }

Value getSpeedMph(World& world, CallContext& c) { return Value(vehicleState(world, c.self).speed * kUnitsToMph); }

Value setVehicleTeam(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    // Matched exactly, so case counts; any other name throws and leaves the team unchanged.
    const std::string team = c.arg(0).toString();
    if (team == "axis") s.team = 1;
    else if (team == "allies") s.team = 2;
    else if (team == "none") s.team = 0;
    else throw std::runtime_error("setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'");
    return {};
}

// Order matters: the rider is unlinked and the sounds stopped while the state still exists, the
// collmap is read before the reset, and the pose is copied into object keys first, because
// corpseVehicle can read only those keys afterwards.
Value freeVehicle(World& world, CallContext& c) {
    VehicleState& s = vehicleState(world, c.self);
    Entity& vehicle = selfEntity(world, c);
    // A rider is taken out first: the wreck has no state left to let him go.
    if (Entity* rider = s.owner >= 0 ? world.entityByNumber(s.owner) : nullptr; rider && rider->vehicle == vehicle.number)
        unlinkPlayerFromVehicle(world, vehicle, *rider);
    // Handles of 0 are skipped.
    for (const int32_t handle : {s.idleSoundHandle, s.engineSoundHandle, s.spinSoundHandle})
        if (handle != 0) world.hooks.stopSound(handle);
    const std::string collmap = world.vehicleCollmap(vehicle);
    script::Object& o = *vehicle.object;
    keys::kCorpseTurretPitch.set(o, s.turretPitch);
    keys::kCorpseTurretYaw.set(o, s.turretYaw);
    keys::kCorpseBodyPitch.set(o, s.joltPitch);
    keys::kCorpseBodyRoll.set(o, s.joltRoll);
    keys::kCorpseSteer.set(o, s.steer);
    // A vehicle without info records zero travel.
    keys::kCorpseTravel.set(o, s.info != nullptr ? s.info->suspensionTravel : 0.0f);
    vehicle.vehicleState.reset();
    // Written back only when non-empty.
    if (!collmap.empty()) keys::kCollmap.set(o, collmap);
    vehicle.classname = "script_vehicle_corpse";
    o.set("classname", std::string("script_vehicle_corpse"));
    // The wreck takes no damage and has health 0 before the death notify runs.
    keys::kTakeDamage.set(o, 0);
    o.set("health", int32_t{0});
    world.vm.notify(vehicle.object, "death", {});
    return {};
}

Value getVehicleOwner(World& world, CallContext& c) {
    const VehicleState& s = vehicleState(world, c.self);
    // No owner gives an undefined value, and so does an owner number that has no entity.
    if (s.owner < 0) return {};
    const Entity* owner = world.entityByNumber(s.owner);
    return owner != nullptr ? Value(owner->object) : Value();
}

Value getWheelSurface(World& world, CallContext& c) {
    const VehicleState& s = vehicleState(world, c.self);
    // Only types up to kVehicleTank have wheels.
    if (s.info == nullptr || s.info->type > kVehicleTank)
        throw std::runtime_error("Vehicle type [" + (s.info ? s.info->name : std::string()) + "] has no wheels");
    // An unknown wheel name throws, and a 4-wheel vehicle rejects the middle slots 4 and 5.
    const std::string wheel = c.arg(0).toString();
    size_t slot = kWheelNames.size();
    for (size_t i = 0; i < kWheelNames.size(); ++i)
        if (wheel == kWheelNames[i]) slot = i;
    if (slot == kWheelNames.size()) throw std::runtime_error("unknown wheel " + wheel);
    if (slot >= 4 && s.info->type == kVehicleFourWheel) throw std::runtime_error("Vehicle has no middle wheels");
    const int32_t surface = s.wheelSurfaces[slot];
    // Surface 0 reads "none", an index outside kSurfaceNames reads "default", and any other index
    // gives its name; e.g. 13 gives "metal".
    if (surface == 0) return Value(std::string("none"));
    if (surface < 0 || surface >= static_cast<int32_t>(kSurfaceNames.size())) return Value(std::string("default"));
    return Value(std::string(kSurfaceNames[static_cast<size_t>(surface)]));
}

// The script name of each built-in, mapped to its handler.
constexpr BuiltinRow kVehicleRows[] = {
    {"getstartorigin", getStartOrigin},
    {"getcycleoriginoffset", getCycleOriginOffset},
    {"getstartangles", getStartAngles},
    {"useby", useBy},
    {"attachpath", attachPath},
    {"startpath", startPath},
    {"setswitchnode", setSwitchNode},
    {"setwaitnode", setWaitNode},
    {"setwaitspeed", setWaitSpeed},
    {"joltbody", joltBody},
    {"addvehicletocompass", setFlag<&VehicleState::onCompass, true>},
    {"removevehiclefromcompass", setFlag<&VehicleState::onCompass, false>},
    {"setvehiclelookattext", setVehicleLookAtText},
    {"startenginesound", setFlag<&VehicleState::engineSoundOn, true>},
    {"stopenginesound", setFlag<&VehicleState::engineSoundOn, false>},
    {"setspeed", setSpeed},
    {"resumespeed", resumeSpeed},
    {"getspeed", getSpeed},
    {"getspeedmph", getSpeedMph},
    {"setvehicleteam", setVehicleTeam},
    {"freevehicle", freeVehicle},
    {"getvehicleowner", getVehicleOwner},
    {"setturrettargetvec", setTurretTargetVec},
    {"setturrettargetent", setTurretTargetEnt},
    {"clearturrettarget", clearTurretTarget},
    {"fireturret", fireTurret},
    {"getwheelsurface", getWheelSurface},
    {"makevehicleusable", setFlag<&VehicleState::usable, true>},
    {"makevehicleunusable", setFlag<&VehicleState::usable, false>},
};

}  // namespace

void registerVehicleBuiltins(World& world) { registerRows(world, kVehicleRows); }

// A live vehicle still has its state and yields nothing. A wreck needs both turret angles, which
// freevehicle always writes; the other values fall back to 0.
std::optional<VehicleCorpsePose> corpseVehicle(const Entity& entity) {
    if (entity.vehicleState) return std::nullopt;
    const script::Object& o = *entity.object;
    const std::optional<float> pitch = keys::kCorpseTurretPitch.get(o);
    const std::optional<float> yaw = keys::kCorpseTurretYaw.get(o);
    if (!pitch || !yaw) return std::nullopt;
    VehicleCorpsePose pose;
    pose.turretPitch = *pitch;
    pose.turretYaw = *yaw;
    pose.bodyPitch = keys::kCorpseBodyPitch.get(o).value_or(0.0f);
    pose.bodyRoll = keys::kCorpseBodyRoll.get(o).value_or(0.0f);
    pose.steer = keys::kCorpseSteer.get(o).value_or(0.0f);
    pose.travel = keys::kCorpseTravel.get(o).value_or(0.0f);
    return pose;
}

}  // namespace tlm::game
