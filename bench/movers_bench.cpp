// The mover and link steps of one frame in a world of 500 moving script models and 200
// children linked to them, 50 of those at a tag of the parent's model.

#include "game/movers/links.hpp"
#include "game/movers/movers.hpp"
#include "game/movers/trajectory.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tlm::game::Vec3;

// Movers sit on a grid 25 wide and 100 units apart: mover i starts at x = (i % 25) * 100 and y =
// (i / 25) * 100, so mover 26 starts at (100, 100, 0).
constexpr int kMovers = 500;
constexpr int kChildren = 200;
constexpr int kTagged = 50;
// The time argument given to both startMove calls; at 50 ms of level time per iteration this span
// covers 2,000,000 iterations.
constexpr int32_t kLongMs = 100000000;

struct MoverYard {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::vector<tlm::game::Entity*> movers;
    std::vector<tlm::game::Entity*> children;

    MoverYard() {
        tlm::test::addTestModel(folder, "cart", {{"tag_origin"}, {"body", 0, {0, 0, 20}}, {"tag_seat", 1, {10, 0, 20}}});
        folder.addMap("m", tlm::test::MapBuilder().box({-4096, -4096, -16}, {4096, 4096, 0}).build());
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        for (int i = 0; i < kMovers; ++i) {
            tlm::game::Entity* e = world->spawnEntity("script_model");
            e->object->set("model", "xmodel/cart");
            const Vec3 from{static_cast<float>(i % 25) * 100.0f, static_cast<float>(i / 25) * 100.0f, 0};
            e->object->set("origin", from);
            tlm::game::MoverState& state = world->motion.movers[e->number];
            state.originChannel.isAngles = false;
            // Each origin heads straight up from its grid point to z 5000 and keeps its x and y,
            // so a child following its parent should end above the ground.
            tlm::game::startMove(state.originChannel, from, {from[0], from[1], 5000}, kLongMs, 1000, 1000, 0);
            state.anglesChannel.isAngles = true;
            // The angles channel is flagged as angles before its move starts, and it turns toward
            // a yaw of 36000 over the same long span.
            tlm::game::startMove(state.anglesChannel, {}, {0, 36000, 0}, kLongMs, 0, 0, 0);
            movers.push_back(e);
        }
        for (int i = 0; i < kChildren; ++i) {
            tlm::game::Entity* e = world->spawnEntity("script_origin");
            tlm::game::Link link;
            // Child i links to mover i, so only movers 0 to 199 have a child, one each.
            link.parent = movers[static_cast<size_t>(i)]->number;
            // Only children 0 to 49 link at tag_seat; the other 150 keep the Link's default tag.
            if (i < kTagged) link.tag = "tag_seat";
            link.originOffset = {5, 0, 10};
            link.anglesOffset = {0, 90, 0};
            world->motion.links[e->number] = link;
            children.push_back(e);
        }
    }
};

void BM_MoversAndLinksOfAFrame(benchmark::State& state) {
    MoverYard yard;
    tlm::game::World& world = *yard.world;
    for (auto _ : state) {
        // Level time moves on before the steps, so each iteration evaluates every move at a new
        // time.
        world.levelTime += 50;
        for (tlm::game::Entity* e : yard.movers) tlm::game::runMover(world, *e);
        // Links run after every mover has run, so each child reads its parent's state from this
        // frame.
        for (tlm::game::Entity* e : yard.children) tlm::game::followLink(world, *e);
    }
    // The front child is child 0, linked at tag_seat to mover 0; its height is above 0 only if it
    // followed that parent's climb.
    const Vec3 seat = yard.children.front()->object->get("origin").asVector();
    if (!(seat[2] > 0.0f)) state.SkipWithError("a tagged child did not follow its parent");
    state.counters["entities"] = static_cast<double>(kMovers + kChildren);
}
BENCHMARK(BM_MoversAndLinksOfAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
