#pragma once

// Segment traces against the bone-aligned hit boxes of posed models.

#include "game/collision/hitbox_model.hpp"
#include "game/combat/hit_locations.hpp"

#include <cstdint>
#include <span>

namespace tlm::game {

struct HitBoxTraceResult {
    bool hit = false;
    float fraction = 1.0f;
    Vec3 normal{};  // model space
    int32_t model = -1;
    int32_t bone = -1;
    int32_t location = 0;
};

// The box of the highest priority that the segment (in the models' space) enters before
// `maxFraction`, the nearest among equals. A bone of priority 1 takes the location of its
// parent, a root bone that of the bone its model hangs from; a later free model's bone
// shares the location of an earlier bone of the same name. A bone whose parent is not an
// earlier bone, or whose model hangs from a bone out of range, counts as a root. Starting
// inside a box and leaving it is no hit, unless the segment stays inside and heads toward
// the model's vertical axis: then it hits at once.
HitBoxTraceResult traceHitBoxes(std::span<const HitBoxModel> models, const Vec3& start, const Vec3& end,
                                const HitPriorities& priorities, float maxFraction);

}  // namespace tlm::game
