// The AI room's path lump loads into the world's path graph with its links and a table in
// which every pair of nodes sees each other.

#include "support/ai_level.hpp"

#include "game/ai/node_queries.hpp"
#include "game/ai/path_graph.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ai_level_test {

class AiLevelTest : public tlm::test::LevelFixture {};

TEST_F(AiLevelTest, TheRoomsNodesLoadWithTheirLinksAndAllSeeEachOther) {
    // One node gives an empty table. Five nodes give 20 bits in 3 bytes with a partial last byte.
    // Nine nodes give 72 bits, exactly 9 bytes, so the trailing-bit check below is skipped.
    for (const size_t count : {1u, 2u, 5u, 9u}) {
        SCOPED_TRACE(count);
        std::vector<tlm::test::AiNode> nodes(count);
        for (size_t i = 0; i < count; ++i) {
            // Nodes sit 90 units apart from x = -400; with nine nodes the last is at x = 320,
            // inside the room.
            nodes[i].origin = {-400.0f + 90.0f * float(i), 50.0f, 0.0f};
            // Each node links both ways to its neighbours at cost 90, which makes a chain.
            if (i + 1 < count) nodes[i].links.push_back({uint16_t(i + 1), 90.0f});
            if (i > 0) nodes[i].links.push_back({uint16_t(i - 1), 90.0f});
        }
        lines.clear();
        load(tlm::test::aiRoomWithNodes(nodes), tlm::test::nodeEntities(nodes));
        world->spawnMapEntities();
        // A lump that loads must leave no log line mentioning "path data".
        for (const std::string& line : takeLines()) EXPECT_EQ(line.find("path data"), std::string::npos) << line;

        const tlm::game::PathGraph& graph = world->pathGraph;
        ASSERT_EQ(graph.positions.size(), count);
        EXPECT_EQ(graph.visibility.size(), (count * (count - 1) + 7) / 8);
        for (int32_t a = 0; a < int32_t(count); ++a)
            for (int32_t b = 0; b < int32_t(count); ++b) {
                EXPECT_TRUE(tlm::game::nodesSeeEachOther(graph, a, b)) << a << " " << b;
                EXPECT_TRUE(tlm::game::nodesSeeEachOtherHighFirst(graph, a, b)) << a << " " << b;
            }
        // No bit is set past the table's pairs.
        if (count * (count - 1) % 8 != 0)
            EXPECT_EQ(uint8_t(graph.visibility.back()) >> (count * (count - 1) % 8), 0);
        std::vector<int32_t> walk;
        for (int32_t i = 0; i < int32_t(count); ++i) walk.push_back(i);
        // Along the chain the expected path is 0, 1, …, count − 1; with one node it is just [0].
        EXPECT_EQ(graph.findPath(0, int32_t(count) - 1), walk);
    }
}

}  // namespace ai_level_test
