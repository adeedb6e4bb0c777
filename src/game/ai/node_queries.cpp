#include "game/ai/node_queries.hpp"

#include "game/math.hpp"
#include "game/world/world.hpp"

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

}  // namespace tlm::game
