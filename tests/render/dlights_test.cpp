/*
 * Checks selectDlights, which picks the dynamic lights to draw from a list, the view origin, a
 * limit and culling planes. Lights with no positive radius are dropped. Lights are ranked by
 * distance relative to radius and cut to the limit. A light is culled only when it lies farther
 * behind a plane than its radius. The helper sets the colour's first channel to x, so a kept
 * light's colour shows that the whole light was copied.
 */
#include "render/dlights.hpp"

#include <gtest/gtest.h>

namespace dlights_test {

using tlm::game::FxLight;
using tlm::render::selectDlights;

FxLight light(float x, float radius) {
    FxLight l;
    l.origin = {x, 0.0f, 0.0f};
    l.radius = radius;
    l.color = {x, 0.0f, 0.0f};
    return l;
}

TEST(SelectDlights, RadiusZeroIsNeverSelected) {
    // A zero radius and a negative radius are both dropped.
    EXPECT_TRUE(selectDlights({light(10, 0), light(20, -5)}, {0, 0, 0}, 32, {}).empty());
}

TEST(SelectDlights, LimitZeroSelectsNothingAndTheLimitCutsTheNearest) {
    std::vector<FxLight> lights;
    // The lights are pushed farthest first, from 400 down to 10, so the kept order comes from the
    // ranking and not from the input. With every radius 100, the 32 nearest are 10 to 320.
    for (int i = 40; i > 0; --i)
        lights.push_back(light(float(i) * 10.0f, 100.0f));
    EXPECT_TRUE(selectDlights(lights, {0, 0, 0}, 0, {}).empty());
    const auto kept = selectDlights(lights, {0, 0, 0}, 32, {});
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_EQ(kept.front().origin[0], 10.0f);
    EXPECT_EQ(kept.back().origin[0], 320.0f);
    EXPECT_EQ(kept.front().color[0], 10.0f);  // copied whole
}

TEST(SelectDlights, TheKeyIsDistanceRelativeToTheRadius) {
    // 100 away with radius 200 reaches the eye more than 30 away with radius 50.
    const auto kept = selectDlights({light(30, 50), light(100, 200)}, {0, 0, 0}, 8, {});
    ASSERT_EQ(kept.size(), 2u);
    // The keys are 100/200 = 0.5 and 30/50 = 0.6, so the larger, farther light comes first.
    EXPECT_EQ(kept[0].origin[0], 100.0f);
}

TEST(SelectDlights, ALightBehindAPlaneByMoreThanItsRadiusIsCulled) {
    const std::vector<std::array<float, 4>> planes = {{1.0f, 0.0f, 0.0f, 0.0f}};  // inside: x >= 0
    struct Case {
        float x, radius;
        bool kept;
    };
    // Against the plane x >= 0: at -10 with radius 20 the light is kept. At exactly -20 it is
    // still kept, so the bound is inclusive. At -21 it is culled, and a light in front is kept
    // however small it is.
    for (const Case& c : {Case{-10, 20, true}, Case{-20, 20, true}, Case{-21, 20, false}, Case{50, 1, true}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(selectDlights({light(c.x, c.radius)}, {0, 0, 0}, 8, planes).size(), c.kept ? 1u : 0u);
    }
}

}  // namespace dlights_test
