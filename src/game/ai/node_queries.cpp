#include "game/ai/node_queries.hpp"

#include "game/ai/path_graph.hpp"
#include "game/math.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

int32_t nearestNode(const World& world, const Vec3& point) {
    const std::vector<Vec3>& positions = world.pathGraph.positions;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < positions.size(); ++i) {
        const float d = distanceSquaredHeightDoubled(positions[i], point);
        if (best < 0 || d < bestDistance) {
            best = int32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

bool nodesSeeEachOther(const PathGraph& graph, int32_t a, int32_t b) {
    if (a == b) return true;
    if (a < 0 || b < 0) return false;
    const uint64_t low = static_cast<uint64_t>(std::min(a, b));
    const uint64_t high = static_cast<uint64_t>(std::max(a, b));
    const uint64_t bit = low * graph.positions.size() + high;
    if (bit / 8 >= graph.visibility.size()) return false;
    return (static_cast<uint8_t>(graph.visibility[bit / 8]) >> (bit % 8)) & 1u;
}

}  // namespace tlm::game
