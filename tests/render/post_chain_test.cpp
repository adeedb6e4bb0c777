/*
 * Checks the post-processing helpers on the CPU alone: quarter-size target sides, the blur weight,
 * the trail's feedback alpha and its full-screen quad, the glow apply block's view directions, and
 * how the glow and post-sun switches read the environment. Most tests run a small table of cases
 * through one helper and compare each result with a worked value. The last test runs each case in
 * a child process of its own, so every case gets a first read that no earlier case has cached.
 */
#include "render/post_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace post_chain_test {

using namespace tlm::render;

TEST(PostChain, QuarterSidesAndBlurWeight) {
    // Sides 0 and 7 both give 1, so the quarter never drops below one texel; 9 gives 2 and 1279
    // gives 319, so the division rounds down.
    for (const auto& [side, quarter] : {std::pair{0u, 1}, {7u, 1}, {8u, 2}, {9u, 2}, {320u, 80}, {1279u, 319}})
        EXPECT_EQ(quarterSide(side), quarter) << side;
    struct Case {
        float blur;
        unsigned height;
        float alpha;
    };
    // A zero or negative blur gives weight 0; blur 1 at height 720 gives 0.5; blur 3 at 480 and
    // blur 10 at 1080 both give 1, so the weight stops at 1.
    for (const Case& c : {Case{0.0f, 480, 0.0f}, Case{-2.0f, 480, 0.0f}, Case{1.0f, 720, 0.5f}, Case{3.0f, 480, 1.0f},
                          Case{10.0f, 1080, 1.0f}})
        EXPECT_FLOAT_EQ(blurAlphaOf(c.blur, c.height), c.alpha) << c.blur << " " << c.height;
}

TEST(PostChain, TrailFadesToOnePercentOverTheBlendTime) {
    struct Case {
        int frameMs;
        int blendMs;
        int alpha;  // 255 min(0.99, 0.01^(frame / blend)), rounded
    };
    // Worked: 500 of 1000 gives 0.01^0.5 = 0.1, and 25.5 rounds to 26; frame 0 gives min(0.99, 1)
    // * 255 = 252.45, so 252; 999 gives about 2.56, so 3. A negative frame time or a blend time of
    // zero or less gives 0.
    for (const Case& c : {Case{0, 1000, 252}, Case{500, 1000, 26}, Case{999, 1000, 3}, Case{1000, 1000, 0},
                          Case{1500, 1000, 0}, Case{-1, 1000, 0}, Case{0, 0, 0}, Case{10, -5, 0}})
        EXPECT_EQ(feedbackAlpha(c.frameMs, c.blendMs), c.alpha) << c.frameMs << " of " << c.blendMs;
}

TEST(PostChain, FeedbackQuadCoversTheScreenWithTheTrailAlpha) {
    // Half the blend time gives the same trail alpha, 26, as the case of 500 of 1000 above.
    const auto vertices = feedbackQuadVertices(500, 1000);
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(vertices[i].color, (std::array<uint8_t, 4>{255, 255, 255, 26})) << i;
        // The texture corner follows the screen corner: GL samples a target from its bottom row.
        EXPECT_EQ(vertices[i].uv[0], vertices[i].position[0] > 0.0f ? 1.0f : 0.0f) << i;
        EXPECT_EQ(vertices[i].uv[1], vertices[i].position[1] > 0.0f ? 1.0f : 0.0f) << i;
    }
    // Vertex 8 is the top left corner of clip space and vertex 10 the bottom right.
    EXPECT_EQ(vertices[8].position, (std::array<float, 3>{-1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(vertices[10].position, (std::array<float, 3>{1.0f, -1.0f, 0.0f}));
}

TEST(PostChain, GlowApplyDirectionsSpanTheView) {
    struct Case {
        float yaw;
        float pitch;
        unsigned width;
        tlm::game::Vec3 topCentre;   // b + 0.5 d: the view direction at the top edge's middle
        tlm::game::Vec3 rightCentre;  // b + 0.5 c
    };
    // fov 90: t = 0.75 tan 45 = 0.75.
    for (const Case& c : {Case{0.0f, 0.0f, 64, {1.0f, 0.0f, 0.75f}, {1.0f, -0.75f, 0.0f}},
                          Case{90.0f, 0.0f, 128, {0.0f, 1.0f, 0.75f}, {1.5f, 1.0f, 0.0f}},
                          Case{0.0f, -90.0f, 64, {-0.75f, 0.0f, 1.0f}, {0.0f, -0.75f, 1.0f}}}) {
        Camera camera;
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera.fov = 90.0f;
        // With width 128 and height 64, the horizontal half-extent is twice the vertical 0.75,
        // giving 1.5. At yaw 90 the view runs along +y and its right along +x, so the right centre
        // is (1.5, 1, 0). At pitch -90 the view runs up +z and the top of the screen points to -x.
        const GlowUniforms block = glowApplyBlock(camera, c.width, 64, 0.5f);
        EXPECT_EQ(block.a, (Vec4{1.0f, 0.5f, 0.0f, 0.0f}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(block.b[i] + 0.5f * block.d[i], c.topCentre[i], 1e-5) << c.yaw << " " << c.pitch << " " << i;
            EXPECT_NEAR(block.b[i] + 0.5f * block.c[i], c.rightCentre[i], 1e-5) << c.yaw << " " << c.pitch << " " << i;
        }
    }
}

// Each switch is read on first use: a later change of the environment does not count.
TEST(PostChain, GlowAndPostSunSwitchesAreReadOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process for each child
    struct Case {
        const char* name;
        bool (*read)();
    };
    for (const Case& c : {Case{"TLM_NO_GLOW", &glowDisabled}, Case{"TLM_NO_POSTSUN", &postSunDisabled}}) {
        for (const bool setFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (setFirst ? " set" : " unset"));
            // The child exits with 9 when the first read disagrees with the environment, 3 when
            // the second read repeats the first, and 4 when it follows the changed environment.
            // Only 3 passes.
            EXPECT_EXIT(
                {
                    if (setFirst)
                        setenv(c.name, "", 1);  // present with an empty value still counts
                    else
                        unsetenv(c.name);
                    const bool first = c.read();
                    if (setFirst)
                        unsetenv(c.name);
                    else
                        setenv(c.name, "1", 1);
                    std::exit(first != setFirst ? 9 : c.read() == first ? 3 : 4);
                },
                testing::ExitedWithCode(3), "");
        }
    }
}

}  // namespace post_chain_test
