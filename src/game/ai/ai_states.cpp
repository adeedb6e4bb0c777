/*
 * Runs the actor AI state stack. Callers never change states directly: aiSetState, aiPushState,
 * aiPopState and aiKillState queue requests and mirror their effect in requestedStates and
 * requestedTop, so later calls in the same frame see the pending stack. aiApplyRequests replays
 * the queue against states and stateTop through aiStart, aiSuspend, aiFinish and aiResumeBelow,
 * then copies the result back into the requested stack. aiThink runs one state's think by number;
 * exposedThink, the base think, moves to the grenade, bad place or turret state when one applies.
 */
#include "game/ai/ai_states.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/exposed.hpp"
#include "game/ai/grenade_reactions.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/pain.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/prone.hpp"
#include "game/movers/scripted_anim.hpp"
#include "game/turrets/gunner.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// The check is size > 10, so the queue can hold 11 requests.
constexpr size_t kMaxQueued = 10;  // more than this and a request is dropped
constexpr int32_t kSubStateDying = 200;

bool inRow(const std::array<int32_t, 4>& row, int32_t state) {
    return std::find(row.begin(), row.end(), state) != row.end();
}

size_t slot(int32_t index) { return static_cast<size_t>(index); }

// Replaces the current top with exposed; the base time restarts only when that top is the base.
void becomeExposed(World& world, ActorAi& ai) {
    ai.states[slot(ai.stateTop)] = kAiExposed;
    ai.subState = kSubStateCombat;
    if (ai.stateTop == 0) ai.baseStateTime = world.levelTime;
}

}  // namespace

void aiRequest(World&, Entity& e, int32_t kind, int32_t state) {
    std::vector<AiRequest>& queue = e.ai.requests;
    if (queue.size() > kMaxQueued) return;
    queue.push_back({kind, state});
    // kMerge on the low two bits of adjacent kinds: -1 keeps both, 0 cancels both, any other value
    // folds them into one request with the later state. The loop repeats, so one merge can cascade
    // down the queue; for a dead actor only the first request is kept.
    while (queue.size() >= 2) {
        if (!e.ai.alive) {
            queue.resize(1);
            return;
        }
        AiRequest& earlier = queue[queue.size() - 2];
        const AiRequest later = queue.back();
        const int32_t merged = kMerge[slot(earlier.kind & 3)][slot(later.kind & 3)];
        if (merged == -1) break;
        queue.pop_back();
        if (merged == 0) queue.pop_back();
        else earlier = {merged, later.state};
    }
}

void aiSetState(World& world, Entity& e, int32_t state) {
    aiRequest(world, e, kAiRequestSet, state);
    e.ai.requestedStates[slot(e.ai.requestedTop)] = state;
}

void aiPopState(World& world, Entity& e) {
    aiRequest(world, e, kAiRequestPop, 0);
    // A pop at the bottom leaves the bottom in place.
    e.ai.requestedTop = std::max(e.ai.requestedTop - 1, 0);
}

bool aiPushState(World& world, Entity& e, int32_t state) {
    ActorAi& ai = e.ai;
    // For pain through negotiation with something above the base: any requested state above the
    // base in the blocking row refuses the push; otherwise the lowest one in the replacing row is
    // popped along with everything above it.
    if (state >= kAiPain && state <= kAiNegotiation && ai.requestedTop >= 1) {
        const size_t row = slot(state - kAiPain);
        for (int32_t i = 1; i <= ai.requestedTop; ++i)
            if (inRow(kPushBlockedBy[row], ai.requestedStates[slot(i)])) return false;
        for (int32_t j = 1; j <= ai.requestedTop; ++j) {
            if (!inRow(kPushReplaces[row], ai.requestedStates[slot(j)])) continue;
            while (ai.requestedTop > j - 1) aiPopState(world, e);
            break;
        }
    }
    // The top may be at most kAiStackSize - 1 after the push.
    if (ai.requestedTop > kAiStackSize - 2) return false;
    aiRequest(world, e, kAiRequestPush, state);
    ++ai.requestedTop;
    ai.requestedStates[slot(ai.requestedTop)] = state;
    return true;
}

void aiKillState(World& world, Entity& e, int32_t state) {
    ActorAi& ai = e.ai;
    // Every state above the base is finished from the top down; the base itself is finished when
    // the queued set request is applied.
    while (ai.stateTop >= 1) {
        aiFinish(world, e, ai.states[slot(ai.stateTop)]);
        --ai.stateTop;
    }
    ai.requests.clear();
    ai.requestedTop = 0;
    aiRequest(world, e, kAiRequestSet, state);
    ai.requestedStates[0] = state;
}

void aiApplyRequests(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    // The loop runs over a copy, and the clear afterwards drops any request added while replaying.
    const std::vector<AiRequest> queue = ai.requests;
    for (const AiRequest& request : queue) {
        if (request.kind == kAiRequestPop) {
            aiFinish(world, e, ai.currentState());
            aiResumeBelow(world, e);
        } else if (request.kind == kAiRequestPush) {
            if (ai.stateTop > kAiStackSize - 2) continue;
            aiSuspend(world, e, ai.currentState());
            ++ai.stateTop;
            ai.states[slot(ai.stateTop)] = request.state;
            // A pushed state that fails to start is left again through aiResumeBelow.
            if (!aiStart(world, e, request.state)) aiResumeBelow(world, e);
        } else if (request.kind == kAiRequestSet) {
            aiFinish(world, e, ai.currentState());
            if (ai.stateTop == 0) ai.baseStateTime = world.levelTime;
            ai.states[slot(ai.stateTop)] = request.state;
            // A set that fails to start leaves exposed in its slot.
            if (!aiStart(world, e, request.state)) becomeExposed(world, ai);
        }
    }
    ai.requests.clear();
    ai.requestedStates = ai.states;
    ai.requestedTop = ai.stateTop;
}

// Walks down the stack; resumedFromState holds the state just left while the lower one resumes. A
// grenade state resumes only with a ready grenade, exposed always, others through aiStart; each
// that cannot is finished and left too. Reaching the base without a resume makes the base exposed.
void aiResumeBelow(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    int32_t left = ai.currentState();
    while (ai.stateTop > 0) {
        --ai.stateTop;
        ai.resumedFromState = left;
        const int32_t t = ai.currentState();
        if (t == kAiGrenade) {
            ai.resumedFromState = 0;
            if (ai.grenade != nullptr && ai.grenadeThrowReady) return;
        } else if (t == kAiExposed) {
            ai.subState = kSubStateCombat;
            ai.resumedFromState = 0;
            return;
        } else {
            const bool started = aiStart(world, e, t);
            ai.resumedFromState = 0;
            if (started) return;
        }
        aiFinish(world, e, t);
        left = t;
    }
    becomeExposed(world, ai);
}

bool aiResume(World& world, Entity& e, int32_t state) {
    // Same resume rules as aiResumeBelow, for one state without touching the stack.
    if (state == kAiGrenade) return e.ai.grenade != nullptr && e.ai.grenadeThrowReady;
    if (state == kAiExposed) {
        e.ai.subState = kSubStateCombat;
        return true;
    }
    return aiStart(world, e, state);
}

bool aiStart(World& world, Entity& e, int32_t state) {
    ActorAi& ai = e.ai;
    switch (state) {
    case kAiExposed:
        ai.subState = kSubStateCombat;
        return true;
    case kAiDeath:
        e.object->set("keepclaimednode", int32_t{0});
        e.object->set("keepclaimednodeingoal", int32_t{0});
        releaseNode(world, e);
        ai.subState = kSubStateDying;
        proneCorpseStart(world, e, false);
        return true;
    case kAiPain:
        ai.painTime = world.levelTime;
        clearActorPath(world, e);
        setActorAnimScript(world, e, "pain", 0, 4);
        return true;
    case kAiScripted:
    case kAiCustom:
        return true;
    case kAiBadPlaceFlee:
        ai.badPlaceFlee = badPlaceFlee(world, e);
        return true;
    case kAiNegotiation:
        // Needs a path with at least one point and a stop index of at least 1; a failed start
        // makes a push resume below and a set become exposed.
        if (e.path.count < 1 || e.path.stopIndex < 1) return false;
        ai.orientMode = 1;
        ai.traverseMode = 2;
        return true;
    case kAiTurret:
        return turretStateStart(world, e);
    case kAiGrenade:
        return grenadeStateStart(world, e);
    default:
        return false;
    }
}

void aiFinish(World& world, Entity& e, int32_t state) {
    if (state == kAiGrenade) grenadeStateFinish(world, e);
    if (state == kAiPain) painBroadcast(world, e);
    if (state == kAiTurret) turretStateFinish(world, e);
    if (state == kAiScripted) e.scriptedAnim.reset();
}

// Differs from aiFinish only for the turret state, which releases the used turret instead of
// running turretStateFinish.
void aiSuspend(World& world, Entity& e, int32_t state) {
    if (state == kAiGrenade) grenadeStateFinish(world, e);
    if (state == kAiPain) painBroadcast(world, e);
    if (state == kAiTurret) releaseUsedTurret(world, e);
    if (state == kAiScripted) e.scriptedAnim.reset();
}

// State thinks that return bool are mapped to 1 or 0; an unknown state queues a set to exposed and
// returns 1.
int32_t aiThink(World& world, Entity& e, int32_t state) {
    switch (state) {
    case kAiExposed:
        return exposedThink(world, e);
    case kAiCustom:
        return customThink(world, e);
    case kAiNegotiation:
        return negotiationThink(world, e);
    case kAiDeath:
        return deathThink(world, e);
    case kAiPain:
        return painThink(world, e);
    case kAiScripted:
        return scriptedThink(world, e) ? 1 : 0;
    case kAiBadPlaceFlee:
        return badPlaceThink(world, e) ? 1 : 0;
    case kAiTurret:
        return turretStateThink(world, e) ? 1 : 0;
    case kAiGrenade:
        return grenadeStateThink(world, e);
    default:
        aiSetState(world, e, kAiExposed);
        return 1;
    }
}

int32_t exposedThink(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    // Order of checks: a grenade first, then a bad place flee, then a free turret. A missing
    // turret, or one already in use, clears usedTurret and the exposed think goes on.
    if (ai.grenade != nullptr) {
        aiSetState(world, e, kAiGrenade);
        return 1;
    }
    if (ai.badPlaceFlee) {
        aiSetState(world, e, kAiBadPlaceFlee);
        return 1;
    }
    if (e.usedTurret) {
        const Entity* turret = world.entityOf(script::Value(e.usedTurret));
        if (turret && turret->turret && !turret->turret->inUse) {
            aiSetState(world, e, kAiTurret);
            return 1;
        }
        e.usedTurret.reset();
    }
    // Perception comes before exposedSubstate picks the sub-state that is acted on below; the
    // claimed node is updated after that on every such frame.
    actorPerceive(world, e);
    exposedSubstate(world, e);
    switch (ai.subState) {
    case kExposedPathFollow:
        ai.orientMode = 5;
        followActorPath(world, e, true, false);
        break;
    case kExposedNoncombat:
        exposedNoncombat(world, e);
        break;
    case kExposedCombat:
        exposedCombat(world, e);
        break;
    default:
        break;
    }
    updateClaimedNode(world, e);
    return 0;
}

}  // namespace tlm::game
