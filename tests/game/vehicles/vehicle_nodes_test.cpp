/*
 * Tests the vehicle path code: angle quantization on its own, node linking over the vehicle test
 * level, single calls to stepPath on a hand-built node list, and whole frames of a vehicle
 * attached to a node. Fixture tests call loadLevel first, with any extra nodes, and only then look
 * nodes up by targetname through node() and at(). VehiclePathMoveTest adds an entity "plane" and
 * puts it on a node with planeOn before frames run. recordNotifies must come after loading, since
 * it finds its entity by name and catches only the notifies raised after it is installed.
 */
#include "game/vehicles/vehicle_nodes.hpp"

#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;
using tlm::test::vehicleNode;

namespace vehicle_nodes_test {

// Every result must lie in (-180, 180] and match within 0.006, a little over one step of 360/65536
// = 0.005493164 degrees. Example: 190 wraps to 190 - 360 = -170, and 765 loses two full turns to
// give 45. The 1e30 case is expected to give what the same formula gives: scale by 65536/360, take
// fmod 65536, and scale back. Infinities and NaN map to 0.
TEST(QuantizeAngle, MapsEveryFloatIntoHalfOpenTurn) {
    struct Case {
        float in;
        float out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0.0f},
        {90.0f, 90.0f},
        {180.0f, 180.0f},
        {190.0f, -170.0f},
        {-190.0f, 170.0f},
        {350.0f, -10.0f},
        {720.0f + 45.0f, 45.0f},
        {1.0e30f, quantizeAngle(std::fmod(1.0e30f * 182.04445f, 65536.0f) * 0.005493164f)},
        {inf, 0.0f},
        {-inf, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        const float q = quantizeAngle(c.in);
        EXPECT_NEAR(q, c.out, 0.006f) << c.in;
        EXPECT_GT(q, -180.0f) << c.in;
        EXPECT_LE(q, 180.0f) << c.in;
    }
    // Steps of 360/65536, truncated towards zero.
    EXPECT_FLOAT_EQ(quantizeAngle(0.0054f), 0.0f);
    // 0.0055 × 182.04445 ≈ 1.001 units, which truncates to one step, while 0.0054 gives ≈ 0.983
    // units and truncates to zero.
    EXPECT_FLOAT_EQ(quantizeAngle(0.0055f), 0.005493164f);
}

class VehicleNodesTest : public tlm::test::VehicleLevelTest {
protected:
    // node() throws for an unknown name, so a misspelt name fails the test instead of indexing out
    // of range.
    const VehicleNode& at(const std::string& name) const { return world->vehicles.nodes[static_cast<size_t>(node(name))]; }
};

// The default level holds exactly three nodes, linked a → b → c, with c ending the chain (next
// -1). Node b is expected to have speed 352 and lookahead 1, and a lies 100 units from b.
TEST_F(VehicleNodesTest, SpeedsBetweenNodesFollowTheDistance) {
    loadLevel();
    ASSERT_EQ(world->vehicles.nodes.size(), 3u);
    EXPECT_EQ(at("a").next, node("b"));
    EXPECT_EQ(at("b").prev, node("a"));
    EXPECT_EQ(at("c").next, -1);
    EXPECT_FLOAT_EQ(at("b").speed, 352.0f);
    EXPECT_FLOAT_EQ(at("b").lookahead, 1.0f);
    EXPECT_FLOAT_EQ(at("a").distToNext, 100.0f);
    // The speeds are also written back to the script node objects as float values, in node index
    // order.
    const float speeds[] = {176.0f, 352.0f, 528.0f};
    for (size_t i = 0; i < 3; ++i) {
        const Value speed = world->vehicleNodeObjects[i]->get("speed");
        ASSERT_TRUE(speed.is<float>());
        EXPECT_FLOAT_EQ(speed.asFloat(), speeds[i]);
    }
    // vehicleNodeIndex maps a node object back to its position in vehicleNodeObjects, here 1.
    EXPECT_EQ(vehicleNodeIndex(*world, Value(world->vehicleNodeObjects[1])), 1);
}

// p, q and r get an empty fourth field, and each ends up unlinked with speed 1. l0 gets "0" in its
// last field, and it too is unlinked, with lookahead stored as 1. "self" targets itself and ends
// with neither next nor prev.
TEST_F(VehicleNodesTest, ChainsWithoutSpeedsOrLookaheadEndAtEachNode) {
    loadLevel({vehicleNode("p", "q", "0 0 50", "", "1"), vehicleNode("q", "r", "100 0 50", "", "1"),
               vehicleNode("r", "", "200 0 50", "", "1"), vehicleNode("l0", "l1", "0 100 50", "10", "0"),
               vehicleNode("l1", "", "100 100 50", "10", "1"), vehicleNode("self", "self", "0 200 50", "10", "1")});
    for (const char* name : {"p", "q", "r"}) {
        EXPECT_EQ(at(name).next, -1) << name;
        EXPECT_FLOAT_EQ(at(name).speed, 1.0f) << name;
    }
    EXPECT_EQ(at("l0").next, -1);
    EXPECT_FLOAT_EQ(at("l0").lookahead, 1.0f);
    EXPECT_EQ(at("self").next, -1);
    EXPECT_EQ(at("self").prev, -1);
}

// r, whose last argument is true, sits between p and q. With c = 100·cos10 and s = 100·sin10, p →
// r points at yaw -10 and q → s points at yaw +10. r is expected at yaw 0, halfway through -10 → 0
// → +10, instead of turning through 180.
TEST_F(VehicleNodesTest, ARotateNodeBetweenFacingsTurnsTheShortWay) {
    // p faces yaw 350 towards r; q faces yaw 10 towards s; r lies halfway by distance.
    const float c = std::cos(10.0f * kDegToRad) * 100.0f, s = std::sin(10.0f * kDegToRad) * 100.0f;
    // std::to_string prints six decimals, so the computed positions keep their precision through
    // the map strings.
    auto pos = [](float x, float y) { return std::to_string(x) + " " + std::to_string(y) + " 50"; };
    loadLevel({vehicleNode("p", "r", pos(0, 0), "10", "1"), vehicleNode("r", "q", pos(c, -s), "", "", true),
               vehicleNode("q", "s", pos(c + 100, -s), "10", "1"), vehicleNode("s", "", pos(2 * c + 100, 0), "10", "1")});
    EXPECT_NEAR(at("p").angles[1], -10.0f, 0.01f);
    EXPECT_NEAR(at("r").angles[1], 0.0f, 0.01f);
    // The rotate node's computed angles are also written to its script object.
    EXPECT_EQ(world->vehicleNodeObjects[static_cast<size_t>(node("r"))]->get("angles").asVector(), at("r").angles);
}

// Undefined, an integer and a vehicle entity object each make vehicleNodeIndex throw with the same
// message.
TEST_F(VehicleNodesTest, OnlyVehicleNodeObjectsHaveAnIndex) {
    loadLevel();
    for (const Value& v : {Value(), Value(1), Value(named("XModel/Truck").object)}) {
        try {
            vehicleNodeIndex(*world, v);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not a vehicle node");
        }
    }
}

// Node 0 heads +x towards node 1, 100 units away. The switch copy of node 0 heads +y to node 2
// instead. All speeds are 200 and all lookaheads 0.1.
TEST(StepPath, ASwitchNodeRedirectsOneStepAndLeavesTheListAlone) {
    std::vector<VehicleNode> nodes(3);
    nodes[0].targetname = "s";
    nodes[0].next = 1;
    nodes[0].dirToNext = {1, 0, 0};
    nodes[0].distToNext = 100;
    nodes[1].origin = {100, 0, 0};
    nodes[2].origin = {0, 100, 0};
    for (VehicleNode& n : nodes) {
        n.speed = 200;
        n.lookahead = 0.1f;
    }
    VehiclePathPos pos;
    pos.node = 0;
    pos.speed = 200;
    pos.lookahead = 0.1f;
    // savedNode and switchNode both start as copies of node 0. Only the switch copy is redirected
    // to node 2.
    pos.savedNode = nodes[0];
    pos.switchNode = nodes[0];
    pos.switchNode.next = 2;
    pos.switchNode.dirToNext = {0, 1, 0};
    pos.switchActive = true;

    // With no wait node (-1) the call returns false. The 10-unit step (fraction 0.1 of the
    // 100-unit segment) runs along the switch direction +y, which gives yaw 90.
    EXPECT_FALSE(stepPath(nodes, pos, -1));
    EXPECT_NEAR(pos.origin[0], 0.0f, 1e-4f);
    EXPECT_NEAR(pos.origin[1], 10.0f, 1e-4f);
    EXPECT_NEAR(pos.angles[1], 90.0f, 0.01f);
    // The list's own node 0 still points at node 1 along +x after the switched step.
    EXPECT_EQ(nodes[0].next, 1);
    EXPECT_EQ(nodes[0].dirToNext, (Vec3{1, 0, 0}));

    // Without the switch the same step goes along x, and passes the wait node 0.
    pos = {};
    // The state is reset, so switchActive is false and the step follows node 0's own link.
    pos.node = 0;
    pos.speed = 200;
    pos.lookahead = 0.1f;
    EXPECT_TRUE(stepPath(nodes, pos, 0));
    EXPECT_NEAR(pos.origin[0], 10.0f, 1e-4f);
    EXPECT_NEAR(pos.fraction, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(pos.speed, 200.0f);
}

// Adds a vehicle "plane" (truck model, type "plane") at 0 0 50 to whatever extra nodes a test
// loads.
class VehiclePathMoveTest : public VehicleNodesTest {
protected:
    void loadPlane(const std::vector<tlm::test::MapEntity>& extra = {}) {
        std::vector<tlm::test::MapEntity> entities = extra;
        entities.push_back(vehicleEntity("plane", "xmodel/truck", "plane", "0 0 50"));
        loadLevel(entities);
    }
    // The plane attached to the node and standing on it.
    VehicleState& planeOn(const std::string& name) {
        // The origin is set by hand after attach, so that the entity's "origin" field starts
        // exactly on the node.
        VehicleState& s = state("plane");
        attach(s, node(name));
        named("plane").object->set("origin", at(name).origin);
        return s;
    }
};

// On the chain's last node c, the first frame raises nothing. Each later frame raises
// reached_end_node, while the speed stays 0, the plane stays on c and pathProgress stays within
// (0, 1].
TEST_F(VehiclePathMoveTest, AVehicleOnTheLastNodeStaysAndIsToldEachFrame) {
    loadPlane();
    VehicleState& s = planeOn("c");
    const auto notifies = recordNotifies("plane");
    frame();
    EXPECT_TRUE(notifies->empty());
    frame();
    frame();
    EXPECT_EQ(*notifies, (std::vector<std::string>{"reached_end_node", "reached_end_node"}));
    EXPECT_EQ(field("plane", "origin"), at("c").origin);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_GT(s.pathProgress, 0.0f);
    EXPECT_LE(s.pathProgress, 1.0f);
}

TEST_F(VehiclePathMoveTest, SpeedChangesReachTheirTargetExactly) {
    loadPlane();
    VehicleState& s = planeOn("a");
    s.speedMode = 1;
    s.speed = 200;
    s.targetSpeed = 100;
    s.accel = 400;
    s.waitSpeed = 130;
    const auto notifies = recordNotifies("plane");
    std::vector<float> speeds;
    std::vector<size_t> notifiedAt;
    for (int i = 0; i < 6; ++i) {
        frame();
        speeds.push_back(s.speed);
        // Records the 1-based frame number, since the speed for this frame has already been
        // pushed.
        if (!notifies->empty()) notifiedAt.push_back(speeds.size());
        notifies->clear();
    }
    EXPECT_EQ(speeds, (std::vector<float>{180, 160, 140, 120, 100, 100}));
    EXPECT_EQ(notifiedAt, (std::vector<size_t>{4}));

    // Back to the node speeds: mode 0 once they are met.
    s.speedMode = 2;
    // The huge acceleration lets a single frame reach the node speeds, after which the mode falls
    // back to 0.
    s.accel = 100000;
    frame();
    EXPECT_EQ(s.speedMode, 0);
}

// h1 and h3 get "20" and h2 gets no speed. The plane is driven at 176 in mode 1. The entity
// advances 176 × 0.05 = 8.8 units each frame, while pathPos.origin changes only in frames 3 and 5.
TEST_F(VehiclePathMoveTest, HalfThePathSpeedCommitsEverySecondFrame) {
    loadPlane({vehicleNode("h1", "h2", "0 -200 50", "20", "0.1"), vehicleNode("h2", "h3", "100 -200 50"),
               vehicleNode("h3", "", "200 -200 50", "20")});
    VehicleState& s = planeOn("h1");
    s.speedMode = 1;
    s.speed = s.targetSpeed = 176;
    std::vector<bool> committed;
    for (int i = 0; i < 6; ++i) {
        const Vec3 before = s.pathPos.origin;
        frame();
        committed.push_back(s.pathPos.origin != before);
        EXPECT_NEAR(field("plane", "origin")[0], 8.8f * static_cast<float>(i + 1), 1e-3f) << "frame " << i + 1;
    }
    EXPECT_EQ(committed, (std::vector<bool>{false, false, true, false, true, false}));
}

// Both nodes get speed 1e-7. After two frames at speed 1000, the plane is still on t1 and has
// moved forward by less than 1e-3, with pathProgress still within (0, 1].
TEST_F(VehiclePathMoveTest, ANearlyStillNodeEndsItsFrame) {
    loadPlane({vehicleNode("t1", "t2", "0 -400 50", "0.0000001", "1"),
               vehicleNode("t2", "", "100 -400 50", "0.0000001")});
    VehicleState& s = planeOn("t1");
    s.speedMode = 1;
    s.speed = s.targetSpeed = 1000;
    frame();
    frame();
    EXPECT_GT(s.pathProgress, 0.0f);
    EXPECT_LE(s.pathProgress, 1.0f);
    EXPECT_EQ(s.pathPos.node, node("t1"));
    EXPECT_GT(field("plane", "origin")[0], 0.0f);
    EXPECT_LT(field("plane", "origin")[0], 1e-3f);
}

}  // namespace vehicle_nodes_test
