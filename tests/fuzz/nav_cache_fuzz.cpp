// A navigation cache file read with key 7, then queried and searched like the bots do.
#include "fuzz.hpp"

#include "game/ai/path_graph.hpp"
#include "game/bots/nav_cache.hpp"
#include "support/temp_dir.hpp"

#include <sstream>
#include <string>

namespace {

// The same key writes the seed files and reads every input, so the seeds start as files that
// readNavGraph accepts.
constexpr uint64_t kKey = 7;

// Builds side*side nodes 16 apart, each with z set to its column, chained in index order: a
// forward link of cost 16 and a kNavLadder link back with 90. For side 4 that gives 16 nodes and
// 15 links each way. For side 1 it gives one node, no links and primaryCount 0.
tlm::game::NavGraph grid(int side) {
    tlm::game::NavGraph g;
    g.step = 16.0f;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) g.nodes.push_back({16.0f * float(x), 16.0f * float(y), float(x)});
    // Sizing links to one list per node first makes links[i + 1] valid inside the loop.
    g.links.resize(g.nodes.size());
    for (uint32_t i = 0; i + 1 < g.nodes.size(); ++i) {
        g.links[i].push_back({i + 1, 16.0f, 0, 0.0f});
        g.links[i + 1].push_back({i, 16.0f, tlm::game::kNavLadder, 90.0f});
    }
    g.primaryCount = g.nodes.size() - 1;
    return g;
}

std::string saved(const tlm::game::NavGraph& g) {
    tlm::test::TempDir dir;
    tlm::game::saveNavGraph(dir / "seed.nav", g, kKey);
    return tlm::test::readFile(dir / "seed.nav");
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"grid", saved(grid(4))}, {"one node", saved(grid(1))}, {"empty", saved(tlm::game::NavGraph{})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(tlm::fuzz::input(data, size)));
    const std::optional<tlm::game::NavGraph> g = tlm::game::readNavGraph(in, kKey);
    // A failed read or an empty graph has no first node to query and no last index to search for.
    if (!g || g->nodes.empty()) return 0;
    const tlm::game::Vec3 at = g->nodes.front();
    g->within(at, 64.0f);
    g->nearest(at, 64.0f, true);
    g->nearest({at[0] + 40.0f, at[1], at[2] + 9.0f}, 160.0f, false);

    // Searches from the first node index to the last one. With a single node, both ends are node
    // 0.
    g->toPathGraph().findPath(0, int32_t(g->nodes.size() - 1));
    return 0;
}
