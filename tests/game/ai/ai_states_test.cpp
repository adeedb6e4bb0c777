/*
 * Checks the actor AI state machine. Requests are queued through aiRequest, aiSetState,
 * aiPushState, aiPopState and aiKillState, merged inside the queue, and later applied to the live
 * stack by aiApplyRequests or actorThink. Each test loads an empty level at level time 1000 and
 * spawns one actor. The stack helper writes the same states into both the live and the requested
 * stack, so every request starts from a known point with nothing pending. live and requested read
 * a stack from the bottom up to its top index, so expectations compare whole stacks as vectors.
 */
#include "game/ai/ai_states.hpp"

#include "game/ai/actor_think.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tlm::game;

namespace ai_states_test {

using Requests = std::vector<AiRequest>;

class AiStatesTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        load({});
        world->spawnMapEntities();
        world->levelTime = 1000;
        actor = world->spawnEntity("actor_test");
        actor->isActor = true;
    }
    // Both stacks hold the states, the last on top.
    void stack(const std::vector<int32_t>& states) {
        // Both stacks get the same entries so that no change is pending between them when a test
        // begins, just as after an apply.
        for (size_t i = 0; i < states.size(); ++i) actor->ai.states[i] = actor->ai.requestedStates[i] = states[i];
        actor->ai.stateTop = actor->ai.requestedTop = static_cast<int32_t>(states.size()) - 1;
    }
    static std::vector<int32_t> live(const ActorAi& ai) {
        // The top is an index, not a count, so a top of 0 yields one element through the +1.
        return {ai.states.begin(), ai.states.begin() + ai.stateTop + 1};
    }
    static std::vector<int32_t> requested(const ActorAi& ai) {
        return {ai.requestedStates.begin(), ai.requestedStates.begin() + ai.requestedTop + 1};
    }

    Entity* actor = nullptr;
};

TEST_F(AiStatesTest, ANewActorIsExposed) {
    // A default ActorAi starts with the single state 1 on both stacks. The fixture's entity starts
    // with no claimed node and an empty first path point.
    const ActorAi ai;
    EXPECT_EQ(live(ai), (std::vector<int32_t>{1}));
    EXPECT_EQ(requested(ai), (std::vector<int32_t>{1}));
    EXPECT_EQ(ai.bumpedEntityNum, kNoEntityNumber);
    EXPECT_EQ(ai.groundEntityNum, kWorldEntityNumber);
    EXPECT_EQ(ActorPath{}.detourEntity, kNoEntityNumber);
    EXPECT_EQ(actor->claimedNode, -1);
    EXPECT_EQ(actor->path.points[0].node, -1);
}

TEST_F(AiStatesTest, EveryPairOfKindsMerges) {
    // Earlier {a, 1}, later {b, 2}; what stays queued.
    struct Case {
        int32_t earlier, later;
        Requests queued;
    };
    // Reading the rows: kind 0 never merges. Two sets leave only the later one. A push then a pop
    // leave nothing ({2,3}). A pop then a push become a set of the pushed value ({3,2} gives
    // {1,2}). A set or push then a pop leave only the pop. A push then a set leave only the set.
    const Case cases[] = {
        {0, 0, {{0, 1}, {0, 2}}}, {0, 1, {{0, 1}, {1, 2}}}, {0, 2, {{0, 1}, {2, 2}}}, {0, 3, {{0, 1}, {3, 2}}},
        {1, 0, {{1, 1}, {0, 2}}}, {1, 1, {{1, 2}}},         {1, 2, {{1, 1}, {2, 2}}}, {1, 3, {{3, 2}}},
        {2, 0, {{2, 1}, {0, 2}}}, {2, 1, {{1, 2}}},         {2, 2, {{2, 1}, {2, 2}}}, {2, 3, {}},
        {3, 0, {{3, 1}, {0, 2}}}, {3, 1, {{3, 1}, {1, 2}}}, {3, 2, {{1, 2}}},         {3, 3, {{3, 1}, {3, 2}}},
    };
    for (const Case& c : cases) {
        // The queue is cleared for each row so that a row sees only its own two requests.
        actor->ai.requests.clear();
        aiRequest(*world, *actor, c.earlier, 1);
        aiRequest(*world, *actor, c.later, 2);
        EXPECT_EQ(actor->ai.requests, c.queued) << c.earlier << " then " << c.later;
    }
}

TEST_F(AiStatesTest, MergesRunBackThroughTheQueue) {
    // A push and a pop vanish, and the set before them then merges with the next set.
    aiRequest(*world, *actor, kAiRequestSet, 4);
    // The push of 6 and the pop cancel, as {2,3} does in the table. That leaves set 4 last in the
    // queue, so the next set merges with it instead of being appended.
    aiRequest(*world, *actor, kAiRequestPush, 6);
    aiRequest(*world, *actor, kAiRequestPop, 0);
    EXPECT_EQ(actor->ai.requests, (Requests{{1, 4}}));
    aiRequest(*world, *actor, kAiRequestSet, 8);
    EXPECT_EQ(actor->ai.requests, (Requests{{1, 8}}));
}

TEST_F(AiStatesTest, TheQueueHoldsAtMostElevenAndADeadActorOnlyItsFirst) {
    // The values cycle through 1 to 9. Consecutive pushes never merge ({2,2} keeps both), so
    // twenty of them would exceed the cap and the queue holds eleven.
    for (int i = 0; i < 20; ++i) aiRequest(*world, *actor, kAiRequestPush, 1 + i % 9);
    EXPECT_EQ(actor->ai.requests.size(), 11u);
    actor->ai.requests.clear();
    // With alive false, only the first request after the clear is kept. The pop and the set that
    // follow are dropped rather than merged with the push.
    actor->ai.alive = false;
    aiRequest(*world, *actor, kAiRequestPush, 6);
    aiRequest(*world, *actor, kAiRequestPop, 0);
    aiRequest(*world, *actor, kAiRequestSet, 3);
    EXPECT_EQ(actor->ai.requests, (Requests{{2, 6}}));
    // Killing puts the set first.
    aiKillState(*world, *actor, kAiDeath);
    // The whole queue is replaced even on a dead actor, and the requested stack becomes that
    // single state at once.
    EXPECT_EQ(actor->ai.requests, (Requests{{1, 5}}));
    EXPECT_EQ(requested(actor->ai), (std::vector<int32_t>{5}));
}

TEST_F(AiStatesTest, PushesAreBlockedOrReplaceByTheTables) {
    struct Case {
        const char* name;
        std::vector<int32_t> stack;
        int32_t pushed;
        bool queued;
        std::vector<int32_t> after;  // the requested stack
        Requests requests;
    };
    // The case labels call 6 pain, 7 scripted, 8 custom and 9 negotiation. A refused push returns
    // false and changes nothing. Pushing a state that is already on the stack becomes a set,
    // preceded by a pop when something lies above it. A push onto five entries is refused, so a
    // stack never goes past index 4.
    const Case cases[] = {
        {"pain over scripted", {1, 7}, 6, false, {1, 7}, {}},
        {"pain over negotiation below", {1, 9, 2}, 6, false, {1, 9, 2}, {}},
        {"pain over a scripted bottom", {7}, 6, true, {7, 6}, {{2, 6}}},
        {"pain replaces pain", {1, 6}, 6, true, {1, 6}, {{1, 6}}},
        {"pain replaces pain and what is above it", {1, 6, 2}, 6, true, {1, 6}, {{3, 0}, {1, 6}}},
        {"custom refused over pain", {1, 6}, 8, false, {1, 6}, {}},
        {"custom replaces scripted", {1, 2, 7}, 8, true, {1, 2, 8}, {{1, 8}}},
        {"negotiation refused over scripted", {1, 7}, 9, false, {1, 7}, {}},
        {"scripted is never refused", {1, 9, 6}, 7, true, {1, 7}, {{3, 0}, {1, 7}}},
        {"full stacks", {1, 2, 3, 4, 1}, 5, false, {1, 2, 3, 4, 1}, {}},
        {"the fifth entry", {1, 2, 3, 4}, 5, true, {1, 2, 3, 4, 5}, {{2, 5}}},
    };
    for (const Case& c : cases) {
        actor->ai.requests.clear();
        // The queue and both stacks are reset for each case, since an accepted push rewrites the
        // requested stack immediately.
        stack(c.stack);
        EXPECT_EQ(aiPushState(*world, *actor, c.pushed), c.queued) << c.name;
        EXPECT_EQ(requested(actor->ai), c.after) << c.name;
        EXPECT_EQ(actor->ai.requests, c.requests) << c.name;
    }
}

TEST_F(AiStatesTest, APopAtTheBottomLeavesExposed) {
    stack({8});
    // Popping the only entry does not move requestedTop below 0.
    aiPopState(*world, *actor);
    EXPECT_EQ(actor->ai.requestedTop, 0);
    aiSetState(*world, *actor, 8);  // writes the bottom entry, not before it
    EXPECT_EQ(actor->ai.requestedStates[0], 8);
    // A lone pop is applied at the bottom entry. That entry becomes state 1 with subState 100 and
    // baseStateTime taken from levelTime (2500), and the queue empties.
    actor->ai.requests = {{kAiRequestPop, 0}};
    world->levelTime = 2500;
    aiApplyRequests(*world, *actor);
    EXPECT_EQ(live(actor->ai), (std::vector<int32_t>{1}));
    EXPECT_EQ(actor->ai.subState, 100);
    EXPECT_EQ(actor->ai.baseStateTime, 2500);
    EXPECT_EQ(requested(actor->ai), (std::vector<int32_t>{1}));
    EXPECT_TRUE(actor->ai.requests.empty());
}

TEST_F(AiStatesTest, ResumingBelowSkipsStatesThatCannotStart) {
    // Negotiation restarts only with a path to a negotiation point.
    struct Case {
        int32_t pathCount;
        std::vector<int32_t> after;
    };
    // Popping 8 from {1,9,8} resumes 9. With path count 0 it cannot start and the stack drops to
    // {1}. With one path point it resumes and orientMode becomes 1. resumedFromState reads 0 in
    // both cases.
    for (const Case& c : {Case{0, {1}}, Case{1, {1, 9}}}) {
        stack({1, 9, 8});
        actor->path.count = c.pathCount;
        actor->path.stopIndex = 1;
        actor->ai.orientMode = 0;
        aiPopState(*world, *actor);
        aiApplyRequests(*world, *actor);
        EXPECT_EQ(live(actor->ai), c.after);
        EXPECT_EQ(actor->ai.orientMode, c.pathCount ? 1 : 0);
        EXPECT_EQ(actor->ai.resumedFromState, 0);
    }
}

TEST_F(AiStatesTest, TheGrenadeStateResumesOnlyWithAThrowReady) {
    Entity* grenade = world->spawnEntity("grenade");
    struct Case {
        Entity* grenade;
        bool ready;
        std::vector<int32_t> after;
    };
    // Of no grenade, a grenade not ready, and a ready grenade, only the last lets state 3 resume
    // after 8 is popped.
    for (const Case& c : {Case{nullptr, true, {1}}, Case{grenade, false, {1}}, Case{grenade, true, {1, 3}}}) {
        stack({1, 3, 8});
        actor->ai.grenade = c.grenade;
        actor->ai.grenadeThrowReady = c.ready;
        aiPopState(*world, *actor);
        aiApplyRequests(*world, *actor);
        EXPECT_EQ(live(actor->ai), c.after);
    }
}

TEST_F(AiStatesTest, APushThenASetReplaceTheStateBelow) {
    stack({1, 8});
    // The push of 7 onto {1,8} is accepted, and the set that follows merges with it into one set
    // of 8. Applying that leaves the stack as it was.
    ASSERT_TRUE(aiPushState(*world, *actor, 7));
    aiSetState(*world, *actor, 8);
    EXPECT_EQ(actor->ai.requests, (Requests{{1, 8}}));
    aiApplyRequests(*world, *actor);
    EXPECT_EQ(live(actor->ai), (std::vector<int32_t>{1, 8}));
}

TEST_F(AiStatesTest, AFailedSetBecomesExposed) {
    stack({1, 8});
    // State 12 does not start at index 1, so the entry falls back to 1 with subState 100. The time
    // is not stamped because the entry is not the bottom. At the bottom (stack {8}) the same
    // fallback stamps 3000.
    aiSetState(*world, *actor, 12);
    world->levelTime = 3000;
    aiApplyRequests(*world, *actor);
    EXPECT_EQ(live(actor->ai), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(actor->ai.subState, 100);
    EXPECT_NE(actor->ai.baseStateTime, 3000);  // only the bottom entry stamps the time
    stack({8});
    aiSetState(*world, *actor, 12);
    aiApplyRequests(*world, *actor);
    EXPECT_EQ(live(actor->ai), (std::vector<int32_t>{1}));
    EXPECT_EQ(actor->ai.baseStateTime, 3000);
}

TEST_F(AiStatesTest, StatesThatKeepHandingOverStopAfterSixteenRounds) {
    // An exposed actor with a grenade asks for the grenade state, which cannot start and
    // falls back to exposed: the think ends with that request queued.
    Entity* grenade = world->spawnEntity("grenade");
    actor->ai.grenade = grenade;
    actorThink(*world, *actor);
    EXPECT_EQ(live(actor->ai), (std::vector<int32_t>{1}));
    EXPECT_EQ(actor->ai.requests, (Requests{{1, 3}}));
    EXPECT_EQ(actor->ai.lastPerceptionTime, -1);  // exposed never reached its perception
    actor->ai.grenade = nullptr;
    // Without the grenade, exposed no longer hands over. The queue empties and the perception step
    // stamps the current level time.
    actorThink(*world, *actor);
    EXPECT_TRUE(actor->ai.requests.empty());
    EXPECT_EQ(actor->ai.lastPerceptionTime, world->levelTime);
}

TEST_F(AiStatesTest, RandomRequestsKeepTheStacksSound) {
    // The fixed seed makes the 3000 steps repeatable. Each step draws a state from 1 to 9 and one
    // of seven actions: two chances each for set and push, one for pop, one for setting alive
    // (true three times in four), and one for apply.
    std::mt19937 random(95);
    for (int step = 0; step < 3000; ++step) {
        const int32_t state = static_cast<int32_t>(random() % 9) + 1;
        switch (random() % 7) {
        case 0:
        case 1: aiSetState(*world, *actor, state); break;
        case 2:
        case 3: aiPushState(*world, *actor, state); break;
        case 4: aiPopState(*world, *actor); break;
        case 5: actor->ai.alive = random() % 4 != 0; break;
        default:
            aiApplyRequests(*world, *actor);
            ASSERT_EQ(requested(actor->ai), live(actor->ai)) << step;
            ASSERT_TRUE(actor->ai.requests.empty());
            break;
        }
        const ActorAi& ai = actor->ai;
        // These hold after every step: at most eleven requests, no neighbouring pair that kMerge
        // would still merge (-1 marks a pair that stays), both tops within 0 to 4, and no live
        // state 0.
        ASSERT_LE(ai.requests.size(), 11u) << step;
        for (size_t i = 1; i < ai.requests.size(); ++i)
            ASSERT_EQ(kMerge[size_t(ai.requests[i - 1].kind)][size_t(ai.requests[i].kind)], -1) << step;
        ASSERT_GE(ai.stateTop, 0);
        ASSERT_LE(ai.stateTop, 4);
        ASSERT_GE(ai.requestedTop, 0);
        ASSERT_LE(ai.requestedTop, 4);
        for (int32_t s : live(ai)) ASSERT_NE(s, 0) << step;
    }
}

}  // namespace ai_states_test
