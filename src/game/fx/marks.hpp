#pragma once

// Impact marks: decals cut out of the map's triangles that face them, kept as polygons with
// their own vertices until newer marks need the room.

#include "assets/d3dbsp.hpp"
#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::game {

struct MarkVertex {
    Vec3 position{};
    Vec3 normal{};
    std::array<uint8_t, 4> color{};  // R first
    std::array<float, 2> uv{};
    std::array<float, 2> lmUv{};
};

struct Mark {
    Vec3 origin{};
    float radius = 0.0f;
    std::string material;
    int32_t lightmap = 0;
    std::vector<MarkVertex> vertices;  // one polygon in fan order
    int64_t time = 0;                  // made, then last drawn (ms)
};

// A soup of the world model that takes marks, with the bounds of its vertices.
struct MarkSurface {
    int64_t soup = 0;
    Vec3 mins{};
    Vec3 maxs{};
};

struct MarkSystem {
    // Points and pieces one decal makes at most.
    static constexpr size_t kMaxPoints = 1024;
    static constexpr size_t kMaxFragments = 384;

    int32_t maxMarks = 1024;
    bool enabled = true;
    std::vector<assets::BspTriangleSoup> soups;
    std::vector<assets::BspVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<MarkSurface> surfaces;
    std::deque<Mark> marks;  // oldest first

    // Takes the map's geometry and the soups of its world model whose material takes marks;
    // removes every mark.
    void setWorld(const assets::D3dBsp& map, const fs::Vfs& vfs);
    // The marks of one decal: the square of radius r about the origin, turned by the angle
    // (degrees) about the direction, on the triangles facing it within r of its plane.
    void impactMark(const std::string& material, const Vec3& origin, const Vec3& direction, float angle,
                    const std::array<float, 4>& color, float radius, int64_t time);
    // Stamps every mark as drawn at the time.
    void markDrawn(int64_t time);
};

}  // namespace tlm::game
