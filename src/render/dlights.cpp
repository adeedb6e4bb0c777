/*
 * Picks the dynamic lights for a frame: lights without a positive radius or lying wholly outside a
 * plane are dropped, the rest are sorted by squared distance over squared radius, and the first
 * `limit` are copied out.
 */
#include "render/dlights.hpp"

#include <algorithm>
#include <cstdlib>

namespace tlm::render {

namespace {

bool dlightsDisabled() {
    // The environment is read once, on the first call.
    static const bool disabled = std::getenv("TLM_NO_DLIGHT") != nullptr;
    return disabled;
}

}  // namespace

std::vector<tlm::game::FxLight> selectDlights(const std::vector<tlm::game::FxLight>& lights, const tlm::game::Vec3& eye,
                                              int limit, const std::vector<std::array<float, 4>>& planes) {
    if (dlightsDisabled() || limit <= 0)
        return {};
    struct Keyed {
        float key;
        const tlm::game::FxLight* light;
    };
    std::vector<Keyed> kept;
    for (const tlm::game::FxLight& light : lights) {
        // Written as a negation so that a NaN radius is dropped as well.
        if (!(light.radius > 0.0f))
            continue;
        const bool culled = std::any_of(planes.begin(), planes.end(), [&](const std::array<float, 4>& p) {
            // E.g. radius 100: signed distance -150 culls, -50 keeps.
            return p[0] * light.origin[0] + p[1] * light.origin[1] + p[2] * light.origin[2] - p[3] < -light.radius;
        });
        if (culled)
            continue;
        const tlm::game::Vec3 d = tlm::game::sub(eye, light.origin);
        // Eye 200 from a radius-100 light gives 4; 300 from a radius-300 light gives 1, so the
        // larger light sorts first.
        kept.push_back({tlm::game::dot(d, d) / (light.radius * light.radius), &light});
    }
    // The sort is not stable, so lights with equal keys come out in any order.
    std::sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<tlm::game::FxLight> out;
    for (std::size_t i = 0; i < kept.size() && i < std::size_t(limit); ++i)
        out.push_back(*kept[i].light);
    return out;
}

}  // namespace tlm::render
