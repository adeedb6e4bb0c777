#pragma once

// Fixed props of a map: a model at an origin, axis and per-axis scale that blocks rays and
// zero-size sight tests through its collision surfaces.

#include "game/collision/hitbox_model.hpp"
#include "game/collision/coll_surfs.hpp"

#include <array>
#include <cstdint>

namespace tlm::game {

struct StaticModel {
    Vec3 origin{};
    std::array<Vec3, 3> axis{};  // forward, left, up
    Vec3 scale{1.0f, 1.0f, 1.0f};  // no component is 0
    Vec3 absMins{};  // world bounds of the collision surfaces, grown by 1
    Vec3 absMaxs{};
    HitBoxModel model;  // the skeleton's bind pose, attached to nothing

    // A model-space point in the world, and back.
    Vec3 toWorld(const Vec3& p) const;
    Vec3 toModel(const Vec3& w) const;
};

// Whether the segment start + (end - start) × f, f in 0..limit, touches the model's bounds.
bool staticSegmentTouches(const StaticModel& model, const Vec3& start,
                          const Vec3& end, float limit);

// The segment against the model's collision surfaces; the normal is in world space, unit
// length, and the fraction is along the world segment.
CollSurfTraceResult traceStaticModel(const StaticModel& model, const Vec3& start,
                                     const Vec3& end, uint32_t mask, float limit);

}  // namespace tlm::game
