/*
 * Keeps one anim script thread per actor in step with the script name the AI asks for.
 * setActorAnimScript restarts the thread only when the name changes, resetting the facing,
 * grenade, anim-mode and kept-node fields before the start; with the same name it only passes on a
 * new move mode. The custom and negotiation think functions each run one script: they perceive
 * while its thread is alive and pop their AI state once it has ended. Negotiation also moves the
 * sentient node to the path stop before it replans.
 */
#include "game/ai/anim_scripts.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/node_claims.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <exception>
#include <stdexcept>

namespace tlm::game {

namespace {

// Selects the actor's stored custom function instead of a script file. It is also stored in
// e.animScript, so it compares equal on the next frame.
constexpr const char* kCustomName = "<custom>";

void setMoveModeField(Entity& e, int32_t index) {
    // at() checks the index against kMovemodes before the name is written to the object.
    e.object->set("movemode", std::string(kMovemodes.at(static_cast<size_t>(index))));
}

void clearKeepNodeFields(Entity& e) {
    e.object->set("keepclaimednode", int32_t{0});
    e.object->set("keepclaimednodeingoal", int32_t{0});
}

// Returns the VM thread id, with the actor object as self. It throws when no custom function is
// stored, and setActorAnimScript catches that.
uint64_t startAnimScript(World& world, Entity& e, const std::string& name) {
    const script::Value self(e.object);
    if (name == kCustomName) {
        if (!e.ai.customFunction.is<script::FunctionRef>())
            throw std::runtime_error("animcustom without a function");
        return world.vm.startFunction(e.ai.customFunction, {}, self);
    }
    return world.vm.start("animscripts/" + name + ".gsc", "main", {}, self);
}

// Id 0 means no script. A nonzero id whose thread has ended also counts as not running.
bool scriptRunning(const World& world, const Entity& e) {
    return e.animScriptThread != 0 && world.vm.isThreadAlive(e.animScriptThread);
}

}  // namespace

void setActorAnimScript(World& world, Entity& e, const std::string& name, int32_t moveModeIndex,
                        int32_t defaultAnimMode) {
    ActorAi& ai = e.ai;
    // A nonzero scriptAnimMode overrides the caller's default even when the script does not
    // change.
    ai.animMode = ai.scriptAnimMode != 0 ? ai.scriptAnimMode : defaultAnimMode;
    // A matching name never restarts the script, even when its thread has ended or never started.
    // Only a changed move mode is passed on, together with the "movemode" notify.
    if (name == e.animScript) {
        if (moveModeIndex == ai.moveMode) return;
        ai.moveMode = moveModeIndex;
        setMoveModeField(e, moveModeIndex);
        world.vm.notify(e.object, "movemode", {});
        return;
    }
    // The old thread is told to end before any field is reset for the new one.
    if (e.animScriptThread != 0) {
        world.vm.notifyRun(e.object, "killanimscript");
        e.animScriptThread = 0;
    }
    e.animScript.clear();
    e.scriptState.clear();
    e.scriptStateReason.clear();
    actorFaceDefault(ai);
    ai.grenadeThrowReady = false;
    ai.scriptAnimMode = 0;
    ai.animMode = defaultAnimMode;
    ai.noPhysicsAnimMode = false;
    clearKeepNodeFields(e);
    ai.moveMode = moveModeIndex;
    setMoveModeField(e, moveModeIndex);
    // The name is stored before the start, so a start that fails still blocks retries under this
    // name.
    e.animScript = name;
    e.animScriptStartTime = world.levelTime;
    try {
        e.animScriptThread = startAnimScript(world, e, name);
    } catch (const std::exception& error) {
        world.hooks.print("animscripts/" + util::escapeControlBytes(name) + ": " +
                          util::escapeControlBytes(error.what()));
        e.animScriptThread = 0;
    }
}

void debugSetActorAnimScript(World& world, Entity& e, const std::string& name, int32_t moveModeIndex,
                             int32_t defaultAnimMode) {
    setActorAnimScript(world, e, name, moveModeIndex, defaultAnimMode);
}

// Unlike a restart, this leaves the face, grenade, anim-mode and move-mode fields as they are.
void killActorAnimScript(World& world, Entity& e) {
    if (e.animScriptThread != 0) {
        world.vm.notify(e.object, "killanimscript", {});
        e.animScriptThread = 0;
    }
    e.animScript.clear();
}

bool actorAnimScriptDone(const World& world, const Entity& e) { return !scriptRunning(world, e); }

// Each frame it lets go of the claimed node and the path. It returns 0 after perceiving while the
// custom script runs. Once the script is done, it pops this state and returns 1. Anim mode 4
// applies unless scriptAnimMode overrides it.
int32_t customThink(World& world, Entity& e) {
    clearKeepNodeFields(e);
    releaseNode(world, e);
    clearActorPath(world, e);
    setActorAnimScript(world, e, kCustomName, 0, 4);
    e.ai.scriptedMotion = true;
    if (scriptRunning(world, e)) {
        actorPerceive(world, e);
        return 0;
    }
    aiPopState(world, e);
    return 1;
}

int32_t negotiationThink(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    // traverseMode 1 gives anim mode 4, 3 gives 5, and any other value gives 6.
    const int32_t mode = ai.traverseMode == 1 ? 4 : ai.traverseMode == 3 ? 5 : 6;
    setActorAnimScript(world, e, "traverse/" + ai.traverseScript, 0, mode);
    ai.scriptedMotion = true;
    if (scriptRunning(world, e)) {
        actorPerceive(world, e);
        return 0;
    }
    const ActorPath& path = e.path;
    // stopIndex counts from 1, so the stop is point stopIndex - 1. The range check keeps that
    // index inside points.
    if (path.count >= 1 && path.stopIndex >= 1 && path.stopIndex <= kMaxPathPoints) {
        const int32_t node = path.points[static_cast<size_t>(path.stopIndex - 1)].node;
        // A stop point without a node (-1) leaves the sentient node as it was.
        if (node != -1) {
            e.sentientNodeIndex = node;
            e.sentientNodeValid = true;
            e.sentientNodeFallback = false;
            e.sentientNodeTime = world.levelTime;
        }
    }
    // Replans from the sentient node, then pops the state and returns 1.
    replanFromSentient(world, e);
    aiPopState(world, e);
    return 1;
}

}  // namespace tlm::game
