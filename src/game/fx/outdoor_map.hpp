#pragma once

// A 512 x 512 grid over the map's world geometry holding, per cell, the height of the highest
// solid surface seen from the sky, quantized to 0..255 over the map's vertical extent.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tlm::assets {
struct D3dBsp;
}
namespace tlm::fs {
class Vfs;
}

namespace tlm::game {

class OutdoorMap {
public:
    static constexpr int kSide = 512;
    // (x, y, top z, bottom z) -> the height of the first solid surface going down, or bottom.
    using HeightFn = std::function<float(float x, float y, float top, float bottom)>;

    // The box of the map's world geometry, leaving out sky materials; empties the grid.
    void setBounds(const assets::D3dBsp& map, const fs::Vfs& vfs);
    void setBounds(const std::array<float, 3>& lo, const std::array<float, 3>& hi);
    void build(const HeightFn& height);
    // Whether the point lies below its cell's stored height; false while the grid is empty
    // and for a point that is not finite.
    bool covered(const std::array<float, 3>& point) const;

    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
    std::array<float, 3> scale{};
    std::array<float, 3> offset{};
    std::vector<uint8_t> grid;  // row-major by y; empty until built
};

}  // namespace tlm::game
