// Sight traces: the first blocker ends the test; brushes are clipped without back-off.

#include "game/collision/collision_data.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using clip_math::kBackOff;


// Entry from 0 and exit from 1, with no back-off; false once the brush is clear.
struct SightClip {
    // Enter and exit are fractions along the segment; the brush is touched only while enter stays
    // below exit after every plane.
    float enter = 0.0f;
    float exit = 1.0f;
    // The arguments are the start's and the end's signed distances outside one grown plane;
    // positive means outside.
    bool plane(float d1, float d2) {
        // If both ends are outside one plane, the whole segment is outside it, so the brush cannot
        // be reached.
        if (d1 > 0.0f) {
            if (d2 > 0.0f) return false;
            // This is the exact crossing fraction with no back-off; for example, d1 = 3 and d2 =
            // -1 give f = 0.75.
            float f = d1 / (d1 - d2);
            // If the entry comes at or after the earliest exit, the segment leaves another plane
            // before it enters this one. The negated test also rejects a NaN fraction.
            if (!(exit > f)) return false;
            enter = std::max(enter, f);
        } else if (d1 <= 0.0f && d2 > 0.0f) {
            float f = d1 / (d1 - d2);
            // If the exit comes at or before the latest entry, the segment never lies inside every
            // plane at once.
            if (!(enter < f)) return false;
            exit = std::min(exit, f);
        }
        // When both ends are inside this plane, neither bound changes.
        return true;
    }
};

// Clips the segment against the six axial faces and then against each side plane, all grown by the
// capsule. It returns at the first plane that proves a miss, so true means that no plane separated
// the segment.
bool sightBrush(const CollisionWorld::Data& d, const TraceWork& w, const Brush& brush) {
    SightClip clip;
    for (int a = 0; a < 3; ++a) {
        // For the minimum faces, the distance outside is mins minus the axial offset minus the
        // point, which is positive when the point lies below the grown box.
        if (!clip.plane(brush.mins[a] - w.axialOffsets[a] - w.start[a], brush.mins[a] - w.axialOffsets[a] - w.end[a]))
            return false;
    }
    for (int a = 0; a < 3; ++a) {
        // For the maximum faces, the distance is positive when the point lies above maxs plus the
        // axial offset.
        if (!clip.plane(w.start[a] - brush.maxs[a] - w.axialOffsets[a], w.end[a] - brush.maxs[a] - w.axialOffsets[a]))
            return false;
    }
    for (int32_t i = brush.firstSide; i < brush.firstSide + brush.sideCount; ++i) {
        const Plane& plane = d.planes[size_t(d.brushSides[size_t(i)].plane)];
        // The plane is pushed out by the radius plus the half length times |normal z|, which is
        // the reach of an upright capsule along that normal. For example, a floor with normal z =
        // 1, radius 15 and half length 20 is pushed out by 35.
        float distance = plane.distance + w.radius + std::fabs(w.halfLength * plane.normal[2]);
        if (!clip.plane(dot(plane.normal, w.start) - distance, dot(plane.normal, w.end) - distance)) return false;
    }
    return true;
}

// The trace sphere starting at s against a fixed sphere. The back-off is 0.125 units along
// the approach, as in the trace's sphere test.
bool sightSphere(const TraceWork& w, const Vec3& s, const Vec3& centre, float radius) {
    // v runs from the fixed sphere's centre to the start of the moving sphere, and reach is the
    // distance at which they touch.
    const Vec3 v = sub(s, centre);
    const float reach = radius + w.radius;
    const float distSq = dot(v, v);
    // Spheres that already overlap at the start block at once.
    if (distSq <= reach * reach) return true;
    const float m = dot(v, w.delta);
    // If the move does not approach the centre (m >= 0), the distance only grows, so there can be
    // no contact.
    if (!(m < 0.0f)) return false;
    // This is the discriminant of |v + t·delta|² = reach²; a negative value means the path never
    // comes within reach.
    const float disc = m * m - (distSq - reach * reach) * w.lengthSquared;
    // The earlier root is the first contact. The back-off term is |v|·kBackOff/m, which is
    // negative because m < 0, so it moves the contact earlier. The sight is blocked only if the
    // result lands before the end.
    return disc >= 0.0f && kBackOff * std::sqrt(distSq) / m + (-m - std::sqrt(disc)) / w.lengthSquared < 1.0f;
}

// The trace capsule against a box clip's capsule, relative to the clip's origin.
bool sightBox(const TraceWork& w, const EntityClip& clip) {
    // The trace runs in the clip's frame, so p, q and b are all measured from the clip's origin.
    const Vec3& p = w.start;
    const Vec3& q = w.end;
    const float h = w.halfLength;
    Vec3 b;
    // b is the centre of the clip's box.
    for (int a = 0; a < 3; ++a) b[a] = (clip.mins[a] + clip.maxs[a]) * 0.5f;
    // The box becomes an upright capsule whose radius is the smaller of the x half-width and the z
    // half-height; the y half-width is not read. For example, mins (-16,-16,0) and maxs (16,16,72)
    // give b = (0,0,36), a radius of 16 and boxHalf = 20, so the sphere centres sit at z 56 and
    // 16.
    const float boxRadius = std::min(clip.maxs[0] - b[0], clip.maxs[2] - b[2]);
    const float boxHalf = (clip.maxs[2] - b[2]) - boxRadius;
    const Vec3 top{b[0], b[1], b[2] + boxHalf}, bottom{b[0], b[1], b[2] - boxHalf};
    const Vec3 startBottom{p[0], p[1], p[2] - h}, startTop{p[0], p[1], p[2] + h};

    // The box's top sphere lies below the trace's bottom sphere at the start. If the two spheres
    // miss, only a downward move can still reach the box's side.
    if (b[2] + boxHalf < p[2] - h) {
        if (sightSphere(w, startBottom, top, boxRadius)) return true;
        if (!(w.delta[2] < 0.0f)) return false;
    } else if (b[2] - boxHalf > p[2] + h) {
        if (sightSphere(w, startTop, bottom, boxRadius)) return true;
        if (!(w.delta[2] > 0.0f)) return false;
    }

    // k is the horizontal squared distance between the two axes minus reach²; a value of zero or
    // less means the axes are already within reach at the start.
    const float reach = w.radius + boxRadius;
    const float wx = p[0] - b[0], wy = p[1] - b[1];
    const float k = wx * wx + wy * wy - reach * reach;
    if (k <= 0.0f) {
        // When the axes are within reach, the start is blocked if the two vertical segments
        // overlap in z.
        if (std::fabs(p[2] - b[2]) <= boxHalf + h) return true;
    } else {
        // The discriminant takes the squared length of the whole move, not only its
        // horizontal part.
        const float m = wx * w.delta[0] + wy * w.delta[1];
        // Only a move that brings the axes closer horizontally can hit the side.
        if (m < 0.0f) {
            const float disc = m * m - k * w.lengthSquared;
            const float backOff = kBackOff * std::sqrt(wx * wx + wy * wy) / m;
            if (disc >= 0.0f) {
                const float x = backOff + (-m - std::sqrt(disc)) / w.lengthSquared;
                // x includes the back-off. The z overlap is checked at the contact without the
                // back-off, so the side hit is counted only where the two cylinders share height.
                if (x < 1.0f && std::fabs(p[2] + (x - backOff) * w.delta[2] - b[2]) <= boxHalf + h) return true;
            }
        }
    }

    // The trace's bottom rises past the box's top during the move, so the end caps decide.
    if (b[2] + boxHalf < q[2] - h && b[2] + boxHalf >= p[2] - h) return sightSphere(w, startBottom, top, boxRadius);
    // The trace's top drops past the box's bottom during the move, so the bottom cap is tested
    // against the trace's top sphere.
    if (b[2] - boxHalf <= p[2] + h && b[2] - boxHalf > q[2] + h) return sightSphere(w, startTop, bottom, boxRadius);
    return false;
}

}  // namespace

// This walk has the same shape as traceThroughTree but keeps no fraction, so it cannot prune by a
// nearer hit; it stops only when a blocker is found.
bool CollisionWorld::Data::sightThroughTree(const TraceWork& w, int32_t node, TracePoint p1, TracePoint p2) {
    // Negative node numbers are leaves, with leaf index -1 - node; for example, -1 is leaf 0.
    while (node >= 0) {
        const Node& n = nodes[size_t(node)];
        float t1, t2, offset;
        planeDistances(w, planes[size_t(n.plane)], p1, p2, t1, t2, offset);
        // Both ends are at least offset in front of the plane, so only the front child can hold
        // anything.
        if (t1 >= offset && t2 >= offset) {
            node = n.children[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node = n.children[1];
            continue;
        }
        float a, b;
        // splitSegment picks the child nearer the start and gives it fractions up to b, while the
        // far child starts at a; the overlap between a and b covers the trace's thickness.
        int near = splitSegment(t1, t2, offset, a, b);
        if (sightThroughTree(w, n.children[size_t(near)], p1, lerp(p1, p2, std::min(b, 1.0f)))) return true;
        // The remaining part, from a (clamped to 0) to p2, continues in the far child without
        // recursion.
        p1 = lerp(p1, p2, std::max(a, 0.0f));
        node = n.children[size_t(1 - near)];
    }
    return sightThroughLeaf(w, leafs[size_t(-1 - node)]);
}

// Brushes are tried first, then terrain; either one blocking is enough.
bool CollisionWorld::Data::sightThroughLeaf(const TraceWork& w, const Leaf& leaf) {
    if ((w.mask & leaf.brushContents) != 0) {
        Vec3 lo, hi;
        for (int a = 0; a < 3; ++a) {
            // The leaf box is grown by the trace extents, so cullBox can test only the centre
            // line.
            lo[a] = leaf.mins[a] - w.extents[a];
            hi[a] = leaf.maxs[a] + w.extents[a];
        }
        if (!cullBox(w, lo, hi, 1.0f) &&
            sightThroughLeafBrushNode(w, leaf.leafBrushNode, {w.start, 0.0f}, {w.end, 1.0f}))
            return true;
    }
    if ((w.mask & leaf.terrainContents) == 0) return false;
    // One result is reused across the trees. The loop returns as soon as any partition has moved
    // its fraction away from 1.
    TraceResult r;
    for (int t = leaf.firstAabbTree; t < leaf.firstAabbTree + leaf.aabbTreeCount; ++t) {
        const AabbTree& tree = aabbTrees[size_t(t)];
        if ((materials[tree.material].contents & w.mask) == 0) continue;
        traceThroughAabbTree_r(w, tree, r);
        if (r.fraction != 1.0f) return true;
    }
    return false;
}

// This walk uses the same node layout as traceThroughLeafBrushNode, but it returns at the first
// brush that blocks.
bool CollisionWorld::Data::sightThroughLeafBrushNode(const TraceWork& w, int32_t node, TracePoint p1,
                                                     TracePoint p2) const {
    for (;;) {
        const LeafBrushNode& n = leafBrushNodes[size_t(node)];
        // A subtree with no contents in the mask holds nothing that can block.
        if ((n.contents & w.mask) == 0) return false;
        // A positive count marks a node that only lists brushes.
        if (n.brushCount > 0) {
            for (int32_t i = n.firstLeafBrush; i < n.firstLeafBrush + n.brushCount; ++i) {
                const Brush& b = brushes[leafBrushes[size_t(i)]];
                if ((b.contents & w.mask) != 0 && sightBrush(*this, w, b)) return true;
            }
            return false;
        }
        // A count of -1 makes the walk test the subtree at node + 1 before it splits on this
        // node's plane.
        if (n.brushCount == -1 && sightThroughLeafBrushNode(w, node + 1, p1, p2)) return true;
        float t1 = p1.p[n.axis] - n.distance;
        float t2 = p2.p[n.axis] - n.distance;
        // The node's gap shrinks the offset, and it can make the offset negative.
        float offset = w.extents[n.axis] + kBackOff - n.gap;
        if (t1 >= offset && t2 >= offset) {
            // Both ends being at least offset and at most -offset at once is only possible when
            // offset <= 0, that is, when the segment lies in the gap between the two children, so
            // nothing there can block.
            if (t1 <= -offset && t2 <= -offset) return false;
            node += n.childOffsets[0];
            continue;
        }
        if (t1 <= -offset && t2 <= -offset) {
            node += n.childOffsets[1];
            continue;
        }
        float a, b;
        int near = splitSegment(t1, t2, offset, a, b);
        if (sightThroughLeafBrushNode(w, node + n.childOffsets[size_t(near)], p1, lerp(p1, p2, std::min(b, 1.0f))))
            return true;
        p1 = lerp(p1, p2, std::max(a, 0.0f));
        node += n.childOffsets[size_t(1 - near)];
    }
}

// This returns true at the first blocker it meets: the world tree, then the static models for
// zero-size bounds, then the entity clips in order.
bool CollisionWorld::sightBlocked(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                  uint32_t mask, int32_t skipA, int32_t skipB) const {
    // Without collision data, nothing blocks.
    if (!data_) return false;
    Vec3 c, e;
    for (int a = 0; a < 3; ++a) {
        // c is the box centre and e its half extents; for example, mins (-15,-15,0) and maxs
        // (15,15,70) give c = (0,0,35) and e = (15,15,35).
        c[a] = (mins[a] + maxs[a]) * 0.5f;
        e[a] = maxs[a] - c[a];
    }
    // The work in a frame placed at origin and turned by frame, with a new stamp.
    auto work = [&](const Vec3& origin, const ModelFrame& frame) {
        Vec3 a, b;
        frame.place(start, end, origin, c, a, b);
        TraceWork w = makeCentredWork(a, b, e, mask);
        // Each work draws its own stamp, so the edge, vertex and partition marks left by an
        // earlier work do not skip tests in this one.
        w.stamp = data_->nextStamp();
        return w;
    };
    const ModelFrame unturned(Vec3{0, 0, 0});

    const TraceWork world = work({0, 0, 0}, unturned);
    if (data_->sightThroughTree(world, 0, {world.start, 0.0f}, {world.end, 1.0f})) return true;

    // Static models are tested only when mins equals maxs, and a cheap bounds test comes before
    // each surface trace.
    if (mins == maxs) {
        for (const StaticModel& model : data_->staticModels) {
            if (staticSegmentTouches(model, world.start, world.end, 1.0f) &&
                traceStaticModel(model, world.start, world.end, mask, 1.0f).hit)
                return true;
        }
    }

    for (const EntityClip& clip : data_->entityClips) {
        if ((clip.contents & mask) == 0) continue;
        // A clip is skipped when its entity or its owner matches either skip id; a negative skip
        // id matches nothing.
        if (skipA >= 0 && (skipA == clip.entity || skipA == clip.owner)) continue;
        if (skipB >= 0 && (skipB == clip.entity || skipB == clip.owner)) continue;
        if (clip.model != 0) {
            // A model index outside the model list is skipped rather than read.
            if (clip.model < 0 || size_t(clip.model) >= data_->models.size()) continue;
            const TraceWork w = work(clip.origin, ModelFrame(clip.angles));
            // A brush model is tested through its own leaf, in a frame placed at the clip's origin
            // and turned by its angles.
            if (data_->sightThroughLeaf(w, data_->models[size_t(clip.model)].leaf)) return true;
            continue;
        }
        // The reach test on the swept bounds that the clip's work would have, before the
        // work itself is made.
        bool reaches = true;
        for (int a = 0; a < 3; ++a) {
            // p and q are the centred start and end in the clip's unturned frame at its origin,
            // with one unit of slack on each side of the box.
            float p = start[a] - clip.origin[a] + c[a];
            float q = end[a] - clip.origin[a] + c[a];
            float offset = a == 2 ? world.axialOffsets[2] : world.axialOffsets[0];
            if (std::min(p, q) - offset > clip.maxs[a] + 1.0f || std::max(p, q) + offset < clip.mins[a] - 1.0f)
                reaches = false;
        }
        if (!reaches) {
            // A stamp is still drawn here, so later clips get the same stamps they would get if
            // this work had been made.
            data_->nextStamp();
            continue;
        }
        if (sightBox(work(clip.origin, unturned), clip)) return true;
    }
    return false;
}

}  // namespace tlm::game
