// The actor state family and the actor rows of the combat family.

#include "game/ai/actor_builtins.hpp"

#include "game/ai/actor_limit.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/cover_builtins.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/prone.hpp"
#include "game/ai/facing.hpp"
#include "game/combat/grenade_builtins.hpp"
#include "game/combat/melee.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tlm::game {

using script::CallContext;
using script::Value;

namespace {

// Squared distance, so a move of more than 10 units counts as far. A move of 8 units gives 64,
// which is not over 100, so it skips the sight checks and faces only the mid-stopping check.
constexpr float kNearTeleport2 = 100.0f;

// Used by the rows that report a non-actor self with the plain message "not an actor".
Entity& actorOrNotAnActor(World& world, const CallContext& c) { return requireActor(world, c.self, "not an actor"); }

// A point trace from the eye reaches some probe point of an actor box at `spot`.
bool probeVisible(const World& world, const Vec3& eye, const Vec3& spot) {
    // The eleven points come in the order of actorBoxProbes, and the first clear line ends the
    // search. A trace counts as reaching its point at a fraction of 0.999 or more.
    for (const Vec3& point : actorBoxProbes(spot))
        if (world.collision.trace(eye, point, {}, {}, kActorSightMask, -1, false, false).fraction >= 0.999f) return true;
    return false;
}

// The printed refusal of a teleport, or null when it may go.
const char* teleportRefusal(World& world, const Entity& actor, const Vec3& to) {
    // The goal box is tried before the actor's current box, so when the player sees both, the
    // goal-position message is the one printed.
    const Vec3 from = vecField(*actor.object, "origin");
    const Vec3 d = sub(to, from);
    if (dot(d, d) > kNearTeleport2) {
        // With no player there is no eye to test from, so a far teleport is never refused.
        if (!world.player) return nullptr;
        const Vec3 eye = world.eyePosition(*world.player);
        if (probeVisible(world, eye, to)) return "Teleport failed because player could see goal pos.\n";
        if (probeVisible(world, eye, from)) return "Teleport failed because player could see actor.\n";
        return nullptr;
    }
    // A near teleport is refused only while the actor has path points and a nonzero stopTime.
    if (actor.path.count >= 1 && actor.ai.stopTime != 0) return "Teleport failed because actor in mid-stopping.\n";
    return nullptr;
}

// Returns 1 after moving the actor, or 0 after printing the refusal. No refusal is checked while
// the level is starting.
Value teleportBuiltin(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    const Vec3 to = c.arg(0).asVector();
    if (!world.frameState.levelStarting) {
        if (const char* refusal = teleportRefusal(world, actor, to)) {
            world.hooks.print(refusal);
            return int32_t{0};
        }
    }
    actor.object->set("origin", to);
    // A second argument that is not a vector is ignored. From a vector only the yaw is kept,
    // passed through q, with pitch and roll zero.
    if (c.argc >= 2 && c.arg(1).is<Vec3>()) {
        actor.object->set("angles", Vec3{0.0f, q(c.arg(1).asVector()[1]), 0.0f});
        faceBlockToAngles(world, actor, true);
    }
    // Runs on every successful teleport, so an old path never carries over to the new origin.
    clearActorPath(world, actor);
    return int32_t{1};
}

Value meleeBuiltin(World& world, CallContext& c) {
    Entity* actor = world.entityOf(c.self);
    // Fires at most once per levelTime for each actor. A non-actor, a dead actor or a repeat call
    // in the same frame returns an empty value without complaint.
    if (!actor || !actor->isActor || !world.isAlive(*actor) || actor->ai.lastMeleeTime == world.levelTime)
        return Value();
    actor->ai.lastMeleeTime = world.levelTime;
    aiMelee(world, *actor);
    return Value();
}

// Only the horizontal components are tested. A non-vector, or (0, 0, 5), throws before any facing
// state changes.
void faceDirection(ActorAi& ai, const Value& v) {
    if (!v.is<Vec3>() || (v.asVector()[0] == 0.0f && v.asVector()[1] == 0.0f))
        throw std::runtime_error("cannot face (0, 0, *)");
    ai.savedOrientMode = 1;
    setFacingDir(ai, true, v.asVector());
}

// A point that is not a vector is read as (0, 0, 0). The mode becomes 1 even when the point lies
// under 1 unit away horizontally, for example (0.5, 0, 40) from the origin gives 0.25, and the
// facing is then left as it was.
void facePoint(ActorAi& ai, const Entity& actor, const Value& v) {
    const Vec3 d = sub(v.is<Vec3>() ? v.asVector() : Vec3{}, vecField(*actor.object, "origin"));
    ai.savedOrientMode = 1;
    if (d[0] * d[0] + d[1] * d[1] >= 1.0f) setFacingDir(ai, true, d);
}

Value orientModeBuiltin(World& world, CallContext& c) {
    Entity& actor = requireActor(world, c.self, "orientmode on a non-actor");
    ActorAi& ai = actor.ai;
    // Lower-cased first, so "Face Enemy" matches. The other mode rows in this file compare the
    // string as given.
    const std::string mode = util::asciiLower(c.arg(0).toString());
    if (mode == "face angle") {
        ai.savedOrientMode = 1;
        setFacing(ai, true, 0.0f, c.arg(1).asFloat());
    } else if (mode == "face current") {
        ai.savedOrientMode = 1;
        // Reads the desiredangle field, or 0 when it is absent.
        ai.scriptIdealYaw = floatField(*actor.object, "desiredangle", 0.0f);
    } else if (mode == "face direction") {
        faceDirection(ai, c.arg(1));
    } else if (mode == "face point") {
        facePoint(ai, actor, c.arg(1));
    } else if (mode == "face motion") {
        ai.savedOrientMode = 2;
    } else if (mode == "face enemy") {
        ai.savedOrientMode = 3;
    } else if (mode == "face enemy or motion") {
        ai.savedOrientMode = 4;
    } else if (mode == "face goal") {
        ai.savedOrientMode = 6;
    } else if (mode == "face default") {
        actorFaceDefault(ai);
    } else {
        throw std::runtime_error(
            "orientMode must be 'face angle', 'face current', 'face direction', 'face enemy', 'face enemy or "
            "motion', 'face goal', 'face motion', 'face point', or 'face default'");
    }
    return Value();
}

// The node of the path point at the negotiation's start (offset 0) or end (offset 1).
Value negotiationNode(World& world, CallContext& c, int32_t offset) {
    const Entity& actor = requireActor(world, c.self, "getnegotiation node on a non-actor");
    const ActorPath& path = actor.path;
    if (path.count < 1 || path.stopIndex < 1) return Value();
    const int32_t index = path.stopIndex - offset;
    if (index < 0 || index >= kMaxPathPoints) return Value();
    const int32_t node = path.points[static_cast<size_t>(index)].node;
    if (node < 0 || static_cast<size_t>(node) >= world.pathNodes.size()) return Value();
    return Value(world.pathNodes[static_cast<size_t>(node)].object);
}

Value negotiationStartNode(World& world, CallContext& c) { return negotiationNode(world, c, 0); }
Value negotiationEndNode(World& world, CallContext& c) { return negotiationNode(world, c, 1); }

// The function is stored only when aiPushState accepts the custom state. The running anim script
// is killed before the store, so the new function is the only one left.
Value animCustom(World& world, CallContext& c) {
    Entity& actor = requireActor(world, c.self, "animcustom on a non-actor");
    const Value& function = c.arg(0);
    if (!function.is<script::FunctionRef>()) throw std::runtime_error("animcustom needs a function");
    if (!aiPushState(world, actor, kAiCustom)) return Value();
    killActorAnimScript(world, actor);
    actor.ai.customFunction = function;
    return Value();
}

// Script name to handler pairs, handed to registerRows.
constexpr BuiltinRow kActorStateRows[] = {
    {"teleport", teleportBuiltin},
    {"melee", meleeBuiltin},
    {"orientmode", orientModeBuiltin},
    {"getnegotiationstartnode", negotiationStartNode},
    {"getnegotiationendnode", negotiationEndNode},
    {"animcustom", animCustom},
};

}  // namespace

// Fixed order: cover, bad places and grenades, then this file's rows, then prone.
void registerActorStateBuiltins(World& world) {
    registerCoverBuiltins(world);
    registerBadPlaceBuiltins(world);
    registerGrenadeBuiltins(world);
    registerRows(world, kActorStateRows);
    registerProneBuiltins(world);
}

namespace actor_builtins {

Value pushPlayer(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    // A nonzero number turns stopAtPlayer off. Zero, or a value numberAsInt gives nothing for,
    // leaves the actor stopping at the player.
    actor.ai.stopAtPlayer = numberAsInt(c.arg(0)).value_or(0) == 0;
    return Value();
}

Value setPotentialThreat(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    if (c.argc != 1) throw std::runtime_error("setpotentialthreat: usage");
    // Degrees to a unit horizontal direction. A yaw of 90 gives about (0, 1), and 180 gives about
    // (-1, 0).
    const float yaw = c.arg(0).asFloat() * kDegToRad;
    actor.ai.hasPotentialThreat = true;
    actor.ai.potentialThreatDir = {std::cos(yaw), std::sin(yaw)};
    return Value();
}

Value clearPotentialThreat(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    if (c.argc != 0) throw std::runtime_error("clearpotentialthreat: usage");
    actor.ai.hasPotentialThreat = false;
    return Value();
}

Value traverseMode(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    // Compared exactly as given, with no lower-casing. The numbers follow the traverseMode field:
    // 1 gravity, 2 nogravity, 3 noclip.
    const std::string mode = c.arg(0).toString();
    if (mode == "gravity") actor.ai.traverseMode = 1;
    else if (mode == "nogravity") actor.ai.traverseMode = 2;
    else if (mode == "noclip") actor.ai.traverseMode = 3;
    else throw std::runtime_error("traversemode: illegal mode " + mode);
    return Value();
}

Value animMode(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    const std::string mode = c.arg(0).toString();
    // This flag is set before the name is checked. An illegal name therefore leaves it false and
    // throws with scriptAnimMode unchanged.
    actor.ai.noPhysicsAnimMode = mode == "nophysics";
    int32_t number = 0;
    if (mode == "none") number = 0;
    else if (mode == "angle deltas") number = 3;
    else if (mode == "gravity") number = 4;
    else if (mode == "nogravity") number = 6;
    else if (mode == "zonly_physics") number = 7;
    else if (mode == "nophysics") number = 8;
    else throw std::runtime_error("illegal call to animmode()");
    actor.ai.scriptAnimMode = number;
    return Value();
}

Value trackScriptState(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    if (c.argc != 2) throw std::runtime_error("trackScriptState newStateName, reasonForTransition");
    // The old name moves to prevScriptState before it is overwritten. Both new strings are
    // required.
    actor.prevScriptState = actor.scriptState;
    actor.scriptState = c.arg(0).toString();
    actor.scriptStateReason = c.arg(1).toString();
    return Value();
}

Value mayMoveToPointBuiltin(World& world, CallContext& c) {
    Entity& actor = actorOrNotAnActor(world, c);
    return int32_t{mayMoveToPoint(world, actor, c.arg(0).asVector()) ? 1 : 0};
}

Value isSuppressedBuiltin(World& world, CallContext& c) {
    return int32_t{isSuppressed(actorOrNotAnActor(world, c)) ? 1 : 0};
}

}  // namespace actor_builtins

}  // namespace tlm::game
