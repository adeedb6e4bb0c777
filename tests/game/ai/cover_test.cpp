/*
 * Checks the cover helpers against small node levels: which script a node gives an actor for its
 * enemy or grenade, the angle quantising and arc tests underneath, whether a node faces the enemy,
 * how a node is scored, and how findCoverNodes ranks, filters and cuts its candidates. Each test
 * builds a fresh level through the NodeLevel fixture, places nodes and spawns axis and allies
 * soldiers. It then fills the actor's sentient record with knowEnemy before calling the function
 * under test. Node positions and yaws are chosen so the expected outcome follows from where the
 * threat stands against the node's facing.
 */
#include "game/ai/cover.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace cover_test {

class CoverTest : public tlm::test::NodeLevel {
protected:
    // `actor` has `enemy` as its enemy, seen `seenAgo` ms ago (checked now while seen) and
    // last known at `known`.
    void knowEnemy(Entity& actor, Entity& enemy, int64_t seenAgo, Vec3 known) {
        actor.object->set("enemy", Value(enemy.object));
        SentientInfo& info = sentientRecord(actor, enemy);
        info.lastKnownTime = world->levelTime;
        info.lastSeenTime = world->levelTime - seenAgo;
        info.knownPosition = known;
        // Only a sighting under 250 ms old counts as seen now, so the 0 and 100 ms rows see the
        // enemy and the 6000 ms rows do not.
        info.sees = seenAgo < 250;
        info.lastCheckTime = world->levelTime;
    }
};

// A point at `distance` from the origin, `rel` degrees clockwise of the node's yaw 0.
Vec3 atRel(float rel, float distance) {
    // Negating the angle turns clockwise into the counter-clockwise sense of cos and sin: rel 90
    // at distance 400 gives about (0, -400, 0).
    const float a = -rel * kDegToRad;
    return {distance * std::cos(a), distance * std::sin(a), 0.0f};
}

TEST_F(CoverTest, CoverScriptAnswers) {
    // The outcomes are told apart by the return value and the script string together, as the
    // classification after the call shows.
    enum Answer { kPlain, kExposed, kCover };
    struct Case {
        const char* name;
        const char* classname;
        const char* yaw;
        bool hasEnemy;
        Vec3 enemy;
        Vec3 known;
        int64_t seenAgo;
        bool judgeUnseen;
        bool ignoreMe;
        Answer answer;
    };
    // Yaw 0 faces +x, so ahead lies in front of the node and behind lies past the actor at (-50,
    // 0, 0).
    const Vec3 ahead{400, 0, 0};
    const Vec3 behind{-400, 0, 0};
    const Case cases[] = {
        {"path node without angles", "node_pathnode", nullptr, true, behind, behind, 0, false, false, kPlain},
        {"path node, threat behind", "node_pathnode", "0", true, behind, behind, 0, false, false, kExposed},
        {"path node, threat ahead", "node_pathnode", "0", true, ahead, ahead, 0, false, false, kPlain},
        {"prone at 700", "node_cover_prone", "0", true, {700, 0, 0}, {700, 0, 0}, 0, false, false, kExposed},
        {"prone at 700, known at 900", "node_cover_prone", "0", true, {700, 0, 0}, {900, 0, 0}, 0, false, false,
         kCover},
        {"cover_left at rel 0", "node_cover_left", "0", true, atRel(0, 400), behind, 0, false, false, kCover},
        {"cover_left at rel 60, known behind", "node_cover_left", "0", true, atRel(60, 400), behind, 0, false, false,
         kExposed},
        {"cover_left at rel 60, known ahead", "node_cover_left", "0", true, atRel(60, 400), ahead, 0, false, false,
         kCover},
        {"cover_left at rel 300, known behind", "node_cover_left", "0", true, atRel(300, 400), behind, 0, false,
         false, kExposed},
        {"cover_left at rel 300, known at rel 340", "node_cover_left", "0", true, atRel(300, 400), atRel(340, 400), 0,
         false, false, kCover},
        {"cover_stand, seen 6000 ms ago: the arc", "node_cover_stand", "0", true, atRel(60, 400), atRel(60, 400),
         6000, true, false, kExposed},
        {"cover_stand, seen 100 ms ago: the half-plane", "node_cover_stand", "0", true, atRel(60, 400),
         atRel(60, 400), 100, true, false, kCover},
        {"cover_stand, unseen, not judged", "node_cover_stand", "0", true, behind, behind, 6000, false, false, kCover},
        {"ignoreme", "node_cover_stand", "0", true, behind, behind, 0, false, true, kCover},
        {"no enemy", "node_cover_crouch", "0", false, behind, behind, 0, false, false, kCover},
        {"no enemy, judged without a grenade", "node_cover_crouch", "0", false, behind, behind, 0, true, false,
         kCover},
    };
    for (const Case& c : cases) {
        // Each row rebuilds the level, so no node, claim or entity carries over from the row
        // before.
        build({aiNode(c.classname, {0, 0, 0}, c.yaw)});
        placeNode(0, {0, 0, 0});
        Entity& actor = soldier("axis", {-50, 0, 0});
        Entity& enemy = soldier("allies", c.enemy);
        if (c.hasEnemy) knowEnemy(actor, enemy, c.seenAgo, c.known);
        if (c.ignoreMe) enemy.object->set("ignoreme", 1);
        // Seeded with a non-empty value so the test can see a plain answer clear it and a cover
        // answer overwrite it.
        std::string script = "stale";
        const bool result = coverScriptAt(*world, actor, 0, c.judgeUnseen, script);
        // A false return means the node gives nothing, true with an empty script means the node is
        // exposed, and true with a script means cover, which must be the script of the node's
        // cover type.
        const Answer answer = !result ? kPlain : script.empty() ? kExposed : kCover;
        EXPECT_EQ(answer, c.answer) << c.name;
        if (answer == kPlain) EXPECT_EQ(script, "") << c.name;
        if (answer == kCover) EXPECT_EQ(script, coverType(node(0).type).script) << c.name;
    }
}

TEST_F(CoverTest, AGrenadeIsJudgedWithoutAnEnemy) {
    build({aiNode("node_cover_stand", {0, 0, 0}, "0")});
    placeNode(0, {0, 0, 0});
    Entity& actor = soldier("axis", {-50, 0, 0});
    Entity& grenade = *world->spawnEntity("grenade");
    // The grenade is the only threat; the actor has no enemy set.
    actor.ai.grenade = &grenade;
    std::string script;
    // A grenade at +x is in front of the node and gives cover, one at -x is behind it and empties
    // the script, yet the call returns true both times.
    for (const auto& [at, cover] : {std::pair{Vec3{400, 0, 0}, true}, std::pair{Vec3{-400, 0, 0}, false}}) {
        grenade.object->set("origin", at);
        EXPECT_TRUE(coverScriptAt(*world, actor, 0, true, script));
        EXPECT_EQ(script, cover ? "cover_stand" : "");
        // Without judging, the node's own script comes back wherever the grenade lies.
        EXPECT_TRUE(coverScriptAt(*world, actor, 0, false, script)) << "not judged";
        EXPECT_EQ(script, "cover_stand");
    }
}

TEST_F(CoverTest, AnglesUseTheSixteenBitStep) {
    // q wraps into [0, 360), so -45 comes back as 315.
    EXPECT_FLOAT_EQ(q(-45.0f), 315.0f);
    EXPECT_NEAR(relativeAngle(0.0f, {0, 0, 0}, atRel(60, 100)), 60.0f, 0.01f);
    // A NaN or far out-of-range angle collapses to 0 instead of spreading into later maths.
    EXPECT_EQ(q(std::nanf("")), 0.0f);
    EXPECT_EQ(q(1.0e30f), 0.0f);
    // The arc runs from the second argument to the third, wrapping through 360, both ends
    // included: 330 to 55 holds 0 and 55 but not 60, and 10 to 45 holds 30 but not 300.
    EXPECT_TRUE(angleInArc(0.0f, 330.0f, 55.0f));
    EXPECT_TRUE(angleInArc(55.0f, 330.0f, 55.0f));
    EXPECT_FALSE(angleInArc(60.0f, 330.0f, 55.0f));
    EXPECT_TRUE(angleInArc(30.0f, 10.0f, 45.0f));
    EXPECT_FALSE(angleInArc(300.0f, 10.0f, 45.0f));
}

TEST_F(CoverTest, NodeFacesEnemy) {
    struct Case {
        const char* name;
        Vec3 actor;
        Vec3 enemy;
        bool faces;
    };
    // The node faces +x from the origin; an enemy in front counts only while the actor is not
    // farther ahead than it: at x 100 against 300 it faces, at 400 it does not.
    const Case cases[] = {
        {"enemy behind the node", {-50, 0, 0}, {-300, 0, 0}, false},
        {"actor behind, enemy ahead", {-50, 0, 0}, {300, 0, 0}, true},
        {"actor ahead, nearer than the enemy", {100, 10, 0}, {300, 0, 0}, true},
        {"actor ahead, farther than the enemy", {400, 0, 0}, {300, 0, 0}, false},
    };
    for (const Case& c : cases) {
        build({aiNode("node_cover_stand", {0, 0, 0}, "0")});
        placeNode(0, {0, 0, 0});
        Entity& actor = soldier("axis", c.actor);
        Entity& enemy = soldier("allies", c.enemy);
        // With no enemy set, the node counts as facing it whatever the positions.
        EXPECT_TRUE(nodeFacesEnemy(*world, actor, 0)) << c.name << ": no enemy";
        actor.object->set("enemy", Value(enemy.object));
        EXPECT_EQ(nodeFacesEnemy(*world, actor, 0), c.faces) << c.name;
    }
}

TEST_F(CoverTest, ScoreOfAPriorityNodeCoveringASeenEnemy) {
    // Node 0 faces +y 600 units from the actor; the enemy stands at node 1, 500 units ahead.
    build({aiNode("node_cover_stand", {200, -200, 0}, "90"), aiNode("node_pathnode", {200, 300, 0})});
    placeNode(0, {200, -200, 0});
    placeNode(1, {200, 300, 0});
    Entity& actor = soldier("axis", {-400, -200, 0});
    Entity& enemy = soldier("allies", {200, 300, 0});
    knowEnemy(actor, enemy, 0, {200, 300, 0});
    // Priority is worth 8 of the score, as clearing it at the end shows (15.75 down to 7.75).
    node(0).spawnflags |= kNodePriority;
    EXPECT_FLOAT_EQ(coverScore(*world, actor, 0), 4.0f + 2.0f + 0.75f + 0.0f + 8.0f) << "the pair bit is clear";
    setLowFirstBit(0, 1);  // the score reads the pair with the higher node first
    EXPECT_FLOAT_EQ(coverScore(*world, actor, 0), 14.75f);
    // Only the high-first bit counts here and adds 1, raising 14.75 to 15.75.
    setHighFirstBit(0, 1);
    EXPECT_FLOAT_EQ(coverScore(*world, actor, 0), 15.75f);
    node(0).spawnflags &= ~kNodePriority;
    EXPECT_FLOAT_EQ(coverScore(*world, actor, 0), 7.75f);
}

class FindCoverTest : public CoverTest {
protected:
    // Cover nodes facing +y in front of the actor at (0, -400); the enemy at (0, 450).
    // A is 100 units away, B 300, C 500, D 100 (beside A).
    void SetUp() override {
        // All four nodes face +y toward the enemy, and the 1000 goal radius keeps every one in
        // reach.
        build({aiNode("node_cover_stand", {0, -300, 0}, "90"), aiNode("node_cover_stand", {0, -100, 0}, "90"),
               aiNode("node_cover_stand", {0, 100, 0}, "90"), aiNode("node_cover_stand", {100, -400, 0}, "90")});
        placeNode(0, {0, -300, 0});
        placeNode(1, {0, -100, 0});
        placeNode(2, {0, 100, 0});
        placeNode(3, {100, -400, 0});
        actor = &soldier("axis", {0, -400, 0});
        actor->object->set("goalradius", 1000.0f);
        enemy = &soldier("allies", {0, 450, 0});
        knowEnemy(*actor, *enemy, 0, {0, 450, 0});
    }
    // Node indices in build order, used to write the expected result lists.
    static constexpr int32_t A = 0, B = 1, C = 2, D = 3;
    Entity* actor = nullptr;
    Entity* enemy = nullptr;
};

TEST_F(FindCoverTest, BestLastPreferredFirstAndTheCurrentNodeToBeat) {
    struct Case {
        const char* name;
        int32_t current;
        int32_t excluded;
        int32_t preferred;
        int32_t k;
        std::vector<int32_t> nodes;
    };
    // Results are sorted with the best node last, so k = 1 keeps only D and excluding D with k = 2
    // leaves B and A; a preferred node moves to the best place, and with a current node only
    // strictly better candidates come back.
    const Case cases[] = {
        {"all, best last (ties in tree order)", -1, -1, -1, 1000, {C, B, A, D}},
        {"k = 1", -1, -1, -1, 1, {D}},
        {"excluded", -1, D, -1, 2, {B, A}},
        {"preferred scores 16", -1, -1, C, 1000, {B, A, D, C}},
        {"an equal score does not beat the current node", A, -1, -1, 1000, {}},
        {"preferred beats the current node", A, -1, B, 1000, {B}},
        {"a worse current node", C, -1, -1, 1000, {B, A, D}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findCoverNodes(*world, *actor, c.current, c.excluded, c.preferred, c.k), c.nodes) << c.name;
}

TEST_F(FindCoverTest, NodesThatAreNotGoodCoverAreLeftOut) {
    Entity& other = soldier("allies", {0, -100, 0});
    // A claim by another soldier takes B out of the candidates.
    claimNode(*world, other, B, false);
    enemy->object->set("origin", Vec3{0, -200, 0});  // now behind C, between A and B
    knowEnemy(*actor, *enemy, 0, {0, -200, 0});
    EXPECT_EQ(findCoverNodes(*world, *actor, -1, -1, -1, 1000), std::vector<int32_t>{})
        << "B is claimed, C faces away, A and D are too close";
    enemy->object->set("origin", Vec3{0, 450, 0});
    knowEnemy(*actor, *enemy, 0, {0, 450, 0});
    // A 150 goal radius keeps A and D, each 100 units from the actor, and drops B at 300 and C at
    // 500.
    actor->object->set("goalradius", 150.0f);
    EXPECT_EQ(findCoverNodes(*world, *actor, -1, -1, -1, 1000), (std::vector<int32_t>{A, D})) << "goal radius";
}

}  // namespace cover_test
