/*
 * Runs trigger contact for vehicles and actors. Hurt triggers damage the toucher on a repeat
 * timer, while team and vehicle triggers get a "trigger" notify with the toucher. A vehicle is
 * tested against each live entity on every call, and its non-hurt touches fire once the scan is
 * done. An actor is tested against a candidate list rebuilt once per frame, and its touches are
 * queued for deliverActorTouches. That function notifies each trigger at most once per pass and
 * frees a "trigger_once" after it fires.
 */
#include "game/movers/trigger_touch.hpp"

#include "game/ai/chains_world.hpp"
#include "game/combat/damage.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

namespace tlm::game {

namespace {

constexpr int32_t kHurtSparesActors = 0x2;
constexpr int32_t kVehicleTouches = 0x10;  // also: a hurt trigger repeats each second
constexpr int32_t kHurtOnce = 0x20;
// The same bits that actorTeamBits gives for the axis, allies and neutral teams.
constexpr int32_t kAnyTeam = 0x1 | 0x2 | 0x4;

// A missing or non-numeric spawnflags value counts as 0.
int32_t spawnflags(const Entity& trigger) { return numberAsInt(trigger.object->get("spawnflags")).value_or(0); }

bool isTeamTrigger(const Entity& e) {
    return e.classname == "trigger_multiple" || e.classname == "trigger_once" || e.classname == "trigger_radius" ||
           e.classname == "trigger_disk" || e.classname == "trigger_friendlychain";
}

bool isVehicleTrigger(const Entity& e) {
    return e.classname == "trigger_multiple" || e.classname == "trigger_once" || e.classname == "trigger_radius";
}

// A hurt trigger whose repeat time has come; the next one is set when it has.
bool hurtDue(const World& world, script::Object& trigger, int32_t flags) {
    const script::Value next = keys::kHurtNext.value(trigger);
    // Before the stored next time the trigger is not due. Otherwise the next time becomes 50 ms
    // later (1000 ms with flag 0x10): at levelTime 3000 without the flag, the next time is 3050.
    if (next.isNumber() && static_cast<double>(world.levelTime) < static_cast<double>(next.asFloat())) return false;
    const int64_t due = world.levelTime + ((flags & kVehicleTouches) ? 1000 : 50);
    keys::kHurtNext.set(trigger, clampToInt32(static_cast<double>(due)));
    return true;
}

void hurt(World& world, Entity& trigger, Entity& toucher, int32_t flags) {
    // Damage defaults to 5 when "dmg" is absent.
    const int32_t amount = numberAsInt(trigger.object->get("dmg")).value_or(5);
    damage(world, toucher, &trigger, amount, Vec3{}, Vec3{}, "MOD_TRIGGER_HURT", "none", 0, nullptr);
    // A hurt-once trigger is switched off, so later contact checks skip it.
    if (flags & kHurtOnce) keys::kHurtOff.set(*trigger.object, true);
}

// The box a vehicle touches with: its collision map's bounds at its origin, not turned.
void vehicleBox(World& world, const Entity& vehicle, const Vec3& origin, Vec3& mins, Vec3& maxs) {
    mins = {};
    maxs = {};
    world.submodelBounds(world.vehicleCollmap(vehicle), mins, maxs);
    mins = add(mins, origin);
    maxs = add(maxs, origin);
}

void gatherCandidates(World& world) {
    MoversState& m = world.motion;
    // Stamps the frame so actorTouchTriggers rebuilds the list only once per frame.
    m.touchCandidatesFrame = world.frameState.frameCount;
    m.touchCandidates.clear();
    for (Entity* e : world.entityIndex.live) {
        if (e->object->freed || e->isSpawner) continue;
        const int32_t flags = spawnflags(*e);
        const bool hurts = e->classname == "trigger_hurt" && !(flags & kHurtSparesActors);
        // Keeps hurt triggers that do not spare actors, and team triggers that carry at least one
        // team bit.
        if (hurts || (isTeamTrigger(*e) && (flags & kAnyTeam))) m.touchCandidates.push_back(e);
    }
}

void queueTouch(World& world, const Entity& trigger, const Entity& actor) {
    // Stores the script objects, and delivery skips any that have been freed by then.
    world.motion.actorTouches.push_back({trigger.object, actor.object});
}

// Notifies "trigger" on the trigger with the toucher, then frees a "trigger_once".
void fire(World& world, Entity& trigger, const script::ObjectPtr& toucher) {
    world.vm.notify(trigger.object, "trigger", {script::Value(toucher)});
    if (trigger.classname == "trigger_once") world.freeEntity(trigger);
}

}  // namespace

// Any other team gives 0, and actorTouchTriggers then tests nothing.
int32_t actorTeamBits(std::string_view team) {
    if (team == "axis") return 1;
    if (team == "allies") return 2;
    if (team == "neutral") return 4;
    return 0;
}

void vehicleTouchTriggers(World& world, Entity& vehicle) {
    const script::Value origin = vehicle.object->get("origin");
    // A vehicle without a vector origin touches nothing.
    if (!origin.is<Vec3>()) return;
    Vec3 mins;
    Vec3 maxs;
    vehicleBox(world, vehicle, origin.asVector(), mins, maxs);
    const script::Value self(vehicle.object);

    std::vector<Entity*> touched;
    // The count is taken once, so entities added by scripts during the scan are not visited.
    const size_t count = world.entityIndex.live.size();
    for (size_t i = 0; i < count; ++i) {
        Entity& e = *world.entityIndex.live[i];
        if (e.object->freed || e.isSpawner) continue;
        script::Object& t = *e.object;
        if (e.classname == "trigger_hurt") {
            // A hurt trigger needs to be switched on, a vehicle that takes damage, and contact
            // with the box.
            if (keys::kHurtOff.get(t) || !takesDamage(world, vehicle) || !world.triggerContact(e, mins, maxs)) continue;
            const int32_t flags = spawnflags(e);
            if (!hurtDue(world, t, flags)) continue;
            // The hurt trigger is notified before the damage is applied.
            world.vm.notify(e.object, "trigger", {self});
            hurt(world, e, vehicle, flags);
            // If the damage freed the vehicle, the scan stops.
            if (vehicle.object->freed) return;
        } else if (isVehicleTrigger(e)) {
            // A vehicle trigger needs flag 0x10 and must not be disabled.
            if (keys::kDisabled.get(t) || !(spawnflags(e) & kVehicleTouches)) continue;
            if (world.triggerContact(e, mins, maxs)) touched.push_back(&e);
        }
    }
    // Touches fire after the scan. Triggers or vehicles freed by an earlier notify are skipped.
    for (Entity* e : touched) {
        if (e->object->freed || vehicle.object->freed) continue;
        fire(world, *e, vehicle.object);
    }
}

void actorTouchTriggers(World& world, Entity& actor) {
    const script::Value team = actor.object->get("team");
    const int32_t bits = team.is<std::string>() ? actorTeamBits(team.asString()) : 0;
    const script::Value origin = actor.object->get("origin");
    if (bits == 0 || !origin.is<Vec3>()) return;
    // Rebuilds the candidate list on the first actor touch of each frame.
    if (world.motion.touchCandidatesFrame != world.frameState.frameCount) gatherCandidates(world);
    const Vec3 o = origin.asVector();
    const Vec3 mins = add(o, kAiBoxMins);
    const Vec3 maxs = add(o, kAiBoxMaxs);

    // Indexed: the list is rebuilt only in another frame, but damage may run scripts.
    const std::vector<Entity*>& candidates = world.motion.touchCandidates;
    for (size_t i = 0; i < candidates.size(); ++i) {
        Entity* e = candidates[i];
        script::Object& t = *e->object;
        if (t.freed || keys::kDisabled.get(t)) continue;
        const int32_t flags = spawnflags(*e);
        if (e->classname == "trigger_hurt") {
            if (keys::kHurtOff.get(t) || !takesDamage(world, actor) || !world.triggerContact(*e, mins, maxs)) continue;
            if (!hurtDue(world, t, flags)) continue;
            queueTouch(world, *e, actor);
            hurt(world, *e, actor, flags);
            // Stops if the damage freed the actor or turned it into a corpse.
            if (actor.object->freed || actor.ai.isCorpse) return;
        } else if ((flags & bits) && world.triggerContact(*e, mins, maxs)) {
            // A friendly-chain trigger is handled at once and also queued for its notify.
            if (e->classname == "trigger_friendlychain") touchFriendlyChain(world, *e, actor);
            queueTouch(world, *e, actor);
        }
    }
}

void deliverActorTouches(World& world) {
    std::vector<ActorTouch>& queue = world.motion.actorTouches;
    while (!queue.empty()) {
        // Takes the whole queue as this pass.
        const std::vector<ActorTouch> pass = std::exchange(queue, {});
        std::unordered_set<const script::Object*> delivered;
        std::vector<ActorTouch> deferred;
        for (const ActorTouch& touch : pass) {
            if (touch.trigger->freed || touch.toucher->freed) continue;
            // A second touch of the same trigger in one pass is deferred to the next pass, so each
            // trigger gets at most one notify per pass.
            if (!delivered.insert(touch.trigger.get()).second) {
                deferred.push_back(touch);
                continue;
            }
            world.vm.notify(touch.trigger, "trigger", {script::Value(touch.toucher)});
            if (Entity* e = world.entityOf(script::Value(touch.trigger)); e && e->classname == "trigger_once")
                world.freeEntity(*e);
        }
        // Ready script threads run before the deferred touches are delivered.
        world.vm.drainReady();
        queue = std::move(deferred);
    }
}

}  // namespace tlm::game
