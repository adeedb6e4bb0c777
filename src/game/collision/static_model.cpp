#include "game/collision/static_model.hpp"

#include <cmath>
#include <span>

namespace tlm::game {

using Vec = std::array<float, 3>;

Vec StaticModel::toWorld(const Vec& p) const {
    Vec w = origin;
    for (size_t k = 0; k < 3; ++k) {
        const float s = p[k] * scale[k];
        for (size_t a = 0; a < 3; ++a) w[a] += axis[k][a] * s;
    }
    return w;
}

Vec StaticModel::toModel(const Vec& w) const {
    const Vec d{w[0] - origin[0], w[1] - origin[1], w[2] - origin[2]};
    Vec p{};
    for (size_t k = 0; k < 3; ++k) p[k] = (d[0] * axis[k][0] + d[1] * axis[k][1] + d[2] * axis[k][2]) / scale[k];
    return p;
}

bool staticSegmentTouches(const StaticModel& model, const Vec& start, const Vec& end, float limit) {
    float enter = 0.0f;
    float leave = limit;
    for (size_t a = 0; a < 3; ++a) {
        const float d = end[a] - start[a];
        if (d == 0.0f) {
            if (start[a] < model.absMins[a] || start[a] > model.absMaxs[a]) return false;
            continue;
        }
        float t0 = (model.absMins[a] - start[a]) / d;
        float t1 = (model.absMaxs[a] - start[a]) / d;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
        if (enter > leave) return false;
    }
    return true;
}

CollSurfTraceResult traceStaticModel(const StaticModel& model, const Vec& start, const Vec& end, uint32_t mask,
                                     float limit) {
    CollSurfTraceResult r = traceCollSurfs(std::span<const HitBoxModel>(&model.model, 1), model.toModel(start),
                                           model.toModel(end), mask, limit);
    if (!r.hit) return r;
    Vec n{};
    for (size_t k = 0; k < 3; ++k) {
        const float c = r.normal[k] / model.scale[k];
        for (size_t a = 0; a < 3; ++a) n[a] += model.axis[k][a] * c;
    }
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f) {
        for (float& c : n) c /= length;
    }
    r.normal = n;
    return r;
}

}  // namespace tlm::game
