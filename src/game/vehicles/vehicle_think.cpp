/*
 * Runs the per-frame life of a script_vehicle. vehicleState makes the VehicleState on first use
 * and loads its info. thinkVehicle then puts out a dead driver and moves the vehicle along its
 * path or freely. After that it handles touches, driver aim, turret, body jolt, tread scroll and
 * engine sound, and reseats the driver last. Ground vehicles get a single vehicleFirstThink, which
 * sets started and boundRadius and lays the body on the ground; they move only from the next
 * frame. The origin and angles read at the start of a frame go to movement and touch code, so each
 * works from that frame's change. vehicleJolt arms the jolt fields that thinkVehicle then decays.
 */
#include "game/vehicles/vehicle_think.hpp"

#include "game/movers/trigger_touch.hpp"
#include "game/vehicles/vehicle_drive.hpp"
#include "game/vehicles/vehicle_info.hpp"
#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicle_sounds.hpp"
#include "game/vehicles/vehicle_touch.hpp"
#include "game/vehicles/vehicle_turret.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace tlm::game {

namespace {

// From an amount of 1, a jolt lasts about 20 frames while the phase advances 36 degrees a frame,
// about 720 degrees over the jolt.
constexpr float kJoltStep = 0.05f;
constexpr float kJoltPhaseStep = 36.0f;
constexpr float kMaxSteer = 45.0f;

// Either a freed object or a missing state ends the think.
bool live(const Entity& e) { return !e.object->freed && e.vehicleState != nullptr; }

// The yaw change of a frame in [-180, 180]; 0 when it is not finite.
float yawChange(float from, float to) {
    // E.g. from 350 to 10: fmod gives -340, then adding 360 gives 20. Infinite input makes fmod
    // NaN, which returns 0.
    float d = std::fmod(to - from, 360.0f);
    if (!std::isfinite(d)) return 0.0f;
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
}

// The tread scroll of one frame, wrapped into 32 bits.
int32_t scrollStep(float scale, float speed) {
    // E.g. scale 1 and speed 100 give 100 × 0.0056818 × 0.05 × 1000 ≈ 28.4, truncated to 28.
    const float units = ((scale * (speed * 0.0056818f)) * 0.05f) * 1000.0f;
    if (!std::isfinite(units)) return 0;
    const double wrapped = std::fmod(std::trunc(static_cast<double>(units)), 4294967296.0);
    // Passing through int64 and uint32 folds any size into 32 bits without a signed overflow; e.g.
    // -28 becomes 4294967268 and reads back as -28.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
}

void move(World& world, Entity& e, VehicleState& s, const Vec3& oldOrigin, const Vec3& oldAngles) {
    if (s.onPath) vehiclePathMove(world, e, oldOrigin, oldAngles);
    else vehicleFreeMove(world, e, oldOrigin, oldAngles);
}

// The driver's aim; a model lacking its tags is reported once and the aim skipped.
void aimForDriver(World& world, Entity& e, VehicleState& s) {
    // Only MissingVehicleTag is caught. aimTagReported limits the message to one print per
    // vehicle; other exceptions leave the think.
    try {
        vehiclePlayerAim(world, e);
    } catch (const MissingVehicleTag& error) {
        if (s.aimTagReported) return;
        s.aimTagReported = true;
        world.hooks.print(error.what());
    }
}

}  // namespace

VehicleState& vehicleState(World& world, const script::Value& value) {
    Entity* e = world.entityOf(value);
    // Both checks throw before anything is made, so other entities never get vehicle state.
    if (e == nullptr) throw std::runtime_error("not an entity");
    if (e->classname != "script_vehicle")
        throw std::runtime_error("entity " + std::to_string(e->number) + " is not a script_vehicle");
    if (e->vehicleState) return *e->vehicleState;
    // The state is made and registered with entityIndex before the info loads. If vehicleInfo
    // throws, the state stays, and the next call returns it early, so the load is tried only once.
    e->vehicleState = std::make_unique<VehicleState>();
    world.entityIndex.gaveState(*e);
    VehicleState& s = *e->vehicleState;
    const std::optional<int32_t> flags = [&]() -> std::optional<int32_t> {
        const script::Value v = e->object->get("spawnflags");
        if (v.is<int32_t>()) return v.asInt();
        return std::nullopt;
    }();
    // Only an integer spawnflags counts; bit 1 makes the vehicle usable, e.g. 3 is usable and 2 is
    // not.
    s.usable = flags && (*flags & 1);
    s.info = vehicleInfo(world, e->object->get("vehicletype").toString());
    return s;
}

void thinkVehicle(World& world, Entity& e) {
    if (e.object->freed || e.classname != "script_vehicle") return;
    if (!e.vehicleState) {
        try {
            // Only MissingVehicleInfo is caught here; the classname check above already ruled out
            // non-vehicles.
            vehicleState(world, script::Value(e.object));
        } catch (const MissingVehicleInfo& error) {
            world.hooks.print(error.what());
        }
    }
    // Read before anything moves, so movement, steering and touch all see the whole frame's
    // change.
    const Vec3 oldOrigin = vectorOr0(e.object->get("origin"));
    const Vec3 oldAngles = vectorOr0(e.object->get("angles"));
    if (e.vehicleState && e.vehicleState->owner >= 0) {
        if (Entity* driver = world.entityByNumber(e.vehicleState->owner)) {
            const std::optional<int32_t> health = numberAsInt(driver->object->get("health"));
            // A driver with no readable health or health below 1 is put out before the move, so
            // the reseat at the end skips him.
            if (!health || *health < 1) unlinkPlayerFromVehicle(world, e, *driver);
        }
    }
    if (!live(e)) return;

    VehicleState& s = *e.vehicleState;
    if (s.info != nullptr) {
        switch (s.info->type) {
            case kVehicleFourWheel:
            case kVehicleTank:
                // The first frame of a ground vehicle only sets up and checks touches, then
                // returns. It does not move, and the steps below wait for the next frame.
                if (!s.started) {
                    vehicleFirstThink(world, e, oldAngles);
                    vehicleTouch(world, e, oldOrigin, oldAngles);
                    return;
                }
                move(world, e, s, oldOrigin, oldAngles);
                break;
            case kVehiclePlane:
            case kVehicleBoat:
                move(world, e, s, oldOrigin, oldAngles);
                break;
            // Other types, or missing info, skip movement but run the rest.
            default:
                break;
        }
    }
    // Movement can free the vehicle, so liveness is checked again.
    if (!live(e)) return;

    if (s.info != nullptr && s.info->steerWheels) {
        const float yaw = vectorOr0(e.object->get("angles"))[1];
        // Steer is ten times the frame's yaw change, capped at ±45; e.g. a 3-degree turn gives 30
        // and a 6-degree one gives 45.
        s.steer = std::clamp(yawChange(oldAngles[1], yaw) * 10.0f, -kMaxSteer, kMaxSteer);
    } else {
        s.steer = 0.0f;
    }

    vehicleTouch(world, e, oldOrigin, oldAngles);
    // Touch handling can free the vehicle, so triggers are skipped then.
    if (!e.object->freed) vehicleTouchTriggers(world, e);
    // Cleared every frame before aim and turret run, so a value from an earlier frame never
    // carries over.
    s.muzzleBlocked = false;
    if (s.owner >= 0) aimForDriver(world, e, s);
    s.turretTurning = false;
    updateVehicleTurret(world, e);
    // 2 while turning, then 1 and 0 on the next frames; updateVehicleEngineSound plays the stop
    // sound on 1.
    if (s.turretTurning) s.turretSpinState = 2;
    else if (s.turretSpinState > 0) --s.turretSpinState;

    if (s.joltAmount > 0.0f) {
        // Pitch and roll follow a sine scaled by the falling amount; e.g. on the third frame
        // amount 0.9 and phase 72 give a wave of about 0.856.
        const float wave = s.joltAmount * std::sin(s.joltPhase * kDegToRad);
        s.joltPitch = s.joltDir[0] * wave;
        s.joltRoll = s.joltDir[1] * wave;
        s.joltAmount -= kJoltStep;
        s.joltPhase += kJoltPhaseStep;
    }

    if (s.info != nullptr) {
        if (s.info->textureScroll != 0) {
            const float setting = world.cvarFloat("g_vehicleTexScrollScale", 0.0f);
            // A positive g_vehicleTexScrollScale overrides the info's scale; zero or negative uses
            // the info's.
            const float k = setting > 0.0f ? setting : s.info->textureScrollScale;
            const float v = s.onPath ? s.speed : s.freeSpeed;
            // The sum is taken as uint32, so the running scroll wraps around instead of
            // overflowing signed.
            s.texScroll = static_cast<int32_t>(static_cast<uint32_t>(s.texScroll) +
                                               static_cast<uint32_t>(scrollStep(k, v)));
        } else {
            // A vehicle without texture scroll holds -1.
            s.texScroll = -1;
        }
    }

    updateVehicleEngineSound(world, e);

    // Reseating comes last, so the driver follows the pose this frame ended with.
    if (s.owner >= 0) {
        if (Entity* driver = world.entityByNumber(s.owner)) {
            bool found = false;
            const Vec3 seat = vehicleSeatOrigin(world, e, found);
            if (found) driver->object->set("origin", seat);
        }
    }
}

Vec3 wheelOffset(const VehicleState& state, const Vec3& w) {
    const float len = length(w);
    // Only a driven vehicle off its path pulls wheels in; e.g. boundRadius 50 and a wheel at
    // length 60 is scaled by 48/60 to length 48.
    if (state.owner >= 0 && !state.onPath && len > state.boundRadius) return scale(w, (state.boundRadius - 2.0f) / len);
    return w;
}

void vehicleFirstThink(World& world, Entity& vehicle, const Vec3& oldAngles) {
    VehicleState& s = *vehicle.vehicleState;
    s.started = true;
    const script::Value model = vehicle.object->get("model");
    // started is already set, so a vehicle without a string model or a skeleton is not retried and
    // keeps its boundRadius.
    if (!model.is<std::string>()) return;
    const assets::XModelParts* skeleton = world.skeleton(model.asString());
    if (skeleton == nullptr) return;
    const assets::XPose pose = vehiclePose(vehicle, *skeleton);
    // Tanks use the first six kWheelTags, other vehicles the first four.
    const size_t wheels = s.info != nullptr && s.info->type == kVehicleTank ? 6 : 4;
    float radius = 0.0f;
    for (size_t t = 0; t < wheels; ++t) {
        const std::optional<size_t> bone = findVehicleBone(*skeleton, kWheelTags[t]);
        if (bone && *bone < pose.positions.size())
            radius = std::max(radius, length(wheelOffset(s, pose.positions[*bone])));
    }
    // The farthest wheel found plus 1; 1 when no wheel bone is found.
    s.boundRadius = radius + 1.0f;

    Vec3 origin = vectorOr0(vehicle.object->get("origin"));
    Vec3 angles = vectorOr0(vehicle.object->get("angles"));
    alignVehicleToGround(world, vehicle, origin, angles, origin[2], oldAngles, false);
    vehicle.object->set("origin", origin);
    vehicle.object->set("angles", angles);
}

void vehicleJolt(World& world, Entity& vehicle, const Vec3& dir, float amount, float speedFraction, float accel) {
    VehicleState& s = vehicleState(world, script::Value(vehicle.object));
    if (s.info == nullptr) return;
    Vec3 forward{}, right{}, up{};
    anglesToAxis(vectorOr0(vehicle.object->get("angles")), forward, right, up);
    // Only the part of dir in the vehicle's forward-right plane counts; e.g. dir along forward
    // gives f 1 and r 0, so the jolt is all pitch of amount × maxBodyPitch. A dir with no such
    // part leaves f and r at 0, a jolt with no tilt.
    float f = dot(dir, forward);
    float r = dot(dir, right);
    const float lengthSq = f * f + r * r;
    if (lengthSq > 0.0f) {
        const float len = std::sqrt(lengthSq);
        f /= len;
        r /= len;
    }
    const float m = std::clamp(amount, 0.0f, 1.0f);
    s.joltDir = {m * f * s.info->maxBodyPitch, m * r * s.info->maxBodyRoll};
    s.joltAmount = 1.0f;
    s.joltPhase = 0.0f;
    // The cap comes from the current speed: its absolute value on a path, freeSpeed off it.
    s.joltMaxSpeed = speedFraction * (s.onPath ? std::fabs(s.speed) : s.freeSpeed);
    s.joltAccel = accel;
}

}  // namespace tlm::game
