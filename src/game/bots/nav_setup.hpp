#pragma once

// A world's navigation graph, made once per map: loaded from the cache file of this map
// and these spawn points, or generated from the map's collision (coarser while it is too
// large) and cached; then turned into the world's path graph.

#include "game/bots/nav_generate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;

// Nodes a generated graph may hold before the grid is made coarser.
inline constexpr size_t kNavNodeLimit = 65535;
// Grid columns one generation may scan; a larger grid starts at a coarser step.
inline constexpr double kNavMaxGridColumns = 4194304.0;
// Map bounds are held within this distance of the origin.
inline constexpr float kNavBoundLimit = 65536.0f;

struct NavBounds {
    Vec3 mins{-4096.0f, -4096.0f, -1024.0f};
    Vec3 maxs{4096.0f, 4096.0f, 1024.0f};
};

// The volume to sample: the world model's bounds at the start of the brush model lump (the
// defaults when the lump is shorter than six floats or they are not finite), widened by 256
// around each seed and held within ±kNavBoundLimit.
NavBounds navMapBounds(std::string_view modelLump, const std::vector<Vec3>& seeds);

// Grid columns (both ends inclusive) that generation at this step scans; 0 for none.
double navGridColumns(const Vec3& mins, const Vec3& maxs, float step);

// Generates from params.step (raised by half while the grid has more than
// kNavMaxGridColumns), then again by half-steps while the graph has more than nodeLimit
// nodes and the step is at most 64: 16, 24, 36, 54, 81.
NavGraph generateFittingNavGraph(const CollisionWorld& collision, const Vec3& mins, const Vec3& maxs,
                                 const std::vector<Vec3>& seeds, NavParams params,
                                 size_t nodeLimit = kNavNodeLimit);

// CRC-32 of the map file continued over the seeds' floats.
uint32_t navCacheCrc(std::string_view mapBytes, const std::vector<Vec3>& seeds);
// The cache key of that CRC: 9 in the upper 32 bits.
inline uint64_t navCacheKey(uint32_t crc) { return 0x900000000ull | crc; }
// "<map>_<crc as 8 lower-case hex digits>.nav"; empty for a map name that is not plain
// letters, digits, '_' and '-'.
std::string navCacheFileName(std::string_view mapName, uint32_t crc);

// The positions of the world's live "mp_...spawn..." entities in entity order; (0, 0, 0)
// for one without a vector origin.
std::vector<Vec3> navSeeds(const World& world);

// The world's navigation graph, made on the first call (see above) and moved into the
// world's path graph; later calls return it at once.
NavGraph* mpNav(World& world);

// The ten mantle animations, read once from "xanim/" per world; null unless all are there.
const MantleAnims* mpMantleAnims(World& world);

}  // namespace tlm::game
