/*
 * Checks traceCollSurfs, which traces a segment against triangles attached to model bones. Each
 * triangle is placed by its bone's position and rotation, only its front face is hit, its contents
 * must share a bit with the mask, and the hit must come before the fraction limit. The result
 * carries the fraction, normal, surface flags, model and bone, with model -1 on a miss. Hidden
 * models are skipped and equal hits keep the earlier model.
 */
#include "game/collision/coll_surfs.hpp"

#include "assets/xmodel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tlm::game;
using tlm::assets::XCollSurf;

namespace {

// The triangle x = 10 (bone space), facing +x, corners (10,0,0), (10,8,0), (10,0,8).
XCollSurf wall(int32_t bone, uint32_t contents, uint32_t flags) {
    // e is one over the 8-unit legs along y and z.
    const float e = 1.0f / 8.0f;
    XCollSurf s;
    s.tris.push_back({{1, 0, 0, 10, 0, e, 0, 0, 0, 0, e, 0}});
    s.bone = bone;
    s.contents = contents;
    s.surfaceFlags = flags;
    return s;
}

// Two bones: bone 0 at the origin, bone 1 at (0, 100, 0) turned 90° about z.
HitBoxModel model(const std::vector<XCollSurf>* surfs) {
    HitBoxModel m;
    m.collSurfs = surfs;
    m.positions = {Vec3{0, 0, 0}, Vec3{0, 100, 0}};
    m.rotations = {tlm::assets::Quat{}, tlm::assets::Quat{0, 0, 0.70710678f, 0.70710678f}};
    return m;
}

}  // namespace

TEST(TraceCollSurfs, HitsTheFrontOfTrianglesInTheirBonesFrame) {
    const std::vector<XCollSurf> surfs = {wall(0, 1, 7), wall(1, 2, 9), wall(5, 1, 0)};  // bone 5 is not posed
    const std::vector<HitBoxModel> models = {model(&surfs)};
    struct Case {
        const char* name;
        Vec3 start, end;
        uint32_t mask;
        float limit;
        bool hit;
        float fraction;
        Vec3 normal;
        uint32_t flags;
    };
    // The hit is pulled back 0.125 along the ray: from x 20 to 0 the plane x = 10 gives 9.875 / 20
    // = 0.49375. A start 0.1 in front lies within that margin and gives 0. A point 0.005 past an
    // edge still hits, and a limit of 0.4 drops the hit and returns 0.4 as the fraction. Mask 4
    // shares no bit with contents 1, and mask 2 matches only bone 1's wall, whose turned plane
    // lies at y = 100 + 10.
    const Case cases[] = {
        {"bone 0 from the front", {20, 1, 1}, {0, 1, 1}, ~0u, 1.0f, true, (10 - 0.125f) / 20, {1, 0, 0}, 7},
        {"from behind", {0, 1, 1}, {20, 1, 1}, ~0u, 1.0f, false, 1.0f, {}, 0},
        {"outside the triangle", {20, 6, 6}, {0, 6, 6}, ~0u, 1.0f, false, 1.0f, {}, 0},
        {"inside the edge slack", {20, 8.005f, 0}, {0, 8.005f, 0}, ~0u, 1.0f, true, (10 - 0.125f) / 20, {1, 0, 0}, 7},
        {"beyond the limit", {20, 1, 1}, {0, 1, 1}, ~0u, 0.4f, false, 0.4f, {}, 0},
        {"mask misses", {20, 1, 1}, {0, 1, 1}, 4, 1.0f, false, 1.0f, {}, 0},
        // Bone 1's wall faces +y in model space at y 110, x from 0 to -8.
        {"turned bone", {-1, 120, 1}, {-1, 100, 1}, 2, 1.0f, true, (10 - 0.125f) / 20, {0, 1, 0}, 9},
        {"starting 0.1 in front", {10.1f, 1, 1}, {0, 1, 1}, ~0u, 1.0f, true, 0.0f, {1, 0, 0}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CollSurfTraceResult r = traceCollSurfs(models, c.start, c.end, c.mask, c.limit);
        EXPECT_EQ(r.hit, c.hit);
        EXPECT_NEAR(r.fraction, c.fraction, 1e-5);
        // Misses report no model; only hits are checked for normal, flags and model.
        if (!c.hit) {
            EXPECT_EQ(r.model, -1);
            continue;
        }
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.normal[k], c.normal[k], 1e-5);
        EXPECT_EQ(r.surfaceFlags, c.flags);
        EXPECT_EQ(r.model, 0);
    }
}

// The two walls tie at the same fraction, so the first model wins; hiding it lets the second
// through, and the model with no surfaces adds nothing.
TEST(TraceCollSurfs, HiddenModelsAreSkippedAndTiesKeepTheFirst) {
    const std::vector<XCollSurf> first = {wall(0, 1, 1)};
    const std::vector<XCollSurf> second = {wall(0, 1, 2)};
    std::vector<HitBoxModel> models = {model(&first), model(&second), model(nullptr)};
    CollSurfTraceResult r = traceCollSurfs(models, {20, 1, 1}, {0, 1, 1}, ~0u, 1.0f);
    EXPECT_EQ(r.model, 0);
    EXPECT_EQ(r.surfaceFlags, 1u);
    EXPECT_EQ(r.bone, 0);
    models[0].hidden = true;
    r = traceCollSurfs(models, {20, 1, 1}, {0, 1, 1}, ~0u, 1.0f);
    EXPECT_EQ(r.model, 1);
    EXPECT_EQ(r.surfaceFlags, 2u);
}
