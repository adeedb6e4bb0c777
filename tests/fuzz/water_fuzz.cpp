// The water simulation: a 16-bit grid size, the six floats of a material's water entry and up
// to four times, into WaterSim, updateL8 and update.

#include "fuzz.hpp"

#include "game/fx/watersim.hpp"
#include "support/bytes.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The layout matches the reads in the harness: the size as 16 bits, the six parameters as floats,
// then the times as floats.
std::string waterInput(int16_t size, const std::array<float, 6>& params, const std::vector<float>& times) {
    tlm::test::Bytes bytes;
    bytes.u16(static_cast<uint16_t>(size));
    for (const float f : params) bytes.f32(f);
    for (const float t : times) bytes.f32(t);
    return bytes.take();
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {{"pond", waterInput(16, {64.0f, 48.0f, 2.0f, 30.0f, 1.0f, 0.5f}, {0.0f, 0.75f, 13.3f})},
            {"calm", waterInput(8, {64.0f, 64.0f, 2.0f, 30.0f, 0.0f, 0.0f}, {1.0f})},
            {"odd", waterInput(6, {64.0f, 64.0f, 2.0f, 30.0f, 1.0f, 1.0f}, {1.0f})},
            {"one", waterInput(1, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {-5.0f})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    tlm::game::WaterParams params;
    // The fields are read in a fixed order. Only the times after them are optional.
    params.size = in.raw<int16_t>();
    params.patchX = in.raw<float>();
    params.patchY = in.raw<float>();
    params.amplitude = in.raw<float>();
    params.windSpeed = in.raw<float>();
    params.windX = in.raw<float>();
    params.windY = in.raw<float>();
    std::optional<tlm::game::WaterSim> sim;
    try {
        // Construction must throw invalid_argument exactly for sizes that waterSizeSupported
        // rejects. The checks on both paths enforce that in each direction.
        sim.emplace(params);
    } catch (const std::invalid_argument&) {
        tlm::fuzz::check(!tlm::game::waterSizeSupported(params.size));
        return 0;
    }
    tlm::fuzz::check(tlm::game::waterSizeSupported(params.size));
    // Large grids only build their spectrum: one frame of them takes too long for a fuzz run.
    if (params.size > 64)
        return 0;
    const size_t n = size_t(params.size);
    // At most four times are taken, stopping early when the input runs out.
    for (int k = 0; k < 4 && !in.done(); ++k) {
        const float t = in.raw<float>();
        std::vector<std::vector<uint8_t>> levels;
        sim->updateL8(t, levels);
        // Each level halves the side. For n = 16 the sizes are 256, 64, 16, 4 and 1; for n = 6
        // they are 36, 9 and 1.
        size_t side = n;
        tlm::fuzz::check(!levels.empty() && levels[0].size() == n * n);
        for (size_t i = 1; i < levels.size(); ++i) {
            side /= 2;
            tlm::fuzz::check(levels[i].size() == side * side);
        }
        // The chain must go down to a side of 1 or less, so every level count is complete.
        tlm::fuzz::check(side <= 1);
        std::vector<uint8_t> normals;
        sim->update(t, normals);
        // There are 4 bytes per cell, and the fourth byte of each cell must be 255.
        tlm::fuzz::check(normals.size() == 4 * n * n);
        for (size_t i = 3; i < normals.size(); i += 4) tlm::fuzz::check(normals[i] == 255);
    }
    return 0;
}
