/*
 * Moves players into and out of script vehicles and answers what the view and HUD ask about the
 * local player's ride. useVehicle sends each use to linkPlayerToVehicle or
 * unlinkPlayerFromVehicle. Those keep four things in step: the vehicle state's owner, the player's
 * vehicle number, his entry in world.motion.links, and the local move flags when he is
 * world.player. The queries start from playerVehicle or ridingVehicle, so they answer only while
 * the player's vehicle number names an entity; those using ridingVehicle also need the in-vehicle
 * flag and an unfreed object. vehicleUseBounds turns the local use box into a world box around the
 * vehicle's current origin and angles.
 */
#include "game/vehicles/vehicle_riders.hpp"

#include "assets/quat.hpp"
#include "game/movers/axis.hpp"
#include "game/movers/links.hpp"
#include "game/movers/movers_state.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/vehicles/vehicle_turret.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <stdexcept>

namespace tlm::game {

namespace {

// Getting in and getting out both clear this whole group, so kMoveFlagVehicleHeld never survives
// either; getting in then sets only the in-vehicle and driving bits.
constexpr uint32_t kRideMask = kMoveFlagInVehicle | kMoveFlagDriving | kMoveFlagVehicleHeld;

// The vehicle the local player rides: his vehicle, with the riding bit and a live object.
Entity* ridingVehicle(World& world) {
    // The flag is tested first, so a player whose vehicle number is set but whose flags lack the
    // riding bit counts as riding nothing.
    if ((world.localInput.playerMoveFlags & kMoveFlagInVehicle) == 0) return nullptr;
    Entity* vehicle = playerVehicle(world);
    // A vehicle that is found by number but has a freed object counts as no ride.
    return vehicle != nullptr && !vehicle->object->freed ? vehicle : nullptr;
}

// Where the local bounds of the vehicle come from: its collision map, else its model's bounds.
bool localUseBox(World& world, Entity& vehicle, Vec3& mins, Vec3& maxs) {
    const std::string collmap = world.vehicleCollmap(vehicle);
    // An empty collmap name, or one without submodel bounds, falls through to the model's bounds.
    if (!collmap.empty() && world.submodelBounds(collmap, mins, maxs)) return true;
    const script::Value model = vehicle.object->get("model");
    // The model needs both a loaded skeleton and an xmodelBounds entry; lacking either gives no
    // use box.
    if (!model.is<std::string>() || world.skeleton(model.asString()) == nullptr) return false;
    const auto it = world.models.xmodelBounds.find(model.asString());
    if (it == world.models.xmodelBounds.end()) return false;
    mins = it->second.first;
    maxs = it->second.second;
    return true;
}

}  // namespace

void useVehicle(World& world, Entity& vehicle, Entity& user) {
    // The "trigger" notify goes out for every user, player or not, even when the vehicle's object
    // is already freed; only the seating below is limited to players.
    world.vm.notify(vehicle.object, "trigger", {script::Value(user.object)});
    if (!user.isPlayer || vehicle.object->freed) return;
    // A negative vehicle number means he rides nothing, so this use puts him in.
    if (user.vehicle < 0) {
        linkPlayerToVehicle(world, vehicle, user);
        return;
    }
    // Getting out always concerns the vehicle he rides, whichever he used.
    Entity* ridden = world.entityByNumber(user.vehicle);
    // An unknown number, or an entity without vehicle state, leaves him where he is.
    if (ridden != nullptr && ridden->vehicleState) unlinkPlayerFromVehicle(world, *ridden, user);
}

void linkPlayerToVehicle(World& world, Entity& vehicle, Entity& player) {
    // Fetching the state first also creates it and rejects a non-script_vehicle, so that error
    // comes before the rider checks.
    VehicleState& s = vehicleState(world, script::Value(vehicle.object));
    if (player.vehicle >= 0) throw std::runtime_error("VEH_LinkPlayer: Player is already using a vehicle");
    if (s.owner >= 0) throw std::runtime_error("VEH_LinkPlayer: Vehicle already has an owner");
    bool found = false;
    // All three throws come before the player's origin is first set, so a refused link leaves his
    // origin, angles and link untouched.
    const Vec3 seat = vehicleSeatOrigin(world, vehicle, found);
    if (!found) throw std::runtime_error("VEH_LinkPlayer: Trying to use vehicle without a bone [tag_player]");
    player.object->set("origin", seat);

    Vec3 barrel{};
    // The view faces along the direction given for tag_barrel when the model has it, else along
    // the vehicle's angles; roll is dropped either way.
    vehicleTagPosition(world, vehicle, "tag_barrel", found, &barrel);
    const Vec3 view = found ? vectorToAngles(barrel) : vectorOr0(vehicle.object->get("angles"));
    player.object->set("angles", Vec3{view[0], view[1], 0.0f});

    Link link;
    link.parent = vehicle.number;
    link.tag = "tag_player";
    link.fullFrame = false;
    // Assigning by player number replaces any link entry he had before.
    world.motion.links[player.number] = link;

    // The turret target is cleared only when it is this player; any other target is kept.
    if (s.turretTargetEntity != nullptr && s.turretTargetEntity == player.object) {
        s.turretTargetEntity.reset();
        s.turretTargetActive = false;
    }
    // Ownership is set only after every throw point, so owner and player.vehicle never disagree
    // with a half-made link.
    s.owner = player.number;
    player.vehicle = vehicle.number;
    // Only the local player's move flags change; other players get the link and ownership alone.
    if (&player == world.player)
        world.localInput.playerMoveFlags = (world.localInput.playerMoveFlags & ~kRideMask) | kMoveFlagInVehicle |
                                           kMoveFlagDriving;
}

void unlinkPlayerFromVehicle(World& world, Entity& vehicle, Entity& player) {
    // The vehicle passed in is taken as given; only the player's own vehicle number is tested.
    if (player.vehicle < 0) throw std::runtime_error("VEH_UnlinkPlayer: Player is not using a vehicle");
    unlinkEntity(world, player);
    bool found = false;
    const Vec3 exit = vehicleTagPosition(world, vehicle, "tag_detach", found);
    // A missing tag_detach only prints a warning; he is still placed at whatever position
    // vehicleTagPosition returned.
    if (!found) world.hooks.print("VEH_UnlinkPlayer: Warning - no [tag_detach] on vehicle");
    player.object->set("origin", exit);

    Vec3 view{};
    // The local player keeps the yaw and pitch of his input; anyone else keeps those of his object
    // angles.
    if (&player == world.player) view = world.localInput.inputAngles;
    else view = vectorOr0(player.object->get("angles"));
    player.object->set("angles", Vec3{view[0], view[1], 0.0f});

    // The vehicle may lack state here; the player is released either way.
    if (vehicle.vehicleState) vehicle.vehicleState->owner = -1;
    player.vehicle = -1;
    if (&player == world.player) world.localInput.playerMoveFlags &= ~kRideMask;
}

bool vehicleUseBounds(World& world, Entity& vehicle, Vec3& mins, Vec3& maxs) {
    Vec3 lo{}, hi{};
    if (!localUseBox(world, vehicle, lo, hi)) return false;
    const Vec3 origin = vectorOr0(vehicle.object->get("origin"));
    const Axis axis = anglesAxis(vectorOr0(vehicle.object->get("angles")));
    // The bounds start inverted so the first corner sets both.
    mins = {1e30f, 1e30f, 1e30f};
    maxs = {-1e30f, -1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the index choose lo or hi for x, y and z; e.g. corner 5 (binary 101)
        // is {hi x, lo y, hi z}. Taking per-axis min and max over all 8 turned corners gives a box
        // that holds the turned local box.
        const Vec3 c{(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
        const Vec3 p = axisApply(origin, axis, c);
        for (size_t k = 0; k < 3; ++k) {
            mins[k] = std::min(mins[k], p[k]);
            maxs[k] = std::max(maxs[k], p[k]);
        }
    }
    return true;
}

Entity* playerVehicle(World& world) {
    // No local player or a negative vehicle number gives null without a lookup.
    if (world.player == nullptr || world.player->vehicle < 0) return nullptr;
    return world.entityByNumber(world.player->vehicle);
}

bool playerVehicleBodyAxis(World& world, Axis& axis) {
    Entity* vehicle = ridingVehicle(world);
    if (vehicle == nullptr) return false;
    // q keeps its default value when the model, its skeleton or the tag_body bone is missing.
    assets::Quat q;
    const script::Value model = vehicle->object->get("model");
    if (model.is<std::string>()) {
        if (const assets::XModelParts* skeleton = world.skeleton(model.asString())) {
            const assets::XPose pose = vehiclePose(*vehicle, *skeleton);
            const std::optional<size_t> bone = findVehicleBone(*skeleton, "tag_body");
            // The bone index is checked against the pose's rotations before use.
            if (bone && *bone < pose.rotations.size()) q = pose.rotations[*bone];
        }
    }
    const Axis frame = anglesAxis(vectorOr0(vehicle->object->get("angles")));
    for (size_t k = 0; k < 3; ++k) {
        Vec3 unit{};
        unit[k] = 1.0f;
        // Each row is a unit axis turned first by the tag_body rotation, then by the vehicle
        // angles; the zero origin makes axisApply apply only the rotation.
        axis[k] = axisApply(Vec3{}, frame, assets::rotate(q, unit));
    }
    return true;
}

bool playerVehicleSeat(World& world, Vec3& seat, Vec3& up, Vec3& eye) {
    Entity* vehicle = ridingVehicle(world);
    if (vehicle == nullptr) return false;
    bool found = false;
    Axis axis{};
    seat = vehicleTagPosition(world, *vehicle, "tag_player", found, nullptr, &axis);
    // seat has already been overwritten when the tag is missing; up and eye are not.
    if (!found) return false;
    up = axis[2];
    // The eye comes from the player's origin raised by kVehicleEyeHeight, not from the tag.
    eye = add(vectorOr0(world.player->object->get("origin")), Vec3{0.0f, 0.0f, kVehicleEyeHeight});
    return true;
}

bool playerVehicleHudYaws(World& world, float& bodyYaw, float& turretYaw, bool& barrelFound) {
    Entity* vehicle = ridingVehicle(world);
    // Only a tank with loaded info answers.
    if (vehicle == nullptr || !vehicle->vehicleState || vehicle->vehicleState->info == nullptr ||
        vehicle->vehicleState->info->type != kVehicleTank)
        return false;
    bodyYaw = vectorOr0(vehicle->object->get("angles"))[1];
    Vec3 forward{};
    vehicleTagPosition(world, *vehicle, "tag_barrel", barrelFound, &forward);
    // Without tag_barrel the turret yaw falls back to the body yaw, and barrelFound tells the
    // caller which it is.
    turretYaw = barrelFound ? vectorToAngles(forward)[1] : bodyYaw;
    return true;
}

std::string playerVehicleTurretWeapon(World& world) {
    const Entity* vehicle = playerVehicle(world);
    // Uses playerVehicle rather than ridingVehicle, so it answers from the vehicle number alone,
    // without the move flag or the freed check.
    if (vehicle == nullptr || !vehicle->vehicleState || vehicle->vehicleState->info == nullptr) return {};
    return vehicle->vehicleState->info->turretWeapon;
}

}  // namespace tlm::game
