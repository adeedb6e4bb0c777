/*
 * Runs an AI actor's turret state. turretStateStart claims the turret named by the actor's
 * usedTurret, resets that turret's per-mount flags and arcs, and clears the actor's node and path.
 * turretStateThink then runs once per frame: it checks ownership, goal and weapon script, and
 * calls leaveTurret when any of them fails. Otherwise it claims the actor's node, starts the
 * weapon's anim script and hands the body to turretPoseStep.
 */
#include "game/turrets/gunner.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/chains_world.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/working_goal.hpp"
#include "game/turrets/gunner_pose.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/turrets/turret_think.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

namespace tlm::game {

namespace {

constexpr float kGunnerGoalSlack = 92.0f;

Entity* referencedTurret(World& world, const Entity& actor) {
    Entity* turret = actor.usedTurret ? world.entityOf(script::Value(actor.usedTurret)) : nullptr;
    // A reference counts only if it resolves to an entity that has turret state and whose object
    // is not freed.
    return turret && turret->turret && !turret->object->freed ? turret : nullptr;
}

}  // namespace

bool turretStateStart(World& world, Entity& actor) {
    Entity* turret = referencedTurret(world, actor);
    if (turret == nullptr) {
        actor.usedTurret.reset();
        return false;
    }
    TurretState& t = *turret->turret;
    // A turret already in use refuses the mount but keeps the reference, unlike a missing one.
    if (t.inUse) return false;
    t.inUse = true;
    t.owner = actor.object;
    world.vm.notify(turret->object, "turretownerchange", {});
    turretIdle(world, *turret);
    // Clearing these per-mount flags makes turretPoseStep take new seat offsets and ease the
    // gunner in again.
    t.flags &= ~(kTurretOffsetChosen | kTurretSeatOffsetsTaken | kTurretHasAim);
    t.flags |= kTurretDropSettle;
    t.rightArc = t.defaultRightArc;
    t.leftArc = t.defaultLeftArc;
    gunnerForgetIgnores(world, actor);
    // Only a resume from pain keeps the turret's retaliation target; any other entry forgets it.
    if (actor.ai.resumedFromState != kAiPain) {
        t.flags &= ~kTurretRetaliating;
        t.retaliationTarget.reset();
    }
    actor.object->set("keepclaimednode", int32_t{0});
    actor.object->set("keepclaimednodeingoal", int32_t{0});
    if (actor.claimedNode != -1) releaseNode(world, actor);
    clearActorPath(world, actor);
    return true;
}

bool turretStateThink(World& world, Entity& actor) {
    clearActorPath(world, actor);
    Entity* turret = referencedTurret(world, actor);
    if (turret == nullptr || !turret->turret->inUse || turret->turret->owner != actor.object) {
        leaveTurret(world, actor);
        return true;
    }
    if (world.entityOf(actor.object->get("enemy")) == nullptr) actor.ai.pathingToEnemy = false;
    if (!keepClaimedNode(world, actor)) {
        followFriendlyChain(world, actor);
        updateWorkingGoal(world, actor);
    }
    // This goal check applies only when the turret lacks kTurretIgnoreGoals.
    if (!(turret->turret->flags & kTurretIgnoreGoals) && !actorInGoal(world, actor, kGunnerGoalSlack)) {
        leaveTurret(world, actor);
        return true;
    }
    actorPerceive(world, actor);

    const std::string& weaponName = turret->turret->weaponName;
    const WeaponDef* def = weapon(world, weaponName).get();
    // With no definition the iterator is default-made, but the def null test comes first, so it is
    // never compared.
    const auto script = def ? def->find("script") : WeaponDef::const_iterator{};
    if (def == nullptr || script == def->end() || script->second.empty()) {
        world.hooks.print("turret weapon " + util::escapeControlBytes(weaponName) + " has no script");
        leaveTurret(world, actor);
        return true;
    }
    const int32_t node = sentientNode(world, actor);
    if (node != -1 && nodeUsable(world, actor, node)) claimNode(world, actor, node, true);
    setActorAnimScript(world, actor, script->second, 0, 1);
    // Ownership is checked again after the anim script starts, so a gunner that lost the turret in
    // between leaves instead of posing.
    if (!turret->turret->inUse || turret->turret->owner != actor.object) {
        leaveTurret(world, actor);
        return true;
    }
    actor.ai.scriptedMotion = false;
    return turretPoseStep(world, actor, *turret);
}

}  // namespace tlm::game
