/*
 * Checks bad places and path disconnection. It covers the badplace_cylinder, badplace_arc,
 * badplace_delete, disconnectpaths and connectpaths builtins, the per-team link counts they leave
 * in the node graph, expiry through runBadPlaces, and the awareness roll that sets badPlaceFlee.
 * Each test builds a level through NodeLevel from nodes, an optional door room, a start point and
 * extra entities, then calls builtins by name. linkBlocked reports whether a node's first link is
 * blocked for a team, and insideBadPlace tests a point against one bad place directly.
 */
#include "game/ai/bad_places.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/ai_state.hpp"
#include "game/ai/node_queries.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::AiNode;
using tlm::test::aiNode;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;

namespace bad_places_test {

// Nodes 0 (-100, 0) and 1 (100, 0) linked both ways across x = 0; nodes 2 (-100, 300) and
// 3 (100, 300) likewise, away from the door.
std::vector<AiNode> corridorNodes() {
    return {
        aiNode("node_pathnode", {-100, 0, 0}, nullptr, {{1, 200}}),
        aiNode("node_pathnode", {100, 0, 0}, nullptr, {{0, 200}}),
        aiNode("node_pathnode", {-100, 300, 0}, nullptr, {{3, 200}}),
        aiNode("node_pathnode", {100, 300, 0}, nullptr, {{2, 200}}),
    };
}

// The room with inline model 1: a door across x = 0 from y -64 to 64.
MapBuilder doorRoom() {
    MapBuilder map = tlm::test::aiRoom();
    map.beginModel();
    // The box spans x -8 to 8 and y -64 to 64. It crosses the link between nodes 0 and 1 but not
    // the one between nodes 2 and 3 at y 300.
    map.box({-8, -64, 0}, {8, 64, 128});
    map.endModel();
    return map;
}

MapEntity door(const char* spawnflags, const char* model = "*1") {
    // spawnflags "0" makes disconnectpaths and connectpaths refuse the model. Spawnflags "1"
    // blocks its links from the level start.
    return {{"classname", "script_brushmodel"}, {"model", model}, {"spawnflags", spawnflags}, {"origin", "0 0 0"}};
}

class BadPlacesTest : public tlm::test::NodeLevel {
protected:
    Value run(const char* name, Value self, std::vector<Value> args) { return call(name, std::move(self), std::move(args)); }
    // Returns the message of the exception the builtin throws, or "no error", so each case
    // compares text directly.
    std::string error(const char* name, Value self, std::vector<Value> args) {
        try {
            call(name, std::move(self), std::move(args));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    Value cylinder(const char* name, float seconds, Vec3 at, float radius, std::vector<Value> teams = {}) {
        // The arguments are name, duration in seconds, origin, radius and a fixed height of 100,
        // followed by any team names.
        std::vector<Value> args = {Value(name), Value(seconds), Value(at), Value(radius), Value(100.0f)};
        for (Value& t : teams) args.push_back(std::move(t));
        return run("badplace_cylinder", Value(), args);
    }
    int activeCount() const {
        int n = 0;
        for (const BadPlace& p : world->ai.badPlaces) n += p.active;
        return n;
    }
    // Only link 0 is checked, and each corridor node has just one link.
    bool blocked(int32_t node, int32_t team) { return linkBlocked(*world, node, 0, team); }
};

TEST_F(BadPlacesTest, ScriptErrors) {
    build(corridorNodes(), doorRoom(), {-400, -400, 0},
          {door("0"), {{"classname", "script_origin"}, {"origin", "0 0 0"}}});
    // A door with spawnflags "0" and a script_origin test the two paths builtins on entities that
    // cannot use them.
    const Value plainDoor(first("script_brushmodel")->object);
    const Value origin(first("script_origin")->object);
    // A NaN duration, radius or angle is rejected with the same usage message as a wrong argument
    // count.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 at{0, 0, 0};
    struct Case {
        const char* builtin;
        Value self;
        std::vector<Value> args;
        std::string message;
    };
    // Messages must match exactly, including the trailing spaces and newlines of the script_origin
    // cases.
    const Case cases[] = {
        {"badplace_cylinder", Value(), {Value("a"), Value(1.0f), Value(at), Value(10.0f)},
         "Incorrect badplace_cylinder() call."},
        {"badplace_cylinder", Value(), {Value(""), Value(0.0f), Value(at), Value(10.0f), Value(10.0f)},
         "anonymous bad places must have a duration"},
        {"badplace_cylinder", Value(), {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value("axis"),
                                        Value("bogus")},
         "unknown team 'bogus' in badplace_cylinder (should be axis, allies, or neutral)"},
        {"badplace_cylinder", Value(), {Value("a"), Value(nan), Value(at), Value(10.0f), Value(10.0f)},
         "Incorrect badplace_cylinder() call."},
        {"badplace_cylinder", Value(), {Value("a"), Value(1.0f), Value(at), Value(nan), Value(10.0f)},
         "Incorrect badplace_cylinder() call."},
        {"badplace_arc", Value(),
         {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value(Vec3{1, 0, 0}), Value(10.0f)},
         "Incorrect usage for badplace_arc()"},
        {"badplace_arc", Value(),
         {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value(Vec3{1, 0, 0}), Value(-1.0f),
          Value(10.0f)},
         "left angle < 0 in badplace_arc"},
        {"badplace_arc", Value(),
         {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value(Vec3{1, 0, 0}), Value(10.0f),
          Value(-1.0f)},
         "right angle < 0 in badplace_arc"},
        {"badplace_arc", Value(),
         {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value(Vec3{1, 0, 0}), Value(nan),
          Value(10.0f)},
         "Incorrect usage for badplace_arc()"},
        {"badplace_arc", Value(),
         {Value("a"), Value(1.0f), Value(at), Value(10.0f), Value(10.0f), Value(Vec3{1, 0, 0}), Value(1.0f),
          Value(1.0f), Value("allies"), Value("Axis")},
         "unknown team 'Axis' in badplace_arc (should be axis, allies, or neutral)"},
        {"badplace_delete", Value(), {}, "Incorrect number of parameters"},
        {"badplace_delete", Value(), {Value("a"), Value("b")}, "Incorrect number of parameters"},
        {"badplace_delete", Value(), {Value("")}, "badplace_delete called with name \"\""},
        {"disconnectpaths", plainDoor, {}, "script_brushmodel must have DYNAMICPATH set to disconnect paths"},
        {"connectpaths", plainDoor, {}, "script_brushmodel must have DYNAMICPATH set to connect paths"},
        {"disconnectpaths", origin, {}, "entity of type 'script_origin' cannot disconnect paths.\n \n "},
        {"connectpaths", origin, {}, "entity of type 'script_origin' cannot connect paths \n\n"},
        {"connectpaths", Value(), {}, "not an entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error(c.builtin, c.self, c.args), c.message);
        EXPECT_EQ(activeCount(), 0) << "nothing was added";
    }
}

TEST_F(BadPlacesTest, ShortDurationsWarnAndNamedOnesLastUntilDeleted) {
    build({});
    takeLines();
    // 0.1 s is below the 0.25 s ping time, so a warning prints. The expiry is the start time plus
    // the duration in milliseconds (100).
    cylinder("", 0.1f, {0, 0, 0}, 50.0f);
    ASSERT_EQ(takeLines(), std::vector<std::string>{"WARNING: A badplace was created with duration [0.10 second], "
                                                    "which is less than the ping time [0.25 second]"});
    EXPECT_EQ(world->ai.badPlaces[0].expiry, kStart + 100);
    cylinder("", 0.25f, {0, 0, 0}, 50.0f);
    EXPECT_TRUE(takeLines().empty()) << "250 ms is not below the ping time";
    // A named place with duration 0 gets expiry 2147483647, the largest int32, so it does not
    // expire; an anonymous one with duration 0 is an error.
    cylinder("named", 0.0f, {0, 0, 0}, 50.0f);
    EXPECT_EQ(world->ai.badPlaces[2].expiry, 2147483647);
    // After 300 ms, both anonymous places (100 ms and 250 ms) are past expiry, and runBadPlaces
    // deactivates them.
    advance(300);
    runBadPlaces(*world);
    EXPECT_EQ(activeCount(), 1) << "the two anonymous ones expired";
    run("badplace_delete", Value(), {Value("named")});
    EXPECT_EQ(activeCount(), 0);
    EXPECT_EQ(world->ai.badPlaces[2].arcEnd, 360.0f) << "a freed slot";
}

TEST_F(BadPlacesTest, ThirtyTwoSlotsAndReplacementByName) {
    build({});
    // Thirty-two cylinders fill every slot, with the one named "five" in slot 5.
    for (int i = 0; i < 32; ++i) cylinder(i == 5 ? "five" : "", 10.0f, {float(i), 0, 0}, 10.0f);
    EXPECT_EQ(error("badplace_cylinder", Value(), {Value(""), Value(1.0f), Value(Vec3{}), Value(1.0f), Value(1.0f)}),
              "too many bad places (more than 32)");
    // Reusing a name frees its slot first, so this call succeeds where the anonymous one failed,
    // and the count stays at 32.
    cylinder("five", 10.0f, {0, 200, 0}, 10.0f);
    EXPECT_EQ(activeCount(), 32);
    EXPECT_EQ(world->ai.badPlaces[5].origin, (Vec3{0, 200, 0})) << "the name's slot was freed and taken again";
}

TEST_F(BadPlacesTest, TeamsBlockOnlyTheirOwnSearches) {
    build(corridorNodes());
    // The axis place blocks link 0 of nodes 0 and 1 for team 1 only. Node 2's link at y 300 lies
    // outside the 40-unit radius.
    cylinder("axis", 10.0f, {0, 0, 0}, 40.0f, {Value("axis")});
    EXPECT_TRUE(blocked(0, 1));
    EXPECT_TRUE(blocked(1, 1));
    EXPECT_FALSE(blocked(0, 2));
    EXPECT_FALSE(blocked(2, 1)) << "the far link";
    std::vector<int32_t> out;
    // The two searches differ only in the value after the world, 1 or 2. The one given 1 fails
    // while the place stands.
    EXPECT_FALSE(searchNodes(*world, 1, 0, 1, {100, 0, 0}, {}, out, -1.0f));
    EXPECT_TRUE(searchNodes(*world, 2, 0, 1, {100, 0, 0}, {}, out, -1.0f));
    run("badplace_delete", Value(), {Value("axis")});
    EXPECT_FALSE(blocked(0, 1)) << "deleting uncounts the links";
    // A place given no team list blocks teams 1, 2 and 3.
    cylinder("all", 10.0f, {0, 0, 0}, 40.0f);
    for (int32_t team : {1, 2, 3}) EXPECT_TRUE(blocked(0, team)) << team;
}

TEST_F(BadPlacesTest, ANewBadPlaceDropsPathsThroughIt) {
    build(corridorNodes());
    Entity& axis = soldier("axis", {-100, 0, 0});
    Entity& ally = soldier("allies", {-100, 0, 0});
    ASSERT_TRUE(pathToPoint(*world, axis, {100, 0, 0}, true));
    ASSERT_TRUE(pathToPoint(*world, ally, {100, 0, 0}, true));
    // A new place drops existing paths that it now blocks, but only for the team it names. The
    // axis path is cleared and the allied path keeps its two points.
    cylinder("", 10.0f, {0, 0, 0}, 40.0f, {Value("axis")});
    EXPECT_EQ(axis.path.count, 0);
    EXPECT_EQ(ally.path.count, 2);
}

TEST_F(BadPlacesTest, ArcsAndTheInsideTest) {
    build({});
    const auto arc = [&](const char* name, Vec3 dir, float left, float right) {
        run("badplace_arc", Value(),
            {Value(name), Value(10.0f), Value(Vec3{0, 0, 0}), Value(100.0f), Value(100.0f), Value(dir), Value(left),
             Value(right)});
    };
    // Arc bounds come from the direction's yaw: start is yaw minus the left angle, end is yaw plus
    // the right angle, wrapped into 0 to 360. For yaw 0 with 90 and 90 that gives 270 and 90. For
    // yaw 90 with 10 and 30 it gives 80 and 120. A sum of 400 covers 0 to 360. halfHeight is half
    // of the height 100.
    arc("wrap", {1, 0, 0}, 90.0f, 90.0f);
    arc("full", {0, 1, 0}, 200.0f, 200.0f);
    arc("north", {0, 1, 0}, 10.0f, 30.0f);
    arc("upright", {0, 0, 1}, 0.0f, 45.0f);
    const BadPlace& wrap = world->ai.badPlaces[0];
    EXPECT_EQ(wrap.arcStart, 270.0f);
    EXPECT_EQ(wrap.arcEnd, 90.0f);
    EXPECT_EQ(wrap.halfHeight, 50.0f);
    EXPECT_EQ(world->ai.badPlaces[1].arcStart, 0.0f);
    EXPECT_EQ(world->ai.badPlaces[1].arcEnd, 360.0f);
    EXPECT_EQ(world->ai.badPlaces[2].arcStart, 80.0f);
    EXPECT_EQ(world->ai.badPlaces[2].arcEnd, 120.0f);
    EXPECT_EQ(world->ai.badPlaces[3].arcStart, 0.0f) << "a vertical direction has yaw 0";
    EXPECT_EQ(world->ai.badPlaces[3].arcEnd, 45.0f);

    struct Case {
        const char* name;
        BadPlace place;
        Vec3 point;
        bool inside;
    };
    // full keeps BadPlace's default arc, half spans 270 through 90 around +x, and empty has both
    // ends at 270.
    BadPlace full;
    full.radius = 20.0f;
    full.halfHeight = 50.0f;
    BadPlace half = full;
    half.radius = 100.0f;
    half.arcStart = 270.0f;
    half.arcEnd = 90.0f;
    BadPlace small = full;
    small.radius = 10.0f;
    BadPlace empty = half;
    empty.arcEnd = 270.0f;
    // A point 15 units past the radius still counts (35 against 20), but 16 past does not. A point
    // above halfHeight is outside, and a radius of 10 does not contain even its centre. Points
    // exactly along an arc's start or end direction are outside.
    const Case cases[] = {
        {"the centre of a full cylinder", full, {0, 0, 0}, true},
        {"15 beyond its radius", full, {35, 0, 0}, true},
        {"16 beyond its radius", full, {36, 0, 0}, false},
        {"above it", full, {0, 0, 51}, false},
        {"the centre of a small one", small, {0, 0, 0}, false},
        {"ahead in the arc", half, {50, 0, 0}, true},
        {"along the start direction", half, {0, -50, 0}, false},
        {"along the end direction", half, {0, 50, 0}, false},
        {"behind the arc", half, {-50, 0, 0}, false},
        {"an empty arc", empty, {0, -50, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insideBadPlace(c.place, c.point), c.inside);
    }
}

TEST_F(BadPlacesTest, AnEmptyArcCountsNoLinks) {
    build(corridorNodes());
    // Left and right angles of 0 give an empty arc, which blocks no link for any team and contains
    // no point.
    run("badplace_arc", Value(),
        {Value("empty"), Value(10.0f), Value(Vec3{0, 0, 0}), Value(100.0f), Value(100.0f), Value(Vec3{1, 0, 0}),
         Value(0.0f), Value(0.0f)});
    for (int32_t node : {0, 1, 2, 3})
        for (int32_t team : {0, 1, 2, 3}) EXPECT_FALSE(blocked(node, team));
    EXPECT_FALSE(inBadPlace(*world, {50, 0, 0}));
    // A narrow one over the corridor's eastern half still counts the link that heads into it.
    run("badplace_arc", Value(),
        {Value("east"), Value(10.0f), Value(Vec3{0, 0, 0}), Value(100.0f), Value(100.0f), Value(Vec3{1, 0, 0}),
         Value(10.0f), Value(10.0f)});
    // Even at 10 degrees on each side of +x, the arc blocks node 0's link, which heads east into
    // it, and it contains (50, 0, 0).
    EXPECT_TRUE(blocked(0, 1));
    EXPECT_TRUE(inBadPlace(*world, {50, 0, 0}));
}

TEST_F(BadPlacesTest, AwarenessRolls) {
    build({});
    Entity& brave = soldier("axis", {0, 0, 0});
    Entity& allied = soldier("allies", {0, 0, 0});
    struct Case {
        float awareness;
        uint32_t seed;  // the generator's first draw from it is (not) a multiple of 32768
        bool multiple;
        bool flees;
    };
    // Awareness 1 flees regardless of the draw. Awareness 0 flees only when the draw is a multiple
    // of 32768, which the assertion below confirms for seed 7314 and rules out for seed 3.
    const Case cases[] = {{1.0f, 3, false, true}, {0.0f, 7314, true, true}, {0.0f, 3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        brave.ai.badPlaceFlee = false;
        brave.object->set("badplaceawareness", c.awareness);
        world->combat.rng.reseed(c.seed);
        // The copy, advanced by one draw, is the generator state expected after the roll, which
        // shows each roll takes exactly one draw.
        tlm::script::MersenneTwister copy = world->combat.rng;
        ASSERT_EQ(copy.next() % 32768u == 0, c.multiple);
        cylinder("roll", 0.0f, {0, 0, 0}, 100.0f, {Value("axis")});
        // No roll is made at 249 ms; the roll comes once 250 ms have passed.
        advance(249);
        runBadPlaces(*world);
        EXPECT_FALSE(brave.ai.badPlaceFlee) << "no roll within 249 ms";
        advance(1);
        runBadPlaces(*world);
        EXPECT_EQ(brave.ai.badPlaceFlee, c.flees);
        EXPECT_EQ(world->combat.rng.state, copy.state) << "one draw";
        EXPECT_EQ(world->combat.rng.position, copy.position);
        // The allied soldier at the same spot is never affected by an axis place.
        EXPECT_FALSE(allied.ai.badPlaceFlee);
    }
    // A bad place of another team draws nothing from the generator.
    brave.ai.badPlaceFlee = false;
    // As allies, the soldier is outside the neutral place's team, so no roll is made and the
    // generator is left untouched.
    brave.object->set("team", "allies");
    world->combat.rng.reseed(5);
    const tlm::script::MersenneTwister before = world->combat.rng;
    cylinder("roll", 0.0f, {0, 0, 0}, 100.0f, {Value("neutral")});
    advance(250);
    runBadPlaces(*world);
    EXPECT_EQ(world->combat.rng.state, before.state);
    EXPECT_EQ(world->combat.rng.position, before.position);
    EXPECT_FALSE(brave.ai.badPlaceFlee);
}

TEST_F(BadPlacesTest, TheDoorBlocksItsLinksFromTheLevelStart) {
    // The level is assembled by hand. The node links go into the path lump, and the door with
    // spawnflags "1" joins the node entities. prepareStart then blocks the door's links.
    tlm::test::addAiFiles(folder, {}, {});
    const std::vector<AiNode> nodes = corridorNodes();
    std::vector<std::vector<tlm::test::PathLinkSpec>> links;
    for (const AiNode& n : nodes) links.push_back(n.links);
    MapBuilder map = doorRoom();
    map.paths(tlm::test::pathLump(links, tlm::test::codedVisibility(std::string(2, '\0'))));
    std::vector<MapEntity> entities = tlm::test::nodeEntities(nodes);
    entities.push_back(door("1"));
    entities.push_back({{"classname", "info_player_start"}, {"origin", "-400 -400 0"}});
    load(map, entities);
    world->prepareStart();
    Entity& d = *first("script_brushmodel");
    EXPECT_TRUE(blocked(0, 1));
    EXPECT_TRUE(blocked(1, 0));
    EXPECT_FALSE(blocked(2, 1)) << "the link beside the door";
    EXPECT_FALSE(d.pathsConnected);
    // The door records the two links it blocks, 0 to 1 and 1 to 0, under its entity number.
    EXPECT_EQ(world->ai.entityBlockedLinks.at(d.number).size(), 2u);

    // Two disconnects count once; connecting opens the links.
    run("disconnectpaths", Value(d.object), {});
    EXPECT_EQ(world->ai.nodes.blockedLinks[0][0], 1);
    // connectpaths lowers the count, sets pathsConnected and removes the entity's entry.
    run("connectpaths", Value(d.object), {});
    EXPECT_FALSE(blocked(0, 1));
    EXPECT_TRUE(d.pathsConnected);
    EXPECT_EQ(world->ai.entityBlockedLinks.count(d.number), 0u);

    // Deleting a blocking entity opens its links.
    run("disconnectpaths", Value(d.object), {});
    EXPECT_TRUE(blocked(0, 1));
    // Deleting the disconnected door releases its links.
    world->deleteEntityScripted(d);
    EXPECT_FALSE(blocked(0, 1));
}

TEST_F(BadPlacesTest, ModelsOutsideTheMapBlockNothing) {
    // Neither "*7" nor "*0" is the door room's model 1, so disconnectpaths records no links for
    // them and blocks nothing.
    build(corridorNodes(), doorRoom(), {-400, -400, 0}, {door("1", "*7"), door("1", "*0")});
    for (const auto& e : world->entities) {
        if (e->classname != "script_brushmodel") continue;
        run("disconnectpaths", Value(e->object), {});
        EXPECT_FALSE(e->pathsConnected);
        EXPECT_EQ(world->ai.entityBlockedLinks.count(e->number), 0u);
    }
    EXPECT_FALSE(blocked(0, 1));
}

}  // namespace bad_places_test
