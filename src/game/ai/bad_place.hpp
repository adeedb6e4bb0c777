#pragma once

// A bad place: a vertical cylinder, or a sector of one, that actors of some teams keep out of.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

struct BadPlace {
    int64_t expiry = 0;  // level time it ends; 2147483647 for a named one without duration
    int64_t lastCheck = 0;
    std::string name;  // empty for an anonymous one
    int32_t active = 0;  // 0 a free slot; 1 its links are counted
    int32_t teamMask = 0;  // bit (1 << team number)
    Vec3 origin{};  // the middle of the shape in height
    float radius = 0.0f;
    float halfHeight = 0.0f;
    float arcStart = 0.0f;  // degrees, counter-clockwise to arcEnd; 0 to 360 is the full cylinder
    float arcEnd = 360.0f;
};

inline constexpr size_t kMaxBadPlaces = 32;

}  // namespace tlm::game
