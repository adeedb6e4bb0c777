/*
 * Finds or builds the multiplayer map's navigation graph and its mantle animations, both kept on
 * the bot system. mpNav loads the mantle animations first, so that generation can point
 * params.mantle at them. It then returns the graph it already has, else loads a cache file, else
 * generates a graph inside the map's bounds and saves it. The cache name and key come from a CRC
 * over the map bytes and spawn origins. The path graph is set only when the graph is first loaded
 * or built.
 */
#include "game/bots/nav_setup.hpp"

#include "assets/d3dbsp.hpp"
#include "fs/vfs.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/bots/nav_cache.hpp"
#include "game/world/world.hpp"
#include "util/le.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace tlm::game {

namespace {

// Each seed widens the bounds by 256 units on every side.
constexpr float kSeedMargin = 256.0f;
constexpr float kMaxCoarseningStep = 64.0f;
// Six floats: the first submodel's mins, then its maxs.
constexpr size_t kWorldBoundsSize = 24;

bool isPlainNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

uint32_t crcOver(uint32_t crc, const void* data, size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    // zlib takes at most 4 GiB at a time.
    while (size > 0) {
        // Chunks of 1 GiB always fit zlib's uInt length.
        const size_t part = std::min<size_t>(size, 0x40000000);
        crc = uint32_t(crc32(crc, bytes, uInt(part)));
        bytes += part;
        size -= part;
    }
    return crc;
}

}  // namespace

NavBounds navMapBounds(std::string_view modelLump, const std::vector<Vec3>& seeds) {
    NavBounds b;
    // A short lump, or non-finite values in it, leaves the default bounds in place.
    if (modelLump.size() >= kWorldBoundsSize) {
        NavBounds read;
        for (size_t k = 0; k < 3; ++k) {
            read.mins[k] = util::loadF32(modelLump.data() + 4 * k);
            read.maxs[k] = util::loadF32(modelLump.data() + 12 + 4 * k);
        }
        const auto finite = [](const Vec3& v) { return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); }); };
        if (finite(read.mins) && finite(read.maxs)) b = read;
    }
    for (const Vec3& seed : seeds) {
        for (size_t k = 0; k < 3; ++k) {
            b.mins[k] = std::min(b.mins[k], seed[k] - kSeedMargin);
            b.maxs[k] = std::max(b.maxs[k], seed[k] + kSeedMargin);
        }
    }
    for (size_t k = 0; k < 3; ++k) {
        b.mins[k] = std::clamp(b.mins[k], -kNavBoundLimit, kNavBoundLimit);
        b.maxs[k] = std::clamp(b.maxs[k], -kNavBoundLimit, kNavBoundLimit);
    }
    return b;
}

double navGridColumns(const Vec3& mins, const Vec3& maxs, float step) {
    // The origin snaps down to a multiple of step. For x from -100 to 100 with step 16, the origin
    // is -112 and ceil(212/16) = 14, giving 15 columns. A negative or NaN count gives 0.
    const double originX = std::floor(double(mins[0] / step)) * step;
    const double originY = std::floor(double(mins[1] / step)) * step;
    const double rows = std::ceil((double(maxs[1]) - originY) / step);
    const double columns = std::ceil((double(maxs[0]) - originX) / step);
    if (!(rows >= 0.0) || !(columns >= 0.0)) return 0.0;
    return (rows + 1.0) * (columns + 1.0);
}

NavGraph generateFittingNavGraph(const CollisionWorld& collision, const Vec3& mins, const Vec3& maxs,
                                 const std::vector<Vec3>& seeds, NavParams params, size_t nodeLimit) {
    // From a step of 16, the growth runs 24, 36, 54, 81. The loop then stops, because the step
    // exceeds 64.
    while (navGridColumns(mins, maxs, params.step) > kNavMaxGridColumns && params.step <= kMaxCoarseningStep)
        params.step *= 1.5f;
    NavGraph graph = generateNavGraph(collision, mins, maxs, seeds, params);
    // Every regeneration starts over with the coarser step. The last graph is returned even if it
    // is still over nodeLimit.
    while (graph.nodes.size() > nodeLimit && params.step <= kMaxCoarseningStep) {
        params.step *= 1.5f;
        graph = generateNavGraph(collision, mins, maxs, seeds, params);
    }
    return graph;
}

uint32_t navCacheCrc(std::string_view mapBytes, const std::vector<Vec3>& seeds) {
    const uint32_t crc = crcOver(uint32_t(crc32(0L, Z_NULL, 0)), mapBytes.data(), mapBytes.size());
    // Seed origins are hashed as raw bytes, so moving any spawn changes both the file name and the
    // key.
    return crcOver(crc, seeds.data(), seeds.size() * sizeof(Vec3));
}

std::string navCacheFileName(std::string_view mapName, uint32_t crc) {
    // Only letters, digits, '_' and '-' are allowed. Any other name, or an empty one, gives no
    // file name, and caching is skipped.
    if (mapName.empty() || !std::all_of(mapName.begin(), mapName.end(), isPlainNameChar)) return {};
    char digits[9];
    // Eight lowercase hex digits: map "mp_test" with CRC 0x1a2b gives "mp_test_00001a2b.nav".
    std::snprintf(digits, sizeof digits, "%08x", crc);
    return std::string(mapName) + "_" + digits + ".nav";
}

std::vector<Vec3> navSeeds(const World& world) {
    std::vector<Vec3> seeds;
    for (const auto& e : world.entities) {
        if (!e->object || e->object->freed) continue;
        // Only classnames that start with "mp_" and contain "spawn" count as seeds. A non-vector
        // origin still adds a zero vector.
        if (e->classname.rfind("mp_", 0) != 0 || e->classname.find("spawn") == std::string::npos) continue;
        const script::Value origin = e->object->get("origin");
        seeds.push_back(origin.is<Vec3>() ? origin.asVector() : Vec3{});
    }
    return seeds;
}

NavGraph* mpNav(World& world) {
    mpMantleAnims(world);
    BotSystem& bots = mpBotSystem(world);
    if (bots.nav) return &*bots.nav;

    const std::vector<Vec3> seeds = navSeeds(world);
    const uint32_t crc = navCacheCrc(world.mapBytes, seeds);
    const uint64_t key = navCacheKey(crc);
    const std::string dir = navCacheDir();
    const std::string file = navCacheFileName(world.mapName, crc);
    // An empty cache directory or file name means there is neither a load nor a save.
    const std::string path = dir.empty() || file.empty() ? std::string() : dir + "/" + file;

    if (!path.empty()) bots.nav = loadNavGraph(path, key);
    if (!bots.nav) {
        const NavBounds bounds = navMapBounds(world.bsp->lump(assets::kLumpSubmodels), seeds);
        NavParams params;
        params.mantle = &bots.mantle;
        bots.nav = generateFittingNavGraph(world.collision, bounds.mins, bounds.maxs, seeds, params);
        if (!path.empty()) saveNavGraph(path, *bots.nav, key);
    }
    world.pathGraph = bots.nav->toPathGraph();
    return &*bots.nav;
}

const MantleAnims* mpMantleAnims(World& world) {
    BotSystem& bots = mpBotSystem(world);
    if (!bots.mantleTried) {
        bots.mantleTried = true;
        // Slots 1 to 10 are tried only once, since mantleTried stays set even when every file is
        // missing.
        for (int32_t i = 1; i <= 10; ++i) {
            try {
                const auto bytes = world.vfs.read("xanim/" + std::string(mantleAnimName(i)));
                if (!bytes) continue;
                bots.mantleXAnims[size_t(i)] =
                    assets::parseXAnim(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                bots.mantle.anims[i] = &*bots.mantleXAnims[size_t(i)];
            } catch (const std::exception&) {
                // A file that does not read or parse leaves its slot empty.
            }
        }
    }
    // The animations are exposed only when loaded() accepts them; otherwise the result is nullptr.
    return bots.mantle.loaded() ? &bots.mantle : nullptr;
}

}  // namespace tlm::game
