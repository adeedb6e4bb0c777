/*
 * Tests how a world's bot navigation graph is set up. This covers conversion to the world's
 * PathGraph, map bounds read from a float lump and widened by spawn seeds, coarsening the grid
 * step until it fits, and the cache file's name and key. The NavSetup fixture writes maps into a
 * temporary game folder and loads a World. mpNav then builds the graph or reads it from a cache
 * folder chosen through environment variables, which ScopedEnv sets and restores. The cache key is
 * a CRC-32 over the map file bytes followed by the seeds. Mantle links appear only when all ten
 * mantle animations load, and loading is tried once per world.
 */
#include "game/bots/nav_setup.hpp"

#include "assets/d3dbsp.hpp"
#include "game/ai/path_graph.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/nav_cache.hpp"
#include "game/move/mantle.hpp"
#include "game/world/world.hpp"
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
namespace fs = std::filesystem;
using tlm::test::GameFolder;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;
using tlm::test::TempDir;

namespace nav_setup_test {

// Sets or removes environment variables for the life of the guard.
class ScopedEnv {
public:
    // Each name's value from before the change is saved first, so a name listed twice is saved
    // once as it was and once with its first new value.
    ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            put(name, value);
        }
    }
    ~ScopedEnv() {
        // Restoring in reverse order leaves a name listed twice with the value it had before the
        // guard.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
    }
    // Copying is deleted so that only one guard restores the variables. cacheIn can still return
    // one, because C++17 builds a returned prvalue directly in the caller's variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void put(const std::string& name, const std::optional<std::string>& value) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The cache in this folder only.
ScopedEnv cacheIn(const fs::path& dir) {
    // Unsetting XDG_CACHE_HOME and HOME leaves TLM_NAV_CACHE as the only folder the cache can use.
    // With all three unset, navCacheDir gives an empty string.
    return ScopedEnv({{"TLM_NAV_CACHE", dir.string()}, {"XDG_CACHE_HOME", std::nullopt}, {"HOME", std::nullopt}});
}

std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    // A folder that does not exist yields an empty set.
    if (fs::exists(dir))
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A 256-unit floor with its top at z 0, and a post in a corner so that the world's bounds
// reach 256 up.
MapBuilder setupFloor() {
    MapBuilder map;
    // The floor spans -128 to 128 on x and y. The post is 8 x 8 units at the low corner.
    map.box({-128, -128, -16}, {128, 128, 0});
    map.box({-128, -128, 0}, {-120, -120, 256});
    return map;
}

MapEntity spawn(const std::string& classname, const std::string& origin) {
    MapEntity e{{"classname", classname}};
    if (!origin.empty()) e.push_back({"origin", origin});
    return e;
}

// One mantle animation: up ones rise 50 over a second, over ones move 31 forward.
std::string mantleAnimFile(int index) {
    tlm::test::XAnimFile file;
    // Indices below 8 get 11 frames at 10 per second, which is one second. The rest get 6 frames,
    // half a second.
    file.frameCount = index < 8 ? 11 : 6;
    file.frameRate = 10;
    file.flags = 2;
    for (uint16_t i = 0; i < file.frameCount; ++i) {
        // t runs from 0 to 1 over the frames, so the last key holds the full move: 16 forward and
        // 50 up, or 31 forward and 18 down.
        const float t = float(i) / float(file.frameCount - 1);
        file.deltaTrans.keys.push_back(index < 8 ? std::array<float, 3>{16 * t, 0, 50 * t}
                                                 : std::array<float, 3>{31 * t, 0, -18 * t});
    }
    return tlm::test::writeXAnim(file);
}

class NavSetup : public ::testing::Test {
protected:
    // Each call replaces world, so a World& from an earlier call dangles after the next one.
    World& load(const MapBuilder& map, const std::vector<MapEntity>& entities, const std::string& name = "m") {
        folder.addMap(name, MapBuilder(map).entities(tlm::test::entityText(entities)).build(), true);
        world = std::make_unique<World>(folder.vfs(), name, true, nullptr);
        world->spawnMapEntities();
        return *world;
    }
    void addMantleAnims() {
        // Indices run 1 to 10, so 1 to 7 are the rising animations and 8 to 10 the forward ones.
        for (int i = 1; i <= 10; ++i) folder.add("xanim/" + std::string(mantleAnimName(i)), mantleAnimFile(i));
    }
    std::string mapFile(const std::string& name = "m") const {
        return tlm::test::readFile(folder.path() / "maps/mp" / (name + ".d3dbsp"));
    }

    GameFolder folder;
    TempDir cache;
    std::unique_ptr<World> world;
};

// Only the two mp_..._spawn entities become seeds; the other two classnames are not used.
const std::vector<MapEntity> kSpawns{spawn("mp_deathmatch_spawn", "-32 0 40"), spawn("mp_tdm_spawn", "32 16 40"),
                                     spawn("info_player_deathmatch", "0 64 40"), spawn("mp_global_intermission", "0 0 40")};

}  // namespace nav_setup_test

using namespace nav_setup_test;

TEST(NavSetupHelpers, PathGraphKeepsNodesLinksAndCosts) {
    NavGraph g;
    g.nodes = {{0, 0, 0}, {16, 0, 4}, {32, 0, 8}};
    // Each link is target, cost, kind and yaw. Node 1 has no links, and node 2 links back to 0.
    g.links = {{{1, 16.5f, kNavClimb, 0}, {2, 33, kNavJump | kNavMantle, 90}}, {}, {{0, 33, kNavLadder, -45}}};
    const PathGraph p = g.toPathGraph();
    EXPECT_EQ(p.positions, g.nodes);
    ASSERT_EQ(p.links.size(), 3u);
    ASSERT_EQ(p.links[0].size(), 2u);
    EXPECT_EQ(p.links[0][1].target, 2u);
    EXPECT_EQ(p.links[0][1].cost, 33.0f);
    EXPECT_TRUE(p.links[1].empty());
    EXPECT_EQ(p.links[2][0].target, 0u);
    EXPECT_TRUE(p.visibility.empty());
    // Node 2 reaches 1 only through 0, along links costing 33 and 16.5.
    EXPECT_EQ(p.findPath(2, 1), (std::vector<int32_t>{2, 0, 1}));

    // Node numbers past 16 bits do not wrap.
    NavGraph big;
    // With 70,001 nodes, target 70000 lies above 65535.
    big.nodes.resize(70001);
    big.links.resize(70001);
    big.links[0].push_back({70000, 1.0f, 0, 0});
    EXPECT_EQ(big.toPathGraph().links[0][0].target, 70000u);
}

TEST(NavSetupHelpers, MapBounds) {
    const auto lump = [](std::vector<float> values) {
        tlm::test::Bytes b;
        for (float v : values) b.f32(v);
        return b.str();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::string lump;
        std::vector<Vec3> seeds;
        Vec3 mins, maxs;
    };
    // Fewer than six floats fall back to ±4096 across and ±1024 up, and a seventh float is
    // ignored. Seeds widen the box by 256 around each, so seed (500, -1, 7) gives 756, -257 and
    // 263. Non-finite bounds fall back to the defaults, huge ones clamp to ±65536, a NaN seed
    // coordinate is skipped, and inverted bounds pass through.
    const Case cases[] = {
        {"defaults", "", {}, {-4096, -4096, -1024}, {4096, 4096, 1024}},
        {"short lump", lump({1, 2, 3, 4, 5}), {}, {-4096, -4096, -1024}, {4096, 4096, 1024}},
        {"world bounds", lump({-10, -20, -30, 40, 50, 60, 99}), {}, {-10, -20, -30}, {40, 50, 60}},
        {"widened by seeds", lump({-10, -20, -30, 40, 50, 60}), {{0, 0, 0}, {500, -1, 7}}, {-256, -257, -256}, {756, 256, 263}},
        {"not finite", lump({-10, nan, -30, 40, 50, inf}), {}, {-4096, -4096, -1024}, {4096, 4096, 1024}},
        {"huge", lump({-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f}), {}, {-65536, -65536, -65536}, {65536, 65536, 65536}},
        {"huge seed", lump({-10, -20, -30, 40, 50, 60}), {{1e30f, 0, nan}}, {-10, -256, -30}, {65536, 256, 60}},
        {"inverted", lump({40, 50, 60, -10, -20, -30}), {}, {40, 50, 60}, {-10, -20, -30}},
    };
    for (const Case& c : cases) {
        const NavBounds b = navMapBounds(c.lump, c.seeds);
        EXPECT_EQ(b.mins, c.mins) << c.name;
        EXPECT_EQ(b.maxs, c.maxs) << c.name;
    }
}

TEST(NavSetupHelpers, HugeGridsStartAtACoarserStep) {
    // ±65,536 needs 16 x 1.5^4 = 81 to stay within 4,194,304 columns; ±8,192 fits at 16.
    const CollisionWorld none;
    struct Case {
        float half;
        float step;
    };
    // Steps go 16, 24, 36, 54, 81, each 1.5 times the last. The second check shows that one step
    // finer would exceed the column limit.
    for (const Case& c : {Case{65536, 81}, Case{8192, 16}, Case{16384, 24}, Case{32768, 36}}) {
        EXPECT_LE(navGridColumns({-c.half, -c.half, 0}, {c.half, c.half, 0}, c.step), kNavMaxGridColumns) << c.half;
        if (c.step > 16)
            EXPECT_GT(navGridColumns({-c.half, -c.half, 0}, {c.half, c.half, 0}, c.step / 1.5f), kNavMaxGridColumns);
        // Without collision no column has a floor, so only the grid is walked.
        const NavGraph g = generateFittingNavGraph(none, {-c.half, -c.half, 0}, {c.half, c.half, 0}, {}, NavParams{});
        EXPECT_EQ(g.step, c.step) << c.half;
        EXPECT_TRUE(g.nodes.empty());
    }
    // Inverted bounds count as zero columns.
    EXPECT_EQ(navGridColumns({0, 0, 0}, {-16, 16, 0}, 16), 0.0);
}

TEST(NavSetupHelpers, CoarsensUntilTheGraphFits) {
    const tlm::test::CollisionMap map(setupFloor());
    struct Case {
        size_t limit;
        float step;
    };
    // 15 x 15 nodes at 16, 11 x 11 at 24, 7 x 7 at 36, 5 x 5 at 54, 3 x 3 at 81.
    for (const Case& c : {Case{65535, 16}, Case{200, 24}, Case{100, 36}, Case{30, 54}, Case{1, 81}}) {
        NavParams params;
        // Traversal links are off, so only the plain grid is built.
        params.traversals = false;
        // Bounds of ±112 give 15 nodes a side at 16, from -112 to 112. 225 nodes exceed 200, so
        // the step becomes 24.
        const NavGraph g = generateFittingNavGraph(map.world, {-112, -112, -64}, {112, 112, 64}, {}, params, c.limit);
        EXPECT_EQ(g.step, c.step) << c.limit;
        // A limit of 1 is never met. Coarsening stops at 81 and returns that graph anyway, so the
        // size check is skipped there.
        if (c.limit > 1) EXPECT_LE(g.nodes.size(), c.limit);
        EXPECT_FALSE(g.nodes.empty());
    }
}

TEST(NavSetupHelpers, CacheFileNames) {
    // The name is the map name, an underscore, eight lowercase hex digits of the CRC, then .nav.
    EXPECT_EQ(navCacheFileName("mp_town-2", 0xABCDEF), "mp_town-2_00abcdef.nav");
    // An empty name, path parts, spaces, dots and non-ASCII bytes all give an empty name, which
    // means no cache is used.
    for (const char* bad : {"", "../x", "a/b", "a b", ".", "a.b", "\xC3\xA9"}) EXPECT_EQ(navCacheFileName(bad, 1), "") << bad;
    // The key is the CRC with 0x9 placed above its 32 bits.
    EXPECT_EQ(navCacheKey(0xFFFFFFFF), 0x9FFFFFFFFull);
    EXPECT_EQ(navCacheCrc("", {}), 0u);
    // An empty seed list adds nothing, so the CRC covers only the given bytes.
    EXPECT_EQ(navCacheCrc("123456789", {}), 0xCBF43926u);  // the CRC-32 check value
}

TEST_F(NavSetup, MissThenHitInTheCacheFolder) {
    const ScopedEnv env = cacheIn(cache.path());
    World& w = load(setupFloor(), kSpawns);
    // The first call misses the cache, builds the graph at step 16 and writes one file.
    NavGraph* nav = mpNav(w);
    ASSERT_NE(nav, nullptr);
    EXPECT_FALSE(nav->nodes.empty());
    EXPECT_EQ(nav->step, 16.0f);
    ASSERT_TRUE(w.botSystem);
    EXPECT_EQ(&*w.botSystem->nav, nav);
    // mpNav also marks the mantle animations as tried and converts the graph into the world's
    // pathGraph.
    EXPECT_TRUE(w.botSystem->mantleTried);
    EXPECT_EQ(w.pathGraph.positions, nav->nodes);
    ASSERT_EQ(w.pathGraph.links.size(), nav->links.size());
    const std::set<std::string> files = filesIn(cache.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string file = *files.begin();
    // Recomputing the key from the map bytes and the seeds must open the written file, so mpNav
    // keys the file with the same inputs.
    const uint64_t key = navCacheKey(navCacheCrc(mapFile(), navSeeds(w)));
    const std::optional<NavGraph> saved = loadNavGraph((cache.path() / file).string(), key);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->nodes, nav->nodes);

    // A new world of the same map loads the file as it is: here a stand-in graph.
    NavGraph stand;
    stand.step = 16.0f;
    stand.nodes = {{1, 2, 3}, {4, 5, 6}};
    stand.links = {{{1, 5.0f, 0, 0}}, {}};
    stand.primaryCount = 2;
    // The file is overwritten with a tiny graph under the same key, so matching nodes in the next
    // world show it was read and not built anew.
    ASSERT_TRUE(saveNavGraph((cache.path() / file).string(), stand, key));
    World& again = load(setupFloor(), kSpawns);
    const NavGraph* loaded = mpNav(again);
    EXPECT_EQ(loaded->nodes, stand.nodes);
    EXPECT_EQ(again.pathGraph.positions, stand.nodes);
    EXPECT_EQ(again.pathGraph.findPath(0, 1), (std::vector<int32_t>{0, 1}));
    // The folder still holds just the one file, under the same name.
    EXPECT_EQ(filesIn(cache.path()), files);
}

TEST_F(NavSetup, KeyAndFileNameMatchACrcOfTheMapAndTheSeeds) {
    const ScopedEnv env = cacheIn(cache.path());
    World& w = load(setupFloor(), kSpawns);
    // The two "mp_...spawn" entities only, in entity order.
    EXPECT_EQ(navSeeds(w), (std::vector<Vec3>{{-32, 0, 40}, {32, 16, 40}}));
    mpNav(w);
    // Python's binascii.crc32 over the map file followed by the two seeds as six little-endian
    // floats yields the expected name. This pins both the CRC and the order of its input.
    const tlm::test::ChildResult py = tlm::test::runChild(
        {"/usr/bin/python3", "-c",
         "import binascii, struct, sys\n"
         "data = open(sys.argv[1], 'rb').read()\n"
         "data += struct.pack('<6f', -32, 0, 40, 32, 16, 40)\n"
         "print('m_%08x.nav' % binascii.crc32(data))\n",
         (folder.path() / "maps/mp/m.d3dbsp").string()});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    // substr drops the newline that print adds.
    EXPECT_EQ(filesIn(cache.path()), (std::set<std::string>{py.out.substr(0, py.out.size() - 1)}));
    const std::string file = *filesIn(cache.path()).begin();
    // Characters 2 to 9 are the hex CRC after the m_ prefix.
    const auto crc = uint32_t(std::stoul(file.substr(2, 8), nullptr, 16));
    EXPECT_TRUE(loadNavGraph((cache.path() / file).string(), 0x900000000ull | crc));

    // A moved spawn point: another name, and the old file is left alone.
    const auto before = fs::last_write_time(cache.path() / file);
    std::vector<MapEntity> moved = kSpawns;
    moved[1] = spawn("mp_tdm_spawn", "48 16 40");
    mpNav(load(setupFloor(), moved));
    const std::set<std::string> now = filesIn(cache.path());
    EXPECT_EQ(now.size(), 2u);
    EXPECT_EQ(now.count(file), 1u);
    // The unchanged write time shows the old file was neither rewritten nor replaced.
    EXPECT_EQ(fs::last_write_time(cache.path() / file), before);
}

TEST_F(NavSetup, SecondCallTouchesNoFile) {
    const ScopedEnv env = cacheIn(cache.path());
    World& w = load(setupFloor(), kSpawns);
    NavGraph* first = mpNav(w);
    const std::string file = *filesIn(cache.path()).begin();
    // With the file removed and pathGraph cleared, the second call must return the graph it
    // already holds without reading, writing or converting anything.
    fs::remove(cache.path() / file);
    w.pathGraph = PathGraph();
    EXPECT_EQ(mpNav(w), first);
    EXPECT_TRUE(filesIn(cache.path()).empty());
    EXPECT_TRUE(w.pathGraph.positions.empty());  // no second conversion
}

TEST_F(NavSetup, NoCacheFolderWritesNothing) {
    const ScopedEnv env({{"TLM_NAV_CACHE", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}, {"HOME", std::nullopt}});
    ASSERT_EQ(navCacheDir(), "");
    World& w = load(setupFloor(), {});
    const NavGraph* nav = mpNav(w);
    // No spawn points: every node is primary, and the key comes from the map alone.
    EXPECT_EQ(navSeeds(w), std::vector<Vec3>{});
    EXPECT_FALSE(nav->nodes.empty());
    EXPECT_EQ(nav->primaryCount, nav->nodes.size());
    // The seed list is empty, so both CRCs are over the map bytes alone.
    EXPECT_EQ(navCacheCrc(mapFile(), {}), navCacheCrc(mapFile(), navSeeds(w)));
    EXPECT_TRUE(filesIn(folder.path()).count("maps"));
    EXPECT_EQ(filesIn(folder.path()).size(), 2u);  // maps/ and codescripts/ only
}

TEST_F(NavSetup, MapNameThatIsNoPlainNameUsesNoCache) {
    const ScopedEnv env = cacheIn(cache.path() / "nav");
    World& w = load(setupFloor(), kSpawns);
    // After loading, mapName gets a name that gives an empty cache file name. mpNav still builds
    // the graph but never creates the nav folder.
    w.mapName = "../escaped";
    EXPECT_FALSE(mpNav(w)->nodes.empty());
    EXPECT_TRUE(filesIn(cache.path()).empty());
}

TEST_F(NavSetup, SpawnWithoutOriginSeedsTheOrigin) {
    const ScopedEnv env = cacheIn(cache.path());
    World& w = load(setupFloor(), {spawn("mp_ctf_spawn_allied", ""), spawn("mp_sd_spawn_attacker", "16 0 40")});
    // The spawn with no origin key is seeded at (0, 0, 0).
    EXPECT_EQ(navSeeds(w), (std::vector<Vec3>{{0, 0, 0}, {16, 0, 40}}));
    // A freed spawn no longer counts.
    for (const auto& e : w.entities)
        if (e->classname == "mp_sd_spawn_attacker") e->object->freed = true;
    EXPECT_EQ(navSeeds(w), (std::vector<Vec3>{{0, 0, 0}}));
    mpNav(w);
    char name[32];
    // The expected name comes from a CRC over the map and the one remaining seed.
    std::snprintf(name, sizeof name, "m_%08x.nav", navCacheCrc(mapFile(), {{0, 0, 0}}));
    EXPECT_EQ(filesIn(cache.path()), (std::set<std::string>{name}));
}

TEST_F(NavSetup, HostileMapBoundsEndInTime) {
    const ScopedEnv env = cacheIn(cache.path());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec3 mins, maxs;
        bool nodes;
        float originX;
    };
    // NaN bounds fall back to the defaults, so the grid starts at x -4096. ±1e30 on z is clamped
    // while x starts at the floor's -128. Inverted bounds give no nodes, and originX stays 0.
    const Case cases[] = {
        {"not a number", {nan, nan, nan}, {nan, nan, nan}, true, -4096},  // the defaults
        {"tall", {-128, -128, -1e30f}, {128, 128, 1e30f}, true, -128},
        {"inverted", {128, 128, 64}, {-128, -128, -64}, false, 0},
    };
    for (const Case& c : cases) {
        MapBuilder map = setupFloor();
        tlm::test::Bytes bounds;
        for (float v : c.mins) bounds.f32(v);
        for (float v : c.maxs) bounds.f32(v);
        // The six floats overwrite the first submodel's bounds, which mpNav reads as the map
        // bounds.
        map.poke(tlm::assets::kLumpSubmodels, 0, bounds.str());
        const auto start = std::chrono::steady_clock::now();
        const NavGraph* nav = mpNav(load(map, {}));
        // A grid that failed to clamp or to stop would run past the 20-second bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.name;
        EXPECT_EQ(!nav->nodes.empty(), c.nodes) << c.name;
        EXPECT_EQ(nav->originX, c.originX) << c.name;
    }
}

TEST_F(NavSetup, MantleLinksNeedTheTenAnimations) {
    // A 50-unit ledge with mantle surfaces across the floor.
    MapBuilder map = setupFloor();
    const int ledge = map.material("mantle", 1 | 0x1000000, 0x2000000);
    // The ledge rises 50, as high as the rising animations lift.
    map.box({20, -128, 0}, {128, 128, 50}, ledge);
    const auto mantles = [](const NavGraph& g) {
        int n = 0;
        for (const auto& links : g.links)
            for (const NavLink& l : links) n += l.kind == kNavMantle ? 1 : 0;
        return n;
    };
    const ScopedEnv env = cacheIn(cache.path());
    {
        World& w = load(map, {});
        // Without the animation files, no mantle links are built.
        EXPECT_EQ(mpMantleAnims(w), nullptr);
        EXPECT_EQ(mantles(*mpNav(w)), 0);
    }
    addMantleAnims();
    World& w = load(map, {}, "ledge");
    const MantleAnims* anims = mpMantleAnims(w);
    ASSERT_NE(anims, nullptr);
    EXPECT_EQ(anims, &w.botSystem->mantle);
    // Slot 0 stays empty, while slot 3 points into the animations botSystem holds.
    EXPECT_EQ(anims->anims[0], nullptr);
    EXPECT_EQ(anims->anims[3], &*w.botSystem->mantleXAnims[3]);
    EXPECT_GT(mantles(*mpNav(w)), 0);

    // Tried once per world: files that appear later are not read.
    folder.remove("xanim/" + std::string(mantleAnimName(4)));
    // With one of the ten files gone, the whole set is unavailable.
    World& missing = load(map, {}, "ledge");
    EXPECT_EQ(mpMantleAnims(missing), nullptr);
    addMantleAnims();
    // Files added after the first attempt are not read, because the attempt is made once per
    // world.
    EXPECT_EQ(mpMantleAnims(missing), nullptr);
    EXPECT_FALSE(missing.botSystem->mantleXAnims[4]);
}
