// The record writers' bytes for filled records, pinned so that saves stay loadable.

#include "game/save/entity_records.hpp"
#include "game/save/turret_vehicle_records.hpp"
#include "game/save/world_collections.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace tlm::game;
using tlm::script::ObjectTable;
using tlm::script::StateReader;
using tlm::script::StateWriter;

namespace record_bytes_test {

// Hashes the bytes 64-bit FNV-1a style: each byte is xored into the hash, which is then multiplied
// by the prime. An empty buffer gives back the starting value.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Every field gets a distinct value offset from base, so the two nodes in one vehicle record, with
// bases 100 and 200, never share values that could hide a swapped field.
VehicleNode filledNode(float base) {
    VehicleNode n;
    n.targetname = "node";
    n.target = "next";
    n.rotate = true;
    n.speed = base + 1;
    n.lookahead = base + 2;
    n.origin = {base + 3, base + 4, base + 5};
    n.dirToNext = {base + 6, base + 7, base + 8};
    n.angles = {base + 9, base + 10, base + 11};
    n.distToNext = base + 12;
    n.next = 3;
    n.prev = 1;
    return n;
}

TurretState filledTurret() {
    TurretState t;
    t.weaponName = "mg42";
    t.flags = 0x1234;
    t.reservedVector = {1, 2, 3};
    float f = 4;
    // Each float in the list takes the next value in list order, 4 through 20, so topArc is 4 and
    // dropOffset is 20. Reordering the list changes the bytes and the pinned hash.
    for (float* v : {&t.topArc, &t.rightArc, &t.bottomArc, &t.leftArc, &t.defaultRightArc, &t.defaultLeftArc,
                     &t.defaultDropPitch, &t.yawConvergenceTime, &t.pitchConvergenceTime, &t.suppressionTime,
                     &t.aiSpread, &t.playerSpread, &t.maxRangeSq, &t.pitch, &t.yaw, &t.dropPitch, &t.dropOffset})
        *v = f++;
    t.firstThinkDone = true;
    t.team = 2;
    t.fireState = 3;
    // This value needs more than 32 bits, so a writer that stored it narrower would change the
    // bytes.
    t.targetSince = 0x123456789;
    t.aimPoint = {30, 31, 32};
    t.convergenceOffset = {33, 34, 35};
    t.goalAngles = {36, 37, 38};
    t.scanIndex = 5;
    t.fireSoundHoldMs = 250;
    t.loopSound = "loop";
    t.inUse = true;
    t.stance = 2;
    t.userStance = 1;
    t.userOrigin = {39, 40, 41};
    t.playerFireCooldownMs = 90;
    t.seatPosOffset = {42, 43, 44};
    t.seatAngleOffset = {45, 46, 47};
    return t;
}

VehicleState filledVehicle() {
    VehicleState s;
    VehiclePathPos& p = s.pathPos;
    p.node = 2;
    p.atEnd = true;
    p.fraction = 0.5f;
    p.speed = 1;
    p.lookahead = 2;
    p.rotateBlend = 3;
    p.origin = {4, 5, 6};
    p.angles = {7, 8, 9};
    p.lookPoint = {10, 11, 12};
    p.switchActive = true;
    // Bases 100 and 200 keep the switch node's values apart from the saved node's, so writing one
    // node in place of the other shows in the hash.
    p.switchNode = filledNode(100);
    p.savedNode = filledNode(200);
    s.onPath = true;
    s.waitNode = 1;
    s.waitSpeed = 13;
    s.speedMode = 2;
    float f = 14;
    // The seventeen floats take 14 through 30 in list order, ending with boundRadius at 30, below
    // joltDir's 40.
    for (float* v : {&s.targetSpeed, &s.accel, &s.speed, &s.pathProgress, &s.freeSpeed, &s.turretPitch, &s.turretYaw,
                     &s.steer, &s.joltAmount, &s.joltPhase, &s.joltPitch, &s.joltRoll, &s.joltMaxSpeed, &s.joltAccel,
                     &s.idleBlend, &s.engineBlend, &s.boundRadius})
        *v = f++;
    s.joltDir = {40, 41};
    s.velocity = {42, 43, 44};
    s.bodyVelocity = {45, 46, 47};
    s.angularVelocity = {48, 49, 50};
    s.fireTime = 777;
    s.aimPoint = {51, 52, 53};
    s.turretTargetActive = true;
    s.turretTargetPoint = {54, 55, 56};
    s.turretTargetOffset = {57, 58, 59};
    s.quadToggle = true;
    s.team = 3;
    s.usable = true;
    s.texScroll = 9;
    s.onCompass = true;
    s.lookAtText = "look";
    s.lookAtText2 = "look2";
    // This is the one vehicle flag set false, so the record also pins how a false flag is written.
    s.engineSoundOn = false;
    s.owner = 6;
    // Each wheel gets its own values, 60 + i, 70 + i and i + 1, so writing wheels out of order
    // changes the hash.
    for (size_t i = 0; i < s.wheelHeight.size(); ++i) {
        s.wheelDropSpeed[i] = 60.0f + static_cast<float>(i);
        s.wheelHeight[i] = 70.0f + static_cast<float>(i);
        s.wheelSurfaces[i] = static_cast<int32_t>(i) + 1;
    }
    s.muzzleBlocked = true;
    s.turretSpinState = 2;
    s.turretTurning = true;
    // These are the fields that RecordVersionsTest shows only versions 14 and 15 read. Filling
    // them keeps them in the pinned bytes.
    s.collmapKnown = true;
    s.collmap = "*2";
    s.started = true;
    return s;
}

MoverChannel filledChannel() {
    MoverChannel c;
    c.active = true;
    c.isAngles = true;
    c.trajectory.type = Trajectory::kDecelerate;
    // Fits in 32 bits but uses every byte, so a byte-order change in the writer shows in the hash.
    c.trajectory.startTime = 0x22334455;
    c.trajectory.duration = 1500;
    c.trajectory.base = {1, 2, 3};
    c.trajectory.delta = {4, 5, 6};
    c.target = {7, 8, 9};
    c.linearTime = 400;
    c.decelTime = 300;
    c.speed = 10;
    c.velocity = {11, 12, 13};
    c.linearStart = {14, 15, 16};
    c.linearEnd = {17, 18, 19};
    return c;
}

ActorPath filledPath() {
    ActorPath path;
    for (size_t i = 0; i < path.points.size(); ++i) {
        const float f = static_cast<float>(i);
        // Point i holds i through i + 5 and the node i - 1, so point 0's node is -1, as in the
        // actor path test of entity_records_test.
        path.points[i] = PathPoint{{f, f + 1, f + 2}, {f + 3, f + 4}, f + 5, static_cast<int32_t>(i) - 1};
    }
    // The count is 5, yet all 32 points are filled, because the image carries every point whatever
    // the count says.
    path.count = 5;
    path.total = 6;
    path.detourIndex = 2;
    path.stopIndex = 3;
    path.lookIndex = 4;
    path.detourEntity = 9;
    path.goalPos = {1, 2, 3};
    path.lookDir = {4, 5};
    path.lookSlope = 6;
    path.farDir = {7, 8};
    path.lookDist = 9;
    path.lookBudget = 10;
    path.lookOffset = 11;
    path.flags = 12;
    // Needs more than 32 bits, like the turret's targetSince, so a narrowed time field would show.
    path.buildTime = 0x1122334455;
    path.segmentLeft = 13;
    path.progressPoint = {14, 15, 16};
    return path;
}

// Each writer's bytes are the ones saves have carried; a changed writer changes its row.
TEST(RecordBytesTest, WritersKeepTheirBytes) {
    const ObjectTable table;
    struct Row {
        const char* name;
        std::function<void(StateWriter&)> write;
        size_t size;
        uint64_t hash;
    };
    // Each row pins a size and a hash. A size mismatch points to a field added or dropped; an
    // equal size with a changed hash points to a changed value or order.
    const std::vector<Row> rows = {
        {"turret", [&](StateWriter& w) { writeTurretRecord(w, table, filledTurret()); }, 222, 7996920813220845197ull},
        {"vehicle", [&](StateWriter& w) { writeVehicleRecord(w, table, filledVehicle()); }, 501,
         9093072869565925312ull},
        {"vehicle node", [&](StateWriter& w) { writeVNode(w, table, filledNode(0)); }, 77, 11143288830269595249ull},
        {"mover channel", [&](StateWriter& w) { writeChannel(w, filledChannel()); }, 102, 5996215333603692559ull},
        {"actor path", [&](StateWriter& w) { writeActorPath(w, filledPath()); }, 1000, 2988518324556363393ull},
    };
    for (const Row& row : rows) {
        StateWriter w;
        row.write(w);
        EXPECT_EQ(w.bytes.size(), row.size) << row.name;
        EXPECT_EQ(fnv1a(w.bytes), row.hash) << row.name;
    }
}

// The entity record with a grenade, a rocket and a scripted animation, and the world's
// collections with a looped effect, an earthquake, a link and an inventory.
TEST(RecordBytesTest, EntityAndCollectionsKeepTheirBytes) {
    tlm::test::GameFolder folder;
    folder.addMap("m", tlm::test::MapBuilder().box({-64, -64, -16}, {64, 64, 0}).build());
    World world(folder.vfs(), "m", false, nullptr);
    Entity& e = *world.spawnEntity("script_model");
    GrenadeState g;
    g.weapon = "frag";
    g.owner = 1;
    g.explodeTime = 3000;
    g.motionType = 2;
    g.motionTime = 100;
    g.motionBase = {1, 2, 3};
    g.motionDelta = {4, 5, 6};
    g.surfaceBounce = false;
    g.atRest = true;
    g.holder = 2;
    g.held = true;
    g.predictedLanding = {7, 8, 9};
    g.predictedRestTime = 4000;
    g.lastPingTime = 50;
    g.angleBase = {10, 11, 12};
    g.angleSpeed = {13, 14, 15};
    g.angleTime = 60;
    world.combat.grenades[e.number] = g;
    RocketState r;
    r.weapon = "panzer";
    r.owner = 1;
    r.dieTime = 9000;
    r.motionTime = 70;
    r.motionBase = {16, 17, 18};
    r.motionDelta = {19, 20, 21};
    // The rocket's danger record is a copy of the grenade, so the grenade fields appear in the
    // entity record twice.
    r.danger = g;
    world.combat.rockets[e.number] = r;
    auto anim = std::make_unique<ScriptedAnim>();
    anim->baseAxis = {Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{7, 8, 9}};
    anim->startOrigin = {10, 11, 12};
    anim->slideOffset = {13, 14, 15};
    anim->angleSlide = {16, 17, 18};
    anim->anim = 3;
    anim->root = 1;
    anim->started = true;
    anim->deathPlant = true;
    e.scriptedAnim = std::move(anim);
    // One attachment, so the entity record also pins how a model and tag pair is written.
    e.attachments.emplace_back("helmet", "j_head");

    world.effects.fxNames = {"fire"};
    world.effects.loopedFx.push_back(LoopedFx{0, 0.5f, {1, 2, 3}, 400});
    world.combat.earthquakes.push_back(Earthquake{0.5f, 2000, {4, 5, 6}, 300, 90});
    Link link;
    link.parent = 1;
    link.tag = "tag_origin";
    link.originOffset = {1, 2, 3};
    link.anglesOffset = {4, 5, 6};
    link.fullFrame = true;
    link.animFrameCaptured = true;
    link.animParentOrigin = {7, 8, 9};
    link.animParentAxis = {Vec3{10, 11, 12}, Vec3{13, 14, 15}, Vec3{16, 17, 18}};
    world.motion.links[e.number] = link;
    MoverState mover;
    mover.originChannel = filledChannel();
    world.motion.movers[e.number] = mover;
    Inventory inv;
    inv.owned = {"kar98k", "colt"};
    inv.primary = "kar98k";
    inv.offhand = "frag";
    inv.stock["kar98k"] = 30;
    inv.clip["kar98k"] = 5;
    world.weapons.inventories[e.number] = inv;

    ObjectTable table;
    // Only this entity's object is collected, so the table holds just that one object when both
    // writers run.
    table.collect(e.object);
    StateWriter entity;
    writeEntityRecord(world, entity, table, e);
    EXPECT_EQ(entity.bytes.size(), 1507u);
    // The entity record is pinned by size and hash, like the rows above; 1507 bytes covers the
    // grenade, rocket, scripted animation and attachment.
    EXPECT_EQ(fnv1a(entity.bytes), 3034239207171228523ull);
    StateWriter collections;
    writeWorldCollections(world, collections, table);
    // The collections bytes come from the world's effects, earthquakes, links, movers and
    // inventories set above, so changing any of those entries or their writers moves this size or
    // hash.
    EXPECT_EQ(collections.bytes.size(), 4180u);
    EXPECT_EQ(fnv1a(collections.bytes), 3449823783963861030ull);
}

}  // namespace record_bytes_test
