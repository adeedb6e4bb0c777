// Friendly chains and following: the build of one long chain, and a world frame with 32
// allied soldiers crowding round the player and following him along a chain.

#include "game/ai/chains_world.hpp"
#include "game/ai/following.hpp"
#include "game/ai/friendly_chains.hpp"
#include "game/ai/working_goal.hpp"
#include "game/math.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace tlm;

namespace {

// Two benchmarks of friendly chains. The first builds FriendlyChains from 20,000 nodes named c0 to
// c19999, where each node targets the next and the last targets nothing, so they link into one
// chain; a fresh object is built on each iteration. The second lays 40 linked path nodes as one
// chain and places 32 allied soldiers whose goal entity is the player, with followmin 1 and
// followmax 6. Each iteration runs a world frame, then chain following, the working goal update
// and the followed scan for every soldier, and the run reports how many soldiers end with a chain
// goal.
void BM_BuildChainOf20000Nodes(benchmark::State& state) {
    std::vector<game::ChainNodeIn> nodes;
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        nodes.push_back({"c" + std::to_string(i), i + 1 < n ? "c" + std::to_string(i + 1) : "", 0, 1,
                         {float(i), 0.0f, 0.0f}});
    for (auto _ : state) {
        game::FriendlyChains chains;
        chains.build(nodes);
        // DoNotOptimize on chainCount keeps the build from being dropped as unused work.
        benchmark::DoNotOptimize(chains.chainCount);
    }
}
BENCHMARK(BM_BuildChainOf20000Nodes)->Unit(benchmark::kMillisecond);

void BM_WorldFrameWith32Followers(benchmark::State& state) {
    test::GameFolder folder;
    test::addAiFiles(folder, {}, {});
    // A chain of 40 nodes winding through the room.
    std::vector<test::AiNode> nodes;
    for (int i = 0; i < 40; ++i) {
        test::AiNode node;
        // Nodes lie in 4 rows of 10, 100 apart in x and 200 apart in y: node 13 sits at x = −450 +
        // 300 = −150, y = −300 + 200 = −100.
        node.origin = {-450.0f + 100.0f * float(i % 10), -300.0f + 200.0f * float(i / 10), 0.0f};
        node.keys.push_back({"targetname", "c" + std::to_string(i)});
        if (i + 1 < 40) node.keys.push_back({"target", "c" + std::to_string(i + 1)});
        nodes.push_back(node);
    }
    // Linked along the chain, so that paths between its nodes exist.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        const float cost = game::distance(nodes[i].origin, nodes[i + 1].origin);
        nodes[i].links.push_back({uint16_t(i + 1), cost});
        nodes[i + 1].links.push_back({uint16_t(i), cost});
    }
    std::vector<test::MapEntity> entities = test::nodeEntities(nodes);
    entities.push_back({{"classname", "info_player_start"}, {"origin", "0 0 0"}});
    folder.addMap("m", test::aiRoomWithNodes(nodes).entities(test::entityText(entities)).build());
    game::World world(folder.vfs(), "m", false, nullptr);
    world.hooks.print = [](const std::string&) {};
    world.cvars["g_player_maxhealth"] = "100";
    world.spawnMapEntities();
    game::setFriendlyChain(world, *world.player, 14);
    std::vector<game::Entity*> soldiers;
    for (int i = 0; i < 32; ++i) {
        // Soldiers stand 32 apart in 4 rows of 8 around the origin, x from −112 to 112 and y from
        // −48 to 48.
        const float x = float(i % 8) * 32.0f - 112.0f;
        const float y = float(i / 8) * 32.0f - 48.0f;
        game::Entity& e = test::placeSoldier(world, "allies", {x, y, 0.0f});
        e.object->set("$goalent", script::Value(world.player->object));
        e.object->set("followmin", int32_t{1});
        e.object->set("followmax", int32_t{6});
        soldiers.push_back(&e);
    }
    world.player->velocity = {120.0f, 0.0f, 0.0f};
    for (auto _ : state) {
        world.frame(true);
        for (game::Entity* e : soldiers) {
            game::followFriendlyChain(world, *e);
            game::updateWorkingGoal(world, *e);
            game::scanFollowed(world, *e);
        }
    }
    int following = 0;
    // A chainGoal of −1 counts as no goal.
    for (const game::Entity* e : soldiers) following += e->chainGoal != -1 ? 1 : 0;
    state.counters["with_chain_goal"] = following;
}
BENCHMARK(BM_WorldFrameWith32Followers)->Unit(benchmark::kMicrosecond);

}  // namespace
