#pragma once

// Segment traces against the collision surfaces of posed models.

#include "game/collision/hitbox_model.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tlm::game {

struct CollSurfTraceResult {
    bool hit = false;
    float fraction = 1.0f;
    Vec3 normal{};  // model space
    uint32_t surfaceFlags = 0;
    uint32_t contents = 0;
    int32_t model = -1;
    int32_t bone = -1;
};

// The nearest collision surface triangle, among surfaces whose contents meet the mask, that
// the segment (in the models' space) enters from the front before `maxFraction`. The hit
// stops 0.125 units short of the surface; ties keep the first triangle found.
CollSurfTraceResult traceCollSurfs(std::span<const HitBoxModel> models, const Vec3& start,
                                   const Vec3& end, uint32_t mask, float maxFraction);

}  // namespace tlm::game
