#pragma once

// Script vehicles: the info record of a vehicle type, the path nodes and a position on them,
// the state a vehicle entity owns, and the records the World holds in `world.vehicles`.
// Behaviour is in vehicle_info.hpp, vehicle_nodes.hpp, vehicle_think.hpp and
// vehicle_pose.hpp.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// Vehicle kinds (VehicleInfo::type).
inline constexpr int32_t kVehicleFourWheel = 0;
inline constexpr int32_t kVehicleTank = 1;
inline constexpr int32_t kVehiclePlane = 2;
inline constexpr int32_t kVehicleBoat = 3;
inline constexpr int32_t kVehicleArtillery = 4;

// The properties of a vehicle type, read from "vehicles/<type>". Speeds in units per second.
struct VehicleInfo {
    std::string name;
    int32_t type = 0;
    float maxSpeed = 0.0f;
    float accel = 0.0f;
    float collisionSpeed = 0.0f;
    float engineSndSpeed = 0.0f;
    float collisionDamage = 0.0f;
    float rotRate = 0.0f;
    float rotAccel = 0.0f;
    float suspensionTravel = 0.0f;
    float maxBodyPitch = 0.0f;
    float maxBodyRoll = 0.0f;
    bool steerWheels = false;
    float turretHorizSpanLeft = 0.0f;
    float turretHorizSpanRight = 0.0f;
    float turretVertSpanUp = 0.0f;
    float turretVertSpanDown = 0.0f;
    float turretRotRate = 0.0f;
    bool quadBarrel = false;
    bool bulletDamage = false;
    bool armorPiercingDamage = false;
    bool grenadeDamage = false;
    bool projectileDamage = false;
    bool projectileSplashDamage = false;
    int32_t textureScroll = 0;
    float textureScrollScale = 0.0f;
    std::string turretWeapon;
    std::string turretSpinSnd;
    std::string turretStopSnd;
    std::string lowIdleSnd;
    std::string highIdleSnd;
    std::string lowEngineSnd;
    std::string highEngineSnd;
};

// Bits of the local player's movement flags while in a vehicle: seated, driving, and the
// vehicle's input held back.
inline constexpr uint32_t kMoveFlagInVehicle = 0x20000;
inline constexpr uint32_t kMoveFlagDriving = 0x40000;
inline constexpr uint32_t kMoveFlagVehicleHeld = 0x80000;

// Miles per hour in world units per second.
inline constexpr float kMphToUnitsPerSecond = 17.6f;

// The marker of node angles the map did not give: exactly this in each component.
inline constexpr float kNodeAnglesUnset = 3.1415927f;

// One map vehicle node.
struct VehicleNode {
    std::shared_ptr<script::Object> object;
    std::string targetname;
    std::string target;
    bool rotate = false;  // an info_vehicle_node_rotate: vehicles turn to its angles
    float speed = -1.0f;      // units per second; negative: not given
    float lookahead = -1.0f;  // seconds; negative: not given
    Vec3 origin{};
    Vec3 dirToNext{};
    Vec3 angles{kNodeAnglesUnset, kNodeAnglesUnset, kNodeAnglesUnset};
    float distToNext = 0.0f;
    int32_t next = -1;
    int32_t prev = -1;
};

// A position on a node chain.
struct VehiclePathPos {
    int32_t node = -1;  // -1: not attached
    bool atEnd = false;
    float fraction = 0.0f;  // 0..1 from node towards its next node
    float speed = 0.0f;
    float lookahead = 0.0f;
    float rotateBlend = 0.0f;
    Vec3 origin{};
    Vec3 angles{};
    Vec3 lookPoint{};
    VehicleNode switchNode;  // a switch node redirected by a script
    VehicleNode savedNode;   // that node as listed
    bool switchActive = false;
};

// The wheel tags: front left and right, back left and right, middle left and right. A
// "4 wheel" vehicle uses the first four, a tank all six.
inline constexpr std::array<const char*, 6> kWheelTags = {
    "tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
    "tag_wheel_back_right", "tag_wheel_middle_left", "tag_wheel_middle_right"};

// The runtime record of one script vehicle, owned by its entity.
struct VehicleState {
    const VehicleInfo* info = nullptr;  // not owned; null when no info loaded
    std::string collmap;
    bool started = false;
    float boundRadius = 0.0f;
    bool collmapKnown = false;
    std::array<float, 6> wheelDropSpeed{};
    std::array<float, 6> wheelHeight{};
    std::array<int32_t, 6> wheelSurfaces{};
    VehiclePathPos pathPos;
    bool onPath = false;
    int32_t waitNode = -1;
    float waitSpeed = -1.0f;
    int32_t speedMode = 0;  // 0 node speeds, 1 towards targetSpeed, 2 back to the node speeds
    float targetSpeed = 0.0f;
    float accel = 0.0f;
    float speed = 0.0f;
    float pathProgress = 0.0f;
    Vec3 velocity{};
    Vec3 bodyVelocity{};
    Vec3 angularVelocity{};
    float freeSpeed = 0.0f;
    int32_t fireTime = 0;
    Vec3 aimPoint{};
    bool muzzleBlocked = false;
    bool turretTargetActive = false;
    std::shared_ptr<script::Object> turretTargetEntity;
    Vec3 turretTargetPoint{};
    Vec3 turretTargetOffset{};
    float turretPitch = 0.0f;
    float turretYaw = 0.0f;
    float steer = 0.0f;
    bool quadToggle = false;
    int32_t team = 0;
    bool usable = false;
    int32_t texScroll = 0;
    std::array<float, 2> joltDir{};
    float joltAmount = 0.0f;
    float joltPhase = 0.0f;
    float joltPitch = 0.0f;
    float joltRoll = 0.0f;
    float joltMaxSpeed = 0.0f;
    float joltAccel = 0.0f;
    int32_t turretSpinState = 0;
    int32_t spinSoundHandle = 0;
    bool turretTurning = false;
    bool onCompass = false;
    std::string lookAtText2;
    std::string lookAtText;
    bool engineSoundOn = true;
    float idleBlend = 0.0f;
    float engineBlend = 0.0f;
    int32_t idleSoundHandle = 0;
    int32_t engineSoundHandle = 0;
    int32_t owner = -1;
    bool aimTagReported = false;  // the driver's aim found the model lacking a tag
};

// What the World keeps of vehicles for the level.
struct VehiclesState {
    // Parsed infos by lower-case type name; never changed once added.
    std::map<std::string, std::unique_ptr<const VehicleInfo>> infos;
    std::vector<VehicleNode> nodes;
    std::unordered_map<const script::Object*, int32_t> nodeIndex;
    // Collision map name ("*N" or empty) by vehicle model name.
    std::map<std::string, std::string> collmaps;
};

}  // namespace tlm::game
