/*
 * Sweeps the actor's axis-aligned box against solids built from planes, and returns a SlideTrace
 * for the nearest hit. trace() tests each solid in turn. A sweep that starts inside a solid is
 * flagged as start-solid, and one that enters a solid keeps the earliest entry, stopped 0.125
 * units short. fn() wraps trace() as a SlideTraceFn that captures this, so the tracer must outlive
 * that function. `calls` counts the traces made.
 */
#pragma once

// An analytic tracer for the actor slide: solids are convex sets of planes (a single plane is a
// half-space); the actor's box is swept against them the way map brushes are traced, keeping
// 0.125 units off surfaces.

#include "game/ai/actor_slide.hpp"

#include <cmath>
#include <vector>

namespace tlm::test {

struct SlidePlane {
    game::Vec3 normal{};
    float dist = 0.0f;  // outside where dot(normal, p) > dist
};

// The solid is the set of points inside every plane. Entity, contents and surface flags are copied
// into any trace that hits it.
struct SlideSolid {
    std::vector<SlidePlane> planes;
    uint16_t entity = game::kSlideWorld;
    uint32_t contents = 1;
    uint32_t surfaceFlags = 0;
};

inline SlideSolid boxSolid(const game::Vec3& mins, const game::Vec3& maxs, uint16_t entity = game::kSlideWorld,
                           uint32_t contents = 1) {
    SlideSolid s;
    // Every normal points outward. For the -x face, dot((-1,0,0), p) > -mins[0] holds exactly when
    // p.x < mins[0].
    s.planes = {{{1, 0, 0}, maxs[0]},  {{-1, 0, 0}, -mins[0]}, {{0, 1, 0}, maxs[1]},
                {{0, -1, 0}, -mins[1]}, {{0, 0, 1}, maxs[2]},  {{0, 0, -1}, -mins[2]}};
    s.entity = entity;
    s.contents = contents;
    return s;
}

// Solid below the plane through `point` with the (unnormalised) normal.
inline SlideSolid halfSpace(game::Vec3 normal, const game::Vec3& point) {
    const float len = std::sqrt(game::dot(normal, normal));
    normal = game::scale(normal, 1.0f / len);
    // The normal is normalised first, so `dist` is a true distance along it.
    return SlideSolid{{{normal, game::dot(normal, point)}}};
}

struct SlideTracer {
    std::vector<SlideSolid> solids;
    const game::ActorSlide* slide = nullptr;  // its content mask selects the solids
    int calls = 0;
    game::Vec3 mins{-15, -15, 0};
    game::Vec3 maxs{15, 15, 72};

    game::SlideTrace trace(const float* s, const float* e) {
        ++calls;
        constexpr float kEps = 0.125f;
        const game::Vec3 start = {s[0], s[1], s[2]};
        const game::Vec3 end = {e[0], e[1], e[2]};
        game::SlideTrace out;
        for (const SlideSolid& solid : solids) {
            // With no slide set, every solid is tested. Otherwise a solid sharing no content bit
            // with the mask is skipped.
            if (slide != nullptr && (solid.contents & slide->contentMask) == 0) continue;
            // `enter` and `leave` are sweep fractions. An `enter` still at -1 means no plane was
            // crossed inward.
            float enter = -1.0f;
            float leave = 1.0f;
            bool startOut = false;
            bool endOut = false;
            bool miss = false;
            game::Vec3 hitNormal{};
            for (const SlidePlane& p : solid.planes) {
                float low = 0.0f;
                // Picks the box corner that reaches furthest against the normal. For (0,0,-1) that
                // is maxs, giving low = -72, so f measures how far the box's nearest point lies
                // outside the plane.
                for (int i = 0; i < 3; ++i) low += p.normal[i] * (p.normal[i] > 0 ? mins[i] : maxs[i]);
                const float f0 = game::dot(p.normal, start) + low - p.dist;
                const float f1 = game::dot(p.normal, end) + low - p.dist;
                if (f0 > 0) startOut = true;
                if (f1 > 0) endOut = true;
                // Starting outside a plane and ending at least kEps outside it, or no closer,
                // keeps the whole sweep off this solid.
                if (f0 > 0 && (f1 >= kEps || f1 >= f0)) {
                    miss = true;
                    break;
                }
                if (f0 <= 0 && f1 <= 0) continue;
                if (f0 > f1) {
                    // Entering stops kEps short. With f0 = 10 and f1 = -10, t = 9.875 / 20 =
                    // 0.49375.
                    const float t = (f0 - kEps) / (f0 - f1);
                    if (t > enter) {
                        enter = t;
                        hitNormal = p.normal;
                    }
                } else {
                    const float t = (f0 + kEps) / (f0 - f1);
                    if (t < leave) leave = t;
                }
            }
            if (miss) continue;
            // The sweep starts inside every plane. If it also ends inside, it is all-solid with
            // fraction 0; either way it records no hit normal.
            if (!startOut) {
                out.startSolid = true;
                out.entityNum = solid.entity;
                out.contents = solid.contents;
                if (!endOut) {
                    out.allSolid = true;
                    out.fraction = 0;
                }
                continue;
            }
            // A hit counts only if it enters before it leaves and comes nearer than the best so
            // far. A negative entry, where the start is within kEps of the surface, is clamped to
            // 0.
            if (enter < leave && enter > -1 && enter < out.fraction) {
                out.fraction = enter < 0 ? 0 : enter;
                out.normal = hitNormal;
                out.entityNum = solid.entity;
                out.contents = solid.contents;
                out.surfaceFlags = solid.surfaceFlags;
            }
        }
        return out;
    }

    game::SlideTraceFn fn() {
        return [this](const float* s, const float* e) { return trace(s, e); };
    }
};

}  // namespace tlm::test
