#pragma once

// The frame's dynamic lights: the effect lights that can touch the view, nearest (relative
// to their radius) first.

#include "game/fx/fx_system.hpp"
#include "game/math.hpp"

#include <array>
#include <vector>

namespace tlm::render {

// Keeps lights with a radius that no side plane {nx, ny, nz, d} (inside where n.p - d >= 0)
// puts more than their radius outside, ordered by |eye - origin|^2 / radius^2, at most
// `limit` of them. None at all while TLM_NO_DLIGHT is set.
std::vector<tlm::game::FxLight> selectDlights(const std::vector<tlm::game::FxLight>& lights, const tlm::game::Vec3& eye,
                                              int limit, const std::vector<std::array<float, 4>>& planes);

}  // namespace tlm::render
