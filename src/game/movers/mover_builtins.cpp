/*
 * Implements the script built-ins for script movers and links, registered by name through
 * registerMoverBuiltins. The movement calls check that self is a script mover, validate their
 * arguments and start a trajectory on the entity's origin or angles channel in
 * world.motion.movers. runMover later advances those channels and sends the done notifies. linkto,
 * unlink and enablelinkto edit the Link records and flags that the link code reads. The remaining
 * calls set object keys or test contact between body boxes and trigger shapes.
 */
#include "game/movers/mover_builtins.hpp"

#include "game/movers/axis.hpp"
#include "game/movers/links.hpp"
#include "game/movers/trajectory.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// A fixed duration for launch's gravity channel, since launch takes no time argument.
constexpr int32_t kLaunchMs = 600000;

// Throws with the entity number, or -1 when self is not an entity, so every built-in that calls
// this stops before changing any state.
Entity& requireScriptMover(World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e && World::isScriptMover(*e)) return *e;
    throw std::runtime_error("entity " + std::to_string(e ? e->number : -1) +
                             " is not a script_brushmodel, script_model, or script_origin");
}

struct MoveTimes {
    int32_t total = 0;
    int32_t accel = 0;
    int32_t decel = 0;
};

constexpr const char* kTotalNotPositive = "total time must be positive";

// The time arguments after the first, in seconds, checked before and after their
// conversion to milliseconds: a total that truncates to 0 ms would divide by zero.
MoveTimes readMoveTimes(const CallContext& c) {
    const Value& totalArg = c.arg(1);
    // A missing or non-numeric total becomes 0 and fails the positivity check below. Accel and
    // decel default to 0 when they are not passed.
    const float total = totalArg.isNumber() ? totalArg.asFloat() : 0.0f;
    const float accel = c.argc >= 3 ? c.arg(2).asFloat() : 0.0f;
    const float decel = c.argc >= 4 ? c.arg(3).asFloat() : 0.0f;
    constexpr const char* kTooLong = "accel time plus decel time is greater than total time";
    if (!(total > 0.0f)) throw std::runtime_error(kTotalNotPositive);
    if (accel < 0.0f) throw std::runtime_error("accel time must be nonnegative");
    if (decel < 0.0f) throw std::runtime_error("decel time must be nonnegative");
    if (accel + decel > total) throw std::runtime_error(kTooLong);
    const MoveTimes ms{truncatedMilliseconds(total), truncatedMilliseconds(accel), truncatedMilliseconds(decel)};
    // A total of 0.0004 s passes the float check but truncates to 0 ms, so it is rejected here.
    if (ms.total < 1) throw std::runtime_error(kTotalNotPositive);
    // The sum is taken in 64 bits so that two large millisecond counts cannot overflow int32.
    if (int64_t{ms.accel} + ms.decel > ms.total) throw std::runtime_error(kTooLong);
    return ms;
}

// operator[] creates an empty MoverState on the entity's first move, and the record stays until
// pruneMovers drops it.
MoverState& moverOf(World& world, const Entity& e) { return world.motion.movers[e.number]; }

// Where the channel is now: a move started during another starts from there.
Vec3 currentChannelValue(const World& world, const Entity& e, const MoverChannel& channel, const char* field) {
    // Reading the active trajectory rather than the stored field lets an interrupted move continue
    // from its in-flight point instead of jumping.
    if (channel.active) return channel.trajectory.evaluate(world.levelTime);
    return vectorOr0(e.object->get(field));
}

void moveOriginTo(World& world, const Entity& e, const Vec3& target, const MoveTimes& t) {
    MoverChannel& channel = moverOf(world, e).originChannel;
    const Vec3 from = currentChannelValue(world, e, channel, "origin");
    // Set before startMove so that runMover writes this channel's result to origin.
    channel.isAngles = false;
    startMove(channel, from, target, t.total, t.accel, t.decel, world.levelTime);
}

void turnAnglesTo(World& world, const Entity& e, const Vec3& target, const MoveTimes& t) {
    MoverChannel& channel = moverOf(world, e).anglesChannel;
    const Vec3 from = currentChannelValue(world, e, channel, "angles");
    channel.isAngles = true;
    startMove(channel, from, target, t.total, t.accel, t.decel, world.levelTime);
}

Value moveTo(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const MoveTimes t = readMoveTimes(c);
    moveOriginTo(world, e, c.arg(0).asVector(), t);
    return {};
}

// "movex" to "movez" (origin) and "rotatepitch" to "rotateroll" (angles): the field's
// component K changed by the first argument, not wrapped.
template <size_t K, bool Angles>
Value moveComponent(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const MoveTimes t = readMoveTimes(c);
    // The target starts from the field's stored value, while the move's start point is the
    // in-flight value. For example, movez(16) on an entity at z 100 aims at z 116.
    Vec3 target = vectorOr0(e.object->get(Angles ? "angles" : "origin"));
    target[K] += c.arg(0).asFloat();
    if (Angles) turnAnglesTo(world, e, target, t);
    else moveOriginTo(world, e, target, t);
    return {};
}

Value rotateTo(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const MoveTimes t = readMoveTimes(c);
    const Vec3 wanted = c.arg(0).asVector();
    const Vec3 current = vectorOr0(e.object->get("angles"));
    Vec3 target{};
    // Each component aims at current plus angleSubtract(wanted, current), so the target is
    // expressed relative to the current angles rather than as the raw wanted value.
    for (size_t k = 0; k < 3; ++k) target[k] = current[k] + angleSubtract(wanted[k], current[k]);
    turnAnglesTo(world, e, target, t);
    return {};
}

Value rotateVelocity(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const MoveTimes t = readMoveTimes(c);
    const Vec3 velocity = c.arg(0).asVector();
    MoverChannel& channel = moverOf(world, e).anglesChannel;
    const Vec3 from = currentChannelValue(world, e, channel, "angles");
    // The first argument is a velocity rather than a target, and it is handed to startVelocityMove
    // along with the validated times.
    startVelocityMove(channel, from, velocity, t.total, t.accel, t.decel, world.levelTime);
    channel.isAngles = true;
    return {};
}

Value vibrate(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const Vec3 direction = c.arg(0).asVector();
    const float amplitude = c.arg(1).asFloat();
    const float period = c.arg(2).asFloat();
    const float time = c.arg(3).asFloat();
    // The vibration starts from the stored angles, not from the in-flight value of a turn in
    // progress.
    startVibrate(moverOf(world, e).anglesChannel, vectorOr0(e.object->get("angles")), direction, amplitude, period,
                 time, world.levelTime);
    return {};
}

void startGravity(World& world, const Entity& e, const Vec3& velocity, int32_t durationMs) {
    MoverChannel& channel = moverOf(world, e).originChannel;
    // Resetting the whole channel clears any earlier target and phase times and leaves isAngles
    // false, so gravity writes origin. The motion starts from the stored origin rather than from
    // any in-flight move.
    channel = MoverChannel{};
    channel.active = true;
    channel.trajectory = {Trajectory::kGravity, world.levelTime, durationMs, vectorOr0(e.object->get("origin")),
                          velocity};
}

Value moveGravity(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    const Vec3 velocity = c.arg(0).asVector();
    const float time = c.arg(1).asFloat();
    // A non-positive or NaN time is rejected with the same message that the other moves use.
    if (!(time > 0.0f)) throw std::runtime_error(kTotalNotPositive);
    startGravity(world, e, velocity, truncatedMilliseconds(time));
    return {};
}

Value launch(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    startGravity(world, e, c.arg(0).asVector(), kLaunchMs);
    return {};
}

Value solid(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    // A missing entity is ignored. Any entity except a script_origin is accepted, with no
    // script-mover check.
    if (!e) return {};
    if (e->classname == "script_origin") throw std::runtime_error("solid called on a script_origin");
    keys::kNotSolid.clear(*e->object);
    keys::kContents.clear(*e->object);
    return {};
}

Value notSolid(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (!e) return {};
    if (e->classname == "script_origin") throw std::runtime_error("notsolid called on a script_origin");
    // Both solid and notsolid clear kContents; the only difference between them is the not-solid
    // flag.
    keys::kNotSolid.set(*e->object, true);
    keys::kContents.clear(*e->object);
    return {};
}

Value setCanDamage(World& world, CallContext& c) {
    Entity& e = requireScriptMover(world, c);
    // Any truthy argument stores 1; anything else stores 0.
    keys::kTakeDamage.set(*e.object, c.arg(0).truthy() ? 1 : 0);
    return {};
}

// Offsets that keep the child where it is in the parent's frame; zero when the parent has
// no frame.
void keepChildInPlace(World& world, const Entity& child, Link& link) {
    Vec3 position;
    Axis axis;
    if (!linkParentFrame(world, link, position, axis)) return;
    // Projecting the child's displacement onto the parent's rows inverts axisApply. A parent at
    // (100, 0, 0) with an identity axis and a child at (110, 5, 0) give offset (10, 5, 0).
    const Vec3 d = sub(vectorOr0(child.object->get("origin")), position);
    link.originOffset = {dot(d, axis[0]), dot(d, axis[1]), dot(d, axis[2])};
    const Axis own = anglesAxis(vectorOr0(child.object->get("angles")));
    Axis relative{};
    // Only the forward and left rows are filled, because axisAngles reads no other row. Each row
    // is the child's row expressed in the parent's frame.
    for (size_t row = 0; row < 2; ++row)
        relative[row] = {dot(own[row], axis[0]), dot(own[row], axis[1]), dot(own[row], axis[2])};
    link.anglesOffset = axisAngles(relative);
}

Value linkTo(World& world, CallContext& c) {
    Entity* self = world.entityOf(c.self);
    Entity* parent = world.entityOf(c.arg(0));
    if (!self || !parent) throw std::runtime_error("linkto needs two entities");
    // Up the parent's chain, one step per link record, so that a cycle elsewhere ends too.
    const Entity* e = parent;
    // Example: A is linked to B, and B.linkto(A) is called. The walk starts at A, follows A's
    // record to B and throws. The limit of one step more than the record count ends the walk when
    // a loop elsewhere never reaches self.
    for (size_t steps = 0; steps <= world.motion.links.size(); ++steps) {
        if (e->number == self->number) throw std::runtime_error("failed to link entity due to link cycle");
        auto it = world.motion.links.find(e->number);
        if (it == world.motion.links.end()) break;
        // A parent number with no entity ends the chain.
        e = world.entityByNumber(it->second.parent);
        if (!e) break;
    }
    Link link;
    link.parent = parent->number;
    // A non-string second argument leaves the tag empty, so the link uses the parent's origin.
    if (c.argc >= 2 && c.arg(1).is<std::string>()) link.tag = c.arg(1).asString();
    // With three or more arguments, the offsets come from the call, and a non-vector argument
    // leaves its offset at zero. With fewer arguments, the offsets are computed so the child stays
    // where it is.
    if (c.argc >= 3) {
        if (c.arg(2).is<Vec3>()) link.originOffset = c.arg(2).asVector();
        if (c.argc >= 4 && c.arg(3).is<Vec3>()) link.anglesOffset = c.arg(3).asVector();
    } else {
        keepChildInPlace(world, *self, link);
    }
    // Replaces any earlier link of the child. fullFrame keeps its default of true.
    world.motion.links[self->number] = std::move(link);
    return {};
}

Value unlink(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (!e) return {};
    unlinkEntity(world, *e);
    // A player also loses its player link, which unlinkEntity leaves in place.
    if (e->isPlayer) world.motion.playerLink.reset();
    return {};
}

Value enableLinkTo(World&, CallContext& c) {
    // A self that is not an object is ignored silently. A second call on the same object throws.
    if (!c.self.is<script::ObjectPtr>()) return {};
    script::Object& o = *c.self.asObject();
    if (keys::kLinkToEnabled.get(o)) throw std::runtime_error("entity already has linkTo enabled");
    keys::kLinkToEnabled.set(o, true);
    return {};
}

// A brush model, a trigger cylinder or a trigger disk.
bool brushShaped(const Entity& e) {
    const Value model = e.object->get("model");
    // A model name that starts with '*' marks a brush model.
    if (model.is<std::string>() && !model.asString().empty() && model.asString()[0] == '*') return true;
    return e.classname == "trigger_radius" || e.classname == "trigger_disk";
}

struct Box {
    Vec3 mins;
    Vec3 maxs;
};

Box bodyBox(const Entity& e) {
    const Vec3 p = vectorOr0(e.object->get("origin"));
    // Players and actors get a box 30 units wide that rises from their origin, 70 or 72 units
    // tall. Any other entity is a single point.
    const float w = e.isPlayer || e.isActor ? 15.0f : 0.0f;
    const float h = e.isActor ? 72.0f : e.isPlayer ? 70.0f : 0.0f;
    return {{p[0] - w, p[1] - w, p[2]}, {p[0] + w, p[1] + w, p[2] + h}};
}

Value isTouching(World& world, CallContext& c) {
    const Entity* self = world.entityOf(c.self);
    const Entity* other = world.entityOf(c.arg(0));
    if (!self || !other) return Value(int32_t{0});
    bool touching = false;
    if (brushShaped(*self)) {
        // Two shaped entities are rejected. When only one is shaped, it is tested as a trigger
        // against the other's body box.
        if (brushShaped(*other)) throw std::runtime_error("istouching cannot be called on 2 brush/cylinder entities");
        const Box box = bodyBox(*other);
        touching = world.triggerContact(*self, box.mins, box.maxs);
    } else if (brushShaped(*other)) {
        const Box box = bodyBox(*self);
        touching = world.triggerContact(*other, box.mins, box.maxs);
    } else {
        const Box a = bodyBox(*self);
        const Box b = bodyBox(*other);
        touching = true;
        // Overlap is inclusive on all three axes, so boxes that only share a face count as
        // touching.
        for (size_t k = 0; k < 3; ++k) touching = touching && a.mins[k] <= b.maxs[k] && b.mins[k] <= a.maxs[k];
    }
    return Value(int32_t{touching ? 1 : 0});
}

// Maps script names to handlers. The six component moves share one template: its index picks x/y/z
// or pitch/yaw/roll, and its flag picks angles over origin.
constexpr BuiltinRow kMoverRows[] = {
    {"moveto", moveTo},
    {"movex", moveComponent<0, false>},
    {"rotatepitch", moveComponent<0, true>},
    {"movey", moveComponent<1, false>},
    {"rotateyaw", moveComponent<1, true>},
    {"movez", moveComponent<2, false>},
    {"rotateroll", moveComponent<2, true>},
    {"rotateto", rotateTo},
    {"rotatevelocity", rotateVelocity},
    {"vibrate", vibrate},
    {"movegravity", moveGravity},
    {"launch", launch},
    {"solid", solid},
    {"setcandamage", setCanDamage},
    {"notsolid", notSolid},
    {"linkto", linkTo},
    {"unlink", unlink},
    {"enablelinkto", enableLinkTo},
    {"istouching", isTouching},
};

}  // namespace

void registerMoverBuiltins(World& world) { registerRows(world, kMoverRows); }

}  // namespace tlm::game
