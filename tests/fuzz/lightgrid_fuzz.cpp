// The light grid: the input is a 4-byte length of the point lump, the point lump and
// the coefficient lump.
#include "fuzz.hpp"

#include "assets/lightgrid.hpp"
#include "support/bytes.hpp"
#include "support/lightgrid_writer.hpp"
#include "util/le.hpp"

#include <array>
#include <stdexcept>

namespace {

// Packs the two lumps in the layout the fuzzer splits apart: the point lump's size as a 32-bit
// prefix, then both lumps back to back, so the prefix alone marks where the coefficients begin.
std::string twoLumps(const std::string& points, const std::string& coeffs) {
    return tlm::test::Bytes().u32(static_cast<uint32_t>(points.size())).raw(points).raw(coeffs).take();
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // Two 24-byte coefficient sets with distinct uniform fills, passed to lightGridCoeffLump in
    // that order.
    std::array<uint8_t, 24> bright{};
    bright.fill(200);
    std::array<uint8_t, 24> dim{};
    dim.fill(3);
    auto points = tlm::test::lightGridPointLump(
        {{10, 10, 5, false, 0}, {11, 10, 5, true, 1}, {10, 11, 5, false, 0}, {10, 10, 6, false, 1}});
    auto coeffs = tlm::test::lightGridCoeffLump({bright, dim});
    // The empty seed is a zero size prefix with no lump bytes after it, so the grid is built from
    // two empty lumps.
    return {{"grid", twoLumps(points, coeffs)}, {"empty", twoLumps("", "")}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = tlm::fuzz::input(data, size);
    if (in.size() < 4) return 0;
    uint32_t pointSize = tlm::util::loadU32(in.data());
    in.remove_prefix(4);
    // A declared point size larger than the remaining bytes returns here, e.g. 100 with 40 bytes
    // left; this keeps substr below from throwing std::out_of_range, which the catch does not
    // handle.
    if (pointSize > in.size()) return 0;
    try {
        tlm::assets::LightGrid grid(in.substr(0, pointSize), in.substr(pointSize));
        tlm::assets::LightGridCoeffs coeffs;
        float flagged = 0;
        // Around the cells of the seeds: cell (x, y, z) starts at (32x, 32y, 64z) - 131072.
        for (float dx = 0; dx < 64; dx += 20)
            for (float dy = 0; dy < 64; dy += 20)
                for (float dz = 0; dz < 128; dz += 40) {
                    // With cell origins at 32x, 32y, 64z less 131072, the base 320 lands on cell
                    // (10, 10, 5); dx and dy up to 60 reach into x 11 and y 11, and dz up to 120
                    // reaches z 6, covering the four seeded cells.
                    grid.sample({320.0f - 131072.0f + dx, 320.0f - 131072.0f + dy, 320.0f - 131072.0f + dz},
                                coeffs, flagged);
                    tlm::assets::LightGrid::evaluate(coeffs, {0.0f, 0.6f, 0.8f});
                }
        // Extreme coordinates far from every seeded cell probe how sample handles points no cell
        // covers.
        grid.sample({1e30f, -1e30f, 0.0f}, coeffs, flagged);
        grid.find(-1, 8192, 1 << 30);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
