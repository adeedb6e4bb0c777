/*
 * Checks path planning and path following for bots: the per-pass search budget, failed and
 * needless searches, corridor short cuts, advancing along the path by arrival radius, dropping
 * paths that cannot be walked, heading and stance wishes for links, objective triggers, and
 * special link traversal with link removal. Most tests build a nav graph with `lineGraph` or
 * `corridorGraph`, place bots with the fixture and call one path function on a frame made by
 * `frameOf`. Shared state checked across bots includes `pathSearchesThisFrame`, `linkFailures` and
 * `graphEdits` in the bot system, and the world's path graph.
 */
#include "game/bots/bot_paths.hpp"

#include "game/bots/bot_walk_fixture.hpp"
#include "game/mp/mp_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::BotWalkFixture;
using tlm::test::corridorGraph;
using tlm::test::lineGraph;
using tlm::test::MapBuilder;

namespace bot_paths_test {

namespace script = tlm::script;

// No members beyond the shared walking fixture.
class BotPathsTest : public BotWalkFixture {};

// Ten bots without paths all want a search, but each pass starts at most two, in slot order. Five
// passes therefore plan all ten, and slot 3 is planned on the second pass, at time 50.
TEST_F(BotPathsTest, AtMostTwoSearchesStartInOnePass) {
    startWalk(floorMap());
    setGraph(corridorGraph({0, 0, 0}, 20, 48.0f));
    for (size_t slot = 1; slot <= 10; ++slot) {
        MpBot& bot = addBot(slot, {48.0f * static_cast<float>(slot - 1), 0, 0});
        bot.goalSet = true;
        bot.goalOrigin = {48.0f * 19, 0, 0};
        // The next scheduled search lies far in the future, so only a missing path causes a
        // search.
        bot.repathTime = 1000000;
    }
    auto planned = [&] {
        std::vector<size_t> out;
        for (size_t slot = 1; slot <= 10; ++slot) {
            if (!botAt(slot).path.empty()) out.push_back(slot);
        }
        return out;
    };
    pathPass();
    EXPECT_EQ(planned(), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(world->botSystem->pathSearchesThisFrame, 2);
    world->levelTime += 50;
    pathPass();
    EXPECT_EQ(planned(), (std::vector<size_t>{1, 2, 3, 4}));
    for (int pass = 0; pass < 3; ++pass) {
        world->levelTime += 50;
        pathPass();
    }
    EXPECT_EQ(planned().size(), 10u);
    EXPECT_EQ(botAt(3).lastPathTime, 50);
    // Each path runs from the bot's own node to the node nearest the objective.
    EXPECT_EQ(botAt(4).path.front(), 3);
    EXPECT_EQ(botAt(4).path.back(), 19);
}

// With no link between the two pieces, the search fails. Each failure raises `stuck` by one and is
// retried on the next pass.
TEST_F(BotPathsTest, AFailedSearchRaisesStuckAndTriesAgainNextPass) {
    startWalk(floorMap());
    // Two pieces without a link between them.
    NavGraph g = lineGraph({{0, 0, 0}, {48, 0, 0}});
    NavGraph far = lineGraph({{400, 0, 0}, {448, 0, 0}});
    // The far piece's nodes become 2 and 3. Its links are written by hand with those indices,
    // because the copied piece numbers them 0 and 1.
    g.nodes.insert(g.nodes.end(), far.nodes.begin(), far.nodes.end());
    g.links.push_back({{3, 48.0f, 0, 0.0f}});
    g.links.push_back({{2, 48.0f, 0, 0.0f}});
    g.primaryCount = 4;
    setGraph(std::move(g));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.goalSet = true;
    bot.goalOrigin = {448, 0, 0};
    pathPass();
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(bot.stuck, 1);
    world->levelTime = 50;
    pathPass();
    EXPECT_EQ(bot.stuck, 2);
    EXPECT_EQ(bot.lastPathTime, 50);
}

// The goal lies 10 units away, outside its 4-unit radius, but its nearest node is the bot's own.
// No path is built and no failure is counted, and the path phase heads straight for the goal
// instead.
TEST_F(BotPathsTest, StandingOnTheObjectiveNodeIsNoFailure) {
    startWalk(floorMap());
    setGraph(corridorGraph({0, 0, 0}, 3, 48.0f));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.goalSet = true;
    bot.goalOrigin = {10, 0, 0};
    bot.goalRadius = 4.0f;  // not yet there, but the nearest node is the bot's own
    pathPass();
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(bot.stuck, 0);
    // It walks straight at the objective instead.
    BotMoveFrame frame = frameOf(bot);
    world->botSystem->pathSearchesThisFrame = 0;
    mpBotPathPhase(*world, bot, frame);
    EXPECT_FLOAT_EQ(frame.move[0], 1.0f);
    EXPECT_FLOAT_EQ(frame.move[1], 0.0f);
}

// The short cut moves the path index up to four nodes ahead along a straight corridor, from 1 to
// 5. It never passes a node that rises, such as node 7 at z 24, so the next call stops at 6. It
// also stops before a link that is not plain.
TEST_F(BotPathsTest, TheCorridorShortCutReachesFourNodesAheadAndStopsAtAStep) {
    startWalk(floorMap());
    NavGraph g = corridorGraph({0, 0, 0}, 10, 32.0f);
    g.nodes[7][2] = 24.0f;  // a step up the short cut may not take
    NavGraph& graph = setGraph(std::move(g));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.path = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    bot.pathIndex = 1;
    BotMoveFrame frame = frameOf(bot);
    mpBotShortCut(*world, bot, frame);
    EXPECT_EQ(bot.pathIndex, 5u);
    mpBotShortCut(*world, bot, frame);
    EXPECT_EQ(bot.pathIndex, 6u) << "the node before the step";
    // A link that is not plain stops it as well.
    graph.links[1][1].kind = kNavCrouch;  // node 1 -> node 2
    bot.pathIndex = 0;
    mpBotShortCut(*world, bot, frame);
    EXPECT_EQ(bot.pathIndex, 1u);
}

// Nodes 3 and 4 lie behind the wall seen from the bot, so the short cut stops at node 2, the
// farthest node in clear view.
TEST_F(BotPathsTest, TheShortCutTakesTheFarthestNodeInClearView) {
    MapBuilder map = floorMap();
    map.box({100, 8, 0}, {110, 64, 128});  // a wall beside the corridor hides the far nodes
    startWalk(std::move(map));
    setGraph(lineGraph({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}, {120, 60, 0}, {150, 60, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.path = {0, 1, 2, 3, 4};
    bot.pathIndex = 1;
    BotMoveFrame frame = frameOf(bot);
    mpBotShortCut(*world, bot, frame);
    EXPECT_EQ(bot.pathIndex, 2u);
}

// The radius at which a node counts as reached depends on the link leaving it. From the cases:
// plain links reach between 23 and 25, ladders and mantles between 19 and 21, and any link with
// the jump flag below 9.
TEST_F(BotPathsTest, AdvancingUsesTheArrivalRadiusOfTheOutgoingLink) {
    struct Case {
        uint8_t kind;
        float distance;
        size_t index;
    };
    const Case cases[] = {
        {0, 23.0f, 2},          {0, 25.0f, 1},          {kNavLadder, 19.0f, 2}, {kNavLadder, 21.0f, 1},
        {kNavMantle | kNavJump, 7.0f, 2}, {kNavJump, 9.0f, 1}, {kNavMantle, 19.0f, 2},
    };
    for (const Case& c : cases) {
        NavGraph g = corridorGraph({0, 0, 0}, 3, 100.0f);
        g.links[1][1].kind = c.kind;  // node 1 -> node 2
        MpBot bot;
        // The bot stands `distance` short of node 1 at x 100, on the line toward it.
        bot.ps.origin = {100.0f - c.distance, 0, 0};
        bot.path = {0, 1, 2};
        bot.pathIndex = 1;
        mpBotAdvancePath(g, bot);
        EXPECT_EQ(bot.pathIndex, c.index) << int(c.kind) << " at " << c.distance;
    }
    // A node far below is not reached; the index may run off the end.
    NavGraph g = corridorGraph({0, 0, 0}, 2, 10.0f);
    MpBot bot;
    bot.path = {0, 1};
    bot.ps.origin = {0, 0, 60};
    mpBotAdvancePath(g, bot);
    EXPECT_EQ(bot.pathIndex, 0u);
    bot.ps.origin = {0, 0, 20};
    mpBotAdvancePath(g, bot);
    EXPECT_EQ(bot.pathIndex, 2u);
}

// A path is dropped when its next link cannot work from where the bot stands. A plain link may not
// rise 35 or fall 50, a climb may rise 35 but not 45, a drop may fall and a ladder may rise any
// height. A plain link may not pass the wall at x 60–70, but a crouch link is kept there.
TEST_F(BotPathsTest, BadPathsAreDropped) {
    MapBuilder map = floorMap();
    map.box({60, -64, 0}, {70, 64, 128});
    startWalk(std::move(map));
    struct Case {
        Vec3 node;
        uint8_t kind;
        bool dropped;
    };
    const Case cases[] = {
        {{200, 200, 35}, 0, true},           {{200, 200, 35}, kNavClimb, false}, {{200, 200, 45}, kNavClimb, true},
        {{200, 200, -50}, 0, true},          {{200, 200, -50}, kNavDrop, false}, {{200, 200, 200}, kNavLadder, false},
        {{100, 0, 0}, 0, true},              {{100, 0, 0}, kNavCrouch, false},   {{30, 0, 0}, 0, false},
        {{-200, 0, 0}, 0, false},
    };
    MpBot& bot = addBot(1, {0, 0, 0});
    for (const Case& c : cases) {
        NavGraph g = lineGraph({{0, 0, 0}, c.node});
        g.links[0][0].kind = c.kind;
        setGraph(std::move(g));
        bot.path = {0, 1};
        bot.pathIndex = 1;
        // The search lies 1000 ms back, old enough for the check to run.
        bot.lastPathTime = 0;
        bot.stats[kStatPathsDropped] = 0;
        world->levelTime = 1000;
        BotMoveFrame frame = frameOf(bot);
        mpBotDropBadPath(*world, bot, frame);
        EXPECT_EQ(bot.path.empty(), c.dropped) << c.node[0] << " " << c.node[2] << " kind " << int(c.kind);
        EXPECT_EQ(bot.stats[kStatPathsDropped], c.dropped ? 1 : 0);
    }
    // Not within a second of the search, and not in the air.
    NavGraph g = lineGraph({{0, 0, 0}, {200, 200, 35}});
    setGraph(std::move(g));
    bot.path = {0, 1};
    bot.pathIndex = 1;
    // With the search only 999 ms back, no check runs.
    bot.lastPathTime = 1;
    BotMoveFrame frame = frameOf(bot);
    mpBotDropBadPath(*world, bot, frame);
    EXPECT_FALSE(bot.path.empty());
    bot.lastPathTime = 0;
    // No check runs while the bot is in the air.
    bot.ps.onGround = false;
    mpBotDropBadPath(*world, bot, frame);
    EXPECT_FALSE(bot.path.empty());
}

// The move wish is the unit vector toward the next node: from (130, 30) to (200, 0) it is (70,
// -30)/76.2. A crouch flag on the incoming link crouches at once. A jump waits until the bot is
// within 48 of the node, here 70 at first and then 30.
TEST_F(BotPathsTest, HeadingCrouchesAndJumpsForTheLinks) {
    startWalk(floorMap());
    NavGraph g = corridorGraph({0, 0, 0}, 3, 100.0f);
    setGraph(std::move(g));
    MpBot& bot = addBot(1, {130, 30, 0});
    bot.path = {0, 1, 2};
    bot.pathIndex = 2;
    nav().links[1][1].kind = kNavClimb | kNavCrouch;
    BotMoveFrame frame = frameOf(bot);
    mpBotHeading(*world, bot, frame);
    EXPECT_NEAR(frame.move[0], 70.0f / std::hypot(70.0f, 30.0f), 1e-5f);
    EXPECT_NEAR(frame.move[1], -30.0f / std::hypot(70.0f, 30.0f), 1e-5f);
    EXPECT_TRUE(frame.crouchWish);
    EXPECT_FALSE(frame.jumpWish) << "not yet within 48";
    bot.ps.origin = {170, 0, 0};
    mpBotHeading(*world, bot, frame);
    EXPECT_TRUE(frame.jumpWish);
    // The crouch of the link out of the node only counts near it.
    nav().links[1][1].kind = 0;
    // The path 1→2→1 heads to node 2, and the crouch link leads out of it. The crouch is wished
    // only near node 2: 40 away it crouches, 100 away it does not.
    nav().links[2][0].kind = kNavCrouch;  // node 2 -> node 1
    bot.path = {1, 2, 1};
    bot.pathIndex = 1;
    bot.ps.origin = {100, 0, 0};
    frame = frameOf(bot);
    mpBotHeading(*world, bot, frame);
    EXPECT_FALSE(frame.crouchWish);
    bot.ps.origin = {160, 0, 0};
    mpBotHeading(*world, bot, frame);
    EXPECT_TRUE(frame.crouchWish);
}

// On the first frame inside the trigger the goal counts as reached, heading stops and no button is
// pressed yet. On the next frame the use button (8) is held. Leaving the trigger releases it.
TEST_F(BotPathsTest, AnObjectiveTriggerIsHeldFromTheSecondFrameOfContact) {
    startWalk(floorMap());
    Entity* trigger = world->spawnEntity("trigger_radius");
    trigger->object->set("origin", script::Value(Vec3{0, 0, 0}));
    trigger->object->set("radius", 32.0f);
    trigger->object->set("height", 64.0f);
    MpBot& bot = addBot(1, {200, 0, 0});
    bot.goalSet = true;
    bot.goalEntity = trigger->number;
    bot.goalUse = true;
    auto run = [&] {
        BotMoveFrame frame = frameOf(bot);
        mpBotObjectivePhase(*world, bot, frame);
        return frame;
    };
    BotMoveFrame frame = run();
    EXPECT_FALSE(frame.usingObjective);
    EXPECT_TRUE(frame.heading);
    EXPECT_FALSE(bot.goalReached);
    bot.ps.origin = {20, 0, 0};
    frame = run();
    EXPECT_TRUE(frame.usingObjective);
    EXPECT_EQ(client(1).buttons, 0u);
    EXPECT_TRUE(bot.goalReached);
    EXPECT_FALSE(frame.heading);
    EXPECT_EQ(bot.goalText, "goal");
    run();
    EXPECT_EQ(client(1).buttons, 8u);
    bot.ps.origin = {200, 0, 0};
    frame = run();
    EXPECT_FALSE(bot.useHeld);
    EXPECT_EQ(client(1).buttons, 0u);
}

// A jump link may take 8000 ms. At 9001 the traversal fails, the path is cleared and the link gets
// its first failure, while staying in the graph. A second failure removes the link and counts a
// graph edit. It also clears every bot's path, including one that never used the link; the reverse
// link survives.
TEST_F(BotPathsTest, AJumpLinkFailingTwiceIsRemovedAndEveryBotPlansAnew) {
    startWalk(floorMap());
    NavGraph g = lineGraph({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    g.links[0][0].kind = kNavJump;
    g.links[0][0].yaw = 0.0f;
    setGraph(std::move(g));
    MpBot& other = addBot(2, {200, 0, 0});
    MpBot& bot = addBot(1, {4, 0, 0});
    // The same bot as `other`, in slot 2.
    MpBot& watcher = botAt(2);
    (void)other;
    auto startJump = [&] {
        bot.path = {0, 1, 2};
        bot.pathIndex = 1;
        bot.ps.origin = {4, 0, 0};
        bot.ps.velocity = {};
        BotMoveFrame frame = frameOf(bot);
        mpBotSpecialLinks(*world, bot, frame);
        return frame;
    };
    world->levelTime = 1000;
    BotMoveFrame frame = startJump();
    ASSERT_TRUE(frame.onLink);
    EXPECT_EQ(bot.traverseStart, 1000);
    EXPECT_EQ(frame.link.kind, kNavJump);
    EXPECT_FLOAT_EQ(frame.linkToZ, 0.0f);
    world->levelTime = 9000;
    frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_TRUE(frame.onLink) << "8 s are allowed";
    world->levelTime = 9001;
    frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_FALSE(frame.onLink);
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(bot.traverseStart, -1);
    EXPECT_EQ(world->botSystem->linkFailures.at(1), 1);
    EXPECT_EQ(world->pathGraph.findPath(0, 2).size(), 3u);

    watcher.path = {2, 1};
    watcher.pathIndex = 1;
    startJump();
    // The second traversal started at 9001, so this time is more than 8000 ms later.
    world->levelTime += 9001;
    bot.ps.origin = {300, 0, 0};  // farther than the link's cost + 64 from its end
    frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_EQ(world->botSystem->linkFailures.at(1), 2);
    EXPECT_EQ(world->botSystem->graphEdits, 1);
    EXPECT_TRUE(nav().links[0].empty());
    EXPECT_TRUE(world->pathGraph.findPath(0, 2).empty());
    EXPECT_EQ(world->pathGraph.findPath(2, 0).size(), 3u);
    EXPECT_TRUE(watcher.path.empty());
    EXPECT_EQ(watcher.pathIndex, 0u);
}

// A ladder link starts only when the bot stands at its start node and is nearly still. Far away it
// walks toward the start. From 30 units while running fast it stops pushing. At the start while
// moving 50, more than 40, its move is zeroed and nothing starts. Once it stands still, the climb
// begins toward z 120.
TEST_F(BotPathsTest, ASpecialLinkStartsOnlyOnceTheBotHasSettledAtItsStart) {
    startWalk(floorMap());
    NavGraph g = lineGraph({{0, 0, 0}, {0, 0, 120}});
    g.links[0][0].kind = kNavLadder;
    setGraph(std::move(g));
    MpBot& bot = addBot(1, {60, 0, 0});
    bot.path = {0, 1};
    bot.pathIndex = 1;
    // Far away: it walks to the start node.
    BotMoveFrame frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_FALSE(frame.onLink);
    EXPECT_FLOAT_EQ(frame.move[0], -1.0f);
    // Running fast toward it from 30 units: it settles.
    bot.ps.origin = {30, 0, 0};
    bot.ps.velocity = {-200, 0, 0};
    frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_FALSE(frame.onLink);
    EXPECT_FLOAT_EQ(frame.move[0], 0.0f);
    // At the start but still moving faster than 40: nothing starts yet.
    bot.ps.origin = {10, 0, 0};
    bot.ps.velocity = {-50, 0, 0};
    frame = frameOf(bot);
    frame.move = {1, 0};
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_FALSE(frame.onLink);
    EXPECT_FLOAT_EQ(frame.move[0], 0.0f);
    EXPECT_EQ(bot.traverseStart, -1);
    bot.ps.velocity = {};
    frame = frameOf(bot);
    mpBotSpecialLinks(*world, bot, frame);
    EXPECT_TRUE(frame.onLink);
    EXPECT_FLOAT_EQ(frame.linkToZ, 120.0f);
}

// For ladder, mantle and jump alike, an engaged bot does not start the link and its traversal
// start is reset to -1. The same setup starts the link once the bot is no longer engaged.
TEST_F(BotPathsTest, AFightingBotStartsNoSpecialLink) {
    startWalk(floorMap());
    for (uint8_t kind : {kNavLadder, kNavMantle, kNavJump}) {
        NavGraph g = lineGraph({{0, 0, 0}, {60, 0, 40}});
        g.links[0][0].kind = kind;
        setGraph(std::move(g));
        // The first pass adds the bot and later passes reuse it with the new graph.
        MpBot& bot = world->botSystem->bots.empty() ? addBot(1, {0, 0, 0}) : botAt(1);
        bot.path = {0, 1};
        bot.pathIndex = 1;
        bot.traverseStart = 500;
        BotMoveFrame frame = frameOf(bot, true);
        mpBotSpecialLinks(*world, bot, frame);
        EXPECT_FALSE(frame.onLink) << int(kind);
        EXPECT_EQ(bot.traverseStart, -1);
        frame = frameOf(bot, false);
        mpBotSpecialLinks(*world, bot, frame);
        EXPECT_TRUE(frame.onLink) << int(kind);
    }
}

}  // namespace bot_paths_test
