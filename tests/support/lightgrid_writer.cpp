/*
 * Writes the light-grid lumps: the point lump holds one record per point, a 32-bit cell key, a
 * byte of low coordinate bits and the flag, a zero byte and the 16-bit coeff, sorted by key and
 * then pattern. The coefficient lump copies 24-byte records in order.
 */
#include "support/lightgrid_writer.hpp"

#include "support/bytes.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace tlm::test {

namespace {

// The key holds bits 2 and up of x, y and z in fields at bits 21, 10 and 0.
uint32_t pointKey(const LightGridPoint& p) {
    // The range check comes before shifting: after >> 2, x and y keep 11 bits and z 10, filling
    // bits 21 to 31, 10 to 20 and 0 to 9 without overlap; e.g. (8191, 0, 4095) gives 2047 << 21 |
    // 1023.
    if (p.x < 0 || p.x >= 8192 || p.y < 0 || p.y >= 8192 || p.z < 0 || p.z >= 4096)
        throw std::out_of_range("light grid point outside the grid");
    return uint32_t(p.x >> 2) << 21 | uint32_t(p.y >> 2) << 10 | uint32_t(p.z >> 2);
}

// The two low bits of x, y and z land in bits 6-7, 4-5 and 2-3; bit 0 is left for the flag and bit
// 1 stays zero.
uint8_t pointPattern(const LightGridPoint& p) { return uint8_t((p.x & 3) << 6 | (p.y & 3) << 4 | (p.z & 3) << 2); }

}  // namespace

std::string lightGridPointLump(std::vector<LightGridPoint> points) {
    // The flag is not part of the sort, and stable_sort keeps points with equal key and pattern in
    // their given order.
    std::stable_sort(points.begin(), points.end(), [](const LightGridPoint& a, const LightGridPoint& b) {
        return std::make_tuple(pointKey(a), pointPattern(a)) < std::make_tuple(pointKey(b), pointPattern(b));
    });
    Bytes b;
    for (const LightGridPoint& p : points)
        b.u32(pointKey(p)).u8(static_cast<uint8_t>(pointPattern(p) | (p.flag ? 1 : 0))).u8(0).u16(p.coeff);
    return b.take();
}

std::string lightGridCoeffLump(const std::vector<std::array<uint8_t, 24>>& records) {
    Bytes b;
    for (const auto& r : records)
        for (uint8_t v : r) b.u8(v);
    return b.take();
}

}  // namespace tlm::test
