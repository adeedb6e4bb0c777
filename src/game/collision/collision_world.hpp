#pragma once

// The collision model of one loaded map: brushes, terrain, static models and entity clips,
// and the traces that every mover, bullet and sight check runs against them.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tlm::assets {
struct D3dBsp;
}

namespace tlm::game {

struct StaticModel;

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

// A solid entity as the collision world sees it: an inline brush model of the map placed at
// an origin and angles, or a box.
struct EntityClip {
    int32_t entity = -1;
    int32_t owner = -1;  // entity number of the owner, -1 for none
    int32_t model = 0;   // inline model 1 and up; 0 for a box clip
    Vec3 origin{};
    Vec3 angles{};  // pitch, yaw, roll in degrees, for model clips
    Vec3 mins{};    // box relative to the origin, for box clips
    Vec3 maxs{};
    uint32_t contents = 0;
    bool characterClip = false;  // an actor's or a player's body
    bool collmapClip = false;    // a vehicle's collision map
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
    // the map's brushes and terrain, and for a ray also its static models; with start = end,
    // whether it is inside brushes or terrain.
    TraceResult traceWorld(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                           uint32_t mask) const;
    int triangleCount() const;

    // The trace of the game: the world, then every entity clip that the skip rules leave.
    // The nearest hit wins; at equal fractions the world, then the earlier clip.
    TraceResult trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask,
                      int32_t passEntity, bool skipCharacters, bool skipCollmaps) const;
    // One inline model placed at origin and angles.
    TraceResult traceModel(int32_t model, const Vec3& origin, const Vec3& angles, const Vec3& start, const Vec3& end,
                           const Vec3& mins, const Vec3& maxs, uint32_t mask) const;
    // One box at origin, tested as a vertical capsule.
    TraceResult traceBox(const Vec3& origin, const Vec3& boxMins, const Vec3& boxMaxs, uint32_t boxContents,
                         const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask) const;
    // Whether anything whose contents meet the mask lies on the way (static models only for
    // a zero-size box); the clips of skipA and skipB, and the clips they own, are ignored.
    bool sightBlocked(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask,
                      int32_t skipA, int32_t skipB) const;

    // Brush and terrain contents of an inline model; 0 for model 0 or an unknown model.
    uint32_t modelContents(int32_t model) const;
    void setEntityClips(std::vector<EntityClip> clips);
    const std::vector<EntityClip>& entityClips() const;
    // The map's props; replaced whole, ignored without data.
    void setStaticModels(std::vector<StaticModel> models);
    size_t staticModelCount() const;
    // Throws std::out_of_range at or past the count.
    const StaticModel& staticModel(size_t i) const;
    // The owner of the first clip of the entity; -1 when none.
    int32_t ownerOf(int32_t entity) const;
    // The skip rule of trace for one clip.
    static bool skipClip(const EntityClip& clip, uint32_t mask, int32_t passEntity, int32_t passOwner);

    // The built model, for tests and tools; null without data.
    const Data* data() const { return data_.get(); }

private:
    std::unique_ptr<Data> data_;
};

}  // namespace tlm::game
