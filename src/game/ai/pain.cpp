/*
 * Turns damage into actor state: a hurt actor records the attack and pushes the pain state, a
 * killed one has its state replaced by death, and the pain and death thinks run those states each
 * frame. A gunner on a turret it owns goes through retaliation instead of the node check; other
 * actors hurt by a non-teammate near their claimed node give the node up. painThink keeps the pain
 * anim script going until painTime has passed and the script ends, and tells the team of the last
 * hit once 500 ms have passed. deathThink raises its team event and releases the path, node and
 * sentient claims once, 800 ms into the dying sub-state, and reports 2 when the death anim script
 * ends.
 */
#include "game/ai/pain.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/corpses.hpp"
#include "game/ai/grenade_reactions.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/prone.hpp"
#include "game/ai/sentient.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

constexpr int64_t kPainBroadcastDelay = 500;
constexpr int64_t kCorpseContentsDelay = 500;
constexpr int64_t kDeathEventDelay = 800;
constexpr int32_t kDyingSubState = 200;
constexpr int32_t kDeadSubState = 201;
constexpr int32_t kCorpseContents = 0x04002000;

void noteAttacked(World& world, Entity& actor, const Entity* attacker) {
    // Only sentient attackers are recorded, keyed by the attacker object's id.
    if (attacker == nullptr || !isSentient(world, *attacker)) return;
    actor.knownSentients[attacker->object->id].attackedTime = world.levelTime;
}

void pushPain(World& world, Entity& actor) {
    // The anim script is killed only when the push succeeds, so a refused push leaves the current
    // script playing.
    if (aiPushState(world, actor, kAiPain)) killActorAnimScript(world, actor);
}

// An event at the actor's origin for its own team.
void raiseTeamEvent(World& world, Entity& actor, int32_t kind) {
    const script::Value* origin = actor.object->find("origin");
    // A missing or non-vector origin raises the event at the zero vector.
    const Vec3 point = origin && origin->is<Vec3>() ? origin->asVector() : Vec3{};
    // The mask holds only the actor's own team bit; for example, team number 2 gives mask 4.
    aiEventPoint(world, actor, kind, point, 0.0f, 1 << aiTeamNumber(*actor.object));
}

// A sentient of the actor's "team", compared as text.
bool teammateAttack(const World& world, const Entity& actor, const Entity* attacker) {
    return attacker != nullptr && isSentient(world, *attacker) &&
           attacker->object->get("team").toString() == actor.object->get("team").toString();
}

// A gunner hurt by an enemy turns its turret on the attacker; hurt again, it leaves.
void gunnerRetaliate(World& world, Entity& actor, const Entity& attacker) {
    Entity* turret = world.entityOf(script::Value(actor.usedTurret));
    // Only a turret the actor still owns is used; otherwise the hit does nothing here and the pain
    // handling below still runs.
    if (!turret || !turret->turret || turret->turret->owner != actor.object) return;
    const int32_t team = aiTeamNumber(*actor.object);
    // Only an attacker of the team listed as the actor's enemy starts retaliation.
    if (aiTeamNumber(*attacker.object) != kAiEnemyTeam[static_cast<size_t>(team)]) return;
    TurretState& t = *turret->turret;
    // A second enemy hit while already retaliating releases the turret and forgets it, so the
    // gunner leaves.
    if (t.flags & kTurretRetaliating) {
        releaseTurret(world, *turret);
        actor.usedTurret.reset();
        return;
    }
    t.flags |= kTurretRetaliating;
    t.retaliationTarget = attacker.object;
}

}  // namespace

void actorPain(World& world, Entity& actor, Entity* attacker) {
    // The gunner path needs a sentient attacker, the turret state on top and a used turret;
    // anything else takes the node path with the node check on.
    const bool gunner = attacker != nullptr && isSentient(world, *attacker) &&
                        actor.ai.currentState() == kAiTurret && actor.usedTurret != nullptr;
    if (!gunner) return actorPainNode(world, actor, attacker, true);
    gunnerRetaliate(world, actor, *attacker);
    noteAttacked(world, actor, attacker);
    pushPain(world, actor);
}

void actorPainNode(World& world, Entity& actor, Entity* attacker, bool checkNode) {
    // An actor hurt by an enemy while standing at its node leaves the node.
    if (checkNode && actor.claimedNode != -1 && !teammateAttack(world, actor, attacker) &&
        nearClaimedNodeOf(world, actor, vecField(*actor.object, "origin")))
        giveUpClaimedNode(world, actor);
    noteAttacked(world, actor, attacker);
    pushPain(world, actor);
}

void painBroadcast(World& world, Entity& actor) {
    auto last = world.combat.lastAttackers.find(actor.number);
    if (last == world.combat.lastAttackers.end()) return;
    raiseTeamEvent(world, actor, kAiEventAttackedAlly);
    // The entry is erased after the event, so each recorded hit is told once.
    world.combat.lastAttackers.erase(last);
}

int32_t painThink(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    // Popping needs both painTime passed and the anim script done; the think then returns 1 and
    // does nothing else.
    if (ai.painTime < world.levelTime && actorAnimScriptDone(world, actor)) {
        aiPopState(world, actor);
        return 1;
    }
    world.vm.notify(actor.object, "pain", {});
    // The broadcast waits until levelTime is at least 500 past painTime.
    if (world.combat.lastAttackers.contains(actor.number) && world.levelTime - ai.painTime >= kPainBroadcastDelay)
        painBroadcast(world, actor);
    actorPerceive(world, actor);
    ai.orientMode = 1;
    setActorAnimScript(world, actor, "pain", 0, 4);
    ai.scriptedMotion = false;
    return 0;
}

void actorDie(World& world, Entity& actor, Entity*) {
    // A second kill of a dying actor is ignored, so the death state and its timers are not
    // restarted.
    if (actor.ai.currentState() == kAiDeath) return;
    aiKillState(world, actor, kAiDeath);
    actor.ai.alive = false;
    actor.object->set("targetname", script::Value());
    killActorAnimScript(world, actor);
}

int32_t deathThink(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    const int64_t since = world.levelTime - ai.baseStateTime;
    // The sub-state moves to 201 inside this block, so the event and the releases happen once.
    if (ai.subState == kDyingSubState && since >= kDeathEventDelay) {
        raiseTeamEvent(world, actor, kAiEventDeadAlly);
        dropGrenadeHold(world, actor);
        clearActorPath(world, actor);
        releaseNode(world, actor);
        releaseSentient(world, actor);
        ai.subState = kDeadSubState;
    }
    // If the death script ends before 800 ms, the think returns 2 without the team event, though
    // the path is still cleared.
    if (actor.animScript == "death" && actorAnimScriptDone(world, actor)) {
        if (ai.subState == kDyingSubState) clearActorPath(world, actor);
        return 2;
    }
    ai.orientMode = 1;
    setActorAnimScript(world, actor, "death", 0, 4);
    ai.scriptedMotion = false;
    // Corpse contents start 500 ms into the state, before the 800 ms event.
    if (since >= kCorpseContentsDelay) ai.contents = kCorpseContents;
    if (ai.corpseBlend) corpseProneFit(world, actor, true);
    return 0;
}

}  // namespace tlm::game
