// Navigation graph generation, which runs once per map and is cached.
// - An 8,192-unit square map of rooms with doorways, raised platforms with stairs and a
//   ladder, at step 16. Goal: under 60 s in a release build.
// - A 2,048-unit square of four stacked floors without spawn points whose graph is too large
//   at every step but the last, with a node limit of 2,000: generation at 16, 24, 36, 54
//   and 81.
// The counters give the nodes, links and the step of the result.

#include "game/bots/nav_setup.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::CollisionMap;
using tlm::test::MapBuilder;

namespace {

constexpr float kHalf = 4096.0f;
constexpr float kRoom = 512.0f;
constexpr float kDoor = 96.0f;
constexpr float kWall = 128.0f;

MapBuilder roomsMap() {
    MapBuilder map;
    map.box({-kHalf, -kHalf, -16}, {kHalf, kHalf, 0});
    map.box({-kHalf, -kHalf, 0}, {-kHalf + 8, -kHalf + 8, 512});  // the map's height
    // Walls along both axes every room, each wall broken by a doorway in the middle of
    // every room.
    for (float line = -kHalf + kRoom; line < kHalf; line += kRoom) {
        for (float from = -kHalf; from < kHalf; from += kRoom) {
            const float door = from + kRoom / 2 - kDoor / 2;
            map.box({line - 8, from, 0}, {line + 8, door, kWall});
            map.box({line - 8, door + kDoor, 0}, {line + 8, from + kRoom, kWall});
            map.box({from, line - 8, 0}, {door, line + 8, kWall});
            map.box({door + kDoor, line - 8, 0}, {from + kRoom, line + 8, kWall});
        }
    }
    // A platform 96 high in every other room, reached by stairs of 12 steps; one ladder.
    const int ladder = map.material("ladder", 1, 8);
    for (float y = -kHalf; y < kHalf; y += 2 * kRoom) {
        for (float x = -kHalf; x < kHalf; x += 2 * kRoom) {
            map.box({x + 256, y + 160, 0}, {x + 448, y + 352, 96});
            map.stairs({x + 64, y + 256, 0}, 12, 16, 8, 64);
        }
    }
    map.box({-kHalf + 256, -kHalf + 400, 0}, {-kHalf + 448, -kHalf + 480, 160}, ladder);
    return map;
}

MapBuilder stackedMap() {
    MapBuilder map;
    for (int floor = 0; floor < 4; ++floor) {
        const float z = float(floor) * 128.0f;
        map.box({-1024, -1024, z - 8}, {1024, 1024, z});
    }
    return map;
}

std::vector<Vec3> spawns() {
    std::vector<Vec3> out;
    for (float y = -kHalf + 256; y < kHalf; y += 2048)
        for (float x = -kHalf + 256; x < kHalf; x += 2048) out.push_back({x, y, 40});
    return out;
}

void report(benchmark::State& state, const NavGraph& g) {
    size_t links = 0;
    for (const auto& l : g.links) links += l.size();
    state.counters["nodes"] = double(g.nodes.size());
    state.counters["primary"] = double(g.primaryCount);
    state.counters["links"] = double(links);
    state.counters["step"] = double(g.step);
}

void BM_GenerateRooms(benchmark::State& state) {
    const CollisionMap map(roomsMap());
    NavGraph g;
    for (auto _ : state)
        g = generateNavGraph(map.world, {-kHalf, -kHalf, -64}, {kHalf, kHalf, 512}, spawns(), NavParams{});
    report(state, g);
}
BENCHMARK(BM_GenerateRooms)->Unit(benchmark::kSecond)->Iterations(1);

void BM_GenerateEveryCoarseningStep(benchmark::State& state) {
    const CollisionMap map(stackedMap());
    NavGraph g;
    for (auto _ : state)
        g = generateFittingNavGraph(map.world, {-1024, -1024, -64}, {1024, 1024, 512}, {}, NavParams{}, 2000);
    report(state, g);
}
BENCHMARK(BM_GenerateEveryCoarseningStep)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
