/*
 * Streams the turret and vehicle parts of an entity record and the vehicle path node record. Each
 * record is described once by a template field walk that is instantiated for both StateWriter and
 * StateReader, so the write order and the read order are the same code. Fields that came with
 * later body versions sit at the end, behind holds(): this is always true for a writer and depends
 * on the stream version for a reader. After reading, the record functions check node indexes
 * against the world's vehicle node list and reset the sound handles, which are not part of the
 * stream.
 */
#include "game/save/turret_vehicle_records.hpp"

#include "game/save/entity_records.hpp"
#include "game/save/stream_fields.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

using script::ObjectTable;
using script::StateReader;
using script::StateWriter;

namespace {

// Turret seat offsets and drop values, and the vehicle's flag and text, and its first-think
// values: the first body versions that hold them.
constexpr uint32_t kTurretSeatVersion = 4;
constexpr uint32_t kVehicleTextVersion = 5;
constexpr uint32_t kVehicleFirstThinkVersion = 15;

// Passes the size of the world's vehicle node list to checkIndex as the bound for `node`.
void checkNode(const World& world, int32_t number, const char* what, int32_t node) {
    checkIndex(number, what, node, world.vehicles.nodes.size());
}

// The turret record after its weapon name.
template <class Stream, class Turret>
void turretFields(Stream& s, const ObjectTable& table, Turret& t) {
    // The weapon name is not part of this walk: writeTurretRecord writes it first, and the caller
    // reads it before calling readTurretRecord.
    field(s, t.flags);
    objectField(s, table, t.scriptTarget);
    fields(s, t.reservedVector, t.topArc, t.rightArc, t.bottomArc, t.leftArc, t.defaultRightArc, t.defaultLeftArc,
           t.defaultDropPitch, t.yawConvergenceTime, t.pitchConvergenceTime, t.suppressionTime, t.aiSpread,
           t.playerSpread, t.maxRangeSq, t.pitch, t.yaw, t.firstThinkDone, t.team, t.fireState);
    objectField(s, table, t.aimTarget);
    fields(s, t.targetSince, t.aimPoint, t.convergenceOffset, t.goalAngles, t.scanIndex, t.fireSoundHoldMs,
           t.loopSound, t.inUse);
    objectField(s, table, t.owner);
    fields(s, t.stance, t.userStance, t.userOrigin, t.playerFireCooldownMs);
    // A stream older than version 4 lacks these four fields, so a reader leaves whatever values
    // `t` already held.
    if (holds(s, kTurretSeatVersion)) fields(s, t.seatPosOffset, t.seatAngleOffset, t.dropPitch, t.dropOffset);
}

template <class Stream, class Node>
void vnodeFields(Stream& s, const ObjectTable& table, Node& node) {
    objectField(s, table, node.object);
    fields(s, node.targetname, node.target, node.rotate, node.speed, node.lookahead, node.origin, node.dirToNext,
           node.angles, node.distToNext, node.next, node.prev);
}

// A node replaced whole when read: a record cut short leaves the node as it was.
void vnodeRecord(StateWriter& w, const ObjectTable& table, const VehicleNode& node) { writeVNode(w, table, node); }
void vnodeRecord(StateReader& r, const ObjectTable& table, VehicleNode& node) { node = readVNode(r, table); }

template <class Stream, class Vehicle>
void vehicleFields(Stream& s, const ObjectTable& table, Vehicle& v) {
    auto& p = v.pathPos;
    fields(s, p.node, p.atEnd, p.fraction, p.speed, p.lookahead, p.rotateBlend, p.origin, p.angles, p.lookPoint,
           p.switchActive);
    // When reading, switchActive was filled by the fields call just above, so this branch follows
    // the stream itself. The two nodes are present only when a switch is armed.
    if (p.switchActive) {
        vnodeRecord(s, table, p.switchNode);
        vnodeRecord(s, table, p.savedNode);
    }
    fields(s, v.onPath, v.waitNode, v.waitSpeed, v.speedMode, v.targetSpeed, v.accel, v.speed, v.pathProgress,
           v.freeSpeed, v.turretPitch, v.turretYaw, v.steer, v.velocity, v.bodyVelocity, v.angularVelocity,
           v.fireTime, v.aimPoint, v.turretTargetActive);
    objectField(s, table, v.turretTargetEntity);
    fields(s, v.turretTargetPoint, v.turretTargetOffset, v.quadToggle, v.team, v.usable, v.texScroll, v.onCompass,
           v.lookAtText, v.lookAtText2, v.engineSoundOn, v.owner);
    // Each wheel's three values are kept together, one wheel after another, for each entry of
    // kWheelTags.
    for (size_t i = 0; i < kWheelTags.size(); ++i) fields(s, v.wheelDropSpeed[i], v.wheelHeight[i], v.wheelSurfaces[i]);
    fields(s, v.joltDir, v.joltAmount, v.joltPhase, v.joltPitch, v.joltRoll, v.joltMaxSpeed, v.joltAccel,
           v.muzzleBlocked, v.turretSpinState, v.turretTurning, v.idleBlend, v.engineBlend);
    if (holds(s, kVehicleTextVersion)) fields(s, v.collmapKnown, v.collmap);
    if (holds(s, kVehicleFirstThinkVersion)) fields(s, v.started, v.boundRadius);
}

}  // namespace

void writeTurretRecord(StateWriter& w, const ObjectTable& table, const TurretState& t) {
    // The weapon name comes before the fields, matching the read side, where the caller reads the
    // name first.
    w.str(t.weaponName);
    turretFields(w, table, t);
}

void readTurretRecord(StateReader& r, const ObjectTable& table, TurretState& t) {
    turretFields(r, table, t);
    // The loop sound handle is not among the streamed fields, so a loaded turret starts with -1.
    t.loopSoundHandle = -1;
}

void writeVNode(StateWriter& w, const ObjectTable& table, const VehicleNode& node) { vnodeFields(w, table, node); }

VehicleNode readVNode(StateReader& r, const ObjectTable& table) {
    VehicleNode node;
    vnodeFields(r, table, node);
    return node;
}

void writeVehicleRecord(StateWriter& w, const ObjectTable& table, const VehicleState& s) { vehicleFields(w, table, s); }

void readVehicleRecord(World& world, int32_t number, StateReader& r, const ObjectTable& table, VehicleState& s) {
    vehicleFields(r, table, s);
    const VehiclePathPos& p = s.pathPos;
    // Validation runs only after the whole record is read, so a bad index throws with the stream
    // already past this record. The switch nodes are checked only when they were read.
    checkNode(world, number, "vehicle node", p.node);
    if (p.switchActive) {
        for (const VehicleNode* node : {&p.switchNode, &p.savedNode}) {
            checkNode(world, number, "vehicle node next", node->next);
            checkNode(world, number, "vehicle node previous", node->prev);
        }
    }
    checkNode(world, number, "vehicle wait node", s.waitNode);
    // None of the three handles is streamed, so each starts at 0 after a load.
    s.spinSoundHandle = 0;
    s.idleSoundHandle = 0;
    s.engineSoundHandle = 0;
}

}  // namespace tlm::game
