/*
 * Builds one synthetic map with MapBuilder and times CollisionWorld on it: construction from the
 * parsed D3dBsp, ray and box traces through the world, and box traces and sight checks among
 * entity clips. Every map, query set and clip set comes from a fixed seed, so each run measures
 * the same work. benchWorld builds the world once in function statics, and every trace benchmark
 * shares it. The clip benchmarks install clips on that shared world and clear them at the end, so
 * later users see none. Per-trace brush and triangle counts come from the global traceStats taken
 * before and after the timed loop.
 */
#include "assets/d3dbsp.hpp"
#include "game/collision/collision_world.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using tlm::game::CollisionWorld;

namespace {

// 10,000 brushes (a 100 x 100 grid of pillars, crates and ramps over 6400 x 6400 units) and
// 20,000 terrain triangles (a 100 x 100 height field under them).
std::string syntheticMap() {
    tlm::test::MapBuilder map;
    map.leafSize(16);  // BSP leafs of up to 16 brushes; the leaf brush trees sort them
    // A fixed seed makes every run build the same map. One generator feeds both the grid and the
    // heights, so the draw order matters: the 10,000 cells take four draws each before the 10,201
    // heights are drawn.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) {
            // Each cell starts at its 64-unit grid corner plus up to 16 units of jitter, and a box
            // is at most 40 wide. For i = 3, x starts in [192, 208) and ends before 248, so boxes
            // in neighbouring cells never overlap.
            float x = float(i) * 64 + unit(rng) * 16;
            float y = float(j) * 64 + unit(rng) * 16;
            float w = 8 + unit(rng) * 32;
            float h = 16 + unit(rng) * 200;
            // Cells on the diagonals where i + j is a multiple of 7 get a ramp, and all others get
            // a box.
            if ((i + j) % 7 == 0)
                map.ramp({x, y, 0}, {x + w, y + w, h});
            else
                map.box({x, y, 0}, {x + w, y + w, h});
        }
    // A 100 x 100 cell height field needs 101 x 101 corner heights. With two triangles per cell,
    // that gives the 20,000 triangles.
    std::vector<float> heights(101 * 101);
    // Heights fall between -64 and -16, so the terrain lies wholly below the brushes, which all
    // start at z = 0.
    for (float& h : heights) h = -64 + unit(rng) * 48;
    map.terrain({0, 0, 0}, 100, 100, 64, heights);
    return map.build();
}

// Only the CollisionWorld constructor is timed; generating the map text and parsing the BSP happen
// before the loop.
void BM_CollisionBuild(benchmark::State& state) {
    const std::string file = syntheticMap();
    const tlm::assets::D3dBsp bsp(file);
    for (auto _ : state) {
        CollisionWorld world(bsp);
        benchmark::DoNotOptimize(world.data());
    }
    // An extra, untimed world is built after the loop only to read the brush and triangle counts
    // for the counters.
    CollisionWorld world(bsp);
    state.counters["brushes"] = double(world.brushCount());
    state.counters["triangles"] = double(world.triangleCount());
}
BENCHMARK(BM_CollisionBuild)->Unit(benchmark::kMillisecond);

using tlm::game::Vec3;

struct Query {
    Vec3 start, end;
};

// Random starts over the map, random directions, lengths up to maxLength.
std::vector<Query> queries(float maxLength, uint32_t seed) {
    // The z range of -40 to 240 spans from the terrain up past the tallest brush top of 216.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0, 6400), z(-40, 240), dir(-1, 1), len(0, 1);
    std::vector<Query> out(4096);
    for (Query& q : out) {
        q.start = {x(rng), x(rng), z(rng)};
        Vec3 d{dir(rng), dir(rng), dir(rng)};
        // The direction is normalised, so the length depends only on the len draw. For example, d
        // = (0.5, 0, 0) has norm 0.5; with len 0.4 and maxLength 1000, scale is 800 and the end
        // lies 400 units along +x.
        float scale = maxLength * len(rng) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        q.end = {q.start[0] + d[0] * scale, q.start[1] + d[1] * scale, q.start[2] + d[2] * scale};
    }
    return out;
}

// The statics are built on the first call, in declaration order, because each is made from the one
// before it. All later callers get the same world.
const CollisionWorld& benchWorld() {
    static const std::string file = syntheticMap();
    static const tlm::assets::D3dBsp bsp(file);
    static const CollisionWorld world(bsp);
    return world;
}

// Nanoseconds per traceWorld, with the brushes and triangles tested per trace.
void traceBench(benchmark::State& state, float maxLength, Vec3 mins, Vec3 maxs) {
    const CollisionWorld& world = benchWorld();
    const std::vector<Query> qs = queries(maxLength, 11);
    // traceStats is a running global count, so the per-trace figures come from the difference over
    // the timed loop divided by the iterations.
    const tlm::game::TraceStats before = tlm::game::traceStats();
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps around the 4096 queries, so long runs repeat the same set.
        const Query& q = qs[i++ % qs.size()];
        benchmark::DoNotOptimize(world.traceWorld(q.start, q.end, mins, maxs, 1).fraction);
    }
    const tlm::game::TraceStats after = tlm::game::traceStats();
    double n = double(state.iterations());
    state.counters["brushes_per_trace"] = double(after.brushes - before.brushes) / n;
    state.counters["triangles_per_trace"] = double(after.triangles - before.triangles) / n;
}

// Zero mins and maxs make this a pure ray, with lengths up to 1000 units.
void BM_TraceRay(benchmark::State& state) { traceBench(state, 1000, {0, 0, 0}, {0, 0, 0}); }
BENCHMARK(BM_TraceRay);

// A 30 x 30 x 70 box centred on the path, moved at most 64 units.
void BM_TraceBox(benchmark::State& state) { traceBench(state, 64, {-15, -15, -35}, {15, 15, 35}); }
BENCHMARK(BM_TraceBox);

}  // namespace

namespace {

// Actor-sized box clips at random places over the map, entity numbers 0, 1, 2 ...
std::vector<tlm::game::EntityClip> randomClips(int count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(0, 6400), z(-40, 200);
    std::vector<tlm::game::EntityClip> clips(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        tlm::game::EntityClip& c = clips[size_t(i)];
        // Entity numbers run from 0 to count - 1.
        c.entity = i;
        c.origin = {x(rng), x(rng), z(rng)};
        // With mins at z = 0, the origin sits at the box's base and the box reaches 70 units up.
        c.mins = {-15, -15, 0};
        c.maxs = {15, 15, 70};
        c.contents = 0x4000;
        c.characterClip = true;
    }
    return clips;
}

// `trace` of player boxes moving up to 64 units among the given number of clips.
void BM_TraceClips(benchmark::State& state) {
    CollisionWorld& world = const_cast<CollisionWorld&>(benchWorld());
    // The clip count comes from the benchmark argument: 64, 256 or 1024.
    world.setEntityClips(randomClips(int(state.range(0))));
    const std::vector<Query> qs = queries(64, 13);
    size_t i = 0;
    for (auto _ : state) {
        const Query& q = qs[i++ % qs.size()];
        benchmark::DoNotOptimize(world.trace(q.start, q.end, {-15, -15, 0}, {15, 15, 70}, 0x2004001, -1, false, false));
    }
    world.setEntityClips({});
}
BENCHMARK(BM_TraceClips)->Arg(64)->Arg(256)->Arg(1024);

// Sight lines up to 1,000 units among 256 clips; reports the share blocked.
void BM_SightBlocked(benchmark::State& state) {
    CollisionWorld& world = const_cast<CollisionWorld&>(benchWorld());
    world.setEntityClips(randomClips(256));
    const std::vector<Query> qs = queries(1000, 17);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        const Query& q = qs[i++ % qs.size()];
        // Each blocked result adds to the total, which becomes the share of sight lines blocked.
        blocked += world.sightBlocked(q.start, q.end, {0, 0, 0}, {0, 0, 0}, 0x4001, -1, -1);
    }
    state.counters["blocked_share"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    world.setEntityClips({});
}
BENCHMARK(BM_SightBlocked);

}  // namespace
