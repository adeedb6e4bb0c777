// The actor motion queries, "lerpposition" and the goal built-ins.

#include "game/ai/ai_fields.hpp"
#include "game/ai/facing.hpp"
#include "game/ai/goals.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace tlm::game::general {

using script::CallContext;
using script::Value;

namespace {

constexpr int32_t kNoPhysicsAnimMode = 8;
constexpr uint32_t kObstacleContents = 0x400;
constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;

std::string onNonActor(const char* builtin) { return std::string(builtin) + " on a non-actor"; }

// Gives the yaw of (x, y) in degrees, from 0 to 360. atan2 gives degrees from -180 to 180, so a
// negative result gets 360 added; e.g. (0, -1) gives -90, then 270.
float positiveYaw(float x, float y) {
    const float yaw = std::atan2(y, x) * kDegreesPerRadian;
    return yaw < 0.0f ? yaw + 360.0f : yaw;
}

// Classifies an entity number for the hit and ground queries. The world and no-entity numbers map
// to fixed words. A number that owns a clip with kObstacleContents set is an obstacle, and any
// other number reports as world.
Value entType(const World& world, int32_t number) {
    if (number == kWorldEntityNumber) return "world";
    if (number == kNoEntityNumber) return "none";
    for (const EntityClip& clip : world.collision.entityClips())
        if (clip.entity == number && (clip.contents & kObstacleContents)) return "obstacle";
    return "world";
}

// A missing "$goalfrozen" field counts as not frozen. A present one freezes goals only when it is
// truthy.
bool goalFrozen(const script::Object& o) {
    const script::Value* frozen = o.find("$goalfrozen");
    return frozen && frozen->truthy();
}

// Drops "$goalvolume" when self is an entity and the volume does not hold the point.
void keepVolumeIfHolds(const World& world, const Value& self, const Vec3& point) {
    const Entity* e = world.entityOf(self);
    if (e && !goalVolumeHolds(world, *e, point)) e->object->set("$goalvolume", Value());
}

// Caches whether TLM_CHAIN_LOG is set. It is read on the first setgoalentity call only, so later
// changes to the environment have no effect.
std::optional<bool> chainLogSwitch;

}  // namespace

// Returns the signed angle in degrees from the actor's facing yaw (angles[1]) to its direction of
// motion, from -180 to 180.
Value getMotionAngle(World& world, CallContext& c) {
    const Entity& e = requireActor(world, c.self, "not an actor");
    const float reference = vecField(*e.object, "angles")[1];
    const Vec3& v = e.ai.slideVelocity;
    float motion = 0.0f;
    // Uses the slide velocity when its horizontal speed squared is above 1. Otherwise it falls
    // back to the path's look direction, or returns 0 when there is no path.
    if (std::fma(v[0], v[0], v[1] * v[1]) > 1.0f) {
        motion = positiveYaw(v[0], v[1]);
    } else if (e.path.count < 1) {
        return 0.0f;
    } else {
        const auto& look = e.path.lookDir;
        // A zero look direction gives yaw 0 instead of calling atan2 on it.
        motion = look[0] == 0.0f && look[1] == 0.0f ? 0.0f : positiveYaw(look[0], look[1]);
    }
    // fmod keeps huge angles finite to reduce; it gives what stepping by 360 gives.
    float angle = std::fmod(motion - reference, 360.0f);
    // fmod keeps the sign of its first operand, so the angle here lies in (-360, 360); e.g. motion
    // 10 and reference 350 give -340, which the next line maps to 20.
    if (angle > 180.0f) angle -= 360.0f;
    if (angle < -180.0f) angle += 360.0f;
    return angle;
}

Value getHitEntType(World& world, CallContext& c) {
    return entType(world, requireActor(world, c.self, onNonActor("gethitenttype")).ai.bumpedEntityNum);
}

Value getGroundEntType(World& world, CallContext& c) {
    return entType(world, requireActor(world, c.self, onNonActor("getgroundenttype")).ai.groundEntityNum);
}

// Throws when the bumped entity number is kNoEntityNumber. Otherwise it takes the yaw from the
// horizontal block-push components through actorHitYaw.
Value getHitYaw(World& world, CallContext& c) {
    const ActorAi& ai = requireActor(world, c.self, onNonActor("gethityaw")).ai;
    if (ai.bumpedEntityNum == kNoEntityNumber) throw std::runtime_error("nothing was hit");
    return actorHitYaw(ai.blockPush[0], ai.blockPush[1]);
}

Value isDeflected(World& world, CallContext& c) {
    // Returns the int 1 or 0, not a bool.
    return requireActor(world, c.self, onNonActor("isdeflected")).ai.hitSomething ? 1 : 0;
}

Value lerpPosition(World& world, CallContext& c) {
    Entity& e = requireActor(world, c.self, onNonActor("lerpposition"));
    // Only actors in the kNoPhysicsAnimMode script anim mode may be moved this way.
    if (e.ai.scriptAnimMode != kNoPhysicsAnimMode)
        throw std::runtime_error("cannot lerp position if animMode is not 'nophysics'");
    if (!c.arg(0).is<Vec3>() || !c.arg(1).is<Vec3>())
        throw std::runtime_error("lerpposition: origin and angles must be vectors");
    const Vec3 to = c.arg(0).asVector();
    const Vec3 angles = c.arg(1).asVector();
    const Vec3 from = vecField(*e.object, "origin");
    e.object->set("angles", angles);
    setFacing(e.ai, false, angles[0], angles[1]);
    // Velocity is the displacement scaled by 20; e.g. moving 5 units in x gives x velocity 100.
    const Vec3 velocity{(to[0] - from[0]) * 20.0f, (to[1] - from[1]) * 20.0f, (to[2] - from[2]) * 20.0f};
    e.velocity = velocity;
    e.ai.prevVelocity = velocity;
    e.ai.slideVelocity = velocity;
    e.object->set("origin", to);
    // Leaves the actor with no ground entity after the move.
    e.ai.groundEntityNum = kNoEntityNumber;
    return Value();
}

// Ignored when goals are frozen or the argument is not an object. Otherwise the node's origin
// becomes the goal position and any goal entity is cleared.
Value setGoalNode(World& world, CallContext& c) {
    const script::ObjectPtr& self = c.self.asObject();
    if (goalFrozen(*self) || !c.arg(0).is<script::ObjectPtr>()) return Value();
    const script::Object& node = *c.arg(0).asObject();
    const Value origin = node.get("origin");
    self->set("$goalpos", origin);
    self->set("$goalent", Value());
    // A non-vector origin is tested as the zero vector in the goal volume check, though "$goalpos"
    // stores it as it is.
    keepVolumeIfHolds(world, c.self, origin.is<Vec3>() ? origin.asVector() : Vec3{});
    return Value();
}

Value setGoalPos(World& world, CallContext& c) {
    const script::ObjectPtr& self = c.self.asObject();
    if (goalFrozen(*self)) return Value();
    // Stores the argument as given, even a non-vector. Only a vector argument is checked against
    // the goal volume.
    self->set("$goalpos", c.arg(0));
    self->set("$goalent", Value());
    if (c.arg(0).is<Vec3>()) keepVolumeIfHolds(world, c.self, c.arg(0).asVector());
    return Value();
}

Value setGoalEntity(World& world, CallContext& c) {
    if (!chainLogSwitch) chainLogSwitch = std::getenv("TLM_CHAIN_LOG") != nullptr;
    if (*chainLogSwitch)
        world.hooks.print("setgoalentity at " + std::to_string(world.levelTime) + " ms from " +
                          world.vm.describeThread(c.thread.id));
    const script::ObjectPtr& self = c.self.asObject();
    if (goalFrozen(*self)) return Value();
    // Unless goals are frozen, setting a goal entity also drops any goal volume.
    self->set("$goalent", c.arg(0));
    self->set("$goalvolume", Value());
    return Value();
}

Value setGoalVolume(World& world, CallContext& c) {
    const script::ObjectPtr& self = c.self.asObject();
    if (goalFrozen(*self)) return Value();
    const Entity* e = world.entityOf(c.self);
    const Entity* volume = world.entityOf(c.arg(0));
    // The checks run only when self and the volume are both entities. Otherwise the argument is
    // stored without them.
    if (e && volume) {
        const script::Value* goalEnt = self->find("$goalent");
        if (goalEnt && goalEnt->is<script::ObjectPtr>())
            throw std::runtime_error("cannot set goal volume when a goal entity is set");
        const Vec3 point = vecField(*self, "$goalpos");
        // Tests the current "$goalpos" against the volume's trigger as a zero-length segment.
        if (!world.triggerContact(*volume, point, point))
            throw std::runtime_error("cannot set goal volume which does not contain goal position");
    }
    self->set("$goalvolume", c.arg(0));
    return Value();
}

}  // namespace tlm::game::general
