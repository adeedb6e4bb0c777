// The client effects on the world: impact marks made on a map and the marks' geometry.
// Goals (release build): impactMark on a map of 50,000 triangles in 2,000 soups <= 50 us a
// decal; the geometry of 1,024 marks of 8 points <= 0.2 ms. Wide decals on a full list are
// reported.

#include "assets/d3dbsp.hpp"
#include "game/fx/marks.hpp"
#include "render/draw_list_effects.hpp"
#include "support/bsp_writer.hpp"
#include "support/game_folder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

using tlm::game::Mark;
using tlm::game::MarkSystem;
using tlm::game::Vec3;

// 2,000 soups of 25 triangles: tiles of 64 units in a 50 x 40 grid, each tile a 5 x 5 grid
// of small triangles on a gently rolling floor.
std::string rollingFloor() {
    tlm::test::BspWriter map;
    map.addMaterial("mc/stone");
    for (int tile = 0; tile < 2000; ++tile) {
        const float x0 = float(tile % 50) * 64.0f, y0 = float(tile / 50) * 64.0f;
        std::vector<tlm::assets::BspVertex> vertices;
        std::vector<uint16_t> indices;
        for (int cell = 0; cell < 25; ++cell) {
            const float x = x0 + float(cell % 5) * 12.8f, y = y0 + float(cell / 5) * 12.8f;
            for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, std::pair{0.0f, 12.8f}, std::pair{12.8f, 0.0f}}) {
                tlm::assets::BspVertex v;
                v.position = {x + dx, y + dy, 8.0f * std::sin((x + dx) * 0.01f) * std::cos((y + dy) * 0.01f)};
                v.normal = {0.0f, 0.0f, 1.0f};
                indices.push_back(static_cast<uint16_t>(vertices.size()));
                vertices.push_back(v);
            }
        }
        map.addSoup(0, vertices, indices);
    }
    map.addSubmodel(0, 2000);
    return map.build();
}

// The mark system of the rolling floor, whose material takes marks.
struct FloorMarks {
    tlm::test::GameFolder folder;
    MarkSystem marks;
    FloorMarks() {
        folder.add("materials/mc/stone", std::string(68, '\0'));
        const std::string bytes = rollingFloor();
        marks.setWorld(tlm::assets::D3dBsp(bytes), folder.vfs());
    }
};

void BM_ImpactMarkOnFiftyThousandTriangles(benchmark::State& state) {
    FloorMarks floor;
    MarkSystem& marks = floor.marks;
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 214013u + 2531011u;
        return float((s >> 16) & 0x7FFF) / 32767.0f;
    };
    int64_t time = 0;
    for (auto _ : state) {
        const Vec3 origin{next() * 3200.0f, next() * 2560.0f, 0.0f};
        marks.impactMark("gfx/hole", origin, {0.1f, -0.2f, 1.0f}, next() * 360.0f, {1, 1, 1, 1}, 4.0f + next() * 12.0f,
                         ++time);
    }
    state.counters["marks"] = double(marks.marks.size());
}
BENCHMARK(BM_ImpactMarkOnFiftyThousandTriangles)->Unit(benchmark::kMicrosecond);

// Wide decals on a full list: every decal's many fragments push out as many old marks.
void BM_WideDecalsOnAFullList(benchmark::State& state) {
    FloorMarks floor;
    MarkSystem& marks = floor.marks;
    int64_t time = 0;
    while (marks.marks.size() < size_t(marks.maxMarks)) {
        ++time;
        marks.impactMark("gfx/hole", {float(time % 50) * 64.0f, 1280.0f, 0.0f}, {0, 0, 1}, 0.0f, {1, 1, 1, 1}, 48.0f,
                         time);
    }
    state.counters["fragments"] = double(marks.marks.size()) / double(time);
    for (auto _ : state) {
        ++time;
        marks.impactMark("gfx/hole", {float(time % 50) * 64.0f, 640.0f, 0.0f}, {0, 0, 1}, 0.0f, {1, 1, 1, 1}, 48.0f,
                         time);
        benchmark::DoNotOptimize(marks.marks.back().time);
    }
    state.counters["marks"] = double(marks.marks.size());
}
BENCHMARK(BM_WideDecalsOnAFullList)->Unit(benchmark::kMicrosecond);

void BM_GeometryOf1024MarksOf8Points(benchmark::State& state) {
    std::deque<Mark> marks(1024);
    for (size_t i = 0; i < marks.size(); ++i) {
        Mark& m = marks[i];
        m.material = "gfx/impact/mark_bullet_concrete_" + std::to_string(i % 4);  // names as long as real ones
        m.lightmap = int32_t(i % 3);
        m.vertices.resize(8);
        for (size_t k = 0; k < 8; ++k) m.vertices[k].position = {float(i), float(k), 0.0f};
    }
    const tlm::render::FxMaterialLookup material = [](const std::string&) {
        tlm::render::MatInfo m;
        m.kind = tlm::render::kKindBlended;
        return m;
    };
    for (auto _ : state) benchmark::DoNotOptimize(tlm::render::markGeometry(marks, 2, material));
}
BENCHMARK(BM_GeometryOf1024MarksOf8Points)->Unit(benchmark::kMicrosecond);

}  // namespace
