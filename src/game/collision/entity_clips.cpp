// Entity clips: the combined trace, inline models placed in the world, and boxes tested as
// vertical capsules.

#include "game/collision/collision_data.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using clip_math::kBackOff;
using clip_math::raised;

// A damaged model's planes or edges can give a fraction below 0 or NaN: a hit at the start.
void setEndPos(TraceResult& r, const Vec3& start, const Vec3& end) {
    if (!(r.fraction >= 0.0f)) r.fraction = 0.0f;
    // endPos is interpolated between the caller's world start and end, not the transformed points;
    // fraction 0.5 from (0,0,0) to (10,0,0) gives (5,0,0).
    for (int a = 0; a < 3; ++a) r.endPos[a] = start[a] + (end[a] - start[a]) * r.fraction;
}

// The no-hit answer, fraction 1 at the end point, which every early return hands back.
TraceResult emptyResult(const Vec3& end) {
    TraceResult r;
    r.endPos = end;
    return r;
}

// Centre and half size of a trace box.
void centreOf(const Vec3& mins, const Vec3& maxs, Vec3& c, Vec3& e) {
    // For mins (-16,-16,0) and maxs (16,16,72) this gives c (0,0,36) and e (16,16,36); the traces
    // then move the centre with extents e.
    for (int a = 0; a < 3; ++a) {
        c[a] = (mins[a] + maxs[a]) * 0.5f;
        e[a] = maxs[a] - c[a];
    }
}

}  // namespace

// All-zero angles keep the identity axes and leave rotated false, so callers skip both transforms.
ModelFrame::ModelFrame(const Vec3& angles) {
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) return;
    rotated = true;
    const std::array<Vec3, 3> axes = anglesAxis(angles);
    forward = axes[0];
    left = axes[1];
    up = axes[2];
}

// Projects v onto the three axes; toWorld below applies the transposed matrix to carry a local
// direction back.
Vec3 ModelFrame::toLocal(const Vec3& v) const { return {dot(forward, v), dot(left, v), dot(up, v)}; }

Vec3 ModelFrame::toWorld(const Vec3& v) const {
    Vec3 out;
    for (int a = 0; a < 3; ++a) out[a] = forward[a] * v[0] + left[a] * v[1] + up[a] * v[2];
    return out;
}

// Translation comes before rotation because the model turns about its origin; adding the centre
// offset c makes the work trace the box's centre.
void ModelFrame::place(const Vec3& start, const Vec3& end, const Vec3& origin, const Vec3& c, Vec3& a,
                       Vec3& b) const {
    a = sub(start, origin);
    b = sub(end, origin);
    for (int i = 0; i < 3; ++i) {
        a[i] += c[i];
        b[i] += c[i];
    }
    if (rotated) {
        a = toLocal(a);
        b = toLocal(b);
    }
}

bool sphereHit(const TraceWork& w, const Vec3& s, const Vec3& centre, const Vec3& e, float radius,
               uint32_t contents, TraceResult& r) {
    // v runs from the fixed sphere to s, and reach is the sum of both radii: the spheres touch
    // when their centres are reach apart.
    const Vec3 v = sub(s, centre);
    const float reach = w.radius + radius;
    const float reachSq = reach * reach;
    const float distSq = dot(v, v);
    if (distSq > reachSq) {
        float m = dot(v, w.delta);
        if (!(m < 0.0f)) return false;
        // Solves |v + f*delta|^2 = reach^2 with m as the half linear term and takes the smaller
        // root. Example: v (32,0,0), delta (-100,0,0), reach 16 gives m -3200, disc 2,560,000 and
        // a root of 0.16.
        float disc = m * m - (distSq - reachSq) * w.lengthSquared;
        if (disc < 0.0f) return false;
        float len = std::sqrt(distSq);
        // m is negative here, so the second term pulls the fraction back by kBackOff units along
        // v; in the example 0.125*32/-3200 = -0.00125, giving 0.15875.
        float f = (-m - std::sqrt(disc)) / w.lengthSquared + kBackOff * len / m;
        // Only a hit nearer than the result so far counts, which with a fresh result of 1 also
        // drops contacts past the end.
        if (!(f < r.fraction)) return false;
        r.fraction = std::max(f, 0.0f);
        r.normal = normalizedOrSelf(v);
        r.contents = contents;
        return true;
    }
    // Already within reach at s: a hit at the start, and all solid when e is within reach too.
    r.fraction = 0.0f;
    r.startSolid = true;
    r.normal = normalizedOrSelf(v);
    r.contents = contents;
    Vec3 toEnd = sub(e, centre);
    if (dot(toEnd, toEnd) <= reachSq) r.allSolid = true;
    return true;
}

void CollisionWorld::Data::positionTestModel(const TraceWork& w, const Leaf& leaf, TraceResult& r) {
    // Brushes are walked only when the mask meets the model's brush contents and the work's swept
    // bounds overlap the leaf box strictly on every axis.
    if ((w.mask & leaf.brushContents) != 0) {
        bool overlap = true;
        for (int a = 0; a < 3; ++a)
            if (!(w.boundsMaxs[a] > leaf.mins[a] && leaf.maxs[a] > w.boundsMins[a])) overlap = false;
        if (overlap) testInLeafBrushNode(w, leaf.leafBrushNode, r);
    }
    // Terrain is skipped once the brushes have found the box all solid.
    if (!r.allSolid && (w.mask & leaf.terrainContents) != 0) positionTestTrees(w, leaf, r);
}

TraceResult CollisionWorld::traceModel(int32_t model, const Vec3& origin, const Vec3& angles, const Vec3& start,
                                       const Vec3& end, const Vec3& mins, const Vec3& maxs, uint32_t mask) const {
    TraceResult r = emptyResult(end);
    // Model 0 and indices past the model list give the no-hit result.
    if (!data_ || model < 1 || size_t(model) >= data_->models.size()) return r;
    Vec3 c, e;
    centreOf(mins, maxs, c, e);
    const ModelFrame frame(angles);
    Vec3 a, b;
    frame.place(start, end, origin, c, a, b);
    TraceWork w = makeCentredWork(a, b, e, mask);
    // Each query takes a fresh stamp so that features marked by an earlier query are tested again.
    w.stamp = data_->nextStamp();
    const Leaf& leaf = data_->models[size_t(model)].leaf;
    if (start == end) {
        w.isPoint = false;
        data_->positionTestModel(w, leaf, r);
    } else {
        data_->traceThroughLeaf(w, leaf, r);
    }
    // Only the normal needs turning back to world axes; the hit point is rebuilt from the world
    // start and end below.
    if (frame.rotated && r.fraction < 1.0f) r.normal = frame.toWorld(r.normal);
    setEndPos(r, start, end);
    return r;
}

TraceResult CollisionWorld::traceBox(const Vec3& origin, const Vec3& boxMins, const Vec3& boxMaxs,
                                     uint32_t boxContents, const Vec3& start, const Vec3& end, const Vec3& mins,
                                     const Vec3& maxs, uint32_t mask) const {
    TraceResult r = emptyResult(end);
    // A box whose contents miss the mask can never be hit.
    if ((mask & boxContents) == 0) return r;
    Vec3 c, e;
    centreOf(mins, maxs, c, e);
    Vec3 p = sub(start, origin), q = sub(end, origin);
    for (int i = 0; i < 3; ++i) {
        p[i] += c[i];
        q[i] += c[i];
    }
    const TraceWork w = makeCentredWork(p, q, e, mask);
    const float h = w.halfLength;
    Vec3 b, be;
    centreOf(boxMins, boxMaxs, b, be);
    // The clip box becomes a vertical capsule: its radius is the smaller of the x and z half
    // sizes, with sphere centres boxHalf above and below the middle. For mins (-15,-15,0) and maxs
    // (15,15,56): radius 15, boxHalf 13, spheres at z 41 and 15 reaching 56 and 0.
    const float boxRadius = std::min(be[0], be[2]);
    const float boxHalf = be[2] - boxRadius;
    const Vec3 top = raised(b, boxHalf), bottom = raised(b, -boxHalf);
    const float reach = w.radius + boxRadius;

    // A position test: inside if an end sphere of the moving capsule is within reach of a box
    // sphere, or the two overlap vertically within h + boxHalf and horizontally within reach. It
    // sets startSolid and allSolid but no normal or contents.
    if (start == end) {
        bool inside = false;
        for (const Vec3& boxSphere : {top, bottom})
            for (float z : {h, -h}) {
                Vec3 v = sub(raised(p, z), boxSphere);
                if (dot(v, v) < reach * reach) inside = true;
            }
        float dx = p[0] - b[0], dy = p[1] - b[1];
        if (std::fabs(p[2] - b[2]) <= h + boxHalf && std::sqrt(dx * dx + dy * dy) < reach) inside = true;
        if (inside) {
            r.startSolid = true;
            r.allSolid = true;
            r.fraction = 0.0f;
        }
        setEndPos(r, start, end);
        return r;
    }

    // Both the swept bounds and the box are relative to origin here; the one-unit margin keeps
    // near misses for the exact tests.
    for (int a = 0; a < 3; ++a)
        if (w.boundsMins[a] > boxMaxs[a] + 1.0f || w.boundsMaxs[a] < boxMins[a] - 1.0f) return r;
    // Bottom and top sphere centres of the moving capsule at the start (sb, st) and at the end
    // (eb, et).
    const Vec3 sb = raised(p, -h), st = raised(p, h), eb = raised(q, -h), et = raised(q, h);

    // The test of the sides; false when the end spheres are still to be tried.
    auto side = [&] {
        const float wx = p[0] - b[0], wy = p[1] - b[1];
        const float wLen = std::sqrt(wx * wx + wy * wy);
        const float k = wx * wx + wy * wy - reach * reach;
        // Starting within horizontal reach is a start hit only if the capsules also overlap
        // vertically; allSolid then checks only the end's vertical overlap.
        if (k <= 0.0f) {
            if (!(std::fabs(p[2] - b[2]) <= h + boxHalf)) return false;
            r.fraction = 0.0f;
            r.startSolid = true;
            r.normal = normalizedOrSelf({wx, wy, 0.0f});
            r.contents = boxContents;
            if (std::fabs(q[2] - b[2]) <= h + boxHalf) r.allSolid = true;
            return true;
        }
        const float m = wx * w.delta[0] + wy * w.delta[1];
        if (!(m < 0.0f)) return false;
        const float speedSq = w.delta[0] * w.delta[0] + w.delta[1] * w.delta[1];
        // The same quadratic as sphereHit in x and y only, treating the box capsule's middle as an
        // endless vertical cylinder.
        const float disc = m * m - speedSq * k;
        if (disc < 0.0f) return false;
        const float contact = (-m - std::sqrt(disc)) / speedSq;
        const float f = contact + kBackOff * wLen / m;
        if (!(f < r.fraction)) return false;
        // A contact whose centre height lies outside the cylinder's span belongs to a cap and is
        // left to the sphere tests.
        if (!(std::fabs(p[2] + w.delta[2] * contact - b[2]) <= h + boxHalf)) return false;
        r.fraction = std::max(f, 0.0f);
        r.normal = wLen != 0.0f ? Vec3{wx / wLen, wy / wLen, 0.0f} : Vec3{wx, wy, 0.0f};
        r.contents = boxContents;
        return true;
    };

    bool done = false;
    // Starting above the top sphere, that sphere is tried first, and if it misses only a downward
    // move can still reach the side; starting below the bottom sphere is the mirror case;
    // otherwise only the side can be met first.
    if (sb[2] > top[2]) {
        done = sphereHit(w, sb, top, eb, boxRadius, boxContents, r) || !(w.delta[2] < 0.0f) || side();
    } else if (st[2] < bottom[2]) {
        done = sphereHit(w, st, bottom, et, boxRadius, boxContents, r) || !(w.delta[2] > 0.0f) || side();
    } else {
        done = side();
    }
    if (!done) {
        // When nothing settled the trace, a capsule that starts level with the side and rises past
        // the top sphere, or sinks past the bottom one, is tried against that sphere.
        if (eb[2] > top[2] && sb[2] <= top[2])
            sphereHit(w, sb, top, eb, boxRadius, boxContents, r);
        else if (et[2] < bottom[2] && st[2] >= bottom[2])
            sphereHit(w, st, bottom, et, boxRadius, boxContents, r);
    }
    setEndPos(r, start, end);
    return r;
}

TraceResult CollisionWorld::trace(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                  uint32_t mask, int32_t passEntity, bool skipCharacters, bool skipCollmaps) const {
    TraceResult r = traceWorld(start, end, mins, maxs, mask);
    // A world hit at fraction 0 cannot be beaten, since a clip replaces the result only when
    // strictly nearer.
    if (!data_ || r.fraction == 0.0f) return r;
    const int32_t passOwner = ownerOf(passEntity);
    // The box swept up to the current fraction, redone when a clip lowers it.
    Vec3 sweptLo, sweptHi;
    // World bounds of the trace box from start to the point at the current fraction, so clips
    // beyond the nearest hit so far are culled.
    auto sweep = [&] {
        for (int a = 0; a < 3; ++a) {
            float p = start[a] + (end[a] - start[a]) * r.fraction;
            sweptHi[a] = std::max(start[a], p) + maxs[a];
            sweptLo[a] = std::min(start[a], p) + mins[a];
        }
    };
    sweep();
    for (const EntityClip& clip : data_->entityClips) {
        if (skipClip(clip, mask, passEntity, passOwner)) continue;
        if ((skipCharacters && clip.characterClip) || (skipCollmaps && clip.collmapClip)) continue;
        Vec3 lo, hi;
        if (clip.model != 0) {
            if (clip.model < 0 || size_t(clip.model) >= data_->models.size()) continue;
            const Data::Model& model = data_->models[size_t(clip.model)];
            // A rotated model's box can turn any way, so its bounds become model.radius around the
            // origin on every axis.
            bool rotated = clip.angles[0] != 0.0f || clip.angles[1] != 0.0f || clip.angles[2] != 0.0f;
            for (int a = 0; a < 3; ++a) {
                lo[a] = clip.origin[a] + (rotated ? -model.radius : model.mins[a]);
                hi[a] = clip.origin[a] + (rotated ? model.radius : model.maxs[a]);
            }
        } else {
            for (int a = 0; a < 3; ++a) {
                lo[a] = clip.origin[a] + clip.mins[a];
                hi[a] = clip.origin[a] + clip.maxs[a];
            }
        }
        if (sweptHi[0] < lo[0] || sweptLo[0] > hi[0] || sweptHi[1] < lo[1] || sweptLo[1] > hi[1] ||
            sweptHi[2] < lo[2] || sweptLo[2] > hi[2])
            continue;
        TraceResult r2 = clip.model != 0
                             ? traceModel(clip.model, clip.origin, clip.angles, start, end, mins, maxs, mask)
                             : traceBox(clip.origin, clip.mins, clip.maxs, clip.contents, start, end, mins, maxs, mask);
        // Strictly smaller, so on equal fractions the world or the earlier clip keeps the result;
        // sweep then shrinks the bounds to the new hit.
        if (r2.fraction < r.fraction) {
            r = r2;
            r.entity = clip.entity;
            sweep();
        }
    }
    return r;
}

uint32_t CollisionWorld::modelContents(int32_t model) const {
    // Zero and negative models, indices past the list and a world without data all give 0.
    if (!data_ || model <= 0 || size_t(model) >= data_->models.size()) return 0;
    const Leaf& leaf = data_->models[size_t(model)].leaf;
    return leaf.brushContents | leaf.terrainContents;
}

void CollisionWorld::setEntityClips(std::vector<EntityClip> clips) {
    if (data_) data_->entityClips = std::move(clips);
}

const std::vector<EntityClip>& CollisionWorld::entityClips() const {
    // Without data, a reference to an empty static list that lives for the whole program.
    static const std::vector<EntityClip> none;
    return data_ ? data_->entityClips : none;
}

int32_t CollisionWorld::ownerOf(int32_t entity) const {
    if (entity < 0 || !data_) return -1;
    // Linear scan that stops at the first match; later clips of the same entity are never
    // consulted.
    for (const EntityClip& clip : data_->entityClips)
        if (clip.entity == entity) return clip.owner;
    return -1;
}

bool CollisionWorld::skipClip(const EntityClip& clip, uint32_t mask, int32_t passEntity, int32_t passOwner) {
    if ((clip.contents & mask) == 0) return true;
    if (passEntity < 0) return false;
    // Skips the pass entity itself, clips it owns and the clip of its owner. Example: passEntity 7
    // owned by 3 ignores entity 7, entity 3 and clips whose owner is 7; a negative pass entity
    // skips on contents only.
    return passEntity == clip.entity || passEntity == clip.owner || (passOwner >= 0 && passOwner == clip.entity);
}

}  // namespace tlm::game
