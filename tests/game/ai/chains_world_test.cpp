/*
 * Tests friendly chains in a built level. The spawn numbers path nodes linked by target and
 * targetname into chains, and touching a trigger_friendlychain sets a sentient's chainNode. The
 * setfriendlychain builtin checks its self and its node, and followFriendlyChain picks a goal node
 * for a follower inside a window of chain positions counted from the player's node. The fixture
 * builds an AI room with a ten-node chain and one named node on no chain, then takes what the
 * spawn printed. Tests call the world functions directly and compare chainNode, chainGoal,
 * claimedNode and the lines from takeLines.
 */
#include "game/ai/chains_world.hpp"

#include "game/ai/perception.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;
using tlm::test::AiNode;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;

namespace chains_world_test {

// Node i stands at x = -400 + 80 i, so n1 is at -320 and n9 at 320; a node's chain order is its
// index plus one.
constexpr int kChain = 10;  // nodes 0 to 9: "n0" -> "n1" -> ... along x from -400, 80 apart
// The lone node is pushed right after the chain, so its index equals kChain.
constexpr int kLone = 10;   // node "lone", named but on no chain

class ChainsWorldTest : public tlm::test::NodeLevel {
protected:
    // One test sets the chain log variable; unsetting it here keeps log lines out of the tests
    // that follow.
    void TearDown() override { unsetenv("TLM_CHAIN_LOG"); }

    // Extra nodes go after the lone one, so the first extra gets index 11 and the second 12, which
    // the bad-node message relies on.
    static std::vector<AiNode> chainNodes(std::vector<AiNode> extra = {}) {
        std::vector<AiNode> nodes;
        for (int i = 0; i < kChain; ++i) {
            AiNode n = aiNode("node_pathnode", {-400.0f + 80.0f * float(i), 0, 0});
            n.keys.push_back({"targetname", "n" + std::to_string(i)});
            if (i + 1 < kChain) n.keys.push_back({"target", "n" + std::to_string(i + 1)});
            nodes.push_back(n);
        }
        AiNode lone = aiNode("node_pathnode", {0, 300, 0});
        lone.keys.push_back({"targetname", "lone"});
        nodes.push_back(lone);
        for (AiNode& n : extra) nodes.push_back(std::move(n));
        return nodes;
    }

    void chainLevel(MapBuilder map = tlm::test::aiRoom(), std::vector<MapEntity> more = {}) {
        // The player spawns at (-400, -400, 0), the spot that the follower error lines print.
        build(chainNodes(), std::move(map), {-400.0f, -400.0f, 0.0f}, std::move(more));
        takeLines();
    }

    // A trigger entity with the target, not placed in the map.
    Entity& trigger(const char* target) {
        Entity* t = world->spawnEntity("trigger_friendlychain");
        // A null target leaves the field unset, which the no-target case of the touch test needs.
        if (target) t->object->set("target", target);
        return *t;
    }

    // An allied soldier at the node's spot following the player along the chain.
    Entity& follower(int32_t atNode, int32_t followMin, int32_t followMax) {
        Entity& e = soldier("allies", nodeAt(atNode));
        e.object->set("targetname", "buddy");
        // With the player as goal entity, followmin and followmax give the window in chain
        // positions counted from the player's node, as the follower test traces.
        e.object->set("$goalent", Value(world->player->object));
        e.object->set("followmin", followMin);
        e.object->set("followmax", followMax);
        return e;
    }

    Entity& player() { return *world->player; }
};

TEST_F(ChainsWorldTest, TheMapSpawnNumbersTheChainsOfThePathNodes) {
    chainLevel();
    const FriendlyChains& chains = world->ai.friendlyChains;
    ASSERT_EQ(chains.nodes.size(), size_t(kChain + 1));
    for (int i = 0; i < kChain; ++i) {
        EXPECT_EQ(chains.chainOf[size_t(i)], 1) << i;
        EXPECT_EQ(chains.orderOf[size_t(i)], i + 1) << i;
    }
    // A named node that nothing targets and that targets nothing gets chain 0.
    EXPECT_EQ(chains.chainOf[kLone], 0);
    EXPECT_EQ(chains.rngState, 1u);
    // Before any trigger or follower runs, the player is on no node and has no node time.
    EXPECT_EQ(player().chainNode, -1);
    EXPECT_EQ(player().chainNodeTime, -1);
}

TEST_F(ChainsWorldTest, AChainFaultEndsTheSpawnAndABadNodePrintsItsLines) {
    AiNode twice = aiNode("node_pathnode", {0, 200, 0});
    // n2 already targets n3, so this second node targeting n3 makes the spawn throw.
    twice.keys.push_back({"target", "n3"});
    try {
        build(chainNodes({twice}));
        FAIL() << "the spawn went on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "multiple nodes target node with name 'n3'");
    }

    // A node outside the room does not land: it is bad, and every chain loses its numbering.
    AiNode floating = aiNode("node_pathnode", {2000, 0, 0});
    floating.keys.push_back({"targetname", "far"});
    AiNode head = aiNode("node_pathnode", {0, 200, 0});
    head.keys.push_back({"target", "far"});
    // head is index 11 and targets floating, index 12, which lies at x 2000 outside the room, as
    // the printed error shows.
    build(chainNodes({head, floating}));
    std::vector<std::string> printed;
    for (const std::string& line : takeLines())
        if (line.find("friendly chain") != std::string::npos) printed.push_back(line);
    EXPECT_EQ(printed, (std::vector<std::string>{"Error: bad node [12] in friendly chain at (2000.000000 0.000000 0.000000)",
                                                 "Bad node in friendly chain"}));
    // Thirteen nodes, being ten chain nodes, lone, head and floating, are all left on chain 0.
    EXPECT_EQ(world->ai.friendlyChains.chainOf, std::vector<int32_t>(13, 0));
    // With n0 on no chain, setting the player's chain to node 0 throws.
    EXPECT_THROW(setFriendlyChain(*world, player(), 0), std::runtime_error);
}

TEST_F(ChainsWorldTest, TheTriggerSetsThePlayersNodeBeforeItsNotify) {
    MapBuilder map = tlm::test::aiRoom();
    map.beginModel();
    // Brush model *1 spans -440 to -360 around the player's spawn at (-400, -400), so runTriggers
    // finds the player inside it.
    map.box({-440, -440, 0}, {-360, -360, 64});
    map.endModel();
    chainLevel(map, {{{"classname", "trigger_friendlychain"}, {"model", "*1"}, {"target", "n3"}}});
    // watch waits for the trigger's notify and prints the toucher's node through chainnodeof,
    // registered just below.
    folder.addLevelScript("m", "main()\n{\n}\nwatch()\n{\n    self waittill(\"trigger\", who);\n"
                               "    println(\"woken on node \" + chainnodeof(who));\n}\n");
    world->vm.registerBuiltin("chainnodeof", [this](tlm::script::CallContext& c) {
        return Value(world->entityOf(c.arg(0))->chainNode);
    });
    // The thread starts with the trigger as self before runTriggers, so it is already waiting when
    // the touch notifies.
    world->vm.start("maps/m.gsc", "watch", {}, Value(first("trigger_friendlychain")->object));
    world->runTriggers();
    EXPECT_EQ(player().chainNode, 3);
    world->vm.drainReady();
    // Node 3 in the printed line shows chainNode was set before the notify woke the thread.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"woken on node 3"}));
}

TEST_F(ChainsWorldTest, TouchingTakesTheTargetedNodeOrPrintsWhyNot) {
    chainLevel();
    struct Case {
        const char* target;
        std::vector<std::string> printed;
        int32_t node;
    } cases[] = {
        {nullptr, {"ERROR: trigger_friendlychain must target a friendly chain node"}, -1},
        {"lone", {"ERROR: Node 'lone' is not part of a friendly chain"}, -1},
        {"gone\x1b[2J", {"ERROR: Friendly chain node 'gone\\x1B[2J' does not exist"}, -1},
        {"n4", {}, 4},
    };
    // Each case first resets the player's node so a node left by an earlier case cannot pass for a
    // result; only n4, which is on the chain, is taken, and the control byte in the missing name
    // is printed as a \x1B escape.
    for (const Case& c : cases) {
        player().chainNode = -1;
        touchFriendlyChain(*world, trigger(c.target), player());
        EXPECT_EQ(takeLines(), c.printed) << (c.target ? c.target : "no target");
        EXPECT_EQ(player().chainNode, c.node) << (c.target ? c.target : "no target");
    }
}

TEST_F(ChainsWorldTest, TheChainLogNamesTheTriggerAndOnlyChanges) {
    chainLevel();
    setenv("TLM_CHAIN_LOG", "1", 1);
    // The log line gives the trigger's entity number, the node's targetname and the level time;
    // the second touch finds the player already on n2 and prints nothing.
    Entity& t = trigger("n2");
    touchFriendlyChain(*world, t, player());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"friendlychain: trigger #" + std::to_string(t.number) +
                                                     " sets node n2 at 10000 ms"}));
    touchFriendlyChain(*world, t, player());  // already there
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(ChainsWorldTest, TriggersDoNothingWithoutAiOrForNonSentients) {
    chainLevel();
    world->cvars["g_spawnai"] = "0";
    touchFriendlyChain(*world, trigger("n2"), player());
    EXPECT_EQ(player().chainNode, -1);
    world->cvars["g_spawnai"] = "1";
    // A script_model is no sentient, so its node stays -1.
    Entity& mover = *world->spawnEntity("script_model");
    touchFriendlyChain(*world, trigger("n2"), mover);
    EXPECT_EQ(mover.chainNode, -1);
    // An allied soldier is a sentient but not a player and still takes the node; none of the three
    // touches prints.
    Entity& soldierOnChain = soldier("allies", {0, -200, 0});
    touchFriendlyChain(*world, trigger("n2"), soldierOnChain);
    EXPECT_EQ(soldierOnChain.chainNode, 2);
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(ChainsWorldTest, SetFriendlyChainChecksItsPlayerAndNode) {
    chainLevel();
    const Value playerObject(player().object);
    // The lone node is placed at (0, 300, 0), the position that the last case's message prints
    // with two decimals.
    placeNode(kLone, {0, 300, 0});
    call("setfriendlychain", playerObject, {Value(node(5).object)});
    EXPECT_EQ(player().chainNode, 5);

    Entity& buddy = soldier("allies", {0, -200, 0});
    struct Case {
        const char* what;
        Value self;
        std::vector<Value> args;
        std::string error;
    } cases[] = {
        {"an actor", Value(buddy.object), {Value(node(2).object)}, "Entity must be a player"},
        {"no entity", Value(), {Value(node(2).object)}, "Entity must be a player"},
        {"no node", playerObject, {}, "sentient SetFriendlyChain <node>, where <none> is on a friendly chain."},
        {"two nodes", playerObject, {Value(node(2).object), Value(node(3).object)},
         "sentient SetFriendlyChain <node>, where <none> is on a friendly chain."},
        {"a soldier as node", playerObject, {Value(buddy.object)}, "setfriendlychain: not a pathnode"},
        {"a number as node", playerObject, {Value(int32_t{3})}, "setfriendlychain: not a pathnode"},
        {"a node on no chain", playerObject, {Value(node(kLone).object)},
         "Node 10 (0.00, 300.00, 0.00) is not a friendly chain node.\n"},
    };
    // Every case must throw its own message, and afterwards the player's node must still be 5, so
    // no failing call changes it.
    for (Case& c : cases) {
        try {
            call("setfriendlychain", c.self, c.args);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
    }
    EXPECT_EQ(player().chainNode, 5);
}

TEST_F(ChainsWorldTest, NodeTextsOfHugePositionsAreWhole) {
    chainLevel();
    // 3e38 as a float is exactly 300000000549775575777803994281145270272, and the message prints
    // all its digits plus two decimals rather than an exponent.
    placeNode(kLone, {3e38f, -3e38f, 3e38f});
    try {
        setFriendlyChain(*world, player(), kLone);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string big = "300000000549775575777803994281145270272.00";
        EXPECT_EQ(std::string(e.what()),
                  "Node 10 (" + big + ", -" + big + ", " + big + ") is not a friendly chain node.\n");
    }
}

TEST_F(ChainsWorldTest, AFollowerClaimsTheDeepestNodeOfItsWindow) {
    chainLevel();
    place(player(), nodeAt(4));  // position 5
    player().chainNode = 0;       // refreshed to the nearest chain node
    // Window 1 to 3 from position 5 spans positions 6 to 8; the follower takes the deepest,
    // position 8, which is node 7.
    Entity& e = follower(1, 1, 3);
    followFriendlyChain(*world, e);
    // followFriendlyChain refreshed the player's node from 0 to 4, the chain node at its spot, and
    // stamped the time.
    EXPECT_EQ(player().chainNode, 4);
    EXPECT_EQ(player().chainNodeTime, kStart);
    EXPECT_EQ(e.chainGoal, 7);  // position 8
    EXPECT_EQ(e.claimedNode, 7);

    // A second follower does not take the first one's goal.
    Entity& second = follower(2, 1, 3);
    // With position 8 claimed, the same window leaves position 7, node 6, for the second follower.
    followFriendlyChain(*world, second);
    EXPECT_EQ(second.chainGoal, 6);
    EXPECT_EQ(second.claimedNode, 6);

    // The goal stays while the window and the 64 units around it hold.
    place(e, nodeAt(7));
    place(player(), nodeAt(5));
    // With the player on node 5 (position 6) the window spans 7 to 9, and the first follower
    // standing on position 8 keeps goal 7 without printing.
    advance(50);
    followFriendlyChain(*world, e);
    EXPECT_EQ(e.chainGoal, 7);
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(ChainsWorldTest, APlayerOnNoChainMakesFollowersPrintAtEachChoice) {
    chainLevel();
    // The player keeps chainNode -1, so each choice prints an error naming the follower at node 1,
    // (-320 0 0), and the player at its spawn; two calls 50 ms apart print the line twice.
    Entity& e = follower(1, 1, 3);
    e.chainGoal = 3;
    followFriendlyChain(*world, e);
    advance(50);
    followFriendlyChain(*world, e);
    const std::string line =
        "ERROR: Sentient buddy at (-320 0 0) is following the sentient player at (-400 -400 0) that is not on a "
        "friendly chain";
    EXPECT_EQ(takeLines(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(e.chainGoal, 3);  // unchanged

    // Names without a targetname are class names; outside bytes are escaped; huge places are whole.
    e.object->set("targetname", "");
    place(player(), {3e38f, 0.0f, 0.0f});
    player().object->set("targetname", "p\n1");
    advance(50);
    followFriendlyChain(*world, e);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"ERROR: Sentient " + e.classname +
                                                     " at (-320 0 0) is following the sentient p\\x0A1 at "
                                                     "(300000000549775575777803994281145270272 0 0) that is not on a "
                                                     "friendly chain"}));
}

TEST_F(ChainsWorldTest, AWindowTurnedAroundOrAnEnemyClearsTheGoal) {
    chainLevel();
    player().chainNode = 0;
    // A followmin of 3 above a followmax of 1 is a window turned around, and the goal set to 4 is
    // cleared.
    Entity& e = follower(1, 3, 1);
    e.chainGoal = 4;
    followFriendlyChain(*world, e);
    EXPECT_EQ(e.chainGoal, -1);

    // An axis soldier following the allied player follows an enemy, so its goal and claim both go
    // to -1.
    Entity& enemy = soldier("axis", nodeAt(2));
    enemy.object->set("$goalent", Value(player().object));
    enemy.object->set("followmin", int32_t{1});
    enemy.object->set("followmax", int32_t{3});
    enemy.chainGoal = 4;
    followFriendlyChain(*world, enemy);
    EXPECT_EQ(enemy.chainGoal, -1);
    EXPECT_EQ(enemy.claimedNode, -1);
    // Following an enemy also leaves a record of it, known at kStart at the player's position
    // (-400, -400, 0).
    const SentientInfo* known = findSentientRecord(enemy, player());
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->lastKnownTime, kStart);
    EXPECT_EQ(known->knownPosition, (Vec3{-400.0f, -400.0f, 0.0f}));

    // A goal entity that is no sentient clears the goal too.
    e.object->set("followmin", int32_t{1});
    e.object->set("followmax", int32_t{3});
    e.chainGoal = 4;
    // A path node as goal entity clears the goal even after the window is set back to 1 to 3.
    e.object->set("$goalent", Value(node(3).object));
    followFriendlyChain(*world, e);
    EXPECT_EQ(e.chainGoal, -1);
}

}  // namespace chains_world_test
