/*
 * Answers whether a point, or the actor itself, lies in the actor's goal. actorGoal supplies a
 * centre, radius and height, from the working goal when it is valid or from the "$goalpos" fields;
 * inCylinder tests the point against that cylinder. The "$goalvolume" entity then has to contain
 * the point too, except when a working goal not taken from "$goalpos" is in force. The isingoal
 * script builtin returns 1 or 0, and it also returns 1 when there is nothing to test.
 */
#include "game/ai/goals.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

// A valid working goal that did not come from "$goalpos" overrides the volume test, so callers
// skip goalVolumeHolds while it holds.
bool workGoalOwnsVolume(const Entity& e) { return e.workingGoal.valid && !e.workingGoal.fromGoalPos; }

// Inside the cylinder of the goal: height h above or below, radius r around.
bool inCylinder(const Vec3& goal, float radius, float height, const Vec3& p) {
    const float dz = goal[2] - p[2];
    // Comparing squares makes the sign of dz irrelevant, so the height counts both above and below
    // the goal: height 64 with dz -70 gives 4096 < 4900, which is outside. Both bounds include
    // their edge.
    if (height * height < dz * dz) return false;
    return distance2dSquared(goal, p) <= radius * radius;
}

}  // namespace

bool actorGoal(const World&, const Entity& e, Vec3& pos, float& radius, float& height) {
    const WorkingGoal& goal = e.workingGoal;
    if (goal.valid) {
        pos = goal.pos;
        radius = goal.radius;
        height = goal.height;
        return true;
    }
    // A "$goalpos" that is missing or is not a vector means the actor has no goal at all.
    const script::Value* goalPos = e.object->find("$goalpos");
    if (!goalPos || !goalPos->is<Vec3>()) return false;
    pos = goalPos->asVector();
    radius = fieldFloat(*e.object, "goalradius");
    height = fieldFloat(*e.object, "goalheight");
    return true;
}

bool goalVolumeHolds(const World& world, const Entity& e, const Vec3& point) {
    const script::Value* volume = e.object->find("$goalvolume");
    // No volume field, or a field that resolves to no entity, counts as holding the point.
    if (!volume) return true;
    const Entity* v = world.entityOf(*volume);
    return v == nullptr || world.triggerContact(*v, point, point);
}

bool workGoalVolumeHolds(const World& world, const Entity& e, const Vec3& point) {
    return workGoalOwnsVolume(e) || goalVolumeHolds(world, e, point);
}

bool actorInGoal(const World& world, const Entity& e, float extra) {
    Vec3 goal{};
    float radius = 0.0f;
    float height = 0.0f;
    // An actor without a goal counts as being in it.
    if (!actorGoal(world, e, goal, radius, height)) return true;
    const Vec3 p = vecField(*e.object, "origin");
    if (!inCylinder(goal, radius + extra, height, p)) return false;
    // Only the exact test consults the volume; a cylinder widened by a nonzero extra passes on the
    // cylinder alone.
    if (extra == 0.0f && !workGoalOwnsVolume(e)) return goalVolumeHolds(world, e, p);
    return true;
}

bool inActorGoal(const World& world, Entity& e, const Vec3& point) {
    // actorInGoal reads the position from the "origin" field, so the point is written there for
    // the test and the saved value is put back afterwards.
    const script::Value saved = e.object->get("origin");
    e.object->set("origin", point);
    const bool inside = actorInGoal(world, e, 0.0f);
    e.object->set("origin", saved);
    return inside;
}

script::Value combat_builtins::isInGoal(World& world, script::CallContext& call) {
    if (call.argc != 1) throw std::runtime_error("isingoal: one argument");
    const Entity* e = world.entityOf(call.self);
    // A bad self, a non-actor or a non-vector argument answers 1, the same as being in the goal.
    if (!e || !e->isActor || !call.arg(0).is<Vec3>()) return 1;
    Vec3 goal{};
    float radius = 0.0f;
    float height = 0.0f;
    if (!actorGoal(world, *e, goal, radius, height)) return 1;
    const Vec3& p = call.arg(0).asVector();
    if (!inCylinder(goal, radius, height, p)) return 0;
    // Unlike actorInGoal, this path skips the volume test whenever the working goal owns it.
    return workGoalVolumeHolds(world, *e, p) ? 1 : 0;
}

}  // namespace tlm::game
