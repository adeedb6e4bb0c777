/*
 * Builds a coarse height map of a map's world model to tell whether a point lies under solid
 * geometry. The first setBounds takes the box of every non-sky triangle of the world model, and
 * the second maps that box to grid units: x and y to 0..511 and z to 0..255 through scale and
 * offset. It also empties the grid, so build must follow each setBounds. build asks the caller's
 * height function for each cell centre and stores the quantized result. covered compares a point's
 * relative height with its cell and answers false until build has run.
 */
#include "game/fx/outdoor_map.hpp"

#include "assets/d3dbsp.hpp"
#include "fs/vfs.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>

namespace tlm::game {

namespace {

// An axis still at this value after the scan had no vertex counted.
constexpr float kUnset = 131072.0f;

// Sky materials: the file's byte 12 has bit value 8.
bool skyMaterial(const fs::Vfs& vfs, const std::string& name) {
    const auto bytes = vfs.read("materials/" + name);
    return bytes && bytes->size() >= 13 && ((*bytes)[12] & 8) != 0;
}

// Restores the rounding mode it found when it goes away.
class NearestRounding {
public:
    // Forces round-to-nearest for the nearbyint calls in build and restores the caller's mode on
    // exit.
    NearestRounding() : saved(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~NearestRounding() { std::fesetround(saved); }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    int saved;
};

}  // namespace

void OutdoorMap::setBounds(const assets::D3dBsp& map, const fs::Vfs& vfs) {
    std::vector<bool> excluded(map.materials.size());
    for (size_t i = 0; i < map.materials.size(); ++i) excluded[i] = skyMaterial(vfs, map.materials[i].name);
    std::array<float, 3> lo{kUnset, kUnset, kUnset}, hi{-kUnset, -kUnset, -kUnset};
    const auto [first, count] = map.modelSoups(0);
    for (int32_t s = first; s < first + count; ++s) {
        const assets::BspTriangleSoup& soup = map.soups[size_t(s)];
        // A material index out of range is not excluded, so its vertices still count.
        if (soup.material < excluded.size() && excluded[soup.material])
            continue;
        for (size_t k = 0; k < soup.indexCount; ++k) {
            const size_t index = size_t(soup.firstIndex) + k;
            if (index >= map.indices.size())
                break;
            const size_t vertex = size_t(soup.firstVertex) + map.indices[index];
            if (vertex >= map.vertices.size())
                continue;
            const std::array<float, 3>& p = map.vertices[vertex].position;
            for (size_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
    }
    setBounds(lo, hi);
}

void OutdoorMap::setBounds(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    mins = lo;
    maxs = hi;
    for (size_t a = 0; a < 3; ++a) {
        // An axis with no vertices becomes 0..0 and is then widened to -0.5..0.5 below, so scale
        // never divides by zero.
        if (mins[a] == kUnset)
            mins[a] = maxs[a] = 0.0f;
        if (maxs[a] - mins[a] < 1.0f) {
            mins[a] -= 0.5f;
            maxs[a] += 0.5f;
        }
        // Example: mins 0 and maxs 1022 give an x scale of 0.5 and an offset of 0.
        scale[a] = (a == 2 ? 255.0f : 511.0f) / (maxs[a] - mins[a]);
        offset[a] = -mins[a] * scale[a];
    }
    // A grid built for old bounds would read wrongly, so covered answers false until build runs
    // again.
    grid.clear();
}

void OutdoorMap::build(const HeightFn& height) {
    grid.assign(size_t(kSide) * kSide, 0);
    const NearestRounding rounding;
    for (int i = 0; i < kSide; ++i) {
        // Inverts scale and offset at the cell centre. With scale 0.5 and offset 0, row 0 samples
        // y = 1.
        const float y = (float(i) + 0.5f - offset[1]) / scale[1];
        for (int j = 0; j < kSide; ++j) {
            const float x = (float(j) + 0.5f - offset[0]) / scale[0];
            // The search starts 1 above the box top and ends 1 below its floor.
            const float h = height(x, y, maxs[2] + 1.0f, mins[2] - 1.0f);
            // Subtracting just under 0.5 and then rounding to nearest acts as a floor: 100.7 gives
            // 100, and 100.0 gives 100. NaN becomes 0, and the result is clamped to 0..255.
            const double cell = std::nearbyint(double(h * scale[2] + offset[2]) - 0.4999999990686774);
            grid[size_t(i) * kSide + size_t(j)] = uint8_t(std::clamp(std::isnan(cell) ? 0.0 : cell, 0.0, 255.0));
        }
    }
}

bool OutdoorMap::covered(const std::array<float, 3>& p) const {
    if (grid.empty() || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return false;
    auto cell = [](float v, float lo, float hi) {
        return int(std::clamp(std::floor((v - lo) / (hi - lo) * float(kSide)), 0.0f, float(kSide - 1)));
    };
    const int row = cell(p[1], mins[1], maxs[1]);
    const int column = cell(p[0], mins[0], maxs[0]);
    // Both heights are taken as fractions of the box's z extent, and the test is strictly below.
    return (p[2] - mins[2]) / (maxs[2] - mins[2]) < float(grid[size_t(row) * kSide + size_t(column)]) / 255.0f;
}

}  // namespace tlm::game
