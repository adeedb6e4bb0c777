/*
 * Tests PathGraph, which reads the level's path lump against the node positions, along with its
 * findPath search, nearestReachableNode and nearestNode. The lump holds a version, a signed node
 * count, each node's links as target and cost pairs, and then a run-coded visibility table of one
 * bit per ordered node pair. Lumps are made with the pathLump helper or byte by byte, and graphs
 * are also edited by hand through their public links and positions. A world fixture checks that
 * spawning map nodes builds the graph, and that a bad lump is printed while spawning continues.
 */
#include "game/ai/path_graph.hpp"

#include "game/ai/node_queries.hpp"
#include "game/world/level_fixture.hpp"
#include "support/ai_level.hpp"
#include "support/bytes.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::Bytes;
using tlm::test::errorOf;

namespace path_graph_test {

using LinkSpec = tlm::test::PathLinkSpec;

// Wraps the shared lump builder with one link list per node, the coded visibility, and a version
// that defaults to the accepted 8.
std::string lump(const std::vector<std::vector<LinkSpec>>& nodes, std::string_view visibility, uint32_t version = 8) {
    return tlm::test::pathLump(nodes, visibility, version);
}

// Gives one position per node, 10 units apart along x.
std::vector<Vec3> line(size_t count) {
    std::vector<Vec3> out;
    for (size_t i = 0; i < count; ++i) out.push_back({float(i) * 10.0f, 0.0f, 0.0f});
    return out;
}

// Visibility of n nodes with every byte coded as one run of literals.
std::string literals(size_t bytes) { return std::string(1, char(255 - bytes)) + std::string(bytes, '\0'); }

}  // namespace path_graph_test

using namespace path_graph_test;

TEST(PathGraph, EmptyLumpGivesNodesWithoutLinks) {
    // An empty lump is accepted for any node count and gives positions only.
    const PathGraph g("", line(3));
    ASSERT_EQ(g.links.size(), 3u);
    for (const auto& links : g.links) EXPECT_TRUE(links.empty());
    EXPECT_TRUE(g.visibility.empty());
    EXPECT_EQ(g.positions[2], (Vec3{20.0f, 0.0f, 0.0f}));
}

TEST(PathGraph, ReadsLinksInLumpOrder) {
    // Three nodes: 6 pair bits, one table byte.
    Bytes b;
    // Version 8, then a node count of 3, then for each node a signed link count followed by its
    // target and cost pairs.
    b.u32(8).i16(3);
    b.i16(2).u16(2).f32(20.5f).u16(1).f32(10.0f);
    b.i16(-1);  // no links
    b.i16(1).u16(0).f32(7.0f);
    // Three nodes make 3 × 2 ordered pairs, or 6 bits in one byte. Control byte 0 skips no zeros,
    // and then 0x2A is copied.
    b.u8(0x00).u8(0x2A);
    const PathGraph g(b.str(), line(3));
    ASSERT_EQ(g.links.size(), 3u);
    ASSERT_EQ(g.links[0].size(), 2u);
    EXPECT_EQ(g.links[0][0].target, 2u);
    EXPECT_EQ(g.links[0][0].cost, 20.5f);
    EXPECT_EQ(g.links[0][1].target, 1u);
    EXPECT_TRUE(g.links[1].empty());
    ASSERT_EQ(g.links[2].size(), 1u);
    EXPECT_EQ(g.links[2][0].cost, 7.0f);
    EXPECT_EQ(g.visibility, "\x2A");
}

TEST(PathGraph, MalformedLumpsFail) {
    const std::vector<LinkSpec> none;
    struct Case {
        const char* name;
        std::string lump;
        size_t nodes;
        std::string error;
    };
    // Two nodes with one link from 0 to 1, and the one-byte table written as a single literal; the
    // cut cases take prefixes of this lump.
    const std::string good = lump({{{1, 1.0f}}, {}}, literals(1));
    // A count of 12 or -1 against fewer node positions gives the mismatch message, and a link
    // target equal to the node count is out of range. A table left short counts as truncated, but
    // a literal run longer than the table simply ends once the table is full.
    const Case cases[] = {
        {"3 bytes", "\x08\x00\x00", 0, "path data: truncated"},
        {"version 7", lump({}, "", 7), 0, "path data: version 7"},
        {"no count", good.substr(0, 5), 2, "path data: truncated"},
        {"12 nodes for 11", lump(std::vector<std::vector<LinkSpec>>(12), ""), 11,
         "Path node count mismatch in bsp file (12 vs 11 node entities)"},
        {"negative count", Bytes().u32(8).i16(-1).take(), 0,
         "Path node count mismatch in bsp file (-1 vs 0 node entities)"},
        {"target N", lump({{{2, 1.0f}}, {}}, literals(1)), 2, "path data: link target out of range"},
        {"cut link", good.substr(0, 12), 2, "path data: truncated"},
        {"no visibility", lump({none, none}, ""), 2, "path data: truncated"},
        {"short run", lump({none, none, none}, "\x80\x01"), 3, "(no error)"},
        {"short literals", lump(std::vector<std::vector<LinkSpec>>(4), "\xFE\x01"), 4, "path data: truncated"},
    };
    for (const Case& c : cases) {
        // errorOf returns "(no error)" when construction succeeds, as in the short-run case.
        EXPECT_EQ(errorOf([&] { PathGraph(c.lump, line(c.nodes)); }), c.error) << c.name;
    }
}

TEST(PathGraph, VisibilityCoding) {
    struct Case {
        const char* name;
        size_t nodes;
        std::string coded;
        std::string table;
    };
    // 4 nodes: 12 bits, 2 bytes; 33 nodes: 1056 bits, 132 bytes.
    std::string run127;
    for (int i = 0; i < 127; ++i) run127 += char(i + 1);
    // A control byte below 128 skips that many zero bytes and then copies one literal. A byte from
    // 128 to 254 copies 255 minus it literals, and 255 copies nothing. For 33 nodes: skip 2 then
    // 0x11 gives 3 bytes, skip 127 then a zero brings it to 131, and skip 0 then a zero ends at
    // 132. Skips and literals are clipped to the table, and bytes after it is full are ignored.
    const Case cases[] = {
        {"skip 0, literal", 4, std::string("\x00\xAB\x00\x01", 4), std::string("\xAB\x01", 2)},
        {"skip 2, literal", 33, std::string("\x02\x11\x7F\x00\x00\x00", 6),
         std::string("\0\0\x11", 3) + std::string(129, '\0')},
        {"one literal", 4, std::string("\xFE\x07\xFE\x09", 4), "\x07\x09"},
        {"255 is nothing", 4, std::string("\xFF\xFF\xFE\x05\x00\x06", 6), "\x05\x06"},
        {"127 literals", 33, "\x80" + run127 + "\x7F", run127 + std::string(5, '\0')},
        {"bytes after a full table", 4, std::string("\x01\x33\x05", 3), std::string("\0\x33", 2)},
        {"skip past the end", 4, "\x05", std::string(2, '\0')},
        {"literals stop when full", 4, "\xF0" + std::string(15, 'x'), "xx"},
    };
    for (const Case& c : cases) {
        const PathGraph g(lump(std::vector<std::vector<LinkSpec>>(c.nodes), c.coded), line(c.nodes));
        EXPECT_EQ(g.visibility, c.table) << c.name;
    }
}

namespace path_graph_test {

// Nodes on a line, links both ways between neighbours with their distances.
PathGraph chain(size_t count) {
    // Starts from an empty lump so that only positions are set, then adds cost-10 links in both
    // directions.
    PathGraph g("", line(count));
    for (uint32_t i = 0; i + 1 < count; ++i) {
        g.links[i].push_back({i + 1, 10.0f});
        g.links[i + 1].push_back({i, 10.0f});
    }
    return g;
}

}  // namespace path_graph_test

TEST(PathGraphFindPath, EndsAndBadIndexes) {
    const PathGraph g = chain(8);
    // A path from a node to itself is just that node; other paths list both ends and every node
    // between them.
    EXPECT_EQ(g.findPath(5, 5), (std::vector<int32_t>{5}));
    EXPECT_EQ(g.findPath(2, 5), (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(g.findPath(6, 4), (std::vector<int32_t>{6, 5, 4}));
    // A negative index, or one equal to the node count, gives an empty path, and so does a graph
    // with no nodes.
    EXPECT_TRUE(g.findPath(-1, 3).empty());
    EXPECT_TRUE(g.findPath(3, -1).empty());
    EXPECT_TRUE(g.findPath(0, 8).empty());
    EXPECT_TRUE(PathGraph().findPath(0, 0).empty());
}

TEST(PathGraphFindPath, UnreachableAndOneWay) {
    PathGraph g = chain(4);
    g.links[2] = {{1, 10.0f}};  // no way from 2 on to 3
    // Node 3 is unreachable from 0, yet the reverse route from 3 still works because each link
    // only goes one way.
    EXPECT_TRUE(g.findPath(0, 3).empty());
    EXPECT_EQ(g.findPath(3, 0), (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST(PathGraphFindPath, TakesTheCheaperRouteOverFewerLinks) {
    // The direct link 0→1 costs 200, while the three-link route 0→2→3→1 costs 42 + 40 + 42 = 124
    // and wins.
    PathGraph g("", {{0, 0, 0}, {100, 0, 0}, {30, 30, 0}, {70, 30, 0}});
    g.links[0] = {{1, 200.0f}, {2, 42.0f}};
    g.links[2] = {{3, 40.0f}};
    g.links[3] = {{1, 42.0f}};
    EXPECT_EQ(g.findPath(0, 1), (std::vector<int32_t>{0, 2, 3, 1}));
}

TEST(PathGraphFindPath, EqualCostTieGoesToTheSmallerNodeIndex) {
    // Two mirrored routes 0-1-3 and 0-2-3 of equal cost; node 2 is linked first.
    PathGraph g("", {{0, 0, 0}, {10, 5, 0}, {10, -5, 0}, {20, 0, 0}});
    g.links[0] = {{2, 10.0f}, {1, 10.0f}};
    g.links[1] = {{3, 10.0f}};
    g.links[2] = {{3, 10.0f}};
    // Node 1 wins even though node 2 is linked first.
    EXPECT_EQ(g.findPath(0, 3), (std::vector<int32_t>{0, 1, 3}));
    std::swap(g.positions[1], g.positions[2]);
    g.links[0] = {{1, 10.0f}, {2, 10.0f}};
    // After the positions and the link order are swapped, node 1 still wins, so the tie follows
    // the index and not the link order or the geometry.
    EXPECT_EQ(g.findPath(0, 3), (std::vector<int32_t>{0, 1, 3}));
}

TEST(PathGraphFindPath, NegativeCostCycleEnds) {
    PathGraph g = chain(3);
    // Links 0→1 and 1→0 both cost -50, which forms a cycle of falling cost; the search still ends
    // and returns the plain path.
    g.links[0][0].cost = -50.0f;
    g.links[1][0].cost = -50.0f;
    EXPECT_EQ(g.findPath(0, 2), (std::vector<int32_t>{0, 1, 2}));
}

TEST(NearestReachableNode, WalksOnlyCloserAndWithin80Units) {
    PathGraph g("", {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 100, 0}, {120, 0, 90}});
    g.links[0] = {{1, 50.0f}};
    g.links[1] = {{2, 50.0f}, {4, 100.0f}};
    g.links[2] = {{3, 100.0f}};
    const Vec3 point{130, 0, 0};
    EXPECT_EQ(nearestReachableNode(g, 0, point, nullptr), 2);  // 4 is closer but 90 units up
    EXPECT_EQ(nearestReachableNode(g, 3, point, nullptr), 3);  // no links
    EXPECT_EQ(nearestReachableNode(g, 2, {0, 0, 0}, nullptr), 2);  // 3 is farther
    // A start of -1, or one equal to the node count, gives -1.
    EXPECT_EQ(nearestReachableNode(g, -1, point, nullptr), -1);
    EXPECT_EQ(nearestReachableNode(g, 5, point, nullptr), -1);
}

TEST(NearestReachableNode, FilterSkipsLinksByNodeAndIndex) {
    PathGraph g("", {{0, 0, 0}, {40, 0, 0}, {50, 0, 0}});
    g.links[0] = {{2, 50.0f}, {1, 40.0f}};
    const Vec3 point{60, 0, 0};
    EXPECT_EQ(nearestReachableNode(g, 0, point, nullptr), 2);
    std::vector<std::pair<int32_t, int32_t>> asked;
    // The filter is called with each link's node and link index; returning true skips that link.
    const auto skipFirst = [&](int32_t node, int32_t link) {
        asked.emplace_back(node, link);
        return link == 0;
    };
    EXPECT_EQ(nearestReachableNode(g, 0, point, skipFirst), 1);
    // Only node 0's links are asked about, in order, because node 1 has none.
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}}));
}

namespace path_graph_test {

using tlm::test::MapBuilder;

class WorldPathGraph : public tlm::test::LevelFixture {
protected:
    // Three floating nodes (no floor, so they keep their origins) and the given lump.
    World& spawnNodes(std::string_view paths) {
        // Loads a map with the given path lump and three node entities, then spawns them, so the
        // world builds its path graph from both.
        World& w = load(MapBuilder().paths(paths), {{{"classname", "node_pathnode"}, {"origin", "0 0 100"}},
                                                      {{"classname", "node_cover_stand"}, {"origin", "64 0 100"}},
                                                      {{"classname", "node_pathnode"}, {"origin", "0 64 140"}}});
        w.spawnMapEntities();
        return w;
    }
    bool printed(const std::string& line) {
        const auto all = takeLines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

}  // namespace path_graph_test

TEST_F(WorldPathGraph, SpawningBuildsTheGraphFromTheLump) {
    // Node 1 links back to 0 and on to 2, so the path from 0 to 2 passes through 1.
    const World& w = spawnNodes(lump({{{1, 64.0f}}, {{0, 64.0f}, {2, 90.0f}}, {}}, literals(1)));
    ASSERT_EQ(w.pathGraph.positions.size(), 3u);
    // Positions come from the entities' origins, height included.
    EXPECT_EQ(w.pathGraph.positions[2], (Vec3{0, 64, 140}));
    EXPECT_EQ(w.pathGraph.links[1].size(), 2u);
    EXPECT_EQ(w.pathGraph.findPath(0, 2), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(WorldPathGraph, BadLumpIsPrintedAndLeavesTheGraphEmpty) {
    const World& w = spawnNodes(lump({{}, {}}, literals(1)));
    // The lump has two nodes for three entities, and the printed message carries the path data:
    // prefix.
    EXPECT_TRUE(printed("path data: Path node count mismatch in bsp file (2 vs 3 node entities)"));
    EXPECT_TRUE(w.pathGraph.positions.empty());
    EXPECT_TRUE(w.pathGraph.links.empty());
    EXPECT_NE(w.player, nullptr);  // spawning went on
}

TEST_F(WorldPathGraph, NearestNodeCountsHeightTwice) {
    const World& w = spawnNodes("");
    // The nodes sit at (0, 0, 100), (64, 0, 100) and (0, 64, 140), and a height difference counts
    // double against flat distance.
    EXPECT_EQ(nearestNode(w, {0, 0, 100}), 0);
    EXPECT_EQ(nearestNode(w, {40, 0, 100}), 1);
    EXPECT_EQ(nearestNode(w, {0, 40, 100}), 0);  // node 2 is 24 in 2D but 40 up
    EXPECT_EQ(nearestNode(w, {32, 0, 100}), 0);  // a tie goes to the first
}

TEST_F(WorldPathGraph, NearestNodeWithoutNodes) {
    World& w = load(MapBuilder(), {{{"classname", "worldspawn"}}});
    w.spawnMapEntities();
    EXPECT_EQ(nearestNode(w, {0, 0, 0}), -1);
}

TEST(PathGraphFindPath, NodeNumbersAbove16BitsDoNotWrap) {
    // The cheap link goes to 70000 - 65536 = 4464, the number a 16-bit wrap of 70000 would give,
    // yet the path must still be the direct link to 70000.
    PathGraph g("", line(70001));
    g.links[0] = {{70000, 5.0f}, {70000 - 65536, 1.0f}};
    EXPECT_EQ(g.findPath(0, 70000), (std::vector<int32_t>{0, 70000}));
}
