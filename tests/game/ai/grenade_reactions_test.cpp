/*
 * Checks how soldiers react to grenades: who notices one through grenadePing, when a path counts
 * as leading away, who may take a grenade to throw it back and how that lengthens the fuse, where
 * a fleeing or fetching actor heads, how a bounce off a body re-decides, how the grenade state
 * think ends, and a whole throw-back run over world frames. Most tests spawn soldiers and resting
 * frags with the GrenadeLevel helpers, tie them together with setActorGrenade and
 * predictGrenadeLanding, then call one function and read the actor's ai fields and the grenade's
 * GrenadeState. Loops free each case's entities so the next case starts in an empty room.
 */
#include "game/ai/grenade_reactions.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/ai/actor_think.hpp"
#include "game/combat/grenade_throws.hpp"
#include "game/combat/grenades.hpp"
#include "game/world/world.hpp"
#include "grenade_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace grenade_reactions_test {

class GrenadeReactionsTest : public tlm::test::GrenadeLevel {
protected:
    // Nine by nine nodes 128 apart span -512..512 on both axes, so the corners sit at (±512, ±512)
    // and every node lies inside the concrete room.
    void SetUp() override { build(gridNodes(9, 9, 128.0f)); }

    // Gives the actor a script goal of radius 16 at `at`.
    static void goal(Entity& e, Vec3 at) {
        // An actor within 16 units of `at` is inside this goal, which grenadePathLeadsAway takes
        // into account.
        e.object->set("$goalpos", at);
        e.object->set("goalradius", 16.0f);
    }

    // The pointer is dereferenced without a check, so `g` must be a grenade that still has its
    // state.
    GrenadeState& state(Entity& g) { return *grenadeStateOf(*world, g); }

    // The low 15 bits of the world generator's next output, without taking it.
    uint32_t nextRoll() {
        // Drawing from a copy leaves world->combat.rng where it was, so the next grenadePing draws
        // this same value; the mask keeps 0..32767.
        tlm::script::MersenneTwister probe = world->combat.rng;
        return probe.next() & 0x7fffu;
    }
};

// Only a numeric 1, float or integer, makes a soldier notice; the string "1", undefined and 0
// leave it unaware, and the ai link and the script field "grenade" must agree in every case.
TEST_F(GrenadeReactionsTest, AwarenessDecidesWhoNotices) {
    struct Case {
        const char* name;
        Value awareness;
        bool notices;
    };
    const Case cases[] = {
        {"0", Value(0.0f), false},
        {"integer 0", Value(int32_t{0}), false},
        {"text", Value("1"), false},
        {"undefined", Value(), false},
        {"1", Value(1.0f), true},
        {"integer 1", Value(int32_t{1}), true},
    };
    for (const Case& c : cases) {
        Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
        a.object->set("grenadeawareness", c.awareness);
        // The player owns the grenade, which lies 40 units off, well inside the 256 blast radius.
        Entity& g = restingGrenade(world->player, {40.0f, 0.0f, 0.0f});
        grenadePing(*world, g);
        EXPECT_EQ(a.ai.grenade == &g, c.notices) << c.name;
        EXPECT_EQ(a.object->get("grenade") == Value(g.object), c.notices) << c.name;
        world->freeEntity(a);
        world->freeEntity(g);
    }
}

// With grenadeawareness unset the soldier notices when the 15-bit roll is at most 10813, which is
// 10814 of the 32768 possible rolls.
TEST_F(GrenadeReactionsTest, TheDefaultAwarenessPassesRollsUpTo10813) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(world->player, {40.0f, 0.0f, 0.0f});
    int noticed = 0, missed = 0;
    for (int i = 0; i < 40; ++i) {
        // Clearing the link lets each ping decide anew; a grenade already held by the actor would
        // shut later pings out.
        a.ai.grenade = nullptr;
        const uint32_t r = nextRoll();
        grenadePing(*world, g);
        EXPECT_EQ(a.ai.grenade == &g, r <= 10813u) << r;
        (a.ai.grenade ? noticed : missed) += 1;
    }
    // Forty rolls should land on both sides of the threshold, showing the roll and not a fixed
    // answer decides.
    EXPECT_GT(noticed, 0);
    EXPECT_GT(missed, 0);
}

TEST_F(GrenadeReactionsTest, APredictedGrenadeShutsOutOthers) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    a.object->set("grenadeawareness", 1.0f);
    Entity& first = restingGrenade(world->player, {40.0f, 0.0f, 0.0f});
    Entity& second = restingGrenade(world->player, {-40.0f, 0.0f, 0.0f});
    grenadePing(*world, first);
    ASSERT_EQ(a.ai.grenade, &first);
    // If the second ping drew a roll, the live generator would be one step ahead of this copy and
    // their next outputs would differ.
    const tlm::script::MersenneTwister before = world->combat.rng;
    grenadePing(*world, second);
    EXPECT_EQ(a.ai.grenade, &first);
    tlm::script::MersenneTwister after = world->combat.rng;
    tlm::script::MersenneTwister expected = before;
    EXPECT_EQ(after.next(), expected.next()) << "no roll for a shut-out actor";
}

// The "grenade danger" notify reaches the actor only when the grenade's owner is a soldier of the
// enemy team; a team mate, a neutral or no owner sends nothing.
TEST_F(GrenadeReactionsTest, DangerNoticeComesFromEnemySentientsEvenWhenTheActorIsSafe) {
    struct Case {
        const char* name;
        const char* ownerTeam;  // nullptr: no owner
        bool notified;
    };
    const Case cases[] = {{"an enemy soldier", "allies", true},
                          {"a team mate", "axis", false},
                          {"a neutral", "neutral", false},
                          {"no owner", nullptr, false}};
    for (const Case& c : cases) {
        Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
        a.object->set("grenadeawareness", 1.0f);
        Entity* owner = c.ownerTeam ? &soldier(c.ownerTeam, {-400.0f, 400.0f, 0.0f}) : nullptr;
        // level persists across the cases, so the flag is reset before each script starts waiting.
        world->vm.level->set("danger", int32_t{0});
        runScript("self waittill(\"grenade danger\", g); level.danger = 1; level.dangerous = g;", Value(a.object));
        // Far enough away that the actor is safe and lets go at once.
        Entity& g = restingGrenade(owner, {450.0f, 0.0f, 0.0f});
        grenadePing(*world, g);
        // Runs the thread woken by the notify so level.danger is set before it is read.
        world->vm.drainReady();
        EXPECT_EQ(world->vm.level->get("danger") == Value(int32_t{1}), c.notified) << c.name;
        if (c.notified) EXPECT_TRUE(world->vm.level->get("dangerous") == Value(g.object)) << c.name;
        // 450 units is past the 256 blast radius, so the actor lets the grenade go again.
        EXPECT_EQ(a.ai.grenade, nullptr) << c.name;
        // A non-zero predictedLanding shows the landing was still predicted although the actor let
        // go.
        EXPECT_NE(state(g).predictedLanding, Vec3{}) << c.name;
        world->freeEntity(a);
        world->freeEntity(g);
        if (owner) world->freeEntity(*owner);
    }
}

// Each check changes one input in turn: the goal, the look direction, the predicted landing, then
// the path count; the grenade belongs to the enemy player throughout.
TEST_F(GrenadeReactionsTest, APathLeadsAwayOnlyOutsideTheGoal) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(world->player, {40.0f, 0.0f, 0.0f});
    state(g).predictedLanding = {40.0f, 0.0f, 0.0f};
    a.path.count = 2;
    a.path.lookDir = {-1.0f, 0.0f};
    goal(a, {-400.0f, 0.0f, 0.0f});
    EXPECT_TRUE(grenadePathLeadsAway(*world, a, g));
    goal(a, {0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(grenadePathLeadsAway(*world, a, g)) << "in the goal";
    goal(a, {-400.0f, 0.0f, 0.0f});
    // Toward the grenade of an enemy sentient counts only past 4 units.
    a.path.lookDir = {1.0f, 0.0f};
    EXPECT_TRUE(grenadePathLeadsAway(*world, a, g));
    // (1, 1, 1) is about 1.4 units from the actor on the ground plane, well inside the 4-unit
    // limit.
    state(g).predictedLanding = {1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(grenadePathLeadsAway(*world, a, g));
    a.path.count = 0;
    state(g).predictedLanding = {-40.0f, 0.0f, 0.0f};
    EXPECT_FALSE(grenadePathLeadsAway(*world, a, g)) << "no path";
}

// A soldier takes an enemy's grenade 90 units away but not 97; it never takes a team mate's, and a
// neutral takes only one whose owner has no team. On success the grenade records the actor as
// holder.
TEST_F(GrenadeReactionsTest, ThrowBackReachAndTeams) {
    struct Case {
        const char* name;
        const char* actorTeam;
        const char* ownerTeam;
        float distance;  // of the resting point from the actor
        bool takes;
    };
    const Case cases[] = {
        {"enemy's grenade 90 away", "axis", "allies", 90.0f, true},
        {"enemy's grenade 97 away", "axis", "allies", 97.0f, false},
        {"team mate's grenade", "axis", "axis", 40.0f, false},
        {"neutral, team-less owner", "neutral", "", 40.0f, true},
        {"neutral, enemy owner", "neutral", "allies", 40.0f, false},
    };
    for (const Case& c : cases) {
        // The owner stands far off at (-300, -300) so only the actor is near the grenade; the
        // empty team string gives the neutral case a team-less owner.
        Entity& owner = thrower(c.ownerTeam, {-300.0f, -300.0f, 0.0f});
        Entity& a = thrower(c.actorTeam, {0.0f, 0.0f, 0.0f});
        Entity& g = restingGrenade(&owner, {c.distance, 0.0f, 0.0f});
        setActorGrenade(a, &g);
        predictGrenadeLanding(*world, g);
        EXPECT_EQ(grenadeAcquire(*world, a), c.takes) << c.name;
        EXPECT_EQ(state(g).holder == a.number, c.takes) << c.name;
        if (c.takes) {
            EXPECT_EQ(a.ai.subState, kGrenadeFetch) << c.name;
            EXPECT_TRUE(a.ai.grenadeThrowReady) << c.name;
            // The readied throw starts from the grenade's resting point.
            EXPECT_EQ(a.ai.grenadeThrow.start, (Vec3{c.distance, 0.0f, 0.0f})) << c.name;
        }
        for (Entity* e : {&owner, &a, &g}) world->freeEntity(*e);
    }
}

// An actor 60 away is sent to 32 units past the grenade on the side away from its enemy at -400;
// one standing on it, 0 or 1.5 away, gets the grenade's own spot as its path end, points[0].
TEST_F(GrenadeReactionsTest, TheActorGoesBeyondTheGrenadeUnlessItStandsOnIt) {
    for (const float at : {0.0f, 1.5f, 60.0f}) {
        Entity& owner = thrower("allies", {-400.0f, 0.0f, 0.0f});
        Entity& a = thrower("axis", {at, 0.0f, 0.0f});
        a.object->set("enemy", Value(owner.object));
        Entity& g = restingGrenade(&owner, {0.0f, 0.0f, 0.0f});
        setActorGrenade(a, &g);
        predictGrenadeLanding(*world, g);
        ASSERT_TRUE(grenadeAcquire(*world, a)) << at;
        // On the far side from the enemy: 32 along +x.
        const Vec3 expected = at < 2.0f ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{32.0f, 0.0f, 0.0f};
        EXPECT_NEAR(a.path.points[0].pos[0], expected[0], 0.01f) << at;
        EXPECT_NEAR(a.path.points[0].pos[1], expected[1], 0.01f) << at;
        for (Entity* e : {&owner, &a, &g}) world->freeEntity(*e);
    }
}

// explodeTime is read before any acquisition, so each step compares with the spawn fuse: a takes
// it (+1000), a again (no change), then b (+1000 more) becomes holder.
TEST_F(GrenadeReactionsTest, EachNewHolderAddsASecondOfFuse) {
    Entity& owner = thrower("allies", {-400.0f, 0.0f, 0.0f});
    Entity& a = thrower("axis", {60.0f, 0.0f, 0.0f});
    Entity& b = thrower("axis", {-60.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(&owner, {0.0f, 0.0f, 0.0f}, 3000);
    const int64_t fuse = state(g).explodeTime;
    setActorGrenade(a, &g);
    setActorGrenade(b, &g);
    predictGrenadeLanding(*world, g);
    ASSERT_TRUE(grenadeAcquire(*world, a));
    EXPECT_EQ(state(g).explodeTime, fuse + 1000);
    ASSERT_TRUE(grenadeAcquire(*world, a));
    EXPECT_EQ(state(g).explodeTime, fuse + 1000) << "the same holder again";
    ASSERT_TRUE(grenadeAcquire(*world, b));
    EXPECT_EQ(state(g).explodeTime, fuse + 2000);
    EXPECT_EQ(state(g).holder, b.number);
}

// The actor owns the grenade, so it flees instead of fetching and claims no cover node.
TEST_F(GrenadeReactionsTest, TheThrowerNeverSeeksCover) {
    Entity& a = thrower("axis", {0.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(&a, {30.0f, 0.0f, 0.0f});
    setActorGrenade(a, &g);
    predictGrenadeLanding(*world, g);
    grenadeReact(*world, a, false);
    EXPECT_EQ(a.claimedNode, -1);
    ASSERT_EQ(a.ai.subState, kGrenadeFlee);
    // The path ends on a node outside the blast: at least 281.6 units from the grenade.
    const Vec3 end = a.path.points[0].pos;
    // 281.6 is 1.1 times the frag's 256 explosionRadius.
    EXPECT_GE(std::sqrt(distance2dSquared(end, {30.0f, 0.0f, 0.0f})), 281.6f);
}

// With a 300 reach the path ends at the nearest node at least 300 away; on the 128 grid the node
// at (384, 0) qualifies, so that nearest node is at most 384 off.
TEST_F(GrenadeReactionsTest, PathAwayTakesTheNearestNodeBeyondOrTheFarthest) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(pathAwayFrom(*world, a, {0.0f, 0.0f, 0.0f}, 300.0f, false));
    const Vec3 end = a.path.points[0].pos;
    const float reach = std::sqrt(distance2dSquared(end, {}));
    EXPECT_GE(reach, 300.0f);
    EXPECT_LE(reach, 384.0f + 0.01f);

    // Nothing lies 2000 away: the farthest node reached (a corner of the grid).
    ASSERT_TRUE(pathAwayFrom(*world, a, {0.0f, 0.0f, 0.0f}, 2000.0f, false));
    // A corner node lies 512√2, about 724 units, from the origin, the farthest the grid offers.
    const Vec3 corner = a.path.points[0].pos;
    EXPECT_NEAR(std::fabs(corner[0]), 512.0f, 0.01f);
    EXPECT_NEAR(std::fabs(corner[1]), 512.0f, 0.01f);
}

// Hitting a script_origin changes nothing, while hitting the player re-predicts the landing from
// where the grenade now lies, (60, 0, 0); the actor at 130 is then 70 away, so it stops cowering,
// fetches it and becomes holder.
TEST_F(GrenadeReactionsTest, ABodyBounceReDecides) {
    Entity& owner = thrower("allies", {-400.0f, 0.0f, 0.0f});
    Entity& a = thrower("axis", {130.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(&owner, {0.0f, 0.0f, 0.0f});
    setActorGrenade(a, &g);
    predictGrenadeLanding(*world, g);
    // The actor already sits in the grenade state, cowering, so any change of sub-state comes from
    // the bounce.
    a.ai.states[0] = a.ai.requestedStates[0] = kAiGrenade;
    a.ai.subState = kGrenadeCower;
    // The motion base and the script origin both move to 60, so the grenade lies there for its
    // motion and for scripts alike.
    state(g).motionBase = {60.0f, 0.0f, 0.0f};
    g.object->set("origin", Vec3{60.0f, 0.0f, 0.0f});

    Entity& post = *world->spawnEntity("script_origin");
    grenadeHitCharacter(*world, g, &post);
    EXPECT_EQ(state(g).predictedLanding, (Vec3{0.0f, 0.0f, 0.0f})) << "kept: not a body";
    EXPECT_EQ(a.ai.subState, kGrenadeCower);

    grenadeHitCharacter(*world, g, world->player);
    EXPECT_EQ(state(g).predictedLanding, (Vec3{60.0f, 0.0f, 0.0f}));
    // Within 96 units of the grenade: the actor goes for it anew.
    EXPECT_EQ(a.ai.subState, kGrenadeFetch);
    EXPECT_EQ(state(g).holder, a.number);
}

// The actor already holds the grenade in the throw-back sub-state; one think returns 1, prints the
// warning naming its classname and origin, and requests kAiExposed.
TEST_F(GrenadeReactionsTest, AThrowBackScriptThatKeepsTheGrenadePrintsOneLine) {
    Entity& a = thrower("axis", {12.5f, -3.0f, 0.0f});
    // The control byte \x01 shows how the message escapes unprintable bytes: it appears as the
    // four characters \x01.
    a.classname = "actor_axis\x01rifle";
    Entity& g = restingGrenade(world->player, {20.0f, 0.0f, 0.0f});
    setActorGrenade(a, &g);
    state(g).holder = a.number;
    state(g).held = true;
    a.ai.states[0] = a.ai.requestedStates[0] = kAiGrenade;
    a.ai.subState = kGrenadeThrowBack;
    // Drops earlier output so only the think's lines are checked.
    takeLines();
    EXPECT_EQ(grenadeStateThink(*world, a), 1);
    const std::vector<std::string> lines = takeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ai classname 'actor_axis\\x01rifle' at (12.500000 -3.000000 0.000000) finished the "
                            "grenade return script without throwing a grenade");
    EXPECT_EQ(a.ai.requestedStates[0], kAiExposed);
}

// forgetGrenade clears both the actor's ai link and its script field; the next think then finds no
// grenade, returns 1 and requests kAiExposed.
TEST_F(GrenadeReactionsTest, TheStateEndsWhenTheGrenadeIsGone) {
    Entity& a = thrower("axis", {0.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(world->player, {20.0f, 0.0f, 0.0f});
    setActorGrenade(a, &g);
    a.ai.states[0] = a.ai.requestedStates[0] = kAiGrenade;
    forgetGrenade(*world, g);
    EXPECT_EQ(a.ai.grenade, nullptr);
    EXPECT_TRUE(a.object->get("grenade").isUndefined());
    EXPECT_EQ(grenadeStateThink(*world, a), 1);
    EXPECT_EQ(a.ai.requestedStates[0], kAiExposed);
}

TEST_F(GrenadeReactionsTest, ASoldierSendsThePlayersGrenadeBack) {
    // The return script picks the grenade up, waits 0.05 s, then throws it.
    folder.add("animscripts/grenade_return_throw.gsc",
               "main()\n{\n    self pickupgrenade();\n    wait 0.05;\n    self throwgrenade();\n}\n");
    world->frameState.levelStarting = false;
    // The soldier stands on the grenade, so it need not walk to it.
    Entity& a = thrower("axis", {-256.0f, -256.0f, 0.0f});
    a.object->set("grenadeawareness", 1.0f);
    // Spawned 1 unit above the soldier with a 4000 ms fuse and no velocity, owned by the player;
    // awareness 1 makes the soldier always notice it.
    Entity& g = spawnGrenade(*world, world->player, "frag", {-256.0f, -256.0f, 1.0f}, {}, 4000);
    bool sent = false;
    // The loop stops once the grenade is sent, after 60 frames, or when the grenade is freed
    // first.
    for (int frame = 0; frame < 60 && !sent && !g.object->freed; ++frame) {
        world->frame(true);
        // Standing where its path ends, the soldier has arrived: its walk is the movement's.
        if (a.ai.subState == kGrenadeFetch && a.path.count > 0) clearActorPath(*world, a);
        const GrenadeState* s = grenadeStateOf(*world, g);
        // Sent means the soldier now owns it, no longer holds it, and it flies under gravity.
        sent = s != nullptr && s->owner == a.number && !s->held && s->motionType == kMotionGravity;
    }
    ASSERT_TRUE(sent) << "state " << a.ai.currentState() << " sub " << a.ai.subState;
    // On its way toward the player, with the fuse its first thrower started and a second more.
    const GrenadeState& s = state(g);
    // Both deltas are negative: the grenade heads toward the player at (-900, -900).
    EXPECT_LT(s.motionDelta[0], 0.0f);
    EXPECT_LT(s.motionDelta[1], 0.0f);
    // 4000 is the spawn fuse and 1000 the extra second the soldier added on taking the grenade.
    EXPECT_EQ(s.explodeTime, 10000 + 4000 + 1000);
}

}  // namespace grenade_reactions_test
