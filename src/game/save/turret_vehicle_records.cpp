#include "game/save/turret_vehicle_records.hpp"

#include "game/save/entity_records.hpp"
#include "game/save/stream_vectors.hpp"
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

void checkNode(const World& world, int32_t number, const char* what, int32_t node) {
    checkIndex(number, what, node, world.vehicles.nodes.size());
}

}  // namespace

void writeTurretRecord(StateWriter& w, const ObjectTable& table, const TurretState& t) {
    w.str(t.weaponName);
    w.u32(t.flags);
    w.i32(table.indexOf(t.scriptTarget));
    writeVec3(w, t.reservedVector);
    for (float f : {t.topArc, t.rightArc, t.bottomArc, t.leftArc, t.defaultRightArc, t.defaultLeftArc,
                    t.defaultDropPitch, t.yawConvergenceTime, t.pitchConvergenceTime, t.suppressionTime,
                    t.aiSpread, t.playerSpread, t.maxRangeSq, t.pitch, t.yaw})
        w.f32(f);
    w.u8(t.firstThinkDone);
    w.i32(t.team);
    w.i32(t.fireState);
    w.i32(table.indexOf(t.aimTarget));
    w.i64(t.targetSince);
    writeVec3(w, t.aimPoint);
    writeVec3(w, t.convergenceOffset);
    writeVec3(w, t.goalAngles);
    w.i32(t.scanIndex);
    w.i32(t.fireSoundHoldMs);
    w.str(t.loopSound);
    w.u8(t.inUse);
    w.i32(table.indexOf(t.owner));
    w.i32(t.stance);
    w.i32(t.userStance);
    writeVec3(w, t.userOrigin);
    w.i32(t.playerFireCooldownMs);
    writeVec3(w, t.seatPosOffset);
    writeVec3(w, t.seatAngleOffset);
    w.f32(t.dropPitch);
    w.f32(t.dropOffset);
}

void readTurretRecord(StateReader& r, const ObjectTable& table, TurretState& t) {
    t.flags = r.u32();
    t.scriptTarget = table.object(r.i32());
    t.reservedVector = readVec3(r);
    for (float* f : {&t.topArc, &t.rightArc, &t.bottomArc, &t.leftArc, &t.defaultRightArc, &t.defaultLeftArc,
                     &t.defaultDropPitch, &t.yawConvergenceTime, &t.pitchConvergenceTime, &t.suppressionTime,
                     &t.aiSpread, &t.playerSpread, &t.maxRangeSq, &t.pitch, &t.yaw})
        *f = r.f32();
    t.firstThinkDone = r.u8() != 0;
    t.team = r.i32();
    t.fireState = r.i32();
    t.aimTarget = table.object(r.i32());
    t.targetSince = r.i64();
    t.aimPoint = readVec3(r);
    t.convergenceOffset = readVec3(r);
    t.goalAngles = readVec3(r);
    t.scanIndex = r.i32();
    t.fireSoundHoldMs = r.i32();
    t.loopSound = r.str();
    t.loopSoundHandle = -1;
    t.inUse = r.u8() != 0;
    t.owner = table.object(r.i32());
    t.stance = r.i32();
    t.userStance = r.i32();
    t.userOrigin = readVec3(r);
    t.playerFireCooldownMs = r.i32();
    if (r.version < kTurretSeatVersion) return;
    t.seatPosOffset = readVec3(r);
    t.seatAngleOffset = readVec3(r);
    t.dropPitch = r.f32();
    t.dropOffset = r.f32();
}

void writeVNode(StateWriter& w, const ObjectTable& table, const VehicleNode& node) {
    w.i32(table.indexOf(node.object));
    w.str(node.targetname);
    w.str(node.target);
    w.u8(node.rotate);
    w.f32(node.speed);
    w.f32(node.lookahead);
    writeVec3(w, node.origin);
    writeVec3(w, node.dirToNext);
    writeVec3(w, node.angles);
    w.f32(node.distToNext);
    w.i32(node.next);
    w.i32(node.prev);
}

VehicleNode readVNode(StateReader& r, const ObjectTable& table) {
    VehicleNode node;
    node.object = table.object(r.i32());
    node.targetname = r.str();
    node.target = r.str();
    node.rotate = r.u8() != 0;
    node.speed = r.f32();
    node.lookahead = r.f32();
    node.origin = readVec3(r);
    node.dirToNext = readVec3(r);
    node.angles = readVec3(r);
    node.distToNext = r.f32();
    node.next = r.i32();
    node.prev = r.i32();
    return node;
}

void writeVehicleRecord(StateWriter& w, const ObjectTable& table, const VehicleState& s) {
    const VehiclePathPos& p = s.pathPos;
    w.i32(p.node);
    w.u8(p.atEnd);
    for (float f : {p.fraction, p.speed, p.lookahead, p.rotateBlend}) w.f32(f);
    writeVec3(w, p.origin);
    writeVec3(w, p.angles);
    writeVec3(w, p.lookPoint);
    w.u8(p.switchActive);
    if (p.switchActive) {
        writeVNode(w, table, p.switchNode);
        writeVNode(w, table, p.savedNode);
    }
    w.u8(s.onPath);
    w.i32(s.waitNode);
    w.f32(s.waitSpeed);
    w.i32(s.speedMode);
    for (float f : {s.targetSpeed, s.accel, s.speed, s.pathProgress, s.freeSpeed, s.turretPitch, s.turretYaw, s.steer})
        w.f32(f);
    writeVec3(w, s.velocity);
    writeVec3(w, s.bodyVelocity);
    writeVec3(w, s.angularVelocity);
    w.i32(s.fireTime);
    writeVec3(w, s.aimPoint);
    w.u8(s.turretTargetActive);
    w.i32(table.indexOf(s.turretTargetEntity));
    writeVec3(w, s.turretTargetPoint);
    writeVec3(w, s.turretTargetOffset);
    w.u8(s.quadToggle);
    w.i32(s.team);
    w.u8(s.usable);
    w.i32(s.texScroll);
    w.u8(s.onCompass);
    w.str(s.lookAtText);
    w.str(s.lookAtText2);
    w.u8(s.engineSoundOn);
    w.i32(s.owner);
    for (size_t i = 0; i < kWheelTags.size(); ++i) {
        w.f32(s.wheelDropSpeed[i]);
        w.f32(s.wheelHeight[i]);
        w.i32(s.wheelSurfaces[i]);
    }
    for (float f : {s.joltDir[0], s.joltDir[1], s.joltAmount, s.joltPhase, s.joltPitch, s.joltRoll, s.joltMaxSpeed,
                    s.joltAccel})
        w.f32(f);
    w.u8(s.muzzleBlocked);
    w.i32(s.turretSpinState);
    w.u8(s.turretTurning);
    w.f32(s.idleBlend);
    w.f32(s.engineBlend);
    w.u8(s.collmapKnown);
    w.str(s.collmap);
    w.u8(s.started);
    w.f32(s.boundRadius);
}

void readVehicleRecord(World& world, int32_t number, StateReader& r, const ObjectTable& table, VehicleState& s) {
    VehiclePathPos& p = s.pathPos;
    p.node = r.i32();
    checkNode(world, number, "vehicle node", p.node);
    p.atEnd = r.u8() != 0;
    for (float* f : {&p.fraction, &p.speed, &p.lookahead, &p.rotateBlend}) *f = r.f32();
    p.origin = readVec3(r);
    p.angles = readVec3(r);
    p.lookPoint = readVec3(r);
    p.switchActive = r.u8() != 0;
    if (p.switchActive) {
        p.switchNode = readVNode(r, table);
        p.savedNode = readVNode(r, table);
        for (const VehicleNode* node : {&p.switchNode, &p.savedNode}) {
            checkNode(world, number, "vehicle node next", node->next);
            checkNode(world, number, "vehicle node previous", node->prev);
        }
    }
    s.onPath = r.u8() != 0;
    s.waitNode = r.i32();
    checkNode(world, number, "vehicle wait node", s.waitNode);
    s.waitSpeed = r.f32();
    s.speedMode = r.i32();
    for (float* f : {&s.targetSpeed, &s.accel, &s.speed, &s.pathProgress, &s.freeSpeed, &s.turretPitch,
                     &s.turretYaw, &s.steer})
        *f = r.f32();
    s.velocity = readVec3(r);
    s.bodyVelocity = readVec3(r);
    s.angularVelocity = readVec3(r);
    s.fireTime = r.i32();
    s.aimPoint = readVec3(r);
    s.turretTargetActive = r.u8() != 0;
    s.turretTargetEntity = table.object(r.i32());
    s.turretTargetPoint = readVec3(r);
    s.turretTargetOffset = readVec3(r);
    s.quadToggle = r.u8() != 0;
    s.team = r.i32();
    s.usable = r.u8() != 0;
    s.texScroll = r.i32();
    s.onCompass = r.u8() != 0;
    s.lookAtText = r.str();
    s.lookAtText2 = r.str();
    s.engineSoundOn = r.u8() != 0;
    s.owner = r.i32();
    for (size_t i = 0; i < kWheelTags.size(); ++i) {
        s.wheelDropSpeed[i] = r.f32();
        s.wheelHeight[i] = r.f32();
        s.wheelSurfaces[i] = r.i32();
    }
    for (float* f : {&s.joltDir[0], &s.joltDir[1], &s.joltAmount, &s.joltPhase, &s.joltPitch, &s.joltRoll,
                     &s.joltMaxSpeed, &s.joltAccel})
        *f = r.f32();
    s.muzzleBlocked = r.u8() != 0;
    s.turretSpinState = r.i32();
    s.turretTurning = r.u8() != 0;
    s.idleBlend = r.f32();
    s.engineBlend = r.f32();
    if (r.version >= kVehicleTextVersion) {
        s.collmapKnown = r.u8() != 0;
        s.collmap = r.str();
    }
    if (r.version >= kVehicleFirstThinkVersion) {
        s.started = r.u8() != 0;
        s.boundRadius = r.f32();
    }
    s.spinSoundHandle = 0;
    s.idleSoundHandle = 0;
    s.engineSoundHandle = 0;
}

}  // namespace tlm::game
