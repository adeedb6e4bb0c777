/*
 * Checks the camera's right vector, its view-projection matrix and depth mapping, and how 2D
 * overlay quads expand into normalized device corners with turned texture coordinates. The local
 * project helper multiplies a world point by the column-major matrix and divides by w, so each
 * camera test compares normalized device positions directly. The camera cases vary yaw, pitch,
 * roll, field of view, aspect and the depth-mode flag. The overlay cases use a 640x480 target and
 * check plain, mirrored, turned and free-corner quads.
 */
#include "render/frame_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace frame_records_test {

using tlm::game::Vec3;
using namespace tlm::render;

// Compilation stops here if any of the three records gets a member or constructor that makes
// byte-wise copies of it invalid.
static_assert(std::is_trivially_copyable_v<Camera> && std::is_trivially_copyable_v<DrawItem> &&
              std::is_trivially_copyable_v<Quad2D>);

// The largest normalized depth the camera tests accept. A point at 1e9 reaches it, and a point at
// twice the near distance of 4 reaches half of it.
constexpr float kDepthMax = 0.9995003f;

// The normalized device position of a world point.
Vec3 project(const Mat4& m, const Vec3& p) {
    // Element (row, col) sits at m[col * 4 + row], so each clip row is a dot product along a
    // column stride. The fourth column is added as is because the point's w is 1.
    float clip[4];
    for (int row = 0; row < 4; ++row)
        clip[row] = m[0 * 4 + row] * p[0] + m[1 * 4 + row] * p[1] + m[2 * 4 + row] * p[2] + m[3 * 4 + row];
    // The perspective divide by clip w gives normalized device coordinates.
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TEST(Camera, RightVector) {
    struct Case {
        float yaw, pitch;
        Vec3 right;
    };
    const float h = std::sqrt(0.5f);
    // At pitch ±90 the right vector is zero. At any other pitch it depends on yaw only: yaw 0
    // gives (0, -1, 0), yaw 90 gives (1, 0, 0), and yaw 45 gives (h, -h, 0) with h = sqrt(0.5) ≈
    // 0.7071.
    const Case cases[] = {
        {0, 90, {0, 0, 0}},     {0, -90, {0, 0, 0}},  {135, 90, {0, 0, 0}}, {0, 0, {0, -1, 0}},
        {90, 0, {1, 0, 0}},     {0, 45, {0, -1, 0}},  {45, -30, {h, -h, 0}}, {-90, 89, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        const Vec3 right = camera.right();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(right[i], c.right[i], 1e-6f) << "yaw " << c.yaw << " pitch " << c.pitch << " axis " << i;
    }
}

TEST(Camera, DepthOfPointsStraightAhead) {
    struct Case {
        bool ownDepth;
        float distance;
        float depth;
    };
    // The expected depths fit kDepthMax × (1 − 4/d) in the plain mode and kDepthMax − 4/d in the
    // own-depth mode. In the plain mode d = 8 gives kDepthMax × 0.5. In the own-depth mode d = 4
    // gives kDepthMax − 1, below zero, and d = 4/kDepthMax gives 0.
    const Case cases[] = {
        {false, 4.0f, 0.0f},
        {false, 8.0f, kDepthMax * 0.5f},
        {false, 1e9f, kDepthMax},
        {true, 4.0f, kDepthMax - 1.0f},  // in front of zNear/k: clipped
        {true, 4.0f / kDepthMax, 0.0f},
        {true, 1e9f, kDepthMax},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.origin = {10.0f, -20.0f, 30.0f};
        // Yaw 90 looks along +y, so points placed at y + distance lie on the view axis and project
        // to x = y = 0.
        camera.yaw = 90.0f;
        // The 4 passed here is the near distance the depth cases are scaled by.
        const Mat4 m = camera.viewProj(4.0f / 3.0f, 4.0f, c.ownDepth);
        const Vec3 ndc = project(m, {10.0f, -20.0f + c.distance, 30.0f});
        EXPECT_NEAR(ndc[2], c.depth, 1e-6f) << c.ownDepth << " at " << c.distance;
        // No case, including the one at 1e9, goes past kDepthMax.
        EXPECT_LE(ndc[2], kDepthMax);
        EXPECT_NEAR(ndc[0], 0.0f, 1e-6f);
        EXPECT_NEAR(ndc[1], 0.0f, 1e-6f);
    }
}

TEST(Camera, WideTargetsSeeMoreToTheSides) {
    Camera camera;
    camera.fov = 80.0f;
    // t is the vertical half-tangent, 0.75 × tan(40°), for an 80 degree field of view. The side
    // point uses tan(40°) itself, which is t × 4/3.
    const float t = 0.75f * std::tan(40.0f * tlm::game::kDegToRad);
    // A point on the top edge and one on the right edge of the 4:3 view, 100 units ahead.
    const Vec3 top{100.0f, 0.0f, 100.0f * t};
    const Vec3 side{100.0f, -100.0f * std::tan(40.0f * tlm::game::kDegToRad), 0.0f};
    struct Case {
        float aspect;
        float topY, sideX;
    };
    // The vertical extent stays the same at every aspect, so the top point stays on the edge. At
    // 16:9 the side point moves in by (4/3)/(16/9) = 0.75.
    const Case cases[] = {{4.0f / 3.0f, kDepthMax, kDepthMax}, {16.0f / 9.0f, kDepthMax, kDepthMax * 0.75f}};
    for (const Case& c : cases) {
        const Mat4 m = camera.viewProj(c.aspect, 4.0f, false);
        EXPECT_NEAR(project(m, top)[1], c.topY, 1e-5f) << c.aspect;
        EXPECT_NEAR(project(m, side)[0], c.sideX, 1e-5f) << c.aspect;
    }
}

TEST(Camera, RollTurnsTheViewAboutForward) {
    Camera camera;
    camera.roll = 90.0f;
    // Aspect 1 scales both screen axes equally, so the rolled positions can be compared axis for
    // axis.
    const Mat4 m = camera.viewProj(1.0f, 4.0f, false);
    // A point above the eye lands on the x axis of the rolled view, one to the right stays
    // on its y axis.
    const Vec3 above = project(m, {100.0f, 0.0f, 10.0f});
    const Vec3 right = project(m, {100.0f, -10.0f, 0.0f});
    // With a roll of 90 the upward offset shows along negative screen x and the rightward offset
    // along positive screen y.
    EXPECT_NEAR(above[1], 0.0f, 1e-6f);
    EXPECT_LT(above[0], -0.01f);
    EXPECT_NEAR(right[0], 0.0f, 1e-6f);
    EXPECT_GT(right[1], 0.01f);
}

// A plain pair of texture coordinates that the turn test compares field by field.
struct Uv {
    float u, v;
};

TEST(OverlayQuad, TextureTurns) {
    Quad2D quad;
    quad.right = 10.0f;
    quad.bottom = 10.0f;
    quad.uvTopLeft = {0.25f, 0.5f};
    quad.uvBottomRight = {0.75f, 1.0f};
    // a, b, c and d are the top-left, top-right, bottom-right and bottom-left corners of the
    // quad's texture rectangle.
    const Uv a{0.25f, 0.5f}, b{0.75f, 0.5f}, c{0.75f, 1.0f}, d{0.25f, 1.0f};
    // Each turn gives every corner the coordinates of the corner before it. For example, one turn
    // puts d on corner 0 and a on corner 1.
    const std::array<Uv, 4> expected[] = {{a, b, c, d}, {d, a, b, c}, {c, d, a, b}, {b, c, d, a}};
    // Turns 4 to 7 repeat turns 0 to 3, so the check indexes the expected table with turns & 3.
    for (uint32_t turns = 0; turns < 8; ++turns) {
        quad.uvTurns = turns;
        const auto corners = expandOverlayQuad(quad, 10.0f, 10.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(corners[i].u, expected[turns & 3][i].u) << "turns " << turns << " corner " << i;
            EXPECT_EQ(corners[i].v, expected[turns & 3][i].v) << "turns " << turns << " corner " << i;
        }
    }
}

// On the 640x480 target, pixel x maps to x/320 − 1 and pixel y maps to 1 − y/240. Corners come out
// in the order top-left, top-right, bottom-right, bottom-left.
TEST(OverlayQuad, CornerPositions) {
    struct Case {
        const char* name;
        Quad2D quad;
        std::array<std::array<float, 2>, 4> ndc;
    };
    Quad2D whole;
    whole.right = 640.0f;
    whole.bottom = 480.0f;
    Quad2D mirrored;
    // With left greater than right the corners are not reordered. Corner 0 stays at pixel 320 (0
    // in NDC) and corner 1 at pixel 160 (−0.5).
    mirrored.left = 320.0f;
    mirrored.top = 0.0f;
    mirrored.right = 160.0f;
    mirrored.bottom = 240.0f;
    Quad2D turned;  // a quarter turn clockwise on screen: each corner moves to the next
    turned.right = 240.0f;
    turned.bottom = 240.0f;
    // The 240-pixel square turned 90 degrees covers the same pixels it covered before. Only the
    // corner order changes, so corner 0 lands on pixel (240, 0).
    turned.angle = 90.0f;
    Quad2D free;
    // With hasCorners set, cornerX and cornerY give the pixel positions directly. For example,
    // (640, 240) becomes (1, 0).
    free.hasCorners = true;
    free.left = 1000.0f;  // ignored
    free.cornerX = {0.0f, 640.0f, 320.0f, 0.0f};
    free.cornerY = {0.0f, 240.0f, 480.0f, 480.0f};
    const Case cases[] = {
        {"whole target", whole, {{{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}}},
        {"mirrored", mirrored, {{{0, 1}, {-0.5f, 1}, {-0.5f, 0}, {0, 0}}}},
        {"turned", turned, {{{-0.25f, 1}, {-0.25f, 0}, {-1, 0}, {-1, 1}}}},
        {"free corners", free, {{{-1, 1}, {1, 0}, {0, -1}, {-1, -1}}}},
    };
    for (const Case& c : cases) {
        // The last two arguments are the target's pixel width and height, which the NDC mapping
        // divides by.
        const auto corners = expandOverlayQuad(c.quad, 640.0f, 480.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].x, c.ndc[i][0], 1e-6f) << c.name << " corner " << i;
            EXPECT_NEAR(corners[i].y, c.ndc[i][1], 1e-6f) << c.name << " corner " << i;
        }
    }
}

}  // namespace frame_records_test
