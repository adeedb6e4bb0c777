/*
 * Writes and reads each entity's record in the world state stream. The writer puts out the number,
 * class name, three flags, object index and a freed byte; a live entity then adds its animation
 * nodes, attachments, scripted animation, fixed-size actor path, AI record, grenade and rocket
 * records each behind a presence byte, and its turret and vehicle records. The shared field
 * templates take either a writer or a reader, so one field list sets the order in both directions.
 * Readers check indexes against the path node table and the entity's animation tree, keep other
 * entities as numbers in an EntityFixup, and give fields newer than the stream's version derived
 * defaults.
 */
#include "game/save/entity_records.hpp"

#include "game/anim/animtree.hpp"
#include "game/save/stream_fields.hpp"
#include "game/save/turret_vehicle_records.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string>

namespace tlm::game {

using script::ObjectTable;
using script::StateReader;
using script::StateWriter;

namespace {

// First body versions of the record's later fields.
constexpr uint32_t kTurretAnimVersion = 4;
constexpr uint32_t kEnemyNoticeVersion = 9;
constexpr uint32_t kDelayedDeathVersion = 10;
constexpr uint32_t kNoteSourceVersion = 12;
constexpr uint32_t kRocketClaimVersion = 14;
constexpr uint32_t kActorAliveVersion = 16;

// The actor path image: its points, then the bookkeeping zero-filled to its fixed size.
constexpr size_t kPathPointBytes = 28;
// Only 96 of the 104 bookkeeping bytes carry fields; the last 8 are written as zero padding.
constexpr size_t kPathBookkeepingBytes = 104;
constexpr size_t kPathBookkeepingUsed = 96;
// With 32 points this gives 32 * 28 + 104 = 1000, so any change to the point or bookkeeping layout
// has to keep the image at exactly 1000 bytes.
static_assert(kMaxPathPoints * kPathPointBytes + kPathBookkeepingBytes == 1000);
constexpr size_t kAttachmentBytes = 8;

// Fields the entity does not keep yet travel as their construction values.
constexpr int32_t kTraversePhase = 0;

// A node's fields before its note source, which came later.
template <class Stream, class Node>
void animNodeFields(Stream& s, Node& n) {
    // The note source is left out because older records lack it; writeAnimNodes appends it after
    // these fields, and readAnimNodes reads it only from kNoteSourceVersion on.
    fields(s, n.weight, n.goalWeight, n.blendTime, n.time, n.prevTime, n.rate, n.cycle, n.prevCycle);
    // One byte is kept in the stream so the node layout stays the same for readers and writers.
    padding(s, 1);  // cycle flag: this state keeps none
    field(s, n.notify);
}

template <class Stream, class Anim>
void scriptedAnimFields(Stream& s, Anim& a) {
    fields(s, a.baseAxis, a.startOrigin, a.slideOffset, a.angleSlide, a.anim, a.root, a.started, a.deathPlant);
}

// The grenade record; its owner and claimer are entity numbers a reader keeps in the fix-up.
template <class Stream, class Grenade, class Number>
void grenadeFields(Stream& s, Grenade& g, Number& owner, Number& claimer) {
    // The owner and claimer are passed apart from the record, so the writer can send the live
    // numbers while a reader fills the fix-up instead of the state.
    fields(s, g.weapon, owner, g.explodeTime, g.motionType, g.motionTime, g.motionBase, g.motionDelta,
           g.surfaceBounce, g.atRest, claimer, g.held, g.predictedLanding, g.predictedRestTime, g.lastPingTime,
           g.angleBase, g.angleSpeed, g.angleTime);
}

template <class Stream, class Rocket, class Number>
void rocketFields(Stream& s, Rocket& r, Number& owner, Number& claimer) {
    fields(s, r.weapon, owner, r.dieTime, r.motionTime, r.motionBase, r.motionDelta);
    // Records older than kRocketClaimVersion end at the motion delta, so the claimer stays -1 in
    // the fix-up and the danger fields keep their construction values.
    if (holds(s, kRocketClaimVersion))
        fields(s, claimer, r.danger.held, r.danger.predictedLanding, r.danger.predictedRestTime);
}

template <class Stream, class Path>
void actorPathFields(Stream& s, Path& path) {
    // Every slot of the point table is sent, not only the first `count`, which keeps the image a
    // fixed size.
    for (auto& p : path.points) fields(s, p.pos, p.dir, p.len, p.node);
    fields(s, path.count, path.total, path.detourIndex, path.stopIndex, path.lookIndex, path.detourEntity,
           path.goalPos, path.lookDir, path.lookSlope, path.farDir, path.lookDist, path.lookBudget, path.lookOffset,
           path.flags, path.buildTime, path.segmentLeft, path.progressPoint);
    // Fills the 8 unused bookkeeping bytes.
    padding(s, kPathBookkeepingBytes - kPathBookkeepingUsed);
}

void writeAnimNodes(StateWriter& w, const Entity& e) {
    if (!e.animState) {
        // An entity without animation state sends a count of 0, which the reader takes as "no
        // nodes" and skips.
        w.u32(0);
        return;
    }
    w.count(e.animState->nodes.size());
    for (const AnimNodeState& n : e.animState->nodes) {
        animNodeFields(w, n);
        w.i32(n.noteSource);
    }
}

void checkRange(int32_t number, std::string_view what, int64_t value, int64_t lowest, int64_t highest) {
    if (value < lowest || value > highest) badEntityValue(number, what, value);
}

int32_t treeNodes(const Entity& e) { return e.animState ? static_cast<int32_t>(e.animState->nodes.size()) : 0; }

// 0 for none, else a node of the entity's tree.
void checkTreeNode(const Entity& e, std::string_view what, int64_t node) {
    // 0 passes even when the entity has no tree (treeNodes gives 0); any other value must fall in
    // 1 to node count - 1.
    if (node != 0 && (node < 0 || node >= treeNodes(e))) badEntityValue(e.number, what, node);
}

void checkStack(const Entity& e) {
    const ActorAi& ai = e.ai;
    // Slots at or below the top must hold a state from kAiExposed to kAiNegotiation, slots above
    // it may also be 0; with stateTop 1, states[0] and states[1] need at least kAiExposed while
    // states[2] may be 0.
    checkRange(e.number, "AI stack depth", ai.stateTop, 0, kAiStackSize - 1);
    for (int32_t i = 0; i < kAiStackSize; ++i)
        checkRange(e.number, "AI state", ai.states[static_cast<size_t>(i)], i <= ai.stateTop ? kAiExposed : 0,
                   kAiNegotiation);
}

}  // namespace

void badEntityValue(int32_t number, std::string_view what, int64_t value) {
    throw std::runtime_error("savegame: entity " + std::to_string(number) + " " + std::string(what) + " " +
                             std::to_string(value));
}

void checkIndex(int32_t number, std::string_view what, int64_t value, size_t size) {
    // -1 means none; with size 5 the values -1 to 4 pass, while -2 or 5 throw.
    if (value < -1 || (value >= 0 && static_cast<uint64_t>(value) >= size)) badEntityValue(number, what, value);
}

void writeEntityList(World& world, StateWriter& w, const ObjectTable& table) {
    w.count(world.entities.size());
    for (const auto& e : world.entities) writeEntityRecord(world, w, table, *e);
}

void writeEntityRecord(World& world, StateWriter& w, const ObjectTable& table, const Entity& e) {
    w.i32(e.number);
    w.str(e.classname);
    w.u8(e.isPlayer);
    w.u8(e.isSpawner);
    w.u8(e.isActor);
    w.i32(table.indexOf(e.object));
    // An entity with no object, or with a freed one, gets only the header; the reader stops at the
    // freed byte.
    const bool freed = !e.object || e.object->freed;
    w.u8(freed);
    if (freed) return;

    w.str(e.animTree);
    writeAnimNodes(w, e);
    w.count(e.attachments.size());
    for (const auto& [model, tag] : e.attachments) {
        w.str(model);
        w.str(tag);
    }
    w.u8(e.scriptedAnim != nullptr);
    if (e.scriptedAnim) scriptedAnimFields(w, *e.scriptedAnim);
    writeActorPath(w, e.path);

    // The capacity goes first so a reader built with a different kAiStackSize rejects the record
    // instead of misreading it.
    w.u32(kAiStackSize);
    for (int32_t state : e.ai.states) w.i32(state);
    w.i32(e.ai.stateTop);
    w.u64(e.animScriptThread);
    w.str(e.animScript);
    w.i64(e.animScriptStartTime);
    field(w, e.velocity);
    w.i32(e.sentientNodeIndex);
    w.u8(e.sentientNodeValid);
    w.u8(e.sentientNodeFallback);
    w.i64(e.sentientNodeTime);
    w.i32(e.vehicle);
    w.i32(table.indexOf(e.usedTurret));
    w.i32(e.turretAnimNode);
    w.u8(e.turretAnimSet);
    const auto attacker = world.combat.lastAttackers.find(e.number);
    // The last attacker comes from the combat map, or -1 when the entity has none.
    w.i32(attacker == world.combat.lastAttackers.end() ? -1 : attacker->second);
    w.i32(e.claimedNode);
    w.i32(e.chainNode);
    w.i64(e.chainNodeTime);
    w.i32(e.chainGoal);
    const WorkingGoal& goal = e.workingGoal;
    fields(w, goal.valid, goal.pos, goal.radius, goal.height, goal.kind);
    w.i32(e.attackerCount);
    w.i64(e.enemyCallTime);
    w.u8(e.ai.delayedDeath);
    w.u8(e.ai.alive);
    w.str(e.ai.traverseScript);
    // A constant phase is written; readActorRecord reads it and discards it.
    w.i32(kTraversePhase);

    const auto grenade = world.combat.grenades.find(e.number);
    // A presence byte goes before each projectile record so the reader knows whether the fields
    // follow.
    w.u8(grenade != world.combat.grenades.end());
    if (grenade != world.combat.grenades.end())
        grenadeFields(w, grenade->second, grenade->second.owner, grenade->second.holder);
    const auto rocket = world.combat.rockets.find(e.number);
    w.u8(rocket != world.combat.rockets.end());
    if (rocket != world.combat.rockets.end())
        rocketFields(w, rocket->second, rocket->second.owner, rocket->second.danger.holder);
    w.u8(e.turret != nullptr);
    if (e.turret) writeTurretRecord(w, table, *e.turret);
    w.u8(e.vehicleState != nullptr);
    if (e.vehicleState) writeVehicleRecord(w, table, *e.vehicleState);
}

void readAnimNodes(StateReader& r, Entity& e, size_t count) {
    AnimState& state = *e.animState;
    const bool noteSources = r.version >= kNoteSourceVersion;
    for (size_t i = 0; i < count; ++i) {
        AnimNodeState& n = state.nodes[i];
        animNodeFields(r, n);
        // -1 only marks the note source as unread; the loop below replaces it for older streams.
        n.noteSource = noteSources ? r.i32() : -1;
        if (noteSources) checkTreeNode(e, "note source", n.noteSource);
    }
    if (noteSources) return;
    for (size_t i = 0; i < count; ++i) {
        AnimNodeState& n = state.nodes[i];
        const AnimNode& node = state.tree->nodes[i];
        // Older streams derive the note source from the tree: only a node with children, a loop or
        // non-loop sync flag and a notify name gets noteSourceOf, and any other gets 0. This
        // relies on node states and tree nodes sharing indexes.
        const bool notes = !node.children.empty() && (node.syncFlags & (kSyncLoop | kSyncNonLoop)) != 0;
        n.noteSource = !n.notify.empty() && notes ? state.noteSourceOf(static_cast<int>(i)) : 0;
    }
}

void readAttachments(StateReader& r, Entity& e) {
    e.attachments.clear();
    const size_t n = r.count(kAttachmentBytes);
    for (size_t i = 0; i < n; ++i) {
        // The model is read into a local first, since the evaluation order of two r.str() calls as
        // arguments would be unspecified and could swap model and tag.
        std::string model = r.str();
        e.attachments.emplace_back(std::move(model), r.str());
    }
}

void readScriptedAnim(StateReader& r, Entity& e) {
    // Reset first, so a record without a scripted animation clears any the entity had.
    e.scriptedAnim.reset();
    if (r.u8() == 0) return;
    ScriptedAnim s;
    scriptedAnimFields(r, s);
    checkTreeNode(e, "scripted animation node", s.anim);
    checkTreeNode(e, "scripted animation root", s.root);
    // Stored only after both nodes pass their checks, so a bad record leaves the entity with none.
    e.scriptedAnim = std::make_unique<ScriptedAnim>(s);
}

void writeActorPath(StateWriter& w, const ActorPath& path) { actorPathFields(w, path); }

void readActorPath(const World& world, int32_t number, StateReader& r, ActorPath& path) {
    // Read into a local path and assigned only after every check, so a throw leaves the entity's
    // path as it was.
    ActorPath p;
    actorPathFields(r, p);

    checkRange(number, "path point count", p.count, 0, kMaxPathPoints);
    checkRange(number, "path point total", p.total, 0, kMaxPathPoints);
    // A cleared path keeps its indexes, so they are held to the point table, not the count.
    checkRange(number, "path detour index", p.detourIndex, -1, kMaxPathPoints);
    checkRange(number, "path stop index", p.stopIndex, 0, kMaxPathPoints);
    checkRange(number, "path look index", p.lookIndex, 0, kMaxPathPoints);
    // The node of every slot is checked, including slots past `count`, since all 32 are in the
    // stream.
    for (const PathPoint& point : p.points) checkIndex(number, "path point node", point.node, world.pathNodes.size());
    path = p;
}

void readActorRecord(World& world, StateReader& r, const ObjectTable& table, Entity& e, EntityFixup& fixup) {
    const size_t nodes = world.pathNodes.size();
    if (r.u32() != static_cast<uint32_t>(kAiStackSize)) throw std::runtime_error("savegame: AI state stack size differs");
    ActorAi& ai = e.ai;
    for (int32_t& state : ai.states) state = r.i32();
    ai.stateTop = r.i32();
    checkStack(e);
    // The requested stack is set to match the restored stack, and pending requests are dropped.
    ai.requestedStates = ai.states;
    ai.requestedTop = ai.stateTop;
    ai.requests.clear();

    e.animScriptThread = r.u64();
    e.animScript = r.str();
    e.animScriptStartTime = r.i64();
    field(r, e.velocity);
    e.sentientNodeIndex = r.i32();
    checkIndex(e.number, "sentient node", e.sentientNodeIndex, nodes);
    e.sentientNodeValid = r.u8() != 0;
    e.sentientNodeFallback = r.u8() != 0;
    e.sentientNodeTime = r.i64();
    e.vehicle = r.i32();
    e.usedTurret = table.object(r.i32());
    // Older streams lack the turret animation fields, so the entity keeps its current values.
    if (r.version >= kTurretAnimVersion) {
        e.turretAnimNode = r.i32();
        checkTreeNode(e, "turret animation node", e.turretAnimNode);
        e.turretAnimSet = r.u8() != 0;
    }
    // Kept as a number; resolveFixups maps it to an entity once the whole list is read.
    fixup.lastAttacker = r.i32();
    e.claimedNode = r.i32();
    checkIndex(e.number, "claimed node", e.claimedNode, nodes);
    e.chainNode = r.i32();
    checkIndex(e.number, "chain node", e.chainNode, nodes);
    e.chainNodeTime = r.i64();
    e.chainGoal = r.i32();
    checkIndex(e.number, "goal node", e.chainGoal, nodes);
    WorkingGoal& goal = e.workingGoal;
    fields(r, goal.valid, goal.pos, goal.radius, goal.height, goal.kind);
    e.attackerCount = r.i32();

    // Older streams have no notice time or delayed death, so they become 0 and false.
    e.enemyCallTime = r.version >= kEnemyNoticeVersion ? r.i64() : 0;
    ai.delayedDeath = r.version >= kDelayedDeathVersion ? r.u8() != 0 : false;
    if (r.version >= kActorAliveVersion) {
        ai.alive = r.u8() != 0;
        ai.traverseScript = r.str();
        r.i32();  // traverse phase
    } else {
        // Without a saved flag, the actor counts as alive unless its current AI state is kAiDeath.
        ai.alive = ai.currentState() != kAiDeath;
    }
}

GrenadeState readGrenadeRecord(StateReader& r, EntityFixup& fixup) {
    GrenadeState g;
    // Owner and claimer go into the fix-up, so the state's owner and holder keep their defaults
    // until resolveFixups sets them.
    grenadeFields(r, g, fixup.grenadeOwner, fixup.grenadeClaimer);
    return g;
}

RocketState readRocketRecord(StateReader& r, EntityFixup& fixup) {
    RocketState rocket;
    rocketFields(r, rocket, fixup.rocketOwner, fixup.rocketClaimer);
    return rocket;
}

}  // namespace tlm::game
