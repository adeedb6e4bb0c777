// traceWorld against a brute-force reference written here in double precision: slab tests
// for axial brushes, ray/triangle intersection and a sampled sphere sweep for terrain.
#include "game/collision/collision_world.hpp"

#include "assets/d3dbsp.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>

using namespace tlm::game;
using tlm::test::MapBuilder;

namespace {

using D3 = std::array<double, 3>;

D3 sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 add(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 mul(const D3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

constexpr double kEighth = 0.125;

struct Box {
    D3 mins, maxs;
    int material;
};

struct Tri {
    D3 a, b, c;
};

struct Hit {
    double fraction = 1.0;
    int material = -1;
};

// A box of half size e swept from s by d against a brush: the box enters the brush grown
// by e and an eighth, and must still be inside the brush grown by e when it gets there.
void brushHit(const Box& brush, const D3& s, const D3& d, const D3& e, Hit& best) {
    double enter = 0.0;
    double exit = 1.0;
    for (int a = 0; a < 3; ++a) {
        double lo = brush.mins[a] - e[a], hi = brush.maxs[a] + e[a];
        if (d[a] == 0.0) {
            if (s[a] <= lo - kEighth || s[a] >= hi + kEighth) return;
            continue;
        }
        double inLo = (lo - kEighth - s[a]) / d[a], inHi = (hi + kEighth - s[a]) / d[a];
        double outLo = (lo - s[a]) / d[a], outHi = (hi - s[a]) / d[a];
        enter = std::max(enter, std::min(inLo, inHi));
        exit = std::min(exit, std::max(outLo, outHi));
    }
    if (enter < exit && enter < best.fraction) best = {enter, brush.material};
}

// Where a ray enters the front of a triangle, minus the back-off along the plane's normal.
void rayTriangleHit(const Tri& t, const D3& s, const D3& d, int material, Hit& best) {
    D3 e1 = sub(t.b, t.a), e2 = sub(t.c, t.a);
    D3 n = cross(e1, e2);
    n = mul(n, 1.0 / std::sqrt(dot(n, n)));
    double approach = -dot(d, n);
    if (approach <= 0.0) return;
    D3 p = cross(d, e2);
    double det = dot(e1, p);
    D3 q = sub(s, t.a);
    double u = dot(q, p) / det;
    D3 r = cross(q, e1);
    double v = dot(d, r) / det;
    double hit = dot(e2, r) / det;
    if (u < 0 || v < 0 || u + v > 1 || hit < 0 || hit > 1) return;
    double fraction = std::max(0.0, hit - kEighth / approach);
    if (fraction < best.fraction) best = {fraction, material};
}

// Closest point of a triangle to p, by the regions of its corners and sides.
D3 closestOnTriangle(const Tri& t, const D3& p) {
    D3 ab = sub(t.b, t.a), ac = sub(t.c, t.a), ap = sub(p, t.a);
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return t.a;
    D3 bp = sub(p, t.b);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return t.b;
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return add(t.a, mul(ab, d1 / (d1 - d3)));
    D3 cp = sub(p, t.c);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return t.c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return add(t.a, mul(ac, d2 / (d2 - d6)));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return add(t.b, mul(sub(t.c, t.b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    double denom = 1.0 / (va + vb + vc);
    return add(t.a, add(mul(ab, vb * denom), mul(ac, vc * denom)));
}

double distanceTo(const std::vector<Tri>& tris, const D3& p) {
    double best = 1e30;
    for (const Tri& t : tris) {
        D3 c = sub(closestOnTriangle(t, p), p);
        best = std::min(best, std::sqrt(dot(c, c)));
    }
    return best;
}

// First fraction at which a sphere of radius f moving from s by d touches a triangle, by
// small steps and bisection. Sets `grazes` when the closest approach is too near f to call.
std::optional<double> sphereContact(const std::vector<Tri>& all, const D3& s, const D3& d, double f, bool& grazes) {
    std::vector<Tri> tris;  // only those near the path
    for (const Tri& t : all) {
        bool near = true;
        for (int a = 0; a < 3; ++a) {
            double lo = std::min({t.a[a], t.b[a], t.c[a]}) - f - 1, hi = std::max({t.a[a], t.b[a], t.c[a]}) + f + 1;
            if (std::max(s[a], s[a] + d[a]) < lo || std::min(s[a], s[a] + d[a]) > hi) near = false;
        }
        if (near) tris.push_back(t);
    }
    const double length = std::sqrt(dot(d, d));
    const int steps = std::max(1, int(std::ceil(length / 0.05)));
    double closest = 1e30;
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        double dist = distanceTo(tris, add(s, mul(d, t)));
        closest = std::min(closest, dist);
        if (dist > f) continue;
        double lo = double(i - 1) / steps, hi = t;
        for (int k = 0; k < 50; ++k) {
            double mid = (lo + hi) / 2;
            (distanceTo(tris, add(s, mul(d, mid))) > f ? lo : hi) = mid;
        }
        grazes = (f - dist) < 0.01;
        return hi;
    }
    grazes = closest - f < 0.01;
    return std::nullopt;
}

struct Scene {
    std::vector<Box> brushes;
    std::vector<Tri> tris;
    int ground = 0;
    std::string file;
};

// Twenty random crates and a 6 x 6 height field below them, each with its own material.
Scene makeScene(std::mt19937& rng) {
    Scene scene;
    MapBuilder map;
    std::uniform_real_distribution<double> pos(-400, 400), size(8, 120), up(0, 200);
    for (int i = 0; i < 20; ++i) {
        D3 lo{std::round(pos(rng)), std::round(pos(rng)), std::round(up(rng))};
        D3 hi{lo[0] + std::round(size(rng)), lo[1] + std::round(size(rng)), lo[2] + std::round(size(rng))};
        int material = map.material("test/crate" + std::to_string(i), 1);
        map.box({float(lo[0]), float(lo[1]), float(lo[2])}, {float(hi[0]), float(hi[1]), float(hi[2])}, material);
        scene.brushes.push_back({lo, hi, material});
    }
    scene.ground = map.material("test/ground", 1);
    std::uniform_real_distribution<float> height(-60, -10);
    std::vector<float> heights(49);
    for (float& h : heights) h = std::round(height(rng));
    map.partitionSize(5).terrain({-300, -300, 0}, 6, 6, 100, heights, scene.ground);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            auto v = [&](int x, int y) {
                return D3{-300.0 + 100 * x, -300.0 + 100 * y, double(heights[size_t(y * 7 + x)])};
            };
            scene.tris.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            scene.tris.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    scene.file = map.build();
    return scene;
}

// Whether s lies clear of every brush grown by e + 1.
bool clearOfBrushes(const Scene& scene, const D3& s, const D3& e) {
    for (const Box& b : scene.brushes) {
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            if (s[a] < b.mins[a] - e[a] - 1 || s[a] > b.maxs[a] + e[a] + 1) inside = false;
        if (inside) return false;
    }
    return true;
}

}  // namespace

TEST(TraceReference, RaysAndBoxesMatchABruteForceSweep) {
    std::mt19937 rng(12345);
    Scene scene = makeScene(rng);
    CollisionWorld world{tlm::assets::D3dBsp(scene.file)};
    std::uniform_real_distribution<double> pos(-450, 450), high(20, 320), dir(-1, 1), len(1, 500);

    struct Shape {
        const char* what;
        D3 e;           // half size of the box
        bool terrain;   // compared against the terrain too (rays and spheres)
    };
    const Shape shapes[] = {
        {"ray", {0, 0, 0}, true},
        {"cube", {12, 12, 12}, true},
        {"tall box", {15, 15, 35}, false},
    };
    int compared = 0;
    int terrainHits = 0;
    int brushHits = 0;
    for (const Shape& shape : shapes) {
        for (int n = 0; n < 200; ++n) {
            D3 s{pos(rng), pos(rng), high(rng)};
            D3 d{dir(rng), dir(rng), dir(rng) - 0.7};
            d = mul(d, len(rng) / std::sqrt(dot(d, d)));
            if (!clearOfBrushes(scene, s, shape.e)) continue;
            double f = shape.e[0] + kEighth;
            if (shape.terrain && distanceTo(scene.tris, s) < f + 1) continue;

            Hit expected;
            for (const Box& b : scene.brushes) brushHit(b, s, d, shape.e, expected);
            bool grazes = false;
            if (shape.terrain) {
                if (shape.e[0] == 0) {
                    for (const Tri& t : scene.tris) rayTriangleHit(t, s, d, scene.ground, expected);
                } else if (auto t = sphereContact(scene.tris, s, d, f, grazes); t && *t < expected.fraction) {
                    expected = {*t, scene.ground};
                }
            }
            if (grazes) continue;

            Vec3 start{float(s[0]), float(s[1]), float(s[2])};
            Vec3 end{float(s[0] + d[0]), float(s[1] + d[1]), float(s[2] + d[2])};
            Vec3 maxs{float(shape.e[0]), float(shape.e[1]), float(shape.e[2])};
            Vec3 mins{-maxs[0], -maxs[1], -maxs[2]};
            // The terrain has its own contents bit only for shapes that skip it.
            TraceResult got = world.traceWorld(start, end, mins, maxs, 1);
            if (!shape.terrain && got.material == scene.ground) continue;  // not modelled for capsules
            ++compared;
            if (expected.material == scene.ground) ++terrainHits;
            if (expected.material >= 0 && expected.material != scene.ground) ++brushHits;
            EXPECT_EQ(got.material, expected.material) << shape.what << " " << n;
            EXPECT_NEAR(got.fraction, expected.fraction, 1e-4) << shape.what << " " << n;
        }
    }
    // The sample must exercise both kinds of solid.
    EXPECT_GT(compared, 400);
    EXPECT_GT(terrainHits, 25);
    EXPECT_GT(brushHits, 40);
}
