#pragma once

// The collision model of one loaded map: brushes, terrain and entity clips, and the traces
// that every mover, bullet and sight check runs against them.

#include <array>
#include <cstdint>
#include <memory>

namespace tlm::assets {
struct D3dBsp;
}

namespace tlm::game {

using Vec3 = std::array<float, 3>;

// The outcome of a trace; the defaults are the values when nothing is hit.
struct TraceResult {
    float fraction = 1.0f;  // part of the way travelled before the hit, 0..1
    Vec3 endPos{};
    Vec3 normal{};  // points away from the solid hit
    bool startSolid = false;
    bool allSolid = false;
    uint32_t contents = 0;
    uint32_t surfaceFlags = 0;
    int32_t material = -1;  // map material hit
    int32_t entity = -1;    // entity number of the clip hit
    bool modelHit = false;  // set by callers that test model surfaces or hit boxes
};

// Brushes and triangles tested by all queries so far, for benchmarks and tools.
struct TraceStats {
    uint64_t brushes = 0;
    uint64_t triangles = 0;
};
TraceStats& traceStats();

class CollisionWorld {
public:
    struct Data;

    // A world without data: every query reports that nothing was hit.
    CollisionWorld();
    // Builds the model from the map's collision lumps; throws std::runtime_error
    // "collision: ..." on bad data.
    explicit CollisionWorld(const assets::D3dBsp& map);
    CollisionWorld(CollisionWorld&& other) noexcept;
    CollisionWorld& operator=(CollisionWorld&& other) noexcept;
    CollisionWorld(const CollisionWorld&) = delete;
    CollisionWorld& operator=(const CollisionWorld&) = delete;
    ~CollisionWorld();

    int brushCount() const;

    // How far a box (mins, maxs relative to the moving point) gets from start to end through
    // the map's brushes and terrain; with start = end, whether it is inside them.
    TraceResult traceWorld(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           uint32_t mask) const;
    int triangleCount() const;

    // The built model, for tests and tools; null without data.
    const Data* data() const { return data_.get(); }

private:
    std::unique_ptr<Data> data_;
};

}  // namespace tlm::game
