#pragma once

// Builds the two light-grid lumps of a map for tests.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::test {

// A grid point by cell; x and y in 0..8191, z in 0..4095.
struct LightGridPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    bool flag = false;
    uint16_t coeff = 0;
};

// The point lump, sorted by cell; points of the same cell keep their given order.
std::string lightGridPointLump(std::vector<LightGridPoint> points);
// 24 bytes per record: channel k, basis i at byte 8k + i.
std::string lightGridCoeffLump(const std::vector<std::array<uint8_t, 24>>& records);

}  // namespace tlm::test
