/*
 * Maps points between a static model's scaled and turned space and the world, and clips a world
 * segment against the model's world bounds as a cheap test. It then traces the segment through the
 * model's collision surfaces in model space and turns the hit normal back into world space.
 */
#include "game/collision/static_model.hpp"

#include <span>

namespace tlm::game {

Vec3 StaticModel::toWorld(const Vec3& p) const {
    Vec3 w = origin;
    for (size_t k = 0; k < 3; ++k) {
        const float s = p[k] * scale[k];
        for (size_t a = 0; a < 3; ++a) w[a] += axis[k][a] * s;
    }
    return w;
}

Vec3 StaticModel::toModel(const Vec3& w) const {
    const Vec3 d = sub(w, origin);
    Vec3 p{};
    // Each model coordinate is the world offset projected on an axis, divided by that axis's
    // scale.
    for (size_t k = 0; k < 3; ++k) p[k] = dot(d, axis[k]) / scale[k];
    return p;
}

bool staticSegmentTouches(const StaticModel& model, const Vec3& start, const Vec3& end, float limit) {
    float enter = 0.0f;
    float leave = limit;
    for (size_t a = 0; a < 3; ++a) {
        const float d = end[a] - start[a];
        // A segment that does not move along an axis misses if its start lies outside that slab.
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

CollSurfTraceResult traceStaticModel(const StaticModel& model, const Vec3& start, const Vec3& end, uint32_t mask,
                                     float limit) {
    CollSurfTraceResult r = traceCollSurfs(std::span<const HitBoxModel>(&model.model, 1), model.toModel(start),
                                           model.toModel(end), mask, limit);
    if (!r.hit) return r;
    Vec3 n{};
    for (size_t k = 0; k < 3; ++k) {
        // The normal is divided by the scale, not multiplied; for example, scale (2,1,1) halves
        // the x part before the normal is made unit length.
        const float c = r.normal[k] / model.scale[k];
        for (size_t a = 0; a < 3; ++a) n[a] += model.axis[k][a] * c;
    }
    r.normal = normalizedOrSelf(n);
    return r;
}

}  // namespace tlm::game
