/*
 * Picks the point an actor looks at along its path. ActorPath points run backwards: the path
 * starts at index total − 1 and ends at stopIndex. The segment arriving at point i starts at point
 * i + 1, except the current segment count − 2, which starts at progressPoint and has segmentLeft
 * still to cover. The look point goes where the area swept between the actor's position o and the
 * path ahead reaches lookBudget; a clear trace to that point grows the budget and a blocked one
 * shrinks it. updatePathLook moves the progress point forward or back to the actor, then runs
 * pathLookAhead and pathFarDir, while pathLookNew and pathLookReset start it for a new path or
 * position.
 */
#include "game/ai/path_look.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using Dir2 = std::array<float, 2>;

// Budgets are areas in squared units. kMaxBudget caps their growth, kAheadCap caps the budget when
// the path end is in reach and limits the passed area that pathClearBudget counts, and
// kMinCorrectedBudget is the floor after a correction.
constexpr float kMaxBudget = 65536.0f;
constexpr float kAheadCap = 32768.0f;
constexpr float kMinCorrectedBudget = 64.0f;
constexpr float kMinBudget = 0.001f;
constexpr float kFarPoint = 256.0f;
constexpr float kFarDirReach = 60.0f;
constexpr int32_t kLookFlags = kPathLookAtEnd | kPathLookAtEndToo;
constexpr int32_t kClearFlags = kPathLookClear | kPathLookClearTwice | kPathLookAtEnd;

size_t lookSlot(int32_t i) { return static_cast<size_t>(i); }

float dot2(const Vec3& p, const Vec3& o, const Dir2& w) { return (p[0] - o[0]) * w[0] + (p[1] - o[1]) * w[1]; }
// cross(p − o, w) of the 2D offset and a unit direction.
float cross2(const Vec3& p, const Vec3& o, const Dir2& w) { return (p[1] - o[1]) * w[0] - (p[0] - o[0]) * w[1]; }
float dist2(const Vec3& a, const Vec3& b) { return std::sqrt(distance2dSquared(a, b)); }

Dir2 unit2(const Vec3& to, const Vec3& from) {
    const Dir2 d{to[0] - from[0], to[1] - from[1]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    return len > 0.0f ? Dir2{d[0] / len, d[1] / len} : d;
}

const PathPoint& pt(const ActorPath& path, int32_t i) { return path.points[lookSlot(i)]; }

// |cross| of the segment that arrives at point i, seen from o.
float height(const ActorPath& path, int32_t i, const Vec3& o) {
    // This is the perpendicular distance from o to the line of the segment, so height times length
    // measures the area that segment sweeps as seen from o.
    return std::fabs(cross2(pt(path, i).pos, o, pt(path, i).dir));
}

float swept(const ActorPath& path, int32_t i, const Vec3& o) { return height(path, i, o) * pt(path, i).len; }

// The segment that arrives at point i: its start and the length still to cover.
Vec3 segmentStart(const ActorPath& path, int32_t i) {
    return i == path.count - 2 ? path.progressPoint : pt(path, i + 1).pos;
}
float segmentLength(const ActorPath& path, int32_t i) {
    return i == path.count - 2 ? path.segmentLeft : pt(path, i).len;
}

// The point `v` back from `end` towards `start` along `dir`, its height interpolated.
Vec3 backFrom(const Vec3& end, const Vec3& start, const Dir2& dir, float v, float length) {
    // The height is interpolated by the fraction of the segment covered, and a zero-length segment
    // takes the end's height.
    const float t = length > 0.0f ? v / length : 0.0f;
    return {end[0] - v * dir[0], end[1] - v * dir[1], end[2] + t * (start[2] - end[2])};
}

// The point `s` on from `start` towards `end` along `dir`.
Vec3 onFrom(const Vec3& start, const Vec3& end, const Dir2& dir, float s, float length) {
    const float t = length > 0.0f ? s / length : 0.0f;
    return {start[0] + s * dir[0], start[1] + s * dir[1], start[2] + t * (end[2] - start[2])};
}

void lookAt(ActorPath& path, const Vec3& o, const Vec3& p) {
    // lookSlope is the height change per 2D unit towards p; it is 0 when p is straight above or
    // below o.
    path.lookDir = unit2(p, o);
    path.lookDist = dist2(p, o);
    path.lookSlope = path.lookDist > 0.0f ? (p[2] - o[2]) / path.lookDist : 0.0f;
}

// The area of the passed stretch: the part of the current segment behind the progress point
// and the segments from count − 1 to total − 2.
float passedArea(const ActorPath& path, const Vec3& o) {
    const int32_t k = path.count - 2;
    float a = height(path, k, o) * (pt(path, k).len - path.segmentLeft);
    for (int32_t i = path.count - 1; i <= path.total - 2; ++i) a += swept(path, i, o);
    return a;
}

void moveDetour(ActorPath& path, int32_t oldCount) {
    // detourIndex moves by the change in count and is floored at 0, while a negative detourIndex
    // is left as it is.
    if (path.detourIndex >= 0) path.detourIndex = std::max(path.detourIndex + path.count - oldCount, 0);
}

// The progress point goes onto point k: the next segment arrives at k − 1.
void progressOnto(ActorPath& path, int32_t k) {
    path.progressPoint = pt(path, k).pos;
    // At or before stopIndex no further segment exists, so nothing is left to cover.
    path.segmentLeft = k <= path.stopIndex ? 0.0f : pt(path, k - 1).len;
    path.count = k + 1;
}

}  // namespace

// Adds to lookBudget the area of the part of the current segment already passed, plus the area of
// the passed segments. The passed segments count only up to the last point that was not farther
// from o than the reference distance, and the walk stops once 32768 is exceeded. Nothing is added
// when the current segment is the last one.
void pathClearBudget(ActorPath& path, const Vec3& o) {
    if (path.stopIndex >= path.count - 1) return;
    float a = 0.0f;
    float v = 0.0f;
    float dPrev = dist2(pt(path, path.count - 1).pos, o);
    float dRef = dist2(pt(path, path.count - 2).pos, o);
    bool away = dPrev > dRef;
    for (int32_t i = path.count - 1; i <= path.total - 2; ++i) {
        v += swept(path, i, o);
        if (v > kAheadCap) break;
        if (!away) dRef = dPrev;
        const float dNext = dist2(pt(path, i + 1).pos, o);
        away = dNext > dRef;
        if (!away) a = v;
        dPrev = dNext;
    }
    const int32_t k = path.count - 2;
    path.lookBudget += height(path, k, o) * (pt(path, k).len - path.segmentLeft) + a;
}

// Takes the passed area out of the budget, with a floor of 64. Nothing changes with fewer than two
// points or before any point has been passed (count == total).
void pathCorrectBudget(ActorPath& path, const Vec3& o) {
    if (path.count < 2 || path.count == path.total) return;
    path.lookBudget = std::max(path.lookBudget - passedArea(path, o), kMinCorrectedBudget);
}

bool pathLookClear(World& world, const ActorPath& path, const Vec3& from, const Vec3& to) {
    uint32_t mask = kAiBoxMask;
    Vec3 end{};
    // When a detour entity is set and detourIndex is not 0, an actor in that slot is ignored by
    // the trace. Any other detour entity adds bit 25 to the trace mask instead.
    if (path.detourIndex != 0 && path.detourEntity != kNoEntityNumber) {
        const Entity* e = world.entityByNumber(path.detourEntity);
        if (e && e->isActor) {
            const int32_t number = path.detourEntity;
            return aiReachPast(world, from, to, {&number, 1}, kNoEntityNumber, kAiBoxMask, end);
        }
        mask |= 1u << 25;
    }
    return aiReach(world, from, to, kNoEntityNumber, mask, end, 18.0f);
}

// Moves the progress point forward to where the path crosses the line through o perpendicular to
// lookDir. It finds the first point ahead of that line (dot > 0), and the crossing lies at t = a /
// (a − b) along that point's segment. For example, with a = −3 and b = 1, t = 0.75 and the
// progress point goes three quarters along the segment.
void pathAdvance(ActorPath& path, const Vec3& o) {
    const int32_t i = path.count - 2;
    // Nothing to do when the current segment is already past the path end.
    if (i < path.stopIndex) return;
    int32_t j = i;
    while (j >= path.stopIndex && dot2(pt(path, j).pos, o, path.lookDir) <= 0.0f) --j;
    if (j < path.stopIndex) return;
    const Vec3 start = segmentStart(path, j);
    const float length = segmentLength(path, j);
    const float a = dot2(start, o, path.lookDir);
    const float b = dot2(pt(path, j).pos, o, path.lookDir);
    const float t = a / (a - b);
    const float c = t * length;
    const int32_t oldCount = path.count;
    int32_t index = j;
    if (c < length) {
        path.progressPoint = onFrom(start, pt(path, j).pos, pt(path, j).dir, c, length);
        path.segmentLeft = length - c;
    } else {
        if (j == path.stopIndex) return;
        path.progressPoint = pt(path, j).pos;
        path.segmentLeft = pt(path, j - 1).len;
        index = j - 1;
    }
    // Setting count to index + 2 makes the segment arriving at index the current one.
    path.count = index + 2;
    moveDetour(path, oldCount);
}

// Used when the progress point is ahead of o. It walks back over passed segments while their start
// is still ahead, puts the progress point where the path crosses o's perpendicular line, and
// credits the area between the old and new progress points to the budget. limit, a fraction of the
// budget, ends the walk early, and so does reaching the path's first point.
void pathBackUp(ActorPath& path, const Vec3& o) {
    const float limit = 0.17647055f * path.lookBudget;
    int32_t k = path.count - 2;
    float h = height(path, k, o);
    // The area starts negative because the uncovered part of the current segment is not area that
    // backing up regains.
    float area = -path.segmentLeft * h;
    const auto farFinish = [&] {
        path.flags |= kPathBackedUpFar;
        progressOnto(path, k);
        area += h * pt(path, k).len;
    };
    // If the segment's start is more than 256 units from o, the walk ends: the progress point goes
    // onto the segment's end point k and kPathBackedUpFar is set.
    if (dist2(pt(path, k + 1).pos, o) > kFarPoint) {
        farFinish();
    } else {
        for (;;) {
            const PathPoint& p = pt(path, k);
            const Vec3 start = pt(path, k + 1).pos;
            const float a = dot2(start, o, path.lookDir);
            if (a > 0.0f) {
                const float before = area;
                area += h * p.len;
                if (area >= limit) {
                    // The limit is crossed inside this segment, so s is measured from the
                    // segment's start such that the area up to the new progress point equals
                    // limit. For example, with before = 10, h = 2, len = 20 and limit = 30: area =
                    // 50, s = 10, segmentLeft = 10, and the area ends at 30.
                    const float s = h > 0.0f ? (area - limit) / h : 0.0f;
                    area = before;
                    if (s < p.len) {
                        path.progressPoint = onFrom(start, p.pos, p.dir, s, p.len);
                        path.segmentLeft = p.len - s;
                        area += path.segmentLeft * h;
                        path.count = k + 2;
                    } else if (k > path.stopIndex) {
                        progressOnto(path, k);
                    }
                    break;
                }
                // The walk has reached the path's first point, so progress returns to the start
                // with the whole first segment left to cover.
                if (k + 1 == path.total - 1) {
                    path.progressPoint = start;
                    path.segmentLeft = p.len;
                    path.count = path.total;
                    break;
                }
                ++k;
                h = height(path, k, o);
                if (dist2(pt(path, k + 1).pos, o) > kFarPoint) {
                    farFinish();
                    break;
                }
                continue;
            }
            const float b = dot2(p.pos, o, path.lookDir);
            // The segment's end is not ahead of o either, so progress goes onto it; otherwise
            // progress goes to the crossing.
            if (b <= 0.0f) {
                progressOnto(path, k);
            } else {
                const float t = a / (a - b);
                path.progressPoint = onFrom(start, p.pos, p.dir, t * p.len, p.len);
                path.segmentLeft = p.len - t * p.len;
                area += path.segmentLeft * h;
                path.count = k + 2;
            }
            break;
        }
    }
    if (area > 0.0f)
        path.lookBudget = std::min(path.lookBudget + ((path.flags & kPathLookClear) ? area : 0.75f * area), kMaxBudget);
}

// Tests the new look point x and adjusts the budget before storing it. A forced call or a blocked
// trace sets the budget to area times 0.75 after a clear look, or times 0.5625 otherwise, and
// clears the clear flags. A clear trace grows the budget by 1.1764705 times plus 6.4 and sets
// kPathLookClear, then kPathLookClearTwice on the next clear trace.
void pathLookPoint(World& world, ActorPath& path, const Vec3& o, const Vec3& x, bool forced, float offset,
                   int32_t index, float area) {
    // A look index behind the current segment is pulled up to count − 1 with no offset.
    if (path.lookIndex >= path.count - 1) {
        path.lookOffset = 0.0f;
        path.lookIndex = path.count - 1;
    }
    const auto shrink = [&](float factor) {
        path.lookBudget = std::max(area * factor, kMinBudget);
        path.flags &= ~kClearFlags;
    };
    const float blockedFactor = (path.flags & kPathLookClear) ? 0.75f : 0.5625f;
    if (forced) {
        shrink(blockedFactor);
    } else if (pathLookClear(world, path, o, x)) {
        path.lookBudget = std::min(path.lookBudget * 1.1764705f + 6.4f, kMaxBudget);
        path.flags |= (path.flags & kPathLookClear) ? kPathLookClearTwice : kPathLookClear;
    } else if (path.lookIndex < path.count && (path.flags & kPathLookClear)) {
        shrink(0.75f);
        const float length = path.lookIndex == path.count - 2 ? path.segmentLeft : pt(path, path.lookIndex).len;
        // After the first blocked trace, the old look point is kept as long as its segment's
        // remaining length is at least its offset.
        if (!(length < path.lookOffset)) return;
    } else {
        shrink(blockedFactor);
    }
    lookAt(path, o, x);
    path.lookOffset = offset;
    path.lookIndex = index;
}

// Walks forward from the current segment, summing height × length until the sum reaches the
// budget. It then looks at the point v back from that segment's end, so that the area up to the
// look point equals the budget. For example, with budget 100, 60 summed before, h = 4 and length
// 20: sum = 140 and v = 10.
void pathLookAhead(World& world, ActorPath& path, const Vec3& o, bool forced) {
    const float budget = path.lookBudget;
    float sum = 0.0f;
    for (int32_t j = path.count - 2; j >= path.stopIndex; --j) {
        const float h = height(path, j, o);
        const float length = segmentLength(path, j);
        sum += h * length;
        if (sum < budget) continue;
        // On the segment's line the area does not grow: look at its end.
        const float v = h > 0.0f ? std::min((sum - budget) / h, length) : 0.0f;
        const Vec3 x = backFrom(pt(path, j).pos, segmentStart(path, j), pt(path, j).dir, v, length);
        path.flags &= ~kLookFlags;
        pathLookPoint(world, path, o, x, forced, v, j, budget);
        return;
    }
    // The budget outlasts the path, so the look goes to the path end with the end flags set. The
    // budget is then capped at the larger of the whole area and 32768.
    path.flags |= kLookFlags;
    // When count == stopIndex + 1, no segment is ahead, so the progress point itself is the end.
    const Vec3 end = path.count == path.stopIndex + 1 ? path.progressPoint : pt(path, path.stopIndex).pos;
    pathLookPoint(world, path, o, end, forced, 0.0f, path.stopIndex, sum);
    const float cap = sum > kAheadCap ? sum : kAheadCap;
    if (path.lookBudget > cap) path.lookBudget = cap;
}

// farDir follows lookDir unless the look has been clear twice, is not at the path end, and the
// path has more than one point. In that case the area walk is repeated from q, which lies up to 60
// units ahead of o along lookDir, and farDir points from q to where the sum reaches the budget, or
// to the end point.
void pathFarDir(ActorPath& path, const Vec3& o) {
    path.farDir = path.lookDir;
    if (!(path.flags & kPathLookClearTwice) || (path.flags & kPathLookAtEnd) || path.count <= 1) return;
    const float reach = std::min(path.lookDist, kFarDirReach);
    const Vec3 q{o[0] + reach * path.lookDir[0], o[1] + reach * path.lookDir[1], o[2]};
    // The progress point is already beyond q, so lookDir is kept.
    if (dot2(path.progressPoint, q, path.lookDir) > 0.0f) return;
    int32_t j = path.count - 2;
    while (j >= path.stopIndex && dot2(pt(path, j).pos, q, path.lookDir) <= 0.0f) --j;
    if (j < path.stopIndex) return;
    const Vec3 start = segmentStart(path, j);
    const float a = dot2(start, q, path.lookDir);
    const float b = dot2(pt(path, j).pos, q, path.lookDir);
    // Only the part of the first segment ahead of q counts.
    const float firstLength = segmentLength(path, j) * (1.0f - a / (a - b));
    float sum = 0.0f;
    for (const int32_t first = j; j >= path.stopIndex; --j) {
        const PathPoint& p = pt(path, j);
        const float length = j == first ? firstLength : p.len;
        const float h = height(path, j, q);
        sum += h * length;
        if (sum >= path.lookBudget) {
            const float v = h > 0.0f ? std::min((sum - path.lookBudget) / h, length) : 0.0f;
            path.farDir = unit2({p.pos[0] - v * p.dir[0], p.pos[1] - v * p.dir[1], p.pos[2]}, q);
            return;
        }
    }
    path.farDir = unit2(pt(path, path.stopIndex).pos, q);
}

// Returns false only for an empty path. A cut path whose total is at least four times its count is
// replanned instead, and the replan's result is returned.
bool updatePathLook(World& world, Entity& actor, const Vec3& o, bool forced, bool correct) {
    ActorPath& path = actor.path;
    if (path.count <= 0) return false;
    path.flags &= ~kPathBackedUpFar;
    // On the last segment the look goes straight at the progress point.
    if (path.stopIndex >= path.count - 1) {
        lookAt(path, o, path.progressPoint);
        path.lookOffset = 0.0f;
        path.lookIndex = path.stopIndex;
        path.flags |= kLookFlags;
        pathFarDir(path, o);
        return true;
    }
    // Progress ahead of o along the old lookDir backs up, but only with a budget of at least 64.
    // Otherwise progress advances, but only after a clear look or with a budget of at most 16384,
    // and the budget may then be corrected.
    if (dot2(path.progressPoint, o, path.lookDir) > 0.0f) {
        if (path.lookBudget >= kMinCorrectedBudget) pathBackUp(path, o);
    } else {
        if ((path.flags & kPathCut) && path.total >= 4 * path.count) return replanActorPath(world, actor, o);
        if ((path.flags & kPathLookClear) || path.lookBudget <= 16384.0f) pathAdvance(path, o);
        if (correct) pathCorrectBudget(path, o);
    }
    pathLookAhead(world, path, o, forced);
    pathFarDir(path, o);
    return true;
}

void pathLookReset(World& world, Entity& actor, const Vec3& o, bool correct) {
    lookAt(actor.path, o, actor.path.progressPoint);
    updatePathLook(world, actor, o, false, correct);
}

// On a new path, the actor looks again from o while still weighing the old lookDir. Walking
// forward within the budget, it tracks which points agree best with the old direction, measured as
// the cosine of their direction from o, and k records the area up to the best one.
void pathLookNew(World& world, Entity& actor, const Vec3& o) {
    ActorPath& path = actor.path;
    const Vec3 p = path.progressPoint;
    const Dir2 u = unit2(p, o);
    const float d = dist2(p, o);
    const float slope = d > 0.0f ? (p[2] - o[2]) / d : 0.0f;
    const auto store = [&] {
        path.lookDir = u;
        path.lookDist = d;
        path.lookSlope = slope;
        path.lookIndex = path.count - 1;
    };
    // With no previous look distance or no segment ahead, the look starts straight towards the
    // progress point.
    if (path.lookDist == 0.0f || path.count - 2 < path.stopIndex) {
        store();
        updatePathLook(world, actor, o, false, false);
        return;
    }
    const Dir2 old = path.lookDir;
    const auto agreement = [&](const Vec3& x) {
        const Dir2 w = unit2(x, o);
        return w[0] * old[0] + w[1] * old[1];
    };
    const auto side = [&](const Vec3& x) { return (x[1] - o[1]) * old[0] - (x[0] - o[0]) * old[1]; };
    float best = u[0] * old[0] + u[1] * old[1];
    float k = 0.0f;
    float sum = 0.0f;
    bool lastBest = false;
    for (int32_t j = path.count - 2; j >= path.stopIndex; --j) {
        const PathPoint& pj = pt(path, j);
        const Vec3 prev = segmentStart(path, j);
        const float length = segmentLength(path, j);
        const float h = height(path, j, o);
        if (sum + h * length >= path.lookBudget) {
            const float v = h > 0.0f ? std::min((sum + h * length - path.lookBudget) / h, length) : 0.0f;
            lastBest = agreement(backFrom(pj.pos, prev, pj.dir, v, length)) >= best;
            break;
        }
        sum += h * length;
        const float c1 = cross2(pj.pos, o, pj.dir);
        const float c2 = old[1] * pj.dir[0] - old[0] * pj.dir[1];
        // When c1 and c2 have the same sign and the segment's ends lie on opposite sides of the
        // old look line, the segment crosses that line. The update then runs without store(), so
        // it starts from the old look values.
        if (c1 * c2 > 0.0f && side(pj.pos) * side(prev) <= 0.0f) {
            updatePathLook(world, actor, o, false, true);
            return;
        }
        const float agree = agreement(pj.pos);
        lastBest = agree >= best;
        if (lastBest) {
            best = agree;
            k = sum;
        }
    }
    store();
    // If the last point reached agreed best, the new direction stands and the budget is left
    // uncorrected. Otherwise the budget is corrected and, unless the look is now clear, cut to the
    // area k up to the best-agreeing point, with a floor of 64.
    if (lastBest) {
        updatePathLook(world, actor, o, false, false);
        return;
    }
    updatePathLook(world, actor, o, false, true);
    if (!(path.flags & kPathLookClear) && path.lookBudget > k) path.lookBudget = std::max(k, kMinCorrectedBudget);
}

}  // namespace tlm::game
