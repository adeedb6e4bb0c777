/*
 * Loads a sparse light grid from two lumps and samples it. One lump holds point entries sorted by
 * cell; the other holds 24-byte coefficient records. `sample` maps a world position to grid cells,
 * finds the eight corner points by binary search, and blends their coefficient bytes with
 * trilinear weights. `evaluate` turns such a blend into a colour for a direction through
 * `weights`. Lookups rely on the points being in `order`, and the constructor keeps them in the
 * order given.
 */
#include "assets/lightgrid.hpp"

#include "util/le.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tlm::assets {

namespace {

constexpr float kGridOrigin = 131072.0f;
constexpr float kGridScaleXY = 0.03125f;
constexpr float kGridScaleZ = 0.015625f;
constexpr uint8_t kFlagBit = 1;

struct CellKey {
    uint32_t key;
    uint8_t pattern;
};

// Unsigned arithmetic gives the 32-bit two's-complement result without signed overflow.
CellKey cellKey(int32_t x, int32_t y, int32_t z) {
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    // The low two bits of each coordinate go into the pattern, at the positions an entry's cell
    // byte uses; bits above them go into the key.
    uint32_t key = (((ux << 11) & 0xFFE000u) | (uy & 0xFFFFFCu)) << 8 | static_cast<uint32_t>(z >> 2);
    auto pattern = static_cast<uint8_t>((ux & 3) << 6 | (uy & 3) << 4 | (static_cast<uint32_t>(z) & 3) << 2);
    return {key, pattern};
}

// The flag bit is cleared, so a flagged point still matches a lookup pattern, whose bit 0 is
// always 0.
uint64_t order(uint32_t key, uint8_t cell) { return uint64_t(key) << 8 | (cell & ~kFlagBit & 0xFF); }

// Binary search for the first point not ordered before the cell. Written without a branch
// on the comparison: sampling runs eight of these per position over a grid that does not
// fit the fastest caches, where mispredicted branches would dominate.
const LightGridEntry* findCell(const std::vector<LightGridEntry>& points, CellKey c) {
    if (points.empty()) return nullptr;
    const uint64_t target = order(c.key, c.pattern);
    const LightGridEntry* base = points.data();
    size_t n = points.size();
    while (n > 1) {
        size_t half = n / 2;
        // The search moves to the upper half when that half's first point is still before the
        // target. For orders 10, 20, 30, 40, 50 and target 40, base moves to 30 while n goes 5, 3,
        // 2, 1; the step below then moves base to 40.
        base = order(base[half].key, base[half].cell) < target ? base + half : base;
        n -= half;
    }
    if (order(base->key, base->cell) < target) ++base;
    if (base == points.data() + points.size() || order(base->key, base->cell) != target) return nullptr;
    return base;
}

// floor(g) as a cell number, or false when it has none (not finite, or so far out that
// the neighbouring cell would not fit in 32 bits).
bool cellOf(float g, float& floorOut, int32_t& cellOut) {
    float f = std::floor(g);
    // float(INT32_MAX) rounds up to 2^31, so the strict < holds f to at most 2147483520 and keeps
    // the next cell in range. NaN fails both comparisons.
    if (!(f >= float(std::numeric_limits<int32_t>::min()) && f < float(std::numeric_limits<int32_t>::max())))
        return false;
    floorOut = f;
    cellOut = static_cast<int32_t>(f);
    return true;
}

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// b / 255 for every byte, so sampling does no division.
const std::array<float, 256> kByteUnit = [] {
    std::array<float, 256> t{};
    for (size_t b = 0; b < t.size(); ++b) t[b] = float(b) / 255.0f;
    return t;
}();

}  // namespace

LightGrid::LightGrid(std::string_view pointBytes, std::string_view coeffBytes) {
    if (pointBytes.size() % kLightGridEntrySize != 0 || coeffBytes.size() % kLightGridCoeffSize != 0)
        throw std::runtime_error("lightgrid: bad lump size");
    points.resize(pointBytes.size() / kLightGridEntrySize);
    for (size_t i = 0; i < points.size(); ++i) {
        const char* p = pointBytes.data() + i * kLightGridEntrySize;
        // Each entry is 8 bytes: the key, the cell byte, a byte kept as reserved, and a 16-bit
        // record index that the check below holds to the loaded records.
        points[i] = {util::loadU32(p), static_cast<uint8_t>(p[4]), static_cast<uint8_t>(p[5]), util::loadU16(p + 6)};
    }
    coeffs.resize(coeffBytes.size() / kLightGridCoeffSize);
    for (size_t i = 0; i < coeffs.size(); ++i)
        std::copy_n(coeffBytes.data() + i * kLightGridCoeffSize, kLightGridCoeffSize, coeffs[i].begin());
    for (const LightGridEntry& e : points)
        if (e.coeff >= coeffs.size()) throw std::runtime_error("lightgrid: coefficient index out of range");
}

const LightGridEntry* LightGrid::find(int32_t x, int32_t y, int32_t z) const {
    return findCell(points, cellKey(x, y, z));
}

bool LightGrid::sample(const std::array<float, 3>& position, LightGridCoeffs& out, float& flagged) const {
    for (auto& channel : out) channel.fill(0.0f);
    flagged = 0.0f;
    if (points.empty()) return false;

    // Cells are 32 units across in x and y and 64 in z, counted from -131072. For example, x =
    // -131024 gives gx = 1.5, cell 1 and fraction 0.5.
    float gx = (position[0] + kGridOrigin) * kGridScaleXY;
    float gy = (position[1] + kGridOrigin) * kGridScaleXY;
    float gz = (position[2] + kGridOrigin) * kGridScaleZ;
    float floorX, floorY, floorZ;
    int32_t cx, cy, cz;
    if (!cellOf(gx, floorX, cx) || !cellOf(gy, floorY, cy) || !cellOf(gz, floorZ, cz)) return false;
    float fx = gx - floorX, fy = gy - floorY, fz = gz - floorZ;

    float total = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i steps x, bit 1 steps y and bit 2 steps z, the same order `weights` uses. A
        // missing corner adds no weight.
        const LightGridEntry* e = find(cx + (i & 1), cy + ((i >> 1) & 1), cz + (i >> 2));
        if (!e) continue;
        float w = ((i & 1) ? fx : 1.0f - fx) * ((i & 2) ? fy : 1.0f - fy) * (i < 4 ? 1.0f - fz : fz);
        const LightGridCoeffRecord& rec = coeffs[e->coeff];
        for (size_t k = 0; k < 3; ++k)
            for (size_t b = 0; b < 8; ++b) out[k][b] += kByteUnit[rec[8 * k + b]] * w;
        if (e->cell & kFlagBit) flagged += w;
        total += w;
    }
    if (total <= 0.0f) return false;
    // A total of 0.98 or more is used unscaled. Below that, every output is divided by the total,
    // so three corners weighing 0.25 each (total 0.75) are scaled by 4/3.
    if (total < 0.98f) {
        for (auto& channel : out)
            for (float& c : channel) c /= total;
        flagged /= total;
    }
    return true;
}

std::array<float, 8> LightGrid::weights(const std::array<float, 3>& d) {
    // The three axes are unit length and mutually perpendicular.
    constexpr std::array<float, 3> a = {0.81649655f, 0.0f, 0.57735026f};
    constexpr std::array<float, 3> b = {-0.40824828f, 0.70710677f, 0.57735026f};
    constexpr std::array<float, 3> c = {-0.40824828f, -0.70710677f, 0.57735026f};
    auto dot = [&](const std::array<float, 3>& axis) { return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]; };
    float pa = dot(a), pb = dot(b), pc = dot(c);
    // Dividing by the largest projection makes that projection ±1. The floor keeps a zero
    // direction from dividing by zero and gives every weight 1/8.
    float m = std::max({std::fabs(pa), std::fabs(pb), std::fabs(pc), 1e-6f});
    float A = smooth((pa / m + 1.0f) / 2.0f);
    float B = smooth((pb / m + 1.0f) / 2.0f);
    float C = smooth((pc / m + 1.0f) / 2.0f);
    // nC equals 1 - C, because smooth(1 - t) = 1 - smooth(t). The weights are products with A on
    // bit 0, B on bit 1 and C on bit 2, and they sum to 1. Direction a gives A = 1 and B = C =
    // 0.5, so weights 1, 3, 5 and 7 are each 0.25.
    float nA = 1.0f - A, nB = 1.0f - B, nC = smooth((1.0f - pc / m) / 2.0f);
    return {nA * nB * nC, A * nB * nC, nA * B * nC, A * B * nC, nA * nB * C, A * nB * C, nA * B * C, A * B * C};
}

std::array<float, 3> LightGrid::evaluate(const LightGridCoeffs& coeffs, const std::array<float, 3>& direction) {
    std::array<float, 8> w = weights(direction);
    std::array<float, 3> colour{};
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < 8; ++i) colour[k] += w[i] * coeffs[k][i];
    return colour;
}

}  // namespace tlm::assets
