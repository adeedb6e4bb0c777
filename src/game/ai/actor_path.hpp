#pragma once

// An actor's path and the danger planes that bend its searches.

#include "game/math.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlm::game {

struct PathPoint {
    Vec3 pos{};
    std::array<float, 2> dir{};  // unit 2D direction of the segment arriving from the next higher point
    float len = 0.0f;            // 2D length of that segment
    int32_t node = -1;           // path node index; -1 for a free point
};

inline constexpr int32_t kMaxPathPoints = 32;

// Points in reverse travel order: points[0] is the destination.
struct ActorPath {
    std::array<PathPoint, kMaxPathPoints> points{};
    int32_t count = 0;  // points from the current segment's start to the destination; 0 no path
    int32_t total = 0;  // points stored
    int32_t detourIndex = 0;
    int32_t stopIndex = 0;  // a negotiation begin point the path may not pass; 0 none
    int32_t lookIndex = 0;
    int32_t detourEntity = 2047;  // kNoEntityNumber
    Vec3 goalPos{};
    std::array<float, 2> lookDir{};
    float lookSlope = 0.0f;
    std::array<float, 2> farDir{};
    float lookDist = 0.0f;
    float lookBudget = 0.0f;
    float lookOffset = 0.0f;
    int32_t flags = 0;
    int64_t buildTime = 0;
    float segmentLeft = 0.0f;
    Vec3 progressPoint{};
};

// A vertical plane through a line of fire: p lies beyond it when d < nx * p.x + ny * p.y.
struct PathPlane {
    float nx = 0.0f;
    float ny = 0.0f;
    float d = 0.0f;
};

struct DangerPlaneSlot {
    int64_t time = 0;  // when set; 0 a free slot
    int32_t source = -1;
    PathPlane plane;
    bool friendly = false;
};

inline constexpr size_t kDangerPlaneSlots = 4;

}  // namespace tlm::game
