#pragma once

// The arrays of a built collision model. Filled by the build and read-only afterwards,
// except the trace counter and the stamps, which every query writes.

#include "game/collision/collision_world.hpp"
#include "game/collision/static_model.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::game {

inline constexpr float kLowestFloat = -3.4028235e38f;
inline constexpr float kHighestFloat = 3.4028235e38f;
// Deepest BSP node, AABB tree and leaf brush tree that a map may have; the walks recurse.
inline constexpr int kMaxTreeDepth = 1024;

// Helpers of the traces beside those of game/math.hpp. The trace files take them by
// using-declarations.
namespace clip_math {
// Distance a trace stops short of the surface it hits.
inline constexpr float kBackOff = 0.125f;
inline Vec3 raised(const Vec3& a, float z) { return {a[0], a[1], a[2] + z}; }
}  // namespace clip_math

struct MaterialFlags {
    uint32_t surfaceFlags = 0;
    uint32_t contents = 0;
};

struct Plane {
    Vec3 normal{};
    float distance = 0.0f;
    uint8_t type = 3;  // 0, 1, 2: the normal is the x, y or z axis; 3: any other
};

struct BrushSide {
    int32_t plane = 0;
    int32_t material = 0;
};

struct Brush {
    Vec3 mins{};
    Vec3 maxs{};
    uint32_t contents = 0;
    int32_t firstSide = 0;
    int32_t sideCount = 0;  // sides beyond the six axial ones
    // Minimum x, y, z, then maximum x, y, z.
    std::array<int16_t, 6> axialMaterials{};
};

struct Node {
    int32_t plane = 0;
    std::array<int16_t, 2> children{};  // >= 0 a node; c < 0 the leaf -1 - c
};

// A BSP leaf; inline models carry the same fields so that leaf operations run on them.
struct Leaf {
    uint16_t firstAabbTree = 0;
    uint16_t aabbTreeCount = 0;
    uint32_t brushContents = 0;
    uint32_t terrainContents = 0;
    Vec3 mins{};
    Vec3 maxs{};
    int32_t leafBrushNode = 0;
};

struct LeafBrushNode {
    uint8_t axis = 0;
    int16_t brushCount = 0;  // > 0 a leaf node; 0 a split or empty; -1 a split whose straddle node follows
    uint32_t contents = 0;
    float distance = kLowestFloat;
    int32_t firstLeafBrush = 0;
    float gap = 0.0f;
    std::array<uint16_t, 2> childOffsets{};  // child index minus this node's index
};

struct Edge {
    Vec3 origin{};
    Vec3 axis0{};
    Vec3 axis1{};
    Vec3 edgeAxis{};  // direction divided by length
};

struct Triangle {
    Vec3 normal{};
    float distance = 0.0f;
    Vec3 sNormal{};
    float sDistance = 0.0f;
    Vec3 tNormal{};
    float tDistance = 0.0f;
    std::array<int32_t, 3> vertices{};
    std::array<int32_t, 3> edges{};
};

struct Border {
    float normalX = 0.0f;
    float normalY = 0.0f;
    float distance = 0.0f;
    float heightBase = 0.0f;
    float heightSlope = 0.0f;
    float start = 0.0f;
    float length = 0.0f;
};

struct Partition {
    uint8_t triangleCount = 0;
    uint8_t borderCount = 0;
    int32_t firstTriangle = 0;
    int32_t firstBorder = 0;
};

struct AabbTree {
    Vec3 centre{};
    Vec3 halfSize{};
    uint16_t material = 0;
    uint16_t childCount = 0;
    int32_t first = 0;  // first child, or the partition when there are no children
};

// A point of a segment with its fraction along the whole query.
struct TracePoint {
    Vec3 p{};
    float fraction = 0.0f;
};

// The per-query working record.
struct TraceWork {
    Vec3 start{};  // offset by the box's centre
    Vec3 end{};
    Vec3 inverseDelta{};  // 1 / (start - end), 0 where equal
    Vec3 delta{};
    float length = 0.0f;
    float lengthSquared = 0.0f;
    Vec3 midpoint{};
    Vec3 halfDelta{};
    Vec3 absHalfDelta{};
    Vec3 extents{};
    Vec3 boundsMins{};  // swept bounds of the capsule
    Vec3 boundsMaxs{};
    uint32_t mask = 0;
    bool isPoint = false;
    bool compact = false;
    float radius = 0.0f;
    float halfLength = 0.0f;
    Vec3 axialOffsets{};
    uint32_t stamp = 0;
};

// The work for a box from start to end; the stamp is left 0.
TraceWork makeTraceWork(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask);
// The work for a capsule of the given extents whose centre moves from start to end.
TraceWork makeCentredWork(const Vec3& start, const Vec3& end, const Vec3& extents, uint32_t mask);

TracePoint lerp(const TracePoint& a, const TracePoint& b, float f);
// Where a segment with plane distances t1, t2 leaves the near side (b) and enters the far
// side (a) of a plane thickened by offset; returns the near side's child.
int splitSegment(float t1, float t2, float offset, float& a, float& b);
// Distances of p1 and p2 to a BSP plane and the plane's thickness for the work.
void planeDistances(const TraceWork& w, const Plane& plane, const TracePoint& p1, const TracePoint& p2, float& t1,
                    float& t2, float& offset);

// The axes of an inline model placed at angles (pitch, yaw, roll in degrees).
struct ModelFrame {
    bool rotated = false;
    Vec3 forward{1, 0, 0};
    Vec3 left{0, 1, 0};
    Vec3 up{0, 0, 1};
    explicit ModelFrame(const Vec3& angles);
    // A point or direction in the model's axes, and a direction back in world axes.
    Vec3 toLocal(const Vec3& v) const;
    Vec3 toWorld(const Vec3& v) const;
    // start and end of a box with centre offset c, relative to origin, in the model's axes.
    void place(const Vec3& start, const Vec3& end, const Vec3& origin, const Vec3& c, Vec3& a, Vec3& b) const;
};

// A trace sphere (radius of the work) from s to e against a fixed sphere; always true when
// it starts inside, else true on a hit nearer than the result's fraction.
bool sphereHit(const TraceWork& w, const Vec3& s, const Vec3& centre, const Vec3& e, float radius,
               uint32_t contents, TraceResult& r);

// Slab test of the work's segment against a box for fractions 0..limit: true rejects.
bool cullBox(const TraceWork& w, const Vec3& mins, const Vec3& maxs, float limit);

struct CollisionWorld::Data {
    struct Model {
        Vec3 mins{};
        Vec3 maxs{};
        float radius = 0.0f;
        Leaf leaf;
    };

    std::vector<MaterialFlags> materials;
    std::vector<Plane> planes;
    std::vector<BrushSide> brushSides;
    std::vector<Brush> brushes;
    std::vector<Node> nodes;
    std::vector<Leaf> leafs;
    std::vector<uint16_t> leafBrushes;
    std::vector<LeafBrushNode> leafBrushNodes;
    std::vector<Vec3> vertices;
    std::vector<Edge> edges;
    std::vector<Triangle> triangles;
    std::vector<Border> borders;
    std::vector<Partition> partitions;
    std::vector<AabbTree> aabbTrees;
    std::vector<Model> models;
    std::vector<EntityClip> entityClips;
    std::vector<StaticModel> staticModels;

    // Every query that walks the geometry takes a new stamp; a feature whose stamp equals
    // it was already tested in this query. The counter never reuses a live value: when it
    // wraps, every stamp is cleared.
    uint32_t traceCounter = 0;
    std::vector<uint32_t> edgeStamps;
    std::vector<uint32_t> vertexStamps;
    std::vector<uint32_t> partitionStamps;

    uint32_t nextStamp();

    // Orders leafBrushes[first, first + count) and appends its tree; returns the root node.
    int32_t buildLeafBrushNode(int32_t first, int32_t count, Vec3 mins, Vec3 maxs, int depth = 0);
    // The split score of a candidate; stores the split distance back into `split`.
    float splitScore(int32_t first, int32_t count, const Vec3& mins, const Vec3& maxs, int axis,
                     float& split) const;

    // Leafs touched by a box, at most kMaxLeafs.
    static constexpr int kMaxLeafs = 1024;
    struct LeafList {
        std::array<int32_t, kMaxLeafs> leafs;
        int count = 0;
    };
    void boxLeafnums(const Vec3& mins, const Vec3& maxs, int32_t node, LeafList& list) const;

    // Brushes.
    void traceThroughTree(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2, TraceResult& r);
    void traceThroughLeaf(const TraceWork& w, const Leaf& leaf, TraceResult& r);
    void traceThroughLeafBrushNode(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2,
                                   TraceResult& r) const;
    void traceThroughBrush(const TraceWork& w, const Brush& brush, TraceResult& r) const;
    void testInLeafBrushNode(const TraceWork& w, int32_t node, TraceResult& r) const;
    void testInBrush(const TraceWork& w, const Brush& brush, TraceResult& r) const;
    // Position test of the world tree at the work's start.
    void positionTestWorld(const TraceWork& w, TraceResult& r);
    // A ray against the static models, nearer than the result so far.
    void traceStaticModels(const TraceWork& w, TraceResult& r) const;

    // Inline models and sight.
    void positionTestModel(const TraceWork& w, const Leaf& leaf, TraceResult& r);
    // Terrain position test on the leaf's trees; true once one is all solid.
    bool positionTestTrees(const TraceWork& w, const Leaf& leaf, TraceResult& r);
    bool sightThroughTree(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2);
    bool sightThroughLeaf(const TraceWork& w, const Leaf& leaf);
    bool sightThroughLeafBrushNode(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2) const;

    // Terrain.
    bool cullTrace(const TraceWork& w, const AabbTree& tree) const;
    void traceThroughAabbTree_r(const TraceWork& w, const AabbTree& tree, TraceResult& r);
    void positionTestInAabbTree_r(const TraceWork& w, const AabbTree& tree, TraceResult& r);
    void sweepPartition(const TraceWork& w, const Partition& part, TraceResult& r);
    void testPartition(const TraceWork& w, const Partition& part, TraceResult& r) const;
    void traceTerrainTrees(const TraceWork& w, const Leaf& leaf, TraceResult& r);
};

}  // namespace tlm::game
