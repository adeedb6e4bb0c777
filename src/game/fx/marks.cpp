/*
 * Cuts impact decals out of the world model's triangles and keeps each cut piece as a mark with
 * its own vertices. setWorld copies the map's geometry, picks the world-model soups whose material
 * file allows marks, and stores each one's vertex bounds; it must run before impactMark finds
 * anything. impactMark builds a square turned about the impact direction, plus a box and six
 * planes around it. It clips every facing triangle of the overlapping surfaces to those planes,
 * then turns the pieces into marks, removing the oldest once maxMarks is reached. markDrawn
 * restamps the times that eviction compares, and markDebug reads its environment switch once and
 * caches it.
 */
#include "game/fx/marks.hpp"

#include "game/fx/mark_debug.hpp"
#include "fs/vfs.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tlm::game {

namespace {

// A material refuses marks when its file is missing or short, or sets one of these bits.
constexpr size_t kMaterialMarkBytes = 49;
constexpr uint8_t kNoMarksByte12 = 0x04;
constexpr uint8_t kNoMarksByte48 = 0x30;

// Points within this distance of a clip plane lie on it.
constexpr float kMarkOnPlane = 0.5f;
// Bounds start inverted, so the first corner sets both mins and maxs.
constexpr float kMarkVolumeStart = 131072.0f;
// The search stops once a stored piece leaves fewer points than a clipped triangle can use.
constexpr size_t kMarkPointsFull = 1021;

bool materialTakesMarks(const std::optional<std::vector<uint8_t>>& file) {
    return file && file->size() >= kMaterialMarkBytes && ((*file)[12] & kNoMarksByte12) == 0 &&
           ((*file)[48] & kNoMarksByte48) == 0;
}

// Carries every vertex attribute that a clip crossing must interpolate along with the position.
struct MarkClipPoint {
    Vec3 position{};
    std::array<float, 2> lmUv{};
    Vec3 normal{};
};

// A triangle clipped by six planes has at most nine points.
constexpr size_t kMarkPolygonPoints = 12;
// The limit is nine because each clip plane adds at most one point to a convex polygon: 3 + 6 = 9.
struct MarkPolygon {
    std::array<MarkClipPoint, kMarkPolygonPoints> points{};
    size_t count = 0;
};

struct MarkClipPlane {
    Vec3 normal{};
    float dist = 0.0f;
};

// Linear blend from a to b: t = 0 gives a, t = 1 gives b, and t = 0.5 gives the midpoint of every
// attribute.
MarkClipPoint markCrossing(const MarkClipPoint& a, const MarkClipPoint& b, float t) {
    MarkClipPoint c;
    for (size_t k = 0; k < 3; ++k) {
        c.position[k] = a.position[k] + (b.position[k] - a.position[k]) * t;
        c.normal[k] = a.normal[k] + (b.normal[k] - a.normal[k]) * t;
    }
    for (size_t k = 0; k < 2; ++k) c.lmUv[k] = a.lmUv[k] + (b.lmUv[k] - a.lmUv[k]) * t;
    return c;
}

// Keeps the part of the polygon in front of or on the plane.
void clipMarkPolygon(MarkPolygon& poly, const MarkClipPlane& plane) {
    std::array<float, kMarkPolygonPoints> d{};
    std::array<int, kMarkPolygonPoints> side{};
    bool front = false, behind = false;
    for (size_t i = 0; i < poly.count; ++i) {
        d[i] = dot(plane.normal, poly.points[i].position) - plane.dist;
        // Points within 0.5 of the plane count as on it (0), so a triangle lying in the plane
        // causes no slivers.
        side[i] = d[i] > kMarkOnPlane ? 1 : d[i] < -kMarkOnPlane ? -1 : 0;
        front = front || side[i] > 0;
        behind = behind || side[i] < 0;
    }
    // With no point strictly in front, nothing is kept, even a polygon lying wholly on the plane;
    // an emptied polygon stays empty under the later planes.
    if (!front) {
        poly.count = 0;
        return;
    }
    if (!behind)
        return;
    MarkPolygon out;
    for (size_t i = 0; i < poly.count; ++i) {
        const size_t j = (i + 1) % poly.count;
        // Keeps front and on-plane points, and adds a crossing only where an edge goes strictly
        // from one side to the other. For d[i] = 2 and d[j] = -2, t = 0.5.
        if (side[i] >= 0 && out.count < kMarkPolygonPoints)
            out.points[out.count++] = poly.points[i];
        if (side[i] * side[j] < 0 && out.count < kMarkPolygonPoints)
            out.points[out.count++] = markCrossing(poly.points[i], poly.points[j], d[i] / (d[i] - d[j]));
    }
    poly = out;
}

// Rounds to the nearest byte, so 0.5 becomes 127.5, then 128. NaN and values of 0 or less give 0,
// and values of 1 or more give 255.
uint8_t markColorByte(float channel) {
    const float v = std::round(channel * 255.0f);
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Touching boxes count as overlapping. A surface whose bounds stayed at the inverted ±1e30 start
// never overlaps.
bool markBoundsOverlap(const MarkSurface& s, const Vec3& mins, const Vec3& maxs) {
    for (size_t k = 0; k < 3; ++k)
        if (s.mins[k] > maxs[k] || s.maxs[k] < mins[k])
            return false;
    return true;
}

// One clipped piece: the slice [first, first + count) of the shared points of a single impactMark
// call.
struct MarkFragment {
    int32_t lightmap = 0;
    size_t first = 0;
    size_t count = 0;
};

std::optional<bool> markDebugSwitch;

}  // namespace

bool markDebug() {
    // Only the variable's presence is checked, not its value.
    if (!markDebugSwitch) markDebugSwitch = std::getenv("TLM_MARK_DEBUG") != nullptr;
    return *markDebugSwitch;
}

void resetMarkDebugSwitch() { markDebugSwitch.reset(); }

void MarkSystem::setWorld(const assets::D3dBsp& map, const fs::Vfs& vfs) {
    soups = map.soups;
    vertices = map.vertices;
    indices = map.indices;
    surfaces.clear();
    marks.clear();
    // Indexed by material number; a missing or short material file leaves that entry false.
    std::vector<bool> takes(map.materials.size());
    for (size_t m = 0; m < map.materials.size(); ++m)
        takes[m] = materialTakesMarks(vfs.read("materials/" + map.materials[m].name));
    const auto [first, count] = map.modelSoups(0);
    for (int32_t i = first; i < first + count; ++i) {
        const assets::BspTriangleSoup& soup = soups[size_t(i)];
        // Skips soups with an out-of-range material, a material that refuses marks, or fewer than
        // three indices.
        if (soup.material >= takes.size() || !takes[soup.material] || soup.indexCount < 3)
            continue;
        MarkSurface surface{i, {1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        // Index and vertex numbers past the ends are skipped. A soup with no valid vertex keeps
        // inverted bounds and is never matched.
        for (size_t k = 0; k < soup.indexCount && soup.firstIndex + k < indices.size(); ++k) {
            const size_t v = size_t(soup.firstVertex) + indices[soup.firstIndex + k];
            if (v >= vertices.size())
                continue;
            for (size_t a = 0; a < 3; ++a) {
                surface.mins[a] = std::min(surface.mins[a], vertices[v].position[a]);
                surface.maxs[a] = std::max(surface.maxs[a], vertices[v].position[a]);
            }
        }
        surfaces.push_back(surface);
    }
}

void MarkSystem::impactMark(const std::string& material, const Vec3& origin, const Vec3& direction, float angle,
                            const std::array<float, 4>& color, float radius, int64_t time) {
    const float r = radius;
    // !(r > 0) also rejects a NaN radius. The maxMarks check guarantees a limit of at least 1
    // below.
    if (!enabled || surfaces.empty() || !(r > 0.0f) || maxMarks < 1)
        return;
    const Vec3 n = normalized(direction);

    // Takes the axis along which n has the smallest component, so that removing n's part leaves a
    // long vector. For n = (0, 0, 1), e = (1, 0, 0) and p = (1, 0, 0).
    const float xx = n[0] * n[0], yy = n[1] * n[1], zz = n[2] * n[2];
    Vec3 e{1.0f, 0.0f, 0.0f};
    if (zz < xx && zz < yy)
        e = {0.0f, 0.0f, 1.0f};
    else if (yy < xx)
        e = {0.0f, 1.0f, 0.0f};
    const Vec3 p = normalized(sub(e, scale(n, dot(n, e))));
    const float a = angle * kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    // Turns p about n by the angle. Because p is perpendicular to n, the last term is about zero.
    // With angle 0, v = p.
    const Vec3 v = add(add(scale(p, ca), scale(cross(n, p), sa)), scale(n, dot(n, p) * (1.0f - ca)));
    const Vec3 s = cross(n, v);
    const Vec3& t = v;

    const Vec3 rs = scale(s, r), rt = scale(t, r), rn = scale(n, r);
    // Corners of the 2r square around origin in the s, t plane, in the order -s-t, +s-t, +s+t,
    // -s+t, so consecutive corners share an edge.
    const std::array<Vec3, 4> q{sub(sub(origin, rs), rt), sub(add(origin, rs), rt), add(add(origin, rs), rt),
                                add(sub(origin, rs), rt)};
    Vec3 mins{kMarkVolumeStart, kMarkVolumeStart, kMarkVolumeStart},
        maxs{-kMarkVolumeStart, -kMarkVolumeStart, -kMarkVolumeStart};
    // Each corner is moved by ±r along n, so the box holds the whole slab of thickness 2r that the
    // clip planes allow.
    for (const Vec3& corner : q)
        for (const Vec3& moved : {add(corner, rn), sub(corner, rn)})
            for (size_t k = 0; k < 3; ++k) {
                mins[k] = std::min(mins[k], moved[k]);
                maxs[k] = std::max(maxs[k], moved[k]);
            }

    std::array<MarkClipPlane, 6> planes{};
    for (size_t i = 0; i < 4; ++i) {
        // Each side plane contains the edge from q[i] to q[i + 1] and is parallel to n.
        const Vec3 m = normalized(cross(sub(q[(i + 1) % 4], q[i]), n));
        planes[i] = {m, dot(m, q[i])};
    }
    // Together these keep points with n·origin - r ≤ n·x ≤ n·origin + r. Here dot(n, q[0]) equals
    // dot(n, origin) because s and t are perpendicular to n.
    planes[4] = {n, dot(n, q[0]) - r};
    planes[5] = {scale(n, -1.0f), -dot(n, q[0]) - r};

    std::vector<MarkClipPoint> points;
    std::vector<MarkFragment> fragments;
    // These counts feed only the debug line.
    int surfaceCount = 0, triCount = 0, facingCount = 0;
    bool full = false;
    for (const MarkSurface& surface : surfaces) {
        if (full)
            break;
        if (!markBoundsOverlap(surface, mins, maxs))
            continue;
        ++surfaceCount;
        const assets::BspTriangleSoup& soup = soups[size_t(surface.soup)];
        if (soup.indexCount < 3)
            continue;
        for (size_t k = 0; k + 3 <= soup.indexCount && !full; k += 3) {
            const size_t at = size_t(soup.firstIndex) + k;
            // Stops the soup once its indices run past the shared index list.
            if (at + 3 > indices.size())
                break;
            std::array<size_t, 3> vi{};
            for (size_t j = 0; j < 3; ++j) vi[j] = size_t(soup.firstVertex) + indices[at + j];
            if (vi[0] >= vertices.size() || vi[1] >= vertices.size() || vi[2] >= vertices.size())
                continue;
            ++triCount;
            const Vec3 A = vertices[vi[0]].position, B = vertices[vi[1]].position, C = vertices[vi[2]].position;
            const Vec3 N = cross(sub(A, B), sub(C, B));
            const float facing = dot(N, n);
            // Keeps triangles whose normal N has a non-negative dot with n and makes at most 60°
            // with it: facing² ≥ |N|²/4 means facing ≥ |N|/2. NaN fails the first test.
            if (!(facing >= 0.0f) || facing * facing < 0.25f * dot(N, N))
                continue;
            MarkPolygon poly;
            for (size_t j = 0; j < 3; ++j) {
                const assets::BspVertex& bv = vertices[vi[j]];
                poly.points[j] = {bv.position, bv.lmUv, bv.normal};
            }
            poly.count = 3;
            for (const MarkClipPlane& plane : planes) clipMarkPolygon(poly, plane);
            // Counts every triangle that passed the facing test, including ones the planes clip
            // away.
            ++facingCount;
            // Skips a piece that would not fit in the kMaxPoints points, but the search goes on,
            // so a smaller later piece can still fit.
            if (poly.count == 0 || kMaxPoints - points.size() < poly.count)
                continue;
            fragments.push_back({int32_t(soup.lightmap), points.size(), poly.count});
            points.insert(points.end(), poly.points.begin(), poly.points.begin() + std::ptrdiff_t(poly.count));
            // Stops the whole search at 384 pieces, or once fewer than three point slots remain.
            full = fragments.size() >= kMaxFragments || points.size() > kMarkPointsFull;
        }
    }

    if (markDebug())
        std::fprintf(
            stderr,
            "mark %s at %.0f %.0f %.0f r %.1f dir %.2f %.2f %.2f: %d surfaces, %d tris, %d facing, %zu fragments\n",
            util::escapeControlBytes(material).c_str(), double(origin[0]), double(origin[1]), double(origin[2]),
            double(r), double(n[0]), double(n[1]), double(n[2]), surfaceCount, triCount, facingCount, fragments.size());

    const std::array<uint8_t, 4> rgba{markColorByte(color[0]), markColorByte(color[1]), markColorByte(color[2]),
                                      markColorByte(color[3])};
    // Maps offsets of -r..r along s and t to 0..1: the centre gets 0.5, and an offset of r along s
    // gets 1.
    const float uvScale = 0.5f / r;
    // Each fragment takes the room of the mark with the smallest time (the first of equal
    // times). While the times rise along the list and the new ones are not older, that is
    // always the front, so the marks to go are known at once.
    const size_t limit = size_t(maxMarks);
    // Example with limit 10, 8 marks and 5 pieces: room is 2, so 3 marks are erased from the front
    // and all 5 pieces are added. With limit 4, 2 marks and 7 pieces: both marks go and the first
    // 3 pieces are skipped.
    const bool evicts = marks.size() + fragments.size() > limit;
    bool frontFirst = !evicts || marks.empty() || marks.back().time <= time;
    if (evicts && frontFirst)
        frontFirst = std::is_sorted(marks.begin(), marks.end(), [](const Mark& x, const Mark& y) { return x.time < y.time; });
    size_t skipped = 0;
    if (frontFirst) {
        const size_t room = marks.size() < limit ? limit - marks.size() : 0;
        const size_t evicted = fragments.size() > room ? fragments.size() - room : 0;
        const size_t old = std::min(evicted, marks.size());
        marks.erase(marks.begin(), marks.begin() + std::ptrdiff_t(old));
        skipped = evicted - old;  // new marks that newer ones of this decal would push out
    }
    for (size_t k = skipped; k < fragments.size(); ++k) {
        const MarkFragment& f = fragments[k];
        // On the slow path, each new piece removes the mark with the smallest time, first of equal
        // times, while the list is full.
        if (!frontFirst && marks.size() >= limit) {
            const auto oldest = std::min_element(marks.begin(), marks.end(),
                                                 [](const Mark& x, const Mark& y) { return x.time < y.time; });
            marks.erase(oldest);
        }
        Mark& mark = marks.emplace_back();
        mark.origin = origin;
        mark.radius = r;
        mark.material = material;
        mark.lightmap = f.lightmap;
        mark.time = time;
        mark.vertices.reserve(f.count);
        for (size_t i = f.first; i < f.first + f.count; ++i) {
            const MarkClipPoint& cp = points[i];
            const Vec3 off = sub(cp.position, origin);
            MarkVertex& mv = mark.vertices.emplace_back();
            mv.position = cp.position;
            mv.normal = cp.normal;
            mv.color = rgba;
            mv.lmUv = cp.lmUv;
            mv.uv = {0.5f + dot(off, s) * uvScale, 0.5f + dot(off, t) * uvScale};
        }
    }
}

// Giving every mark the same time keeps the list sorted, so the next impactMark with a time no
// earlier can take the front-first path.
void MarkSystem::markDrawn(int64_t time) {
    for (Mark& mark : marks) mark.time = time;
}

}  // namespace tlm::game
