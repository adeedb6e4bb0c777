/*
 * Walks one bot along a hand-built navigation graph to a script goal in an arena with a wall
 * across the straight line. It checks that the bot arrives, that its entity and its own state
 * agree, and that path-search and walk costs were recorded.
 */
#include "game/bots/bot_frame.hpp"

#include "game/bots/bot_frame_fixture.hpp"
#include "game/bots/bot_goals.hpp"
#include "game/bots/bots.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace bot_frame_walk_test {

using namespace tlm::game;

class BotFrameWalkTest : public tlm::test::BotFrameFixture {};

TEST_F(BotFrameWalkTest, ABotInAMatchWalksItsPathToItsGoal) {
    tlm::test::MapBuilder map = floorArena();
    map.box({200, -300, 0}, {216, 100, 128});  // a wall to walk around
    startArena(1, 0, "", &map);
    play(0, "allies", {0, 0, 0});
    NavGraph graph;
    // Six nodes chained in order, each link costed by its length in both directions; the route
    // climbs to y 160 to pass above the wall's end at y 100.
    graph.nodes = {{0, 0, 0}, {100, 0, 0}, {150, 160, 0}, {260, 160, 0}, {320, 60, 0}, {400, 0, 0}};
    graph.links.resize(graph.nodes.size());
    for (uint32_t i = 0; i + 1 < graph.nodes.size(); ++i) {
        const float cost = distance(graph.nodes[i], graph.nodes[i + 1]);
        graph.links[i].push_back({i + 1, cost, 0, 0.0f});
        graph.links[i + 1].push_back({i, cost, 0, 0.0f});
    }
    graph.step = 32.0f;
    // Every node is a primary node, and buildIndex runs only after the nodes, links, step and
    // primary count are all set.
    graph.primaryCount = graph.nodes.size();
    graph.buildIndex();
    BotSystem& system = mpBotSystem(*world);
    system.nav = std::move(graph);
    world->pathGraph = system.nav->toPathGraph();
    mpBotSetGoal(*world, 0, {400, 0, 0}, 48.0f, false);

    int passes = 0;
    // Capped at 300 passes so a stuck bot ends the loop; the goal must be reached in fewer than
    // 200.
    while (!bot(0).goalReached && passes < 300) {
        pass();
        ++passes;
    }
    EXPECT_TRUE(bot(0).goalReached) << mpBotDescribe(*world, 0);
    EXPECT_LT(passes, 200);
    const Vec3 origin = player(0).object->get("origin").asVector();
    EXPECT_LT(distance(origin, {400, 0, 0}), 48.0f);
    // After the walk, the entity's origin and the bot's own state hold the same point.
    EXPECT_EQ(origin, bot(0).ps.origin);
    EXPECT_GT(origin[1], -1.0f) << "it did not walk through the wall";
    EXPECT_EQ(bot(0).goalText, "goal");
    EXPECT_GE(mpBotCost(*world).peakPathSearches, 1);
    EXPECT_GT(mpBotWalkMs(*world), 0);
}

}  // namespace bot_frame_walk_test
