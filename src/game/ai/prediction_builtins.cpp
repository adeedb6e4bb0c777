// The prediction family: a script tries out one frame of an actor's movement and animation,
// then puts the actor back.

#include "game/ai/actor_builtins.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"
#include "game/ai/facing.hpp"

#include <stdexcept>
#include <string>

namespace tlm::game {

using script::CallContext;
using script::Value;

namespace {

// The time step taken by one predicted frame, passed to the anim state by both
// predictoriginandangles and predictanim.
constexpr float kPredictStep = 0.05f;
// The anim mode predictoriginandangles falls back to when the actor's scriptAnimMode is 0.
constexpr int32_t kPredictGravity = 4;
// An anim mode predictoriginandangles refuses to run with.
constexpr int32_t kPredictNoPhysics = 8;

// Resolves the calling script object to its entity and throws, naming the built-in, when it is
// missing or not an actor.
Entity& predictedActor(World& world, const CallContext& c, const char* builtin) {
    Entity* e = world.entityOf(c.self);
    if (!e || !e->isActor) throw std::runtime_error(std::string(builtin) + ": not an actor");
    return *e;
}

// The predicting flag lives on the world, not the actor, so one beginprediction must be matched by
// an endprediction before any actor can begin again. The snapshot is keyed by actor number, and
// insert_or_assign replaces any save left over for that actor.
Value beginPrediction(World& world, CallContext& c) {
    Entity& actor = predictedActor(world, c, "beginprediction");
    if (world.ai.predicting != 0) throw std::runtime_error("beginPrediction already called");
    world.ai.predicting = 1;
    PredictionSave save;
    save.ai = actor.ai;
    save.origin = vecField(*actor.object, "origin");
    save.angles = vecField(*actor.object, "angles");
    save.velocity = actor.velocity;
    save.desiredAngle = actor.object->get("desiredangle");
    if (actor.animState) {
        save.animNodes = actor.animState->nodes;
        save.hasAnim = true;
    }
    world.ai.predictionSaves.insert_or_assign(actor.number, std::move(save));
    return Value();
}

// The post-decrement checks and clears the flag in one step: 1 becomes 0 and the restore goes on,
// while 0 becomes -1, is put back to 0 and throws. If the save belongs to another actor, the flag
// is still cleared but nothing is restored.
Value endPrediction(World& world, CallContext& c) {
    Entity& actor = predictedActor(world, c, "endprediction");
    if (world.ai.predicting-- != 1) {
        world.ai.predicting = 0;
        throw std::runtime_error("endPrediction already called");
    }
    auto saved = world.ai.predictionSaves.find(actor.number);
    if (saved == world.ai.predictionSaves.end()) return Value();
    PredictionSave& save = saved->second;
    actor.ai = save.ai;
    actor.object->set("origin", save.origin);
    actor.object->set("angles", save.angles);
    actor.velocity = save.velocity;
    actor.object->set("desiredangle", save.desiredAngle);
    // Anim nodes are restored only when they were saved and the actor still has an anim state;
    // they are moved out because the save is erased next.
    if (actor.animState && save.hasAnim) actor.animState->nodes = std::move(save.animNodes);
    world.ai.predictionSaves.erase(saved);
    return Value();
}

// Linked actors and the no-physics mode are refused before any state changes. The actor then runs
// one real move frame under scripted motion with no path timing, and its anim weights advance by
// one step; endprediction is what undoes this.
Value predictOriginAndAngles(World& world, CallContext& c) {
    Entity& actor = predictedActor(world, c, "predictoriginandangles");
    if (world.motion.links.contains(actor.number)) throw std::runtime_error("cannot predict when linked to an entity");
    ActorAi& ai = actor.ai;
    const int32_t mode = ai.scriptAnimMode != 0 ? ai.scriptAnimMode : kPredictGravity;
    if (mode == kPredictNoPhysics) throw std::runtime_error("cannot predict when using no physics");
    ai.animMode = mode;
    ai.scriptedMotion = true;
    ai.pathMoveTime = -1;
    actorMoveFrame(world, actor);
    if (actor.animState) {
        bool alive = false;
        bool moving = false;
        // The alive and moving outputs are required by the call but unused here.
        actor.animState->updateWeight(0, 0.0f, 0, kPredictStep, true, alive, moving);
    }
    return Value();
}

// Returns 0 without an anim state. Otherwise it advances the anim by one step, with the first
// argument's truthiness passed through, sends each note as a script notify on the actor, and
// returns 1 when the update reports it stopped.
Value predictAnim(World& world, CallContext& c) {
    Entity& actor = predictedActor(world, c, "predictanim");
    if (!actor.animState) return int32_t{0};
    const script::ObjectPtr object = actor.object;
    const bool stopped =
        actor.animState->updateTruncated(kPredictStep, c.arg(0).truthy(), [&](const std::string& notify, const std::string& note) {
            world.vm.notify(object, notify, {Value(note)});
        });
    return int32_t{stopped ? 1 : 0};
}

// Script names bound to the prediction handlers by registerPredictionBuiltins.
constexpr BuiltinRow kPredictionRows[] = {
    {"beginprediction", beginPrediction},
    {"endprediction", endPrediction},
    {"predictoriginandangles", predictOriginAndAngles},
    {"predictanim", predictAnim},
};

}  // namespace

void registerPredictionBuiltins(World& world) { registerRows(world, kPredictionRows); }

}  // namespace tlm::game
