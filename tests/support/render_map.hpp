#pragma once

// A small map for the renderer's picture tests, "maps/render/features.d3dbsp", with the
// materials and images it names: a yard 704 x 640 units under a thin sky brush, its left
// half (+y) roofed. Seen from kRenderMapEye looking along +x: an alpha-tested fence of yellow
// bars on the left, a pool of water on the right, a detail-mapped wall on the right of the
// far end and brick elsewhere, over a checker floor that takes dynamic lights. Two effect
// materials serve sprites: "render/distort" (distortion) and "render/feather" (outdoor
// z-feather, orange).

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

inline constexpr const char* kRenderMapName = "render/features";
inline constexpr std::array<float, 3> kRenderMapEye{0.0f, 0.0f, 48.0f};
// The underside of the sky brush, 1 unit thick, over the whole yard.
inline constexpr float kRenderMapSkyZ = 256.0f;

// The files of the map, each as (name in the game folder, bytes).
std::vector<std::pair<std::string, std::string>> renderMapFiles();

}  // namespace tlm::test
