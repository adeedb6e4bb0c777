// World traces through brushes: the BSP walk, the leaf brush tree walk, brush clipping and
// the position test.

#include "game/collision/collision_data.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using clip_math::kBackOff;

// Plane distances that differ by no more than this are treated as parallel in splitSegment.
constexpr float kParallel = 4.7683716e-7f;  // 2^-21

// One pushed-out plane of a brush against the swept capsule.
struct BrushClip {
    // Fractions run from the start up to the limit; a hit needs enter to stay below exit after
    // every plane.
    float enter = 0.0f;
    float exit;
    // startOutside records that some plane had the start in front of it.
    bool startOutside = false;
    // endInside stays true only while no plane has the end strictly outside it.
    bool endInside = true;
    bool hasEnterPlane = false;
    Vec3 enterNormal{};
    int32_t enterMaterial = -1;

    explicit BrushClip(float limit) : exit(limit) {}

    // False when the plane shows that the brush is missed.
    bool plane(const Vec3& normal, float d1, float d2, int32_t material) {
        if (d1 > 0.0f) {
            // The brush is missed if the end does not come closer than the start, or if it stays
            // at least kBackOff outside.
            if (d2 >= std::min(d1, kBackOff)) return false;
            // The entry is backed off; for example, d1 = 8 and d2 = -8 give (8 - kBackOff) / 16.
            float f = (d1 - kBackOff) / (d1 - d2);
            if (!(exit > f)) return false;
            // The latest entering plane supplies the hit's normal and material.
            if (!hasEnterPlane || f > enter) {
                hasEnterPlane = true;
                enterNormal = normal;
                enterMaterial = material;
            }
            enter = std::max(enter, f);
            startOutside = true;
            if (!(d2 <= 0.0f)) endInside = false;
        } else if (d1 <= 0.0f && d2 > 0.0f) {
            // The exit is taken without back-off.
            float f = d1 / (d1 - d2);
            if (!(enter < f)) return false;
            exit = std::min(exit, f);
            endInside = false;
        }
        return true;
    }
};

// The order matches the loop in traceThroughBrush: the three minimum faces, which face negative,
// then the three maximum faces.
constexpr Vec3 kAxialNormals[6] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// The fraction is interpolated as well, so a sub-segment keeps the fractions it has along the
// whole trace.
TracePoint lerp(const TracePoint& a, const TracePoint& b, float f) {
    return {{a.p[0] + (b.p[0] - a.p[0]) * f, a.p[1] + (b.p[1] - a.p[1]) * f, a.p[2] + (b.p[2] - a.p[2]) * f},
            a.fraction + (b.fraction - a.fraction) * f};
}

// The near child covers fractions 0 to b and the far child covers a to 1. The return value is the
// near child: 1 (back) when the distance grows. For example, t1 = -10, t2 = 30 and offset 5 give
// near = 1, b = 15/40 = 0.375 and a = 5/40 = 0.125.
int splitSegment(float t1, float t2, float offset, float& a, float& b) {
    float d = t2 - t1;
    // A segment parallel to the plane goes wholly to both children.
    if (std::fabs(d) <= kParallel) {
        a = 0.0f;
        b = 1.0f;
        return 0;
    }
    float u = d >= 0.0f ? -t1 : t1;
    float ad = std::fabs(d);
    b = (u + offset) / ad;
    a = (u - offset) / ad;
    return d >= 0.0f ? 1 : 0;
}

void planeDistances(const TraceWork& w, const Plane& plane, const TracePoint& p1, const TracePoint& p2, float& t1,
                    float& t2, float& offset) {
    // Plane types 0 to 2 are axial, so the distance is a single coordinate and the offset is that
    // axis's extent plus the back-off.
    if (plane.type < 3) {
        t1 = p1.p[plane.type] - plane.distance;
        t2 = p2.p[plane.type] - plane.distance;
        offset = w.extents[plane.type] + kBackOff;
    } else {
        t1 = dot(plane.normal, p1.p) - plane.distance;
        t2 = dot(plane.normal, p2.p) - plane.distance;
        // A non-axial plane uses a fixed 2048 for any trace that has size.
        offset = w.isPoint ? kBackOff : 2048.0f;
    }
}

TraceStats& traceStats() {
    // A single static instance holds the counts shared by all traces.
    static TraceStats stats;
    return stats;
}

TraceWork makeTraceWork(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask) {
    Vec3 c, e, a, b;
    for (int i = 0; i < 3; ++i) {
        c[i] = (mins[i] + maxs[i]) * 0.5f;
        e[i] = maxs[i] - c[i];
        // The start and end are moved by the box centre, so the work traces the box's centre.
        a[i] = start[i] + c[i];
        b[i] = end[i] + c[i];
    }
    return makeCentredWork(a, b, e, mask);
}

TraceWork makeCentredWork(const Vec3& start, const Vec3& end, const Vec3& extents, uint32_t mask) {
    TraceWork w;
    w.start = start;
    w.end = end;
    w.extents = extents;
    // The box becomes an upright capsule. For example, extents (15,15,35) give a radius of 15, a
    // half length of 20 and axial offsets of 15, 15 and 35.
    w.radius = std::min(w.extents[0], w.extents[2]);
    w.halfLength = w.extents[2] - w.radius;
    w.axialOffsets = {w.radius, w.radius, w.radius + w.halfLength};
    for (int a = 0; a < 3; ++a) {
        // Note that inverseDelta is 1 / (start - end), the opposite sign of delta, and 0 on any
        // axis with no motion.
        w.inverseDelta[a] = w.start[a] != w.end[a] ? 1.0f / (w.start[a] - w.end[a]) : 0.0f;
        w.delta[a] = w.end[a] - w.start[a];
        w.midpoint[a] = (w.start[a] + w.end[a]) * 0.5f;
        w.halfDelta[a] = w.delta[a] * 0.5f;
        w.absHalfDelta[a] = std::fabs(w.halfDelta[a]);
        w.boundsMins[a] = std::min(w.start[a], w.end[a]) - w.axialOffsets[a];
        w.boundsMaxs[a] = std::max(w.start[a], w.end[a]) + w.axialOffsets[a];
    }
    w.lengthSquared = dot(w.delta, w.delta);
    w.length = std::sqrt(w.lengthSquared);
    w.mask = mask;
    w.isPoint = w.extents[0] + w.extents[1] + w.extents[2] == 0.0f;
    float volume = (w.boundsMaxs[0] - w.boundsMins[0]) * (w.boundsMaxs[1] - w.boundsMins[1]) *
                   (w.boundsMaxs[2] - w.boundsMins[2]);
    // For a point trace the right side is 0, so it is never compact; compact works skip the cross
    // axes in cullTrace.
    w.compact = volume < 16.0f * w.extents[0] * w.extents[1] * w.extents[2] * w.length;
    return w;
}

// This returns true when the segment from fraction 0 to limit misses the box, clipping one face at
// a time.
bool cullBox(const TraceWork& w, const Vec3& mins, const Vec3& maxs, float limit) {
    float enter = 0.0f;
    float exit = limit;
    for (int a = 0; a < 3; ++a) {
        // The minimum face, then the maximum face, as distances outside the box.
        for (int side = 0; side < 2; ++side) {
            float s = side == 0 ? mins[a] - w.start[a] : w.start[a] - maxs[a];
            float e = side == 0 ? mins[a] - w.end[a] : w.end[a] - maxs[a];
            // Both ends outside one face means a miss.
            if (s > 0.0f && e > 0.0f) return true;
            if (s > 0.0f) {
                enter = std::max(enter, s / (s - e));
            } else if (e > 0.0f) {
                float f = s / (s - e);
                // A start on the face with the end outside leaves at once.
                if (f <= 0.0f) return true;
                exit = std::min(exit, f);
            }
        }
    }
    // It is a miss if the entry comes at or after the limit, or not before the exit.
    return !(limit > enter) || !(exit > enter);
}

TraceResult CollisionWorld::traceWorld(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                       uint32_t mask) const {
    TraceResult r;
    // With no data, the result keeps its end position unchanged.
    r.endPos = end;
    if (!data_) return r;
    TraceWork w = makeTraceWork(start, end, mins, maxs, mask);
    w.stamp = data_->nextStamp();
    if (start != end) {
        data_->traceThroughTree(w, 0, {w.start, 0.0f}, {w.end, 1.0f}, r);
        // Static models are traced only by zero-size traces that have not already stopped at the
        // start.
        if (w.extents == Vec3{0.0f, 0.0f, 0.0f} && r.fraction > 0.0f) data_->traceStaticModels(w, r);
    } else {
        // A start equal to the end runs the position test instead of a sweep.
        w.isPoint = false;
        data_->positionTestWorld(w, r);
    }
    // A damaged map's planes or edges can give a fraction below 0 or NaN: a hit at the start.
    if (!(r.fraction >= 0.0f)) r.fraction = 0.0f;
    // The end position is taken from the start and the fraction, so it includes the back-off.
    for (int a = 0; a < 3; ++a) r.endPos[a] = start[a] + (end[a] - start[a]) * r.fraction;
    return r;
}

void CollisionWorld::Data::traceStaticModels(const TraceWork& w, TraceResult& r) const {
    for (const StaticModel& model : staticModels) {
        // The bounds test stops at the current fraction, so models beyond the best hit are
        // skipped.
        if (!staticSegmentTouches(model, w.start, w.end, r.fraction)) continue;
        const CollSurfTraceResult hit = traceStaticModel(model, w.start, w.end, w.mask, r.fraction);
        if (!hit.hit || !(hit.fraction < r.fraction)) continue;
        r.fraction = hit.fraction;
        r.normal = hit.normal;
        r.contents = hit.contents;
        r.surfaceFlags = hit.surfaceFlags;
        // A static model hit carries no material or entity, and it is not solid.
        r.material = -1;
        r.entity = -1;
        r.startSolid = false;
        r.allSolid = false;
    }
}

void CollisionWorld::Data::positionTestWorld(const TraceWork& w, TraceResult& r) {
    LeafList list;
    Vec3 lo, hi;
    for (int a = 0; a < 3; ++a) {
        // The leaf search box is the trace box grown by one unit.
        lo[a] = w.start[a] - w.extents[a] - 1.0f;
        hi[a] = w.start[a] + w.extents[a] + 1.0f;
    }
    boxLeafnums(lo, hi, 0, list);
    for (int i = 0; i < list.count; ++i) {
        const Leaf& leaf = leafs[size_t(list.leafs[size_t(i)])];
        if ((w.mask & leaf.brushContents) != 0) {
            bool overlap = true;
            for (int a = 0; a < 3; ++a)
                if (!(w.boundsMaxs[a] > leaf.mins[a] && leaf.maxs[a] > w.boundsMins[a])) overlap = false;
            if (overlap) {
                testInLeafBrushNode(w, leaf.leafBrushNode, r);
                // A solid result ends the test, since nothing can change it.
                if (r.allSolid) return;
            }
        }
        if ((w.mask & leaf.terrainContents) != 0 && positionTestTrees(w, leaf, r)) return;
    }
}

bool CollisionWorld::Data::positionTestTrees(const TraceWork& w, const Leaf& leaf, TraceResult& r) {
    for (int t = leaf.firstAabbTree; t < leaf.firstAabbTree + leaf.aabbTreeCount; ++t) {
        const AabbTree& tree = aabbTrees[size_t(t)];
        const MaterialFlags& m = materials[tree.material];
        if ((m.contents & w.mask) == 0) continue;
        positionTestInAabbTree_r(w, tree, r);
        // The first tree that makes the result solid supplies its material, flags and contents.
        if (r.allSolid) {
            r.material = tree.material;
            r.surfaceFlags = m.surfaceFlags;
            r.contents = m.contents;
            return true;
        }
    }
    return false;
}

void CollisionWorld::Data::traceThroughTree(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2,
                                            TraceResult& r) {
    while (node >= 0) {
        const Node& n = nodes[size_t(node)];
        float t1, t2, offset;
        planeDistances(w, planes[size_t(n.plane)], p1, p2, t1, t2, offset);
        if (t1 >= offset && t2 >= offset) {
            node = n.children[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node = n.children[1];
            continue;
        }
        // If the best hit is not beyond where this piece starts, nothing here can be nearer.
        if (!(r.fraction > p1.fraction)) return;
        float a, b;
        int near = splitSegment(t1, t2, offset, a, b);
        traceThroughTree(w, n.children[size_t(near)], p1, lerp(p1, p2, std::min(b, 1.0f)), r);
        p1 = lerp(p1, p2, std::max(a, 0.0f));
        node = n.children[size_t(1 - near)];
    }
    traceThroughLeaf(w, leafs[size_t(-1 - node)], r);
}

void CollisionWorld::Data::traceThroughLeaf(const TraceWork& w, const Leaf& leaf, TraceResult& r) {
    // A trace already stopped at its start cannot be moved earlier.
    if (r.fraction == 0.0f) return;
    if ((w.mask & leaf.brushContents) != 0) {
        Vec3 lo, hi;
        for (int a = 0; a < 3; ++a) {
            lo[a] = leaf.mins[a] - w.extents[a];
            hi[a] = leaf.maxs[a] + w.extents[a];
        }
        // The cull uses the current fraction, so leaves beyond the best hit are skipped.
        if (!cullBox(w, lo, hi, r.fraction)) {
            traceThroughLeafBrushNode(w, leaf.leafBrushNode, {w.start, 0.0f}, {w.end, r.fraction}, r);
            if (r.fraction == 0.0f) return;
        }
    }
    if ((w.mask & leaf.terrainContents) != 0) traceTerrainTrees(w, leaf, r);
}

void CollisionWorld::Data::traceTerrainTrees(const TraceWork& w, const Leaf& leaf, TraceResult& r) {
    for (int t = leaf.firstAabbTree; t < leaf.firstAabbTree + leaf.aabbTreeCount; ++t) {
        const AabbTree& tree = aabbTrees[size_t(t)];
        const MaterialFlags& m = materials[tree.material];
        if ((m.contents & w.mask) == 0) continue;
        // Material details are copied only when this tree lowered the fraction.
        float before = r.fraction;
        traceThroughAabbTree_r(w, tree, r);
        if (r.fraction < before) {
            r.material = tree.material;
            r.contents = m.contents;
            r.surfaceFlags = m.surfaceFlags;
        }
        if (r.fraction == 0.0f) return;
    }
}

void CollisionWorld::Data::traceThroughLeafBrushNode(const TraceWork& w, int32_t node, TracePoint p1,
                                                     TracePoint p2, TraceResult& r) const {
    for (;;) {
        const LeafBrushNode& n = leafBrushNodes[size_t(node)];
        if ((n.contents & w.mask) == 0) return;
        if (n.brushCount > 0) {
            for (int32_t i = n.firstLeafBrush; i < n.firstLeafBrush + n.brushCount; ++i) {
                const Brush& b = brushes[leafBrushes[size_t(i)]];
                if ((b.contents & w.mask) != 0) traceThroughBrush(w, b, r);
            }
            return;
        }
        // A count of -1 makes the walk also trace the subtree at node + 1 before it splits on this
        // node's axis.
        if (n.brushCount == -1) traceThroughLeafBrushNode(w, node + 1, p1, p2, r);
        float t1 = p1.p[n.axis] - n.distance;
        float t2 = p2.p[n.axis] - n.distance;
        float offset = w.extents[n.axis] + kBackOff - n.gap;
        if (t1 >= offset && t2 >= offset) {
            // Both ends can pass both tests only when the gap makes offset <= 0, which means the
            // segment lies in the gap between the two children.
            if (t1 <= -offset && t2 <= -offset) return;
            node += n.childOffsets[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node += n.childOffsets[1];
            continue;
        }
        // This prunes the same way traceThroughTree does.
        if (!(r.fraction > p1.fraction)) return;
        float a, b;
        int near = splitSegment(t1, t2, offset, a, b);
        traceThroughLeafBrushNode(w, node + n.childOffsets[size_t(near)], p1, lerp(p1, p2, std::min(b, 1.0f)), r);
        p1 = lerp(p1, p2, std::max(a, 0.0f));
        node += n.childOffsets[size_t(1 - near)];
    }
}

void CollisionWorld::Data::traceThroughBrush(const TraceWork& w, const Brush& brush, TraceResult& r) const {
    ++traceStats().brushes;
    // Exit starts at the best fraction, so every accepted entry is below it and a hit can only
    // move the result earlier.
    BrushClip clip(r.fraction);
    for (int k = 0; k < 6; ++k) {
        // For k below 3 the face is the minimum face of axis k; otherwise it is the maximum face
        // of axis k - 3.
        int a = k % 3;
        const Vec3& normal = kAxialNormals[k];
        float d1, d2;
        if (k < 3) {
            d1 = brush.mins[a] - w.axialOffsets[a] - w.start[a];
            d2 = brush.mins[a] - w.axialOffsets[a] - w.end[a];
        } else {
            d1 = w.start[a] - brush.maxs[a] - w.axialOffsets[a];
            d2 = w.end[a] - brush.maxs[a] - w.axialOffsets[a];
        }
        if (!clip.plane(normal, d1, d2, brush.axialMaterials[size_t(k)])) return;
    }
    for (int32_t i = brush.firstSide; i < brush.firstSide + brush.sideCount; ++i) {
        const BrushSide& side = brushSides[size_t(i)];
        const Plane& plane = planes[size_t(side.plane)];
        float distance = plane.distance + w.radius + std::fabs(w.halfLength * plane.normal[2]);
        float d1 = dot(plane.normal, w.start) - distance;
        float d2 = dot(plane.normal, w.end) - distance;
        if (!clip.plane(plane.normal, d1, d2, side.material)) return;
    }
    // Contents are written whenever no plane rejected the brush.
    r.contents = brush.contents;
    if (clip.startOutside) {
        r.fraction = clip.enter;
        r.normal = clip.enterNormal;
        r.material = clip.enterMaterial;
        r.surfaceFlags = materials[size_t(clip.enterMaterial)].surfaceFlags;
    } else {
        r.startSolid = true;
        // A start inside the brush sets startSolid; the fraction drops to 0 only if the end is
        // inside too.
        if (clip.endInside) {
            r.fraction = 0.0f;
            r.allSolid = true;
        }
    }
}

void CollisionWorld::Data::testInLeafBrushNode(const TraceWork& w, int32_t node, TraceResult& r) const {
    for (;;) {
        const LeafBrushNode& n = leafBrushNodes[size_t(node)];
        if ((n.contents & w.mask) == 0) return;
        if (n.brushCount > 0) {
            for (int32_t i = n.firstLeafBrush; i < n.firstLeafBrush + n.brushCount && !r.allSolid; ++i) {
                const Brush& b = brushes[leafBrushes[size_t(i)]];
                if ((b.contents & w.mask) != 0) testInBrush(w, b, r);
            }
            return;
        }
        if (n.brushCount == -1) {
            testInLeafBrushNode(w, node + 1, r);
            if (r.allSolid) return;
        }
        // The swept bounds choose the child: wholly past the distance goes to child 0, wholly
        // short of it goes to child 1, and a straddle walks both.
        if (w.boundsMins[n.axis] > n.distance) {
            node += n.childOffsets[0];
        } else if (w.boundsMaxs[n.axis] < n.distance) {
            node += n.childOffsets[1];
        } else {
            testInLeafBrushNode(w, node + n.childOffsets[0], r);
            if (r.allSolid) return;
            node += n.childOffsets[1];
        }
    }
}

void CollisionWorld::Data::testInBrush(const TraceWork& w, const Brush& brush, TraceResult& r) const {
    // A brush whose box is clear of the swept bounds is skipped.
    for (int a = 0; a < 3; ++a)
        if (w.boundsMins[a] > brush.maxs[a] || w.boundsMaxs[a] < brush.mins[a]) return;
    for (int32_t i = brush.firstSide; i < brush.firstSide + brush.sideCount; ++i) {
        const Plane& plane = planes[size_t(brushSides[size_t(i)].plane)];
        float d = dot(plane.normal, w.start) - plane.distance;
        // Any side plane that the start lies farther from than the capsule's reach shows that the
        // trace is outside the brush.
        if (d > w.radius + std::fabs(w.halfLength * plane.normal[2])) return;
    }
    r.startSolid = true;
    r.allSolid = true;
    r.fraction = 0.0f;
    r.contents = brush.contents;
}

}  // namespace tlm::game
