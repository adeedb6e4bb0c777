/*
 * Traces a segment against the collision triangles of posed models, testing each surface in the
 * frame of the bone it hangs on by carrying the segment ends into that frame. Each triangle packs
 * its plane and two edge planes in twelve floats; the segment must cross the plane from front to
 * back at a point inside the triangle, and the nearest such hit over all models wins, with its
 * normal rotated back into model space.
 */
#include "game/collision/coll_surfs.hpp"

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

// Pulls the hit back along the segment by this much plane distance: with ds = 8 and de = -8 the
// crossing is at 0.5 but the fraction is 7.875 / 16 = 0.4921875.
constexpr float kSurfaceBackOff = 0.125f;
// Tolerance on the triangle's two edge coordinates, so a crossing exactly on an edge still counts.
constexpr float kEdgeSlack = 0.001f;

float dot3(const float* a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A point of model space in the bone's frame.
Vec3 intoBone(const HitBoxModel& m, size_t bone, const Vec3& p) {
    // Subtracts the bone position, then rotates by the conjugate quaternion, which undoes the
    // bone's rotation.
    return assets::rotate(assets::conjugate(m.rotations[bone]), sub(p, m.positions[bone]));
}

}  // namespace

CollSurfTraceResult traceCollSurfs(std::span<const HitBoxModel> models, const Vec3& start, const Vec3& end,
                                   uint32_t mask, float maxFraction) {
    CollSurfTraceResult best;
    best.fraction = maxFraction;
    for (size_t mi = 0; mi < models.size(); ++mi) {
        const HitBoxModel& m = models[mi];
        if (m.hidden || m.collSurfs == nullptr) continue;
        // Only bones with both a position and a rotation are posed; surfaces on any later bone are
        // skipped.
        const size_t posed = std::min(m.positions.size(), m.rotations.size());
        for (const assets::XCollSurf& surf : *m.collSurfs) {
            if ((surf.contents & mask) == 0 || surf.bone < 0 || static_cast<size_t>(surf.bone) >= posed) continue;
            const auto bone = static_cast<size_t>(surf.bone);
            const Vec3 s = intoBone(m, bone, start);
            const Vec3 e = intoBone(m, bone, end);
            for (const assets::XCollTri& tri : surf.tris) {
                // Layout: v[0..2] and v[3] are the plane normal and distance, v[4..6] and v[7] the
                // s-edge plane, v[8..10] and v[11] the t-edge plane.
                const float* v = tri.values.data();
                const float ds = dot3(v, s) - v[3];
                const float de = dot3(v, e) - v[3];
                // Only a start strictly in front and an end strictly behind count, so segments
                // starting on the plane or leaving it from behind are ignored, as is any NaN.
                if (!(de < 0.0f && ds > 0.0f)) continue;
                float fraction = (ds - kSurfaceBackOff) / (ds - de);
                // A start within 0.125 of the plane would give a negative fraction.
                if (fraction < 0.0f) fraction = 0.0f;
                // The strict comparison keeps the first triangle found on a tie.
                if (!(fraction < best.fraction)) continue;
                // The crossing point itself must lie inside the triangle.
                const float cross = ds / (ds - de);
                const Vec3 p{s[0] + (e[0] - s[0]) * cross, s[1] + (e[1] - s[1]) * cross, s[2] + (e[2] - s[2]) * cross};
                const float es = dot3(v + 4, p) - v[7];
                const float et = dot3(v + 8, p) - v[11];
                // Inside means s ≥ 0, t ≥ 0 and s + t ≤ 1, each widened by kEdgeSlack.
                if (es < -kEdgeSlack || es > 1.0f + kEdgeSlack || et < -kEdgeSlack || es + et > 1.0f + kEdgeSlack)
                    continue;
                best.hit = true;
                best.fraction = fraction;
                // The normal is a direction, so only the bone rotation is applied, no translation.
                best.normal = assets::rotate(m.rotations[bone], {v[0], v[1], v[2]});
                best.surfaceFlags = surf.surfaceFlags;
                best.contents = surf.contents;
                best.model = static_cast<int32_t>(mi);
                best.bone = surf.bone;
            }
        }
    }
    return best;
}

}  // namespace tlm::game
