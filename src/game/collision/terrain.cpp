// Terrain collision: AABB tree walks, rays and capsules against triangles, their edges and
// vertices, capsule sides against partition borders, and the terrain position test.

#include "game/collision/collision_data.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using clip_math::kBackOff;
using clip_math::raised;

// This is the signed distance from the triangle's plane, positive on the side the normal faces.
float planeDistance(const Triangle& t, const Vec3& p) { return dot(t.normal, p) - t.distance; }
// sCoord and tCoord give the point's two barycentric coordinates from the triangle's stored
// planes.
float sCoord(const Triangle& t, const Vec3& p) { return dot(p, t.sNormal) - t.sDistance; }
float tCoord(const Triangle& t, const Vec3& p) { return dot(p, t.tNormal) - t.tDistance; }

// The point counts as inside when both coordinates are at least 0 and their sum is at most 1.
bool insideTriangle(const Triangle& t, const Vec3& p) {
    float s = sCoord(t, p);
    float u = tCoord(t, p);
    return s >= 0.0f && u >= 0.0f && s + u <= 1.0f;
}

// Whether a point with barycentric s, t lies beyond side k (0: s + t > 1, 1: s < 0, 2: t < 0).
bool beyondSide(int k, float s, float t) { return k == 0 ? s + t > 1.0f : k == 1 ? s < 0.0f : t < 0.0f; }

// A triangle whose normal is walkable keeps its own normal for a sphere sliding down onto
// one of its edges or vertices.
Vec3 walkable(const Triangle& t, const Vec3& normal, bool movingDown) {
    // The cut-off is a normal z of 0.7. For example, a triangle with normal z 0.9 struck on an
    // edge whose contact normal has z 0.4, while moving down, returns the triangle's own normal.
    if (t.normal[2] >= 0.7f && normal[2] >= 0.0f && normal[2] < 0.7f && movingDown) return t.normal;
    return normal;
}

// One sphere of the capsule (its centre offset by sphereZ) swept against one triangle, with
// the triangle's edges and vertices.
struct SphereSweep {
    // d is not const because the sweep writes the edge and vertex stamps.
    CollisionWorld::Data& d;
    const TraceWork& w;
    TraceResult& r;

    // It moves the result's fraction and normal only toward an earlier hit.
    void triangle(const Triangle& tri, float sphereZ) {
        // f is the distance at which contact is taken, the radius plus the back-off, so a stop
        // leaves a gap from the surface.
        const float f = w.radius + kBackOff;
        const Vec3 s = raised(w.start, sphereZ);
        const Vec3 e = raised(w.end, sphereZ);
        const float d1 = planeDistance(tri, s);
        const float d2 = planeDistance(tri, e);
        // An end at least f in front of the plane never comes near enough.
        if (d2 >= f) return;
        // A sphere that closes on the plane by 1e-4 or less, or moves away from it, is skipped.
        if (d1 - d2 <= 1e-4f) return;
        // A sphere that starts wholly behind the plane is handled by startsBehind.
        if (d1 <= -f) {
            startsBehind(tri, s, d1, -2.0f * sphereZ, f);
            return;
        }
        // v is the fraction at which the distance falls to f, or 0 if the sphere is already within
        // f. For example, d1 = 20, d2 = -10 and f = 15.125 give v = 4.875 / 30 = 0.1625.
        float v = d1 > f ? (d1 - f) / (d1 - d2) : 0.0f;
        if (v > r.fraction) return;
        Vec3 c = add(s, scale(w.delta, v));
        float cs = sCoord(tri, c);
        float ct = tCoord(tri, c);
        // The sphere's centre at contact lies over the face, so the hit is on the face itself.
        if (cs >= 0.0f && ct >= 0.0f && cs + ct <= 1.0f) {
            r.normal = tri.normal;
            r.fraction = v;
            if (d1 < w.radius) r.startSolid = true;
            return;
        }
        const bool movingDown = e[2] < s[2];
        // For each side, an edge is tested when the contact lies beyond it, and otherwise that
        // side's vertex; an edge or vertex that ends the test stops the loop.
        for (int k = 0; k < 3; ++k) {
            bool ended = beyondSide(k, cs, ct) ? edge(tri, tri.edges[size_t(k)], s, f, movingDown)
                                               : vertex(tri, tri.vertices[size_t(k)], s, f, movingDown);
            if (ended) return;
        }
    }

    // The sphere starts behind the plane: a hit only where the capsule's axis crosses the
    // triangle's band. `other` is the z offset from this sphere to the capsule's other one.
    void startsBehind(const Triangle& tri, const Vec3& s, float d1, float other, float f) {
        // d3 is the other sphere's distance, because a z offset changes the plane distance by the
        // offset times normal z.
        float d3 = d1 + other * tri.normal[2];
        // If both spheres are behind, the capsule's axis never reaches the triangle's band.
        if (d3 <= -f) return;
        // The first probe is the point on the axis at distance -f. The second is the point at
        // distance +f if the other sphere passes it, and otherwise the other sphere's centre.
        bool hit = insideTriangle(tri, raised(s, (-f - d1) / tri.normal[2]));
        if (!hit) hit = insideTriangle(tri, raised(s, d3 >= f ? (f - d1) / tri.normal[2] : other));
        if (!hit) return;
        r.fraction = 0.0f;
        r.normal = tri.normal;
        r.startSolid = true;
    }

    // True when the test of the whole triangle ends here.
    bool edge(const Triangle& tri, int32_t index, const Vec3& s, float f, bool movingDown) {
        // Stamps make each edge get tested once per work, even when several triangles share it.
        if (index < 0 || d.edgeStamps[size_t(index)] == w.stamp) return false;
        d.edgeStamps[size_t(index)] = w.stamp;
        const Edge& edge = d.edges[size_t(index)];
        // g and fa place the start in the plane across the edge, and j and k give the move in that
        // plane.
        Vec3 p = sub(s, edge.origin);
        float g = dot(p, edge.axis0);
        float fa = dot(p, edge.axis1);
        float j = dot(w.delta, edge.axis0);
        float k = dot(w.delta, edge.axis1);
        float approach = g * j + fa * k;
        // If the move does not close on the edge line, there is no hit.
        if (!(approach < 0.0f)) return false;
        float distSq = g * g + fa * fa;
        if (distSq <= f * f) {
            // edgeAxis is scaled so that the edge spans 0 to 1; |x - 0.5| > 0.5 means beyond
            // either end.
            if (std::fabs(dot(p, edge.edgeAxis) - 0.5f) > 0.5f) return false;
            Vec3 n = add(scale(edge.axis0, g), scale(edge.axis1, fa));
            float len = std::sqrt(dot(n, n));
            if (len != 0.0f) n = scale(n, 1.0f / len);
            r.normal = walkable(tri, n, movingDown);
            r.fraction = 0.0f;
            if (distSq < w.radius * w.radius) r.startSolid = true;
            // A start already within f gives a hit at fraction 0 and ends the triangle's test.
            return true;
        }
        float speedSq = j * j + k * k;
        // This is the quadratic for the time at which the distance to the edge line equals f,
        // using only the motion across the edge.
        float disc = approach * approach - (distSq - f * f) * speedSq;
        if (!(disc > 0.0f)) return false;
        float t = (-std::sqrt(disc) - approach) / speedSq;
        if (!(t < r.fraction)) return false;
        // The contact must lie between the edge's two ends.
        if (std::fabs(dot(add(p, scale(w.delta, t)), edge.edgeAxis) - 0.5f) > 0.5f) return false;
        // The distance at contact is f, so dividing by f makes the normal unit length.
        Vec3 n = scale(add(scale(edge.axis0, g + j * t), scale(edge.axis1, fa + k * t)), 1.0f / f);
        r.normal = walkable(tri, n, movingDown);
        r.fraction = t;
        return false;
    }

    bool vertex(const Triangle& tri, int32_t index, const Vec3& s, float f, bool movingDown) {
        // Vertices are stamped the same way as edges.
        if (index < 0 || d.vertexStamps[size_t(index)] == w.stamp) return false;
        d.vertexStamps[size_t(index)] = w.stamp;
        Vec3 p = sub(s, d.vertices[size_t(index)]);
        float approach = dot(p, w.delta);
        if (!(approach < 0.0f)) return false;
        float distSq = dot(p, p);
        if (distSq <= f * f) {
            r.normal = walkable(tri, scale(p, 1.0f / std::sqrt(distSq)), movingDown);
            r.fraction = 0.0f;
            if (distSq < w.radius * w.radius) r.startSolid = true;
            return true;
        }
        // The whole move counts here, since a vertex has no direction along which motion is
        // ignored.
        float disc = approach * approach - (distSq - f * f) * w.lengthSquared;
        if (disc < 0.0f) return false;
        float t = (-std::sqrt(disc) - approach) / w.lengthSquared;
        if (!(t < r.fraction)) return false;
        r.normal = walkable(tri, scale(add(p, scale(w.delta, t)), 1.0f / f), movingDown);
        r.fraction = t;
        return false;
    }

    // The capsule's side against a vertical border.
    void border(const Border& b) {
        // u is the horizontal reach: the radius plus the back-off.
        const float u = w.radius + kBackOff;
        const float nx = b.normalX, ny = b.normalY;
        // nd is the horizontal speed onto the border's normal; only moves toward the border's
        // front can hit.
        const float nd = nx * w.delta[0] + ny * w.delta[1];
        if (!(nd < 0.0f)) return;
        // g is the fraction at which the capsule's side comes within u of the border line.
        float g = (u + b.distance - (nx * w.start[0] + ny * w.start[1])) / nd;
        // A crossing that is not before the best hit, or that lies more than u behind the start in
        // world units, is ignored.
        if (!(g < r.fraction) || !(g * w.length >= -u)) return;
        float px = w.start[0] + w.delta[0] * g;
        float py = w.start[1] + w.delta[1] * g;
        // along is the contact point's position along the border, measured from its start.
        float along = (px * ny - nx * py) - b.start;
        const float z = w.start[2] + w.delta[2] * g;
        if (along >= 0.0f && along <= b.length) {
            // The border's height varies linearly along it, and the capsule's axis must lie within
            // the half length of it.
            if (std::fabs(z - (b.heightBase + b.heightSlope * along)) > w.halfLength) return;
            r.fraction = std::max(g, 0.0f);
            r.normal = {nx, ny, 0.0f};
            return;
        }
        // Past either end, the nearer end is tested as a vertical post at q.
        float at = along < 0.0f ? 0.0f : b.length;
        float height = b.heightBase + b.heightSlope * at;
        float qx = b.distance * nx + (b.start + at) * ny;
        float qy = b.distance * ny - (b.start + at) * nx;
        float ex = w.start[0] - qx, ey = w.start[1] - qy;
        float approach = ex * w.delta[0] + ey * w.delta[1];
        if (!(approach < 0.0f)) return;
        float distSq = ex * ex + ey * ey;
        // If the start is already within u of the post, it hits at fraction 0 when the heights
        // match.
        if (distSq < u * u) {
            if (std::fabs(w.start[2] - height) > w.halfLength) return;
            r.normal = {nx, ny, 0.0f};
            r.fraction = 0.0f;
            if (distSq < w.radius * w.radius) r.startSolid = true;
            return;
        }
        float disc = approach * approach - w.lengthSquared * (distSq - u * u);
        if (disc < 0.0f) return;
        float t = (-approach - std::sqrt(disc)) / w.lengthSquared;
        // Only a positive root before the best hit counts.
        if (!(t > 0.0f && t < r.fraction)) return;
        if (std::fabs(z - height) > w.halfLength) return;
        r.fraction = t;
        r.normal = {nx, ny, 0.0f};
    }
};

}  // namespace

// This is a separating-axis test of the swept box against the tree's box; true means they cannot
// touch.
bool CollisionWorld::Data::cullTrace(const TraceWork& w, const AabbTree& tree) const {
    Vec3 dd = sub(w.midpoint, tree.centre);
    Vec3 extent = add(w.extents, tree.halfSize);
    for (int a = 0; a < 3; ++a)
        if (std::fabs(dd[a]) > w.absHalfDelta[a] + extent[a]) return true;
    // Compact works stop here, skipping the three cross axes.
    if (w.compact) return false;
    const Vec3& hd = w.halfDelta;
    const Vec3& ahd = w.absHalfDelta;
    // These test the cross products of the move direction with each box axis.
    if (std::fabs(dd[2] * hd[1] - hd[2] * dd[1]) > extent[1] * ahd[2] + extent[2] * ahd[1]) return true;
    if (std::fabs(dd[0] * hd[2] - hd[0] * dd[2]) > extent[0] * ahd[2] + extent[2] * ahd[0]) return true;
    if (std::fabs(dd[1] * hd[0] - hd[1] * dd[0]) > extent[0] * ahd[1] + extent[1] * ahd[0]) return true;
    return false;
}

namespace {

// Runs test on every partition under the tree that the query reaches and has not tested yet.
template <typename Test>
void walkAabbTree(CollisionWorld::Data& d, const TraceWork& w, const AabbTree& tree, const Test& test) {
    if (d.cullTrace(w, tree)) return;
    // The children of an inner tree lie together, starting at first.
    if (tree.childCount != 0) {
        for (int c = 0; c < tree.childCount; ++c) walkAabbTree(d, w, d.aabbTrees[size_t(tree.first + c)], test);
        return;
    }
    // In a leaf tree, first is its partition index. The stamp skips a partition already tested by
    // this work through another tree or leaf.
    uint32_t& stamp = d.partitionStamps[size_t(tree.first)];
    if (stamp == w.stamp) return;
    stamp = w.stamp;
    test(d.partitions[size_t(tree.first)]);
}

}  // namespace

void CollisionWorld::Data::traceThroughAabbTree_r(const TraceWork& w, const AabbTree& tree, TraceResult& r) {
    walkAabbTree(*this, w, tree, [&](const Partition& part) { sweepPartition(w, part, r); });
}

void CollisionWorld::Data::sweepPartition(const TraceWork& w, const Partition& part, TraceResult& r) {
    // Every triangle in each partition reached is counted, even for a point trace.
    traceStats().triangles += part.triangleCount;
    // A point trace tests only face crossings from front to back, with no edges, vertices or
    // borders.
    if (w.isPoint) {
        for (int i = part.firstTriangle; i < part.firstTriangle + part.triangleCount; ++i) {
            const Triangle& tri = triangles[size_t(i)];
            float d1 = planeDistance(tri, w.start);
            float d2 = planeDistance(tri, w.end);
            if (!(d2 < 0.0f && d1 > 0.0f)) continue;
            // The stop is backed off by kBackOff along the plane distance and clamped at 0.
            float f = std::max(0.0f, (d1 - kBackOff) / (d1 - d2));
            if (!(f < r.fraction)) continue;
            // The point tested against the face is the exact crossing, without the back-off.
            Vec3 p = add(w.start, scale(w.delta, d1 / (d1 - d2)));
            float s = sCoord(tri, p);
            float t = tCoord(tri, p);
            // The face test allows a 0.001 margin on the coordinates.
            if (s >= -0.001f && s <= 1.001f && t >= -0.001f && s + t <= 1.001f) {
                r.fraction = f;
                r.normal = tri.normal;
            }
        }
        return;
    }
    SphereSweep sweep{*this, w, r};
    for (int i = part.firstTriangle; i < part.firstTriangle + part.triangleCount; ++i) {
        const Triangle& tri = triangles[size_t(i)];
        // The bottom sphere is tested for each triangle, and the top sphere only for triangles
        // that face down.
        sweep.triangle(tri, -w.halfLength);
        if (tri.normal[2] < 0.0f) sweep.triangle(tri, w.halfLength);
    }
    // Borders are tested only for capsules with a length that move horizontally.
    if ((w.delta[0] != 0.0f || w.delta[1] != 0.0f) && w.halfLength != 0.0f)
        for (int i = part.firstBorder; i < part.firstBorder + part.borderCount; ++i) sweep.border(borders[size_t(i)]);
}

void CollisionWorld::Data::positionTestInAabbTree_r(const TraceWork& w, const AabbTree& tree, TraceResult& r) {
    walkAabbTree(*this, w, tree, [&](const Partition& part) { testPartition(w, part, r); });
}

void CollisionWorld::Data::testPartition(const TraceWork& w, const Partition& part, TraceResult& r) const {
    const float radius = w.radius;
    for (int i = part.firstTriangle; i < part.firstTriangle + part.triangleCount; ++i) {
        const Triangle& tri = triangles[size_t(i)];
        // The sphere tested is the one on the end the triangle faces: the bottom sphere for a
        // triangle facing up.
        float sphereZ = tri.normal[2] >= 0.0f ? -w.halfLength : w.halfLength;
        Vec3 c = raised(w.start, sphereZ);
        float dist = planeDistance(tri, c);
        bool solid = false;
        // A sphere within radius of the plane touches if its foot lies on the face, or if it is
        // within radius of an edge or vertex beyond it.
        if (-radius < dist && dist < radius) {
            Vec3 onPlane = sub(c, scale(tri.normal, dist));
            float s = sCoord(tri, onPlane);
            float t = tCoord(tri, onPlane);
            solid = s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
            for (int k = 0; k < 3 && !solid; ++k) {
                if (beyondSide(k, s, t)) {
                    int32_t e = tri.edges[size_t(k)];
                    if (e < 0) continue;
                    const Edge& edge = edges[size_t(e)];
                    Vec3 p = sub(c, edge.origin);
                    // A sphere beyond the edge's ends is not held by this edge.
                    if (std::fabs(dot(p, edge.edgeAxis) - 0.5f) > 0.5f) continue;
                    float g = dot(p, edge.axis0);
                    float f = dot(p, edge.axis1);
                    solid = g * g + f * f < radius * radius;
                } else {
                    int32_t v = tri.vertices[size_t(k)];
                    if (v < 0) continue;
                    Vec3 p = sub(c, vertices[size_t(v)]);
                    solid = dot(p, p) < radius * radius;
                }
            }
        } else if (dist <= -radius) {
            float other = -2.0f * sphereZ;
            float dOther = dist + other * tri.normal[2];
            if (dOther > -radius) {
                solid = insideTriangle(tri, raised(c, (-radius - dist) / tri.normal[2])) ||
                        insideTriangle(tri, raised(c, dOther >= radius ? (radius - dist) / tri.normal[2] : other));
            }
        }
        // Any touching triangle marks the whole test as solid.
        if (solid) {
            r.startSolid = true;
            r.allSolid = true;
            r.fraction = 0.0f;
        }
    }
}

}  // namespace tlm::game
