/*
 * Checks node claiming: overlap links between close nodes, claims that also hold their overlapping
 * nodes, timed releases that reserve nodes for 5000 ms, the player's own claims, take-overs,
 * priority nodes, giving up with team blocks, blocks on facing cover nodes, and the per-frame
 * upkeep. Each test builds its own nodes with NodeLevel::build, places soldiers, calls the claim
 * functions directly and reads the node fields claimOwner, claimExpiry, overlapHolds, overlap and
 * teamBlockUntil. Times count from kStart and move with advance; in teamBlockUntil, index 1 is the
 * entry set when an axis soldier gives up, index 2 when an allies one does.
 */
#include "game/ai/node_claims.hpp"

#include "game/ai/node_queries.hpp"
#include "game/movers/scripted_anim.hpp"
#include "game/weapons/use_targets.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace node_claims_test {

class NodeClaimsTest : public tlm::test::NodeLevel {};

// Two nodes overlap when under 32 units apart on the ground (30 and 31 link, 32 does not) and up
// to 73 above; 74 above or below stays apart.
TEST_F(NodeClaimsTest, OverlapLinksByDistanceAndHeight) {
    struct Case {
        const char* name;
        Vec3 offset;  // of the second node from the first
        bool linked;
    };
    const Case cases[] = {
        {"30 apart", {30, 0, 0}, true},   {"31 apart", {0, 31, 0}, true},    {"32 apart", {32, 0, 0}, false},
        {"73 above", {0, 0, 73}, true},   {"74 above", {0, 0, 74}, false},   {"74 below", {0, 0, -74}, false},
    };
    std::vector<tlm::test::AiNode> nodes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Pairs start 150 apart in x so no node of one case comes near another case's nodes; each
        // second node is then moved to its offset.
        nodes.push_back(aiNode("node_pathnode", {-400.0f + 150.0f * float(i), 0, 0}));
        nodes.push_back(aiNode("node_pathnode", {-400.0f + 150.0f * float(i), 100, 0}));
    }
    build(nodes);
    for (size_t i = 0; i < std::size(cases); ++i)
        placeNode(int32_t(2 * i + 1), add(nodeAt(int32_t(2 * i)), cases[i].offset));
    linkOverlappingNodes(*world);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int32_t a = int32_t(2 * i);
        // overlap has two slots, -1 meaning empty, so a linked pair shows its partner in the first
        // slot.
        const std::array<int32_t, 2> expectA = cases[i].linked ? std::array<int32_t, 2>{a + 1, -1}
                                                               : std::array<int32_t, 2>{-1, -1};
        const std::array<int32_t, 2> expectB = cases[i].linked ? std::array<int32_t, 2>{a, -1}
                                                               : std::array<int32_t, 2>{-1, -1};
        EXPECT_EQ(node(a).overlap, expectA) << cases[i].name;
        EXPECT_EQ(node(a + 1).overlap, expectB) << cases[i].name;
    }
}

// Node 0 has three neighbours 10 units off; its two slots fill with 1 and 2, so 3 is not added to
// it, while node 3, still with room, lists 0 and 1, a one-way link.
TEST_F(NodeClaimsTest, AThirdNeighbourIsNotLinkedToAFullNode) {
    build({aiNode("node_pathnode", {0, 0, 0}), aiNode("node_pathnode", {10, 0, 0}),
           aiNode("node_pathnode", {-10, 0, 0}), aiNode("node_pathnode", {0, 10, 0})});
    linkOverlappingNodes(*world);
    EXPECT_EQ(node(0).overlap, (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(node(3).overlap, (std::array<int32_t, 2>{0, 1}));
    // A later call changes nothing.
    placeNode(3, {300, 300, 0});
    linkOverlappingNodes(*world);
    EXPECT_EQ(node(3).overlap, (std::array<int32_t, 2>{0, 1}));
}

// A claim marks the overlapping node 20 units off as held (kNodeClaimed, one hold, no owner), so
// another soldier cannot use it. A timed release gives both nodes to the releaser until kStart +
// 5000 and drops the hold.
TEST_F(NodeClaimsTest, AClaimHoldsTheOverlapsAndATimedReleaseReservesThem) {
    build({aiNode("node_pathnode", {0, 0, 0}), aiNode("node_pathnode", {20, 0, 0})});
    Entity& holder = soldier("axis", {0, 0, 0});
    Entity& other = soldier("axis", {300, 0, 0});
    claimNode(*world, holder, 0, false);
    EXPECT_EQ(holder.claimedNode, 0);
    EXPECT_TRUE(holder.object->get("node") == Value(node(0).object));
    EXPECT_EQ(node(0).claimOwner, &holder);
    EXPECT_EQ(node(1).claimOwner, nullptr);
    EXPECT_EQ(node(1).claimExpiry, kNodeClaimed);
    EXPECT_EQ(node(1).overlapHolds, 1);
    EXPECT_FALSE(nodeUsable(*world, other, 1)) << "its holder is found through the claimed node";
    EXPECT_TRUE(nodeUsable(*world, holder, 0));

    releaseNodeTimed(*world, holder);
    EXPECT_EQ(holder.claimedNode, -1);
    EXPECT_FALSE(holder.object->find("node"));
    for (int32_t n : {0, 1}) {
        EXPECT_EQ(node(n).claimOwner, &holder) << n;
        EXPECT_EQ(node(n).claimExpiry, kStart + 5000) << n;
    }
    EXPECT_EQ(node(1).overlapHolds, 0);
    EXPECT_TRUE(nodeUsable(*world, holder, 1)) << "reserved for the releaser";
}

// scriptedThink releases at once even with keepclaimednode set: no owner and claimExpiry 0, not
// the 5000 ms reservation of a timed release.
TEST_F(NodeClaimsTest, AScriptedAnimationReleasesTheClaimedNodeAtOnce) {
    build({aiNode("node_pathnode", {0, 0, 0})});
    Entity& holder = soldier("axis", {0, 0, 0});
    claimNode(*world, holder, 0, false);
    holder.object->set("keepclaimednode", int32_t{1});
    scriptedThink(*world, holder);
    EXPECT_EQ(holder.claimedNode, -1);
    EXPECT_EQ(node(0).claimOwner, nullptr);
    EXPECT_EQ(node(0).claimExpiry, 0);
}

TEST_F(NodeClaimsTest, ATimedHoldEndsAfter5000Ms) {
    struct Case {
        int64_t after;
        bool usable;
    };
    // The reservation still holds at exactly 5000 ms and ends at 5001, even against a soldier of
    // the other team; isnodeoccupied reports 1 while it lasts.
    for (const Case c : {Case{4999, false}, Case{5000, false}, Case{5001, true}}) {
        lines.clear();
        build({aiNode("node_pathnode", {0, 0, 0})});
        Entity& holder = soldier("axis", {0, 0, 0});
        Entity& other = soldier("allies", {200, 0, 0});
        claimNode(*world, holder, 0, false);
        releaseNodeTimed(*world, holder);
        advance(c.after);
        EXPECT_EQ(nodeUsable(*world, other, 0), c.usable) << c.after;
        EXPECT_EQ(call("isnodeoccupied", Value(), {Value(node(0).object)}), Value(c.usable ? 0 : 1)) << c.after;
    }
}

// The player claims a node from 31 units away; 50 ms later, 33 units away on the other side, it
// releases it plainly, leaving claimExpiry 0.
TEST_F(NodeClaimsTest, ThePlayerClaimsItsNodeWithin32Units) {
    build({aiNode("node_pathnode", {0, 0, 0}, nullptr, {{1, 200}}), aiNode("node_pathnode", {200, 0, 0}, nullptr, {{0, 200}})});
    Entity& player = *world->player;
    place(player, {31, 0, 0});
    playerNodeClaim(*world);
    EXPECT_EQ(player.claimedNode, 0);
    EXPECT_EQ(node(0).claimOwner, &player);

    advance(50);
    place(player, {-33, 0, 0});
    playerNodeClaim(*world);
    EXPECT_EQ(player.claimedNode, -1);
    EXPECT_EQ(node(0).claimExpiry, 0) << "a plain release without a sentient under the crosshair";
}

TEST_F(NodeClaimsTest, ThePlayerLeavesANodeToAClaimerStandingOnIt) {
    struct Case {
        float claimerDistance;
        bool playerTakes;
    };
    // A soldier 14 units from its claimed node keeps it from the player 10 units off; at 16 units
    // the player takes it.
    for (const Case c : {Case{14, false}, Case{16, true}}) {
        build({aiNode("node_pathnode", {0, 0, 0}, nullptr, {{1, 300}}), aiNode("node_pathnode", {300, 0, 0}, nullptr, {{0, 300}})});
        Entity& claimer = soldier("axis", {0, c.claimerDistance, 0});
        claimNode(*world, claimer, 0, false);
        place(*world->player, {-10, 0, 0});
        playerNodeClaim(*world);
        EXPECT_EQ(world->player->claimedNode, c.playerTakes ? 0 : -1) << c.claimerDistance;
        EXPECT_EQ(claimer.claimedNode, c.playerTakes ? -1 : 0) << c.claimerDistance;
        // A forced claim makes the claimer give the node up: its team may not use it.
        EXPECT_EQ(node(0).teamBlockUntil[1], c.playerTakes ? kStart + 5000 : 0) << c.claimerDistance;
    }
}

// nodeUsable itself can move the claim: an actor 5 units from a node claimed by a soldier 300 away
// takes it unless walking a path (animMode 1, moveMode 2), and the old claimer's claimedNode
// becomes -1. At 100 units nothing moves.
TEST_F(NodeClaimsTest, ANodeClaimedFromElsewhereIsTakenOverByTheActorOnIt) {
    struct Case {
        const char* name;
        Vec3 taker;
        int32_t animMode;
        int32_t moveMode;
        bool takesOver;
    };
    const Case cases[] = {
        {"standing on it", {5, 0, 0}, 0, 0, true},
        {"walking a path", {5, 0, 0}, 1, 2, false},
        {"stopped in motion mode", {5, 0, 0}, 1, 0, true},
        {"away from it", {100, 0, 0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        build({aiNode("node_pathnode", {0, 0, 0})});
        Entity& claimer = soldier("axis", {0, 300, 0});
        Entity& taker = soldier("axis", c.taker);
        taker.ai.animMode = c.animMode;
        taker.ai.moveMode = c.moveMode;
        claimNode(*world, claimer, 0, false);
        EXPECT_EQ(nodeUsable(*world, taker, 0), c.takesOver) << c.name;
        EXPECT_EQ(claimer.claimedNode, c.takesOver ? -1 : 0) << c.name;
    }
}

// e stands 15 from the priority node (squared 225) and is moving, so it cannot take over.
// nodeUsable is false for a teammate within 15 or a soldier of the other team, and true beside a
// dying teammate.
TEST_F(NodeClaimsTest, APriorityNodeGoesToTheNearerTeammate) {
    struct Case {
        const char* name;
        const char* claimerTeam;
        float claimerDistance;
        int32_t claimerState;
        bool usable;
    };
    const Case cases[] = {
        {"teammate 20 away", "axis", 20, kAiExposed, false},  // 225 + 225 < 400 fails
        {"teammate 30 away", "axis", 30, kAiExposed, true},   // 225 + 225 < 900
        {"teammate within 15", "axis", 14, kAiExposed, false},
        {"other team 30 away", "allies", 30, kAiExposed, false},
        {"dying teammate on it", "axis", 5, kAiDeath, true},
    };
    for (const Case& c : cases) {
        build({aiNode("node_cover_stand", {0, 0, 0}, "0")});
        // The priority bit is set on spawnflags after build and before any claim.
        node(0).spawnflags |= kNodePriority;
        Entity& claimer = soldier(c.claimerTeam, {0, c.claimerDistance, 0});
        claimer.ai.states[0] = c.claimerState;
        Entity& e = soldier("axis", {-15, 0, 0});
        e.ai.animMode = 1;  // on the move: no taking over
        e.ai.moveMode = 3;
        claimNode(*world, claimer, 0, false);
        EXPECT_EQ(nodeUsable(*world, e, 0), c.usable) << c.name;
        EXPECT_EQ(claimer.claimedNode, 0) << c.name << ": the test takes nothing";
    }
}

// On a priority node a second claim wins outright: the first claimer, of allies, loses it and its
// team is blocked for 5000 ms.
TEST_F(NodeClaimsTest, AClaimOnAPriorityNodeMakesItsClaimerGiveItUp) {
    build({aiNode("node_cover_stand", {0, 0, 0}, "0")});
    node(0).spawnflags |= kNodePriority;
    Entity& first = soldier("allies", {0, 0, 0});
    Entity& second = soldier("axis", {-10, 0, 0});
    claimNode(*world, first, 0, false);
    claimNode(*world, second, 0, false);
    EXPECT_EQ(first.claimedNode, -1);
    EXPECT_EQ(second.claimedNode, 0);
    EXPECT_EQ(node(0).claimOwner, &second);
    EXPECT_EQ(node(0).teamBlockUntil[2], kStart + 5000);
}

// Giving up frees the claimed node and its overlap at once, with no timed reservation, and blocks
// the node for the giver's team until kStart + 5000 while the other team may still use it.
TEST_F(NodeClaimsTest, GivingUpFreesTheNodesAndBlocksTheTeam) {
    build({aiNode("node_pathnode", {0, 0, 0}), aiNode("node_pathnode", {20, 0, 0}),
           aiNode("node_pathnode", {200, 0, 0})});
    Entity& e = soldier("axis", {0, 0, 0});
    Entity& mate = soldier("axis", {100, 0, 0});
    Entity& foe = soldier("allies", {100, 0, 0});
    claimNode(*world, e, 0, false);
    e.path.count = e.path.total = 2;
    e.path.points[0].pos = {1, 1, 0};  // ends at the node
    giveUpClaimedNode(*world, e);
    EXPECT_EQ(e.claimedNode, -1);
    EXPECT_EQ(e.path.count, 0) << "a path that ends at the node is dropped";
    for (int32_t n : {0, 1}) {
        EXPECT_EQ(node(n).claimExpiry, 0) << n;
        EXPECT_EQ(node(n).claimOwner, nullptr) << n;
        EXPECT_EQ(node(n).overlapHolds, 0) << n;
    }
    EXPECT_EQ(node(0).teamBlockUntil[1], kStart + 5000);
    EXPECT_FALSE(nodeUsable(*world, mate, 0));
    EXPECT_TRUE(nodeUsable(*world, foe, 0));
    // 5001 ms passes the block's end at kStart + 5000.
    advance(5001);
    EXPECT_TRUE(nodeUsable(*world, mate, 0));

    // A path that ends elsewhere stays.
    claimNode(*world, e, 2, false);
    e.path.count = e.path.total = 2;
    e.path.points[0].pos = {203, 0, 0};
    giveUpClaimedNode(*world, e);
    EXPECT_EQ(e.path.count, 2);
}

// Using a friendly soldier standing at its claimed node moves the claim to the player in one step.
TEST_F(NodeClaimsTest, UsingAFriendlySoldierAtItsNodeHandsTheNodeToThePlayer) {
    build({aiNode("node_pathnode", {0, 0, 0})});
    Entity& friendly = soldier("allies", {0, 0, 0});
    claimNode(*world, friendly, 0, false);
    usePlayerEntity(*world, friendly);
    EXPECT_EQ(world->player->claimedNode, 0);
    EXPECT_EQ(friendly.claimedNode, -1);
    EXPECT_EQ(node(0).claimOwner, world->player);
}

// Node 0 faces +x (yaw 0). Another cover node in front and facing back toward it is blocked for
// the axis team for 5000 ms; one facing away, one behind, or one already claimed is not. Every
// call sets the next due time 4950 ms on, whether it blocked or not.
TEST_F(NodeClaimsTest, FacingNodesAreBlockedAtMostEvery4950Ms) {
    struct Case {
        const char* name;
        Vec3 other;
        const char* otherYaw;
        bool claimed;
        bool blocked;
    };
    const Case cases[] = {
        {"in front, facing back", {60, 0, 0}, "180", false, true},
        {"in front, facing away", {60, 0, 0}, "0", false, false},
        {"behind, facing it", {-60, 0, 0}, "0", false, false},
        {"in front but claimed", {60, 0, 0}, "180", true, false},
    };
    // These pointers keep the last case's soldiers for the timing checks after the loop; claimer
    // is set only by that last case, which claims node 1.
    Entity* last = nullptr;
    Entity* claimer = nullptr;
    for (const Case& c : cases) {
        build({aiNode("node_cover_stand", {0, 0, 0}, "0"), aiNode("node_cover_stand", c.other, c.otherYaw)});
        Entity& e = soldier("axis", {0, 0, 0});
        last = &e;
        claimNode(*world, e, 0, false);
        if (c.claimed) {
            claimer = &soldier("allies", c.other);
            claimNode(*world, *claimer, 1, false);
        }
        blockFacingNodes(*world, e);
        EXPECT_EQ(node(1).teamBlockUntil[1], c.blocked ? kStart + 5000 : 0) << c.name;
        EXPECT_EQ(e.ai.nextFacingBlockTime, kStart + 4950) << c.name;
        EXPECT_EQ(node(0).teamBlockUntil[1], 0) << c.name << ": never its own node";
    }
    // The next pass is due 4950 ms later (the last case's node is free again).
    releaseNode(*world, *claimer);
    // One millisecond short of the due time the call does nothing.
    advance(4949);
    blockFacingNodes(*world, *last);
    EXPECT_EQ(node(1).teamBlockUntil[1], 0);
    advance(1);
    blockFacingNodes(*world, *last);
    // At kStart + 4950 the pass runs and blocks the node until 5000 ms after that.
    EXPECT_EQ(node(1).teamBlockUntil[1], kStart + 4950 + 5000);
}

// With keepclaimednodeingoal set, keepClaimedNode and atClaimedNode are true while the node lies
// in the goal (radius 16 around $goalpos); with the goal far away both are false and the flag is
// rewritten as 0.
TEST_F(NodeClaimsTest, KeepInGoalIsClearedOnceTheNodeLeavesTheGoal) {
    struct Case {
        Vec3 goal;
        bool keeps;
    };
    for (const Case c : {Case{{0, 0, 0}, true}, Case{{300, 300, 0}, false}}) {
        build({aiNode("node_pathnode", {0, 0, 0})});
        Entity& e = soldier("axis", {100, 0, 0});
        claimNode(*world, e, 0, false);
        e.object->set("$goalpos", c.goal);
        e.object->set("goalradius", 16.0f);
        e.object->set("keepclaimednodeingoal", 1);
        EXPECT_EQ(keepClaimedNode(*world, e), c.keeps);
        EXPECT_EQ(atClaimedNode(*world, e), c.keeps) << "the actor stands 100 units away";
        EXPECT_TRUE(e.object->get("keepclaimednodeingoal") == Value(c.keeps ? 1 : 0));
    }
}

// updateClaimedNode claims the node an actor stands 5 units from ((3, 4) gives 5) when it is a
// cover node or a path node with its own yaw; a plain path node is left unclaimed.
TEST_F(NodeClaimsTest, TheUpkeepClaimsACoverNodeTheActorStandsAt) {
    struct Case {
        const char* name;
        const char* classname;
        const char* yaw;
        int32_t claimed;
    };
    const Case cases[] = {
        {"cover node", "node_cover_crouch", nullptr, 0},
        {"path node with its own angle", "node_pathnode", "90", 0},
        {"plain path node", "node_pathnode", nullptr, -1},
    };
    Entity* last = nullptr;
    for (const Case& c : cases) {
        build({aiNode(c.classname, {0, 0, 0}, c.yaw, {{1, 300}}), aiNode("node_pathnode", {300, 0, 0}, nullptr, {{0, 300}})});
        Entity& e = soldier("axis", {3, 4, 0});
        last = &e;
        updateClaimedNode(*world, e);
        EXPECT_EQ(e.claimedNode, c.claimed) << c.name;
    }
    // Away from its node the actor releases it.
    Entity& e = *last;
    claimNode(*world, e, 0, false);
    advance(50);
    place(e, {300, 0, 0});
    updateClaimedNode(*world, e);
    EXPECT_EQ(e.claimedNode, -1);
    EXPECT_EQ(node(0).claimExpiry, 0);
}

// A soldier following the player keeps its node while the player is 200 away, but gives it up once
// the player comes to (30, 0, 80), blocking the node for the allies team for 5000 ms.
TEST_F(NodeClaimsTest, AFollowerLeavesItsNodeToTheSentientItFollows) {
    build({aiNode("node_cover_crouch", {0, 0, 0})});
    Entity& e = soldier("allies", {0, 0, 0});
    claimNode(*world, e, 0, false);
    e.ai.followed = world->player;
    place(*world->player, {200, 0, 0});
    updateClaimedNode(*world, e);
    EXPECT_EQ(e.claimedNode, 0);
    place(*world->player, {30, 0, 80});
    updateClaimedNode(*world, e);
    EXPECT_EQ(e.claimedNode, -1);
    EXPECT_EQ(node(0).teamBlockUntil[2], kStart + 5000);
}

}  // namespace node_claims_test
