/*
 * Fills actor.workingGoal from the first source that applies, in priority order: an enemy being
 * pathed to, then a goal entity, then a goal position. A goal entity that is a friendly sentient
 * with a sane follow range becomes the chain-node goal instead. Radius is floored at 4 and height
 * at 80 unless a source sets its own.
 */
#include "game/ai/working_goal.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// The field as a float when it is an integer or a float, else 0.
float num(const script::Object& object, const char* name) { return fieldFloat(object, name); }

// Follows the entity's current origin directly, with the actor's goal radius and height.
void goalFromEntity(WorkingGoal& goal, const script::Object& actor, const Entity& target) {
    goal.valid = true;
    goal.pos = vecField(*target.object, "origin");
    goal.kind = 1;
    goal.fromGoalPos = false;
    goal.radius = std::max(num(actor, "goalradius"), 4.0f);
    goal.height = std::max(num(actor, "goalheight"), 80.0f);
}

// A chainGoal of -1 makes the actor's own origin the goal and keeps the previous radius and
// height.
void goalFromChain(World& world, WorkingGoal& goal, const Entity& actor) {
    goal.kind = 2;
    goal.fromGoalPos = false;
    if (actor.chainGoal == -1) {
        goal.valid = true;
        goal.pos = vecField(*actor.object, "origin");
        return;
    }
    // A node with radius 0 keeps the previous radius and height, unless the goal was not valid
    // before, in which case it gets the 4/80 defaults.
    const bool wasValid = goal.valid;
    const script::Object& node = *world.pathNodes[static_cast<size_t>(actor.chainGoal)].object;
    goal.valid = true;
    goal.pos = vecField(node, "origin");
    const float r = num(node, "radius");
    if (r != 0.0f) {
        goal.radius = std::max(r, 4.0f);
        goal.height = std::max(num(*actor.object, "goalheight"), 80.0f);
    } else if (!wasValid) {
        goal.radius = 4.0f;
        goal.height = 80.0f;
    }
}

}  // namespace

void updateWorkingGoal(World& world, Entity& actor) {
    WorkingGoal& goal = actor.workingGoal;
    const script::Object& a = *actor.object;
    // Pathing to the enemy wins over every other source and aims at the enemy's last known
    // position, not its real one.
    if (actor.ai.pathingToEnemy) {
        const Entity* enemy = world.entityOf(a.get("enemy"));
        if (!enemy) return;
        goal.valid = true;
        goal.pos = sentientRecord(actor, *enemy).knownPosition;
        goal.kind = 3;
        goal.fromGoalPos = false;
        const float fight = num(a, "pathenemyfightdist");
        goal.radius = std::max(fight, 4.0f);
        // A fight distance above 80 widens the height to 512; for example 200 gives radius 200 and
        // height 512.
        goal.height = fight > 80.0f ? 512.0f : 80.0f;
        return;
    }
    if (const Entity* target = world.entityOf(a.get("$goalent"))) {
        const int32_t followMin = fieldInt(a, "followmin");
        const int32_t followMax = fieldInt(a, "followmax");
        // Follows the entity directly when it is not sentient, is hostile, or followmax is below
        // followmin; otherwise the chain decides.
        if (!isSentient(world, *target) || aiEnemyOf(a, *target->object) || followMax < followMin)
            goalFromEntity(goal, a, *target);
        else
            goalFromChain(world, goal, actor);
        return;
    }
    const script::Value* goalPos = a.find("$goalpos");
    // Without a vector $goalpos the previous goal, valid flag included, is kept.
    if (!goalPos || !goalPos->is<Vec3>()) return;
    goal.valid = true;
    goal.pos = goalPos->asVector();
    goal.kind = 0;
    goal.fromGoalPos = true;
    goal.radius = std::max(num(a, "goalradius"), 4.0f);
    goal.height = std::max(num(a, "goalheight"), 80.0f);
}

}  // namespace tlm::game
