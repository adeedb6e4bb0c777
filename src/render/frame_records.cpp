/*
 * Turns the camera record into view vectors and a world-to-clip matrix, and expands overlay quads
 * into normalized device corners. Both use sinCosDegrees, which is exact at whole quarter turns,
 * so axis-aligned views and quarter-turned quads get exact zeros.
 */
#include "render/frame_records.hpp"

#include <cmath>

namespace tlm::render {

namespace {

using tlm::game::Vec3;

struct SinCos {
    float s;
    float c;
};

// Sine and cosine of an angle in degrees, exact at whole quarter turns, so that a camera
// looking straight up or down has no sideways component at all.
SinCos sinCosDegrees(float degrees) {
    const float turns = degrees / 90.0f;
    if (turns == std::floor(turns) && std::fabs(turns) < 1e6f) {
        // Negative turns wrap into 0..3: −90° gives −1 % 4 = −1, then 3, the entry (−1, 0).
        const long quarter = ((long(turns) % 4) + 4) % 4;
        static constexpr SinCos kQuarters[4] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};
        return kQuarters[quarter];
    }
    const float radians = degrees * tlm::game::kDegToRad;
    return {std::sin(radians), std::cos(radians)};
}

Vec3 flatRight(const Vec3& forward) {
    // Yaw 0 gives forward (1, 0, 0) and right (0, −1, 0); the negated test also catches a NaN
    // length.
    const Vec3 r{forward[1], -forward[0], 0.0f};
    const float length2 = tlm::game::dot(r, r);
    if (!(length2 > 0.0f))
        return r;
    const float length = std::sqrt(length2);
    return {r[0] / length, r[1] / length, r[2] / length};
}

}  // namespace

Vec3 Camera::forward() const {
    const SinCos y = sinCosDegrees(yaw), p = sinCosDegrees(pitch);
    return {y.c * p.c, y.s * p.c, -p.s};
}

Vec3 Camera::right() const { return flatRight(forward()); }

Mat4 Camera::viewProj(float aspect, float zNear, bool ownDepth) const {
    using tlm::game::cross;
    using tlm::game::dot;
    const Vec3 f = forward();
    const Vec3 r0 = flatRight(f);
    const SinCos rollSc = sinCosDegrees(roll);
    const Vec3 r = tlm::game::sub(tlm::game::scale(r0, rollSc.c), tlm::game::scale(cross(r0, f), rollSc.s));
    const Vec3 u = cross(r, f);

    // Vertical half-tangent of a 4:3 view with horizontal fov, kept fixed while the width follows
    // the aspect: fov 80 gives t ≈ 0.629, sy ≈ 1.588, and at aspect 4/3 sx ≈ 1.191.
    const float h = std::atan(0.75f * std::tan(fov * 0.5f * tlm::game::kDegToRad));
    const float t = std::tan(h);
    const float k = 0.9995003f;
    const float sy = k / t;
    const float sx = sy / aspect;
    const float c = ownDepth ? -zNear : -k * zNear;

    Mat4 m{};
    // Fills one row across the four columns; the translation goes in column 3.
    auto setRow = [&m](int row, const Vec3& axis, float factor, float translation) {
        m[0 * 4 + row] = factor * axis[0];
        m[1 * 4 + row] = factor * axis[1];
        m[2 * 4 + row] = factor * axis[2];
        m[3 * 4 + row] = translation;
    };
    setRow(0, r, sx, -sx * dot(r, origin));
    setRow(1, u, sy, -sy * dot(u, origin));
    setRow(2, f, k, c - k * dot(f, origin));
    setRow(3, f, 1.0f, -dot(f, origin));
    return m;
}

std::array<OverlayVertex, 4> expandOverlayQuad(const Quad2D& quad, float width, float height) {
    std::array<float, 4> x{quad.left, quad.right, quad.right, quad.left};
    std::array<float, 4> y{quad.top, quad.top, quad.bottom, quad.bottom};
    if (quad.hasCorners) {
        x = quad.cornerX;
        y = quad.cornerY;
    }
    if (quad.angle != 0.0f) {
        // Turns about the midpoint of the diagonal from corner 0 to corner 2; with y down, a
        // positive angle is clockwise on screen.
        const float cx = (x[0] + x[2]) / 2.0f, cy = (y[0] + y[2]) / 2.0f;
        const SinCos a = sinCosDegrees(quad.angle);
        for (int i = 0; i < 4; ++i) {
            const float dx = x[i] - cx, dy = y[i] - cy;
            x[i] = cx + dx * a.c - dy * a.s;
            y[i] = cy + dx * a.s + dy * a.c;
        }
    }
    const auto [ua, va] = quad.uvTopLeft;
    const auto [ub, vb] = quad.uvBottomRight;
    const std::array<std::array<float, 2>, 4> uvs{{{ua, va}, {ub, va}, {ub, vb}, {ua, vb}}};
    const uint32_t turns = quad.uvTurns & 3u;
    std::array<OverlayVertex, 4> corners;
    for (uint32_t k = 0; k < 4; ++k) {
        // uvs[k] lands on corner turns + k, so uvTurns 1 puts uvTopLeft on corner 1, the top
        // right.
        const uint32_t corner = (turns + k) & 3u;
        // Pixel y is flipped so the top edge maps to +1.
        corners[corner] = {x[corner] * 2.0f / width - 1.0f, 1.0f - y[corner] * 2.0f / height, uvs[k][0], uvs[k][1]};
    }
    return corners;
}

}  // namespace tlm::render
