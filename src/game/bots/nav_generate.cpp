/*
 * Builds a navigation graph from collision traces. A grid scan finds the floor heights under each
 * column, and walk tests link nodes in neighbouring and next-but-one cells. When enabled,
 * simulated player movement adds ladder, mantle and jump links. The grid records which contiguous
 * run of nodes each cell owns, so linking finds a cell's nodes without searching. navKeepMainArea
 * then picks the strongly connected component holding the most seeds, keeps the seeds' routes into
 * it (repairing seeds that cannot reach it) and renumbers so that main-area nodes come first.
 */
#include "game/bots/nav_generate.hpp"

#include "game/math.hpp"
#include "game/move/mantle.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <utility>

namespace tlm::game {

namespace {

constexpr uint32_t kMantleMask = 0x1000000;
constexpr uint32_t kLadderSurface = 8;
constexpr uint32_t kMantleSurfaces = 0x06000000;
// Seconds per simulated movement frame: a 6 s traversal runs 120 frames and a 2 s jump runs 40.
constexpr float kMoveStep = 0.05f;
constexpr float kFloorGap = 16.0f;          // floors of one column closer than this are one
constexpr int kMaxProbes = 512;             // downward probes per column
constexpr int kMaxSolidSteps = 64;          // traces per skip through solid
constexpr int kMaxRepairExpansions = 20000;  // nodes a seed repair expands
// The largest distance from a simulated landing point to the node it snaps to, for ladders and
// mantles; jumps use the tighter radius below.
constexpr float kLandingRadius = 32.0f;
constexpr float kJumpLandingRadius = 24.0f;
// A jump that ends more than this far below its start is rejected.
constexpr float kMaxJumpFall = 190.0f;
constexpr float kTraverseSeconds = 6.0f;
constexpr float kJumpSeconds = 2.0f;
constexpr Vec3 kLadderMins{-9.0f, -9.0f, 8.0f};
constexpr Vec3 kLadderMaxs{9.0f, 9.0f, 70.0f};
constexpr Vec3 kMantleProbeMins{-0.1f, -0.1f, 0.0f};
constexpr Vec3 kMantleProbeMaxs{0.1f, 0.1f, 70.0f};
// Neighbour offsets in yaw order 0°, 45°, …, 315°: entry k lies along direction(45·k), so k = 1 is
// (+1, +1).
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

TraceResult navTrace(const CollisionWorld& c, const Vec3& from, const Vec3& to, const Vec3& mins, const Vec3& maxs,
                     uint32_t mask = kNavClipMask) {
    return c.trace(from, to, mins, maxs, mask, -1, true, false);
}

bool hits(const TraceResult& r) { return r.fraction < 1.0f; }

// Moves a box from `from` toward `to` in equal horizontal samples. Each sample steps up by
// stepHeight and moves across; if blocked, it retries from maxRise up. It then traces down for a
// floor that is steep-enough-free. Example: 100 units with walkSample 16 gives ceil(6.25) = 7
// samples; a zero or NaN length still gives 1.
bool walkTestBox(const CollisionWorld& c, const Vec3& from, const Vec3& to, const NavParams& p, uint8_t& kind,
                 const Vec3& boxMaxs) {
    kind = 0;
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    const double samples = std::ceil(double(std::sqrt(dx * dx + dy * dy)) / double(p.walkSample));
    const int n = samples >= 1.0 ? int(std::min(samples, 1e6)) : 1;
    Vec3 at = from;
    for (int i = 1; i <= n; ++i) {
        const float t = float(i) / float(n);
        const float px = from[0] + dx * t, py = from[1] + dy * t;
        TraceResult lift = navTrace(c, at, {at[0], at[1], at[2] + p.stepHeight}, kBoxMins, boxMaxs);
        if (lift.startSolid) return false;
        TraceResult move = navTrace(c, lift.endPos, {px, py, lift.endPos[2]}, kBoxMins, boxMaxs);
        if (move.startSolid || hits(move)) {
            lift = navTrace(c, at, {at[0], at[1], at[2] + p.maxRise}, kBoxMins, boxMaxs);
            if (lift.startSolid) return false;
            move = navTrace(c, lift.endPos, {px, py, lift.endPos[2]}, kBoxMins, boxMaxs);
            if (move.startSolid || hits(move)) return false;
        }
        // The move keeps the lifted height, so this works out to at[2] - maxDrop: the floor search
        // reaches maxDrop below the previous spot whatever the lift was.
        const float bottom = move.endPos[2] - (lift.endPos[2] - at[2]) - p.maxDrop;
        const TraceResult floor = navTrace(c, move.endPos, {px, py, bottom}, kBoxMins, boxMaxs);
        if (floor.startSolid || !hits(floor) || floor.normal[2] < p.minFloorNormal) return false;
        const float dz = floor.endPos[2] - at[2];
        // Height changes beyond stepHeight plus half a unit mark the link as climb or drop, and
        // kind gathers these over all samples.
        if (dz > p.stepHeight + 0.5f) kind |= kNavClimb;
        if (-dz > p.stepHeight + 0.5f) kind |= kNavDrop;
        at = floor.endPos;
    }
    // The walk must end within 8 units of the target's height, so a walk that ends on a floor
    // above or below it fails.
    return std::fabs(at[2] - to[2]) <= 8.0f;
}

Vec3 direction(float yawDegrees) {
    return {std::cos(yawDegrees * kDegToRad), std::sin(yawDegrees * kDegToRad), 0.0f};
}

// The yaw that faces a wall of this normal.
float facingYaw(const Vec3& normal) { return std::atan2(-normal[1], -normal[0]) * kRadToDeg; }

bool hasLinkTo(const std::vector<NavLink>& links, uint32_t target) {
    return std::any_of(links.begin(), links.end(), [&](const NavLink& l) { return l.target == target; });
}

// Grid cells of the column scan: each cell's nodes are one run of node indices, since the
// scan appends nodes cell by cell.
struct Grid {
    std::unordered_map<int64_t, std::pair<int32_t, int32_t>> runs;  // cell key -> first node, count
    std::vector<std::pair<int64_t, int64_t>> cellOf;                // per node: column, row

    // Calls f with each node index of the cell; a cell the scan left empty has no run and is
    // skipped.
    template <typename F>
    void forEachIn(int64_t column, int64_t row, F&& f) const {
        const auto run = runs.find(navCellKey(column, row));
        if (run == runs.end()) return;
        for (int32_t j = run->second.first; j < run->second.first + run->second.second; ++j) f(j);
    }
};

// Floors of one grid column, top down.
void scanColumn(const CollisionWorld& c, float x, float y, const Vec3& mins, const Vec3& maxs, const NavParams& p,
                std::vector<float>& floors) {
    // Descends from just under maxs with point traces, and a start inside solid moves 16 units
    // down. Each floor that is flat enough is checked with a standing box from stepHeight above,
    // then from 1 above, then with the crouch box. It is kept unless it lies within kFloorGap of a
    // floor already found. Probes, layers and solid skips are all bounded.
    floors.clear();
    float z = maxs[2] - 1.0f;
    int probes = 0;
    while (z > mins[2] && int32_t(floors.size()) < p.maxLayers) {
        const TraceResult down = navTrace(c, {x, y, z}, {x, y, mins[2]}, kZero, kZero);
        if (down.startSolid) {
            z -= 16.0f;
            if (++probes >= kMaxProbes) break;
            continue;
        }
        // A point trace that reaches mins without a hit means no floors remain below.
        if (!hits(down)) break;
        const float h = down.endPos[2];
        if (down.normal[2] >= p.minFloorNormal) {
            TraceResult spot = navTrace(c, {x, y, h + p.stepHeight}, {x, y, h - 4.0f}, kBoxMins, kBoxMaxs);
            if (spot.startSolid) spot = navTrace(c, {x, y, h + 1.0f}, {x, y, h - 4.0f}, kBoxMins, kBoxMaxs);
            if (spot.startSolid) spot = navTrace(c, {x, y, h + 1.0f}, {x, y, h - 4.0f}, kBoxMins, kCrouchMaxs);
            if (!spot.startSolid && hits(spot) && spot.normal[2] >= p.minFloorNormal) {
                const float f = spot.endPos[2];
                const bool known =
                    std::any_of(floors.begin(), floors.end(), [&](float floor) { return std::fabs(floor - f) < kFloorGap; });
                if (!known) floors.push_back(f);
            }
        }
        // Continues just under this surface, stepping 8 units at a time through solid until a
        // short trace starts in free space or 64 steps pass.
        z = h - 2.0f;
        for (int traces = 0; z > mins[2] && traces < kMaxSolidSteps; ++traces) {
            if (!navTrace(c, {x, y, z}, {x, y, z - 0.5f}, kZero, kZero).startSolid) break;
            z -= 8.0f;
        }
        if (++probes >= kMaxProbes) break;
    }
}

// Walk links from node i to the nodes of one cell.
void linkToCell(const CollisionWorld& c, const NavGraph& g, const Grid& grid, const NavParams& p, int32_t i,
                int64_t column, int64_t row, std::vector<NavLink>& out) {
    // The cheap height window is checked before navWalkTest, which costs many traces; each link
    // costs the straight 3D distance and carries yaw 0.
    const Vec3& from = g.nodes[size_t(i)];
    grid.forEachIn(column, row, [&](int32_t j) {
        const Vec3& to = g.nodes[size_t(j)];
        const float dz = to[2] - from[2];
        if (dz > p.maxRise || dz < -p.maxDrop) return;
        uint8_t kind = 0;
        if (!navWalkTest(c, from, to, p, kind)) return;
        out.push_back({uint32_t(j), distance(from, to), kind, 0.0f});
    });
}

void addWalkLinks(const CollisionWorld& c, NavGraph& g, const Grid& grid, const NavParams& p) {
    const auto n = int32_t(g.nodes.size());
    // First pass: walk links to the nodes of all eight adjacent cells.
    for (int32_t i = 0; i < n; ++i) {
        const auto [m, l] = grid.cellOf[size_t(i)];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0) linkToCell(c, g, grid, p, i, m + dx, l + dy, g.links[size_t(i)]);
    }
    // Second pass: for each direction with no link into the adjacent cell, tries the cell two
    // steps away, so a neighbour column with no node or no walkable node does not cut the graph.
    for (int32_t i = 0; i < n; ++i) {
        const std::pair<int64_t, int64_t> cell = grid.cellOf[size_t(i)];
        const auto [m, l] = cell;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const auto& links = g.links[size_t(i)];
                const std::pair<int64_t, int64_t> next{cell.first + dx, cell.second + dy};
                const bool near = std::any_of(links.begin(), links.end(),
                                              [&](const NavLink& link) { return grid.cellOf[link.target] == next; });
                if (!near) linkToCell(c, g, grid, p, i, m + 2 * dx, l + 2 * dy, g.links[size_t(i)]);
            }
        }
    }
}

// Yaws of ladder and mantle faces around a node.
void probeFaces(const CollisionWorld& c, const Vec3& node, std::vector<float>& ladders, std::vector<float>& mantles) {
    // Sweeps eight directions. The ladder probe moves its box 24 units and needs a near-vertical
    // face (|normal z| < 0.7) with the ladder surface bit. The mantle probe sweeps a thin column
    // from 14.9 behind the node to 40 ahead against kMantleMask and needs a near-vertical face
    // with a mantle surface bit. Each hit records the yaw that faces the wall.
    ladders.clear();
    mantles.clear();
    for (int k = 0; k < 8; ++k) {
        const Vec3 dir = direction(45.0f * float(k));
        const TraceResult ladder = navTrace(c, node, add(node, scale(dir, 24.0f)), kLadderMins, kLadderMaxs);
        if (!ladder.startSolid && hits(ladder) && (ladder.surfaceFlags & kLadderSurface) &&
            std::fabs(ladder.normal[2]) < 0.7f)
            ladders.push_back(facingYaw(ladder.normal));
        const TraceResult mantle = navTrace(c, sub(node, scale(dir, 14.9f)), add(node, scale(dir, 40.0f)),
                                            kMantleProbeMins, kMantleProbeMaxs, kMantleMask);
        if (!mantle.startSolid && hits(mantle) && (mantle.surfaceFlags & kMantleSurfaces) &&
            std::fabs(mantle.normal[2]) < 0.7f)
            mantles.push_back(facingYaw(mantle.normal));
    }
}

void addTraversalLinks(const CollisionWorld& c, NavGraph& g, const NavGraph& all, const Grid& grid,
                       const NavParams& p) {
    // Mantle links need loaded mantle animations; ladder and jump links do not.
    const bool mantles = p.mantle && p.mantle->loaded();
    std::vector<float> ladderYaws, mantleYaws, taken;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        probeFaces(c, g.nodes[i], ladderYaws, mantleYaws);
        const auto faces = [&](const std::vector<float>& yaws, uint8_t kind) {
            taken.clear();
            for (float yaw : yaws) {
                // std::remainder wraps the difference into ±180°, so yaws 355 and 3 count as 8°
                // apart and the second is skipped.
                const bool close = std::any_of(taken.begin(), taken.end(),
                                               [&](float t) { return std::fabs(std::remainder(t - yaw, 360.0f)) < 10.0f; });
                if (close) continue;
                taken.push_back(yaw);
                const auto landing = navSimulateTraverse(c, g.nodes[i], kind, yaw, false, p.mantle, kTraverseSeconds);
                if (!landing) continue;
                // `all` holds the same nodes in the same order as g, so its index is also a valid
                // index into g.
                const int32_t to = all.nearest(*landing, kLandingRadius, false);
                if (to < 0 || size_t(to) == i) continue;
                const Vec3& top = g.nodes[size_t(to)];
                // Landings within stepHeight of the start height are left to walk links, and an
                // existing link to the same node is not duplicated.
                if (std::fabs(top[2] - g.nodes[i][2]) <= p.stepHeight || hasLinkTo(g.links[i], uint32_t(to))) continue;
                g.links[i].push_back({uint32_t(to), distance(g.nodes[i], top), kind, yaw});
                if (kind != kNavLadder) continue;
                // The way back down the same ladder.
                const auto down = navSimulateTraverse(c, top, kNavLadder, yaw, true, nullptr, kTraverseSeconds);
                if (!down) continue;
                const int32_t back = all.nearest(*down, kLandingRadius, false);
                // A way down that ends back at the top adds nothing.
                if (back < 0 || back == to) continue;
                const Vec3& bottom = g.nodes[size_t(back)];
                auto& topLinks = g.links[size_t(to)];
                if (std::fabs(bottom[2] - top[2]) <= p.stepHeight || hasLinkTo(topLinks, uint32_t(back))) continue;
                topLinks.push_back({uint32_t(back), distance(top, bottom), kNavLadder, yaw});
            }
        };
        faces(ladderYaws, kNavLadder);
        if (mantles) faces(mantleYaws, kNavMantle);

        if (!p.jumps) continue;
        // Jumps are tried only in directions with no plain walk link (kind 0) into the adjacent
        // cell; crouch, climb or drop links there do not stop a jump attempt.
        const auto [m, l] = grid.cellOf[i];
        for (int k = 0; k < 8; ++k) {
            const std::pair<int64_t, int64_t> cell{m + kDx[k], l + kDy[k]};
            const bool walked = std::any_of(g.links[i].begin(), g.links[i].end(), [&](const NavLink& link) {
                return link.kind == 0 && grid.cellOf[link.target] == cell;
            });
            if (walked) continue;
            const float yaw = 45.0f * float(k);
            bool mantled = false;
            const auto landing = navSimulateTraverse(c, g.nodes[i], kNavJump, yaw, false, p.mantle, kJumpSeconds, &mantled);
            if (!landing) continue;
            const int32_t to = all.nearest(*landing, kJumpLandingRadius, false);
            if (to < 0 || size_t(to) == i) continue;
            const Vec3& from = g.nodes[i];
            const Vec3& at = g.nodes[size_t(to)];
            const float dz = at[2] - from[2];
            const float flat = distance2dSquared(at, from);
            // flat is a squared distance: a landing less than stepHeight + 0.5 higher and closer
            // than 40 units (40² = 1600) is skipped.
            if (dz < p.stepHeight + 0.5f && flat < 1600.0f) continue;
            if (hasLinkTo(g.links[i], uint32_t(to))) continue;
            const uint8_t kind = mantled ? kNavJump | kNavMantle : kNavJump;
            // The cost is the 3D distance, rebuilt from dz and the squared flat distance.
            g.links[i].push_back({uint32_t(to), std::sqrt(dz * dz + flat), kind, yaw});
        }
    }
}

using Adjacency = std::vector<std::vector<int32_t>>;

// Predecessor lists: rev[t] holds each node with a link to t, once per link.
Adjacency reversed(const NavGraph& g) {
    Adjacency rev(g.nodes.size());
    for (size_t i = 0; i < g.links.size(); ++i)
        for (const NavLink& link : g.links[i]) rev[link.target].push_back(int32_t(i));
    return rev;
}

// Kosaraju's components: numbered in the order the second pass finds them.
std::vector<int32_t> strongComponents(const NavGraph& g, const Adjacency& rev, int32_t& count) {
    const size_t n = g.nodes.size();
    std::vector<int32_t> finished;
    finished.reserve(n);
    std::vector<char> seen(n, 0);
    std::vector<std::pair<int32_t, size_t>> stack;  // node, next link
    // First pass: an iterative depth-first search over forward links records nodes in finishing
    // order, and the explicit stack with a next-link cursor keeps deep graphs off the call stack.
    for (size_t root = 0; root < n; ++root) {
        if (seen[root]) continue;
        seen[root] = 1;
        stack.push_back({int32_t(root), 0});
        while (!stack.empty()) {
            // node and next refer into the stack, so they must not be used after the push_back
            // below; each round reads stack.back() afresh.
            auto& [node, next] = stack.back();
            const auto& links = g.links[size_t(node)];
            if (next < links.size()) {
                const uint32_t to = links[next++].target;
                if (!seen[to]) {
                    seen[to] = 1;
                    stack.push_back({int32_t(to), 0});
                }
            } else {
                finished.push_back(node);
                stack.pop_back();
            }
        }
    }
    std::vector<int32_t> component(n, -1);
    std::vector<int32_t> todo;
    count = 0;
    // Second pass: in reverse finishing order, each unassigned node floods its predecessors
    // through rev, and everything still unassigned that it reaches forms one component.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        if (component[size_t(*it)] >= 0) continue;
        component[size_t(*it)] = count;
        todo.push_back(*it);
        while (!todo.empty()) {
            const int32_t node = todo.back();
            todo.pop_back();
            for (int32_t from : rev[size_t(node)]) {
                if (component[size_t(from)] >= 0) continue;
                component[size_t(from)] = count;
                todo.push_back(from);
            }
        }
        ++count;
    }
    return component;
}

// A breadth-first search from the seed over links both ways to the first primary or
// lead-in node; each step taken against a link gets a link of its own, and the path becomes
// lead-in.
void repairSeed(NavGraph& g, Adjacency& rev, int32_t seed, const std::vector<char>& primary,
                std::vector<char>& leadIn) {
    const size_t n = g.nodes.size();
    std::vector<int32_t> parent(n, -1);
    std::vector<char> against(n, 0), seen(n, 0);
    std::deque<int32_t> queue{seed};
    seen[size_t(seed)] = 1;
    int32_t found = -1;
    // The search stops at the first primary or lead-in node, on an empty queue, or after 20000
    // expansions, and in the last two cases the seed stays unconnected.
    for (int expanded = 0; !queue.empty() && found < 0 && expanded < kMaxRepairExpansions; ++expanded) {
        const int32_t node = queue.front();
        queue.pop_front();
        // backwards marks a step from node to a predecessor, that is, along a link that runs the
        // other way.
        const auto reach = [&](int32_t next, bool backwards) {
            if (found >= 0 || seen[size_t(next)]) return;
            seen[size_t(next)] = 1;
            parent[size_t(next)] = node;
            against[size_t(next)] = backwards;
            if (primary[size_t(next)] || leadIn[size_t(next)]) found = next;
            else queue.push_back(next);
        };
        for (const NavLink& link : g.links[size_t(node)]) reach(int32_t(link.target), false);
        for (int32_t from : rev[size_t(node)]) reach(from, true);
    }
    if (found < 0) return;
    // Walks the path back from the found node to the seed. Where a step went against a link, it
    // adds a kNavClimb link from parent to child and updates rev so later repairs see it. After
    // this every path node has a forward route onward.
    for (int32_t child = found; child != seed; child = parent[size_t(child)]) {
        const int32_t from = parent[size_t(child)];
        leadIn[size_t(child)] = 1;
        if (!against[size_t(child)]) continue;
        g.links[size_t(from)].push_back({uint32_t(child), distance(g.nodes[size_t(from)], g.nodes[size_t(child)]), kNavClimb, 0.0f});
        rev[size_t(child)].push_back(from);
    }
    leadIn[size_t(seed)] = 1;
}

}  // namespace

bool navWalkTest(const CollisionWorld& collision, const Vec3& from, const Vec3& to, const NavParams& params,
                 uint8_t& kind) {
    // The standing walk is tried first; a crouched retry is accepted only if it needs no climb,
    // and its kind gains kNavCrouch.
    if (walkTestBox(collision, from, to, params, kind, kBoxMaxs)) return true;
    uint8_t crouched = 0;
    if (!walkTestBox(collision, from, to, params, crouched, kCrouchMaxs) || (crouched & kNavClimb)) return false;
    kind = crouched | kNavCrouch;
    return true;
}

std::optional<Vec3> navSimulateTraverse(const CollisionWorld& collision, const Vec3& start, uint8_t kind, float yaw,
                                        bool downward, const MantleAnims* mantleAnims, float seconds,
                                        bool* mantled) {
    // Runs the player movement code with forward input at this yaw and returns the resting origin.
    // The move must get underway within 4 frames for jumps and 40 otherwise: on the ladder,
    // mantling, or for a jump airborne or mantling. Once begun, it lands after 12 grounded frames
    // in a row.
    PlayerState s;
    s.origin = start;
    MoveParams params = multiplayerMoveParams();
    params.contentsMask = kNavClipMask;
    params.mantleAnims = kind & (kNavMantle | kNavJump) ? mantleAnims : nullptr;
    // 6 / 0.05 truncates to 120 frames; fewer than 1, or NaN, returns nothing.
    const float frameCount = std::trunc(seconds / kMoveStep);
    if (!(frameCount >= 1.0f)) return std::nullopt;
    const int frames = int(std::min(frameCount, 1e6f));
    // Jump wins: a kind with both jump and mantle bits is simulated as a jump.
    const bool ladder = kind & kNavLadder, jump = kind & kNavJump, mantle = (kind & kNavMantle) && !jump;
    const int startLimit = jump ? 4 : 40;
    const auto underway = [&] { return ladder ? s.onLadder : jump ? s.mantling || !s.onGround : s.mantling; };

    PlayerInput base;
    base.forward = 1.0f;
    base.yaw = yaw;
    base.pitch = -60.0f;
    PlayerInput input = base;
    input.jump = jump;
    playerMove(collision, s, input, kMoveStep, params);
    bool didMantle = s.mantling;
    bool begun = underway();
    int grounded = 0;
    bool landed = false;
    for (int i = 1; i < frames && !landed; ++i) {
        input = base;
        // Going down a ladder backs away while on the ladder or the ground, and pushes forward
        // only while airborne.
        if (ladder && downward) input.forward = s.onLadder || s.onGround ? -1.0f : 1.0f;
        // Jump is held through the whole flight or mantle; a pure mantle follows one mantleFlags
        // bit.
        if (jump) input.jump = s.mantling || !s.onGround;
        else if (mantle) input.jump = (s.mantleFlags & 8) != 0;
        // After touchdown jump is released, and from the fourth grounded frame forward input
        // stops.
        if (grounded > 0) input.jump = false;
        if (grounded >= 4) input.forward = 0.0f;
        playerMove(collision, s, input, kMoveStep, params);
        didMantle = didMantle || s.mantling;
        if (underway()) {
            begun = true;
            grounded = 0;
        } else if (begun && s.onGround) {
            // grounded counts 0 to 11, so the twelfth grounded frame in a row sets landed; getting
            // underway again resets the count.
            if (grounded >= 11) landed = true;
            else ++grounded;
        } else if (!begun && i >= startLimit) {
            return std::nullopt;
        }
    }
    // A jump that ends more than kMaxJumpFall below its start is rejected even though it landed.
    if (!landed || (jump && start[2] - s.origin[2] > kMaxJumpFall)) return std::nullopt;
    if (mantled) *mantled = didMantle;
    return s.origin;
}

NavGraph generateNavGraph(const CollisionWorld& collision, const Vec3& mins, const Vec3& maxs,
                          const std::vector<Vec3>& seeds, const NavParams& params) {
    const float step = params.step;
    // The origin snaps down to a multiple of step: mins x -100 with step 32 gives floor(-3.125) ·
    // 32 = -128.
    const float originX = std::floor(mins[0] / step) * step;
    const float originY = std::floor(mins[1] / step) * step;
    const double rows = std::ceil(double(maxs[1] - originY) / double(step));
    const double columns = std::ceil(double(maxs[0] - originX) / double(step));
    // A NaN or negative row span returns an empty graph; a bad column span still keeps step and
    // origin.
    if (!(rows >= 0.0)) return {};
    NavGraph g;
    g.step = step;
    g.originX = originX;
    g.originY = originY;
    if (!(columns >= 0.0)) return g;

    Grid grid;
    std::vector<float> floors;
    // The loops are inclusive, so there are columns + 1 samples per row and they reach maxs. Nodes
    // are appended cell by cell, which keeps each cell's run contiguous.
    for (int64_t l = 0; l <= int64_t(rows); ++l) {
        for (int64_t m = 0; m <= int64_t(columns); ++m) {
            const float x = originX + float(m) * step, y = originY + float(l) * step;
            scanColumn(collision, x, y, mins, maxs, params, floors);
            if (floors.empty()) continue;
            grid.runs[navCellKey(m, l)] = {int32_t(g.nodes.size()), int32_t(floors.size())};
            for (float f : floors) {
                g.nodes.push_back({x, y, f});
                grid.cellOf.push_back({m, l});
            }
        }
    }
    g.links.resize(g.nodes.size());
    addWalkLinks(collision, g, grid, params);

    // A copy of the nodes with its own index, made before traversal links exist, so its nearest()
    // results index g directly.
    NavGraph all;
    all.nodes = g.nodes;
    all.step = step;
    all.originX = originX;
    all.originY = originY;
    all.buildIndex();
    if (params.traversals) addTraversalLinks(collision, g, all, grid, params);

    std::vector<int32_t> seedNodes;
    seedNodes.reserve(seeds.size());
    // Each seed gets one entry in order; navKeepMainArea ignores negative or out-of-range entries.
    for (const Vec3& seed : seeds) seedNodes.push_back(seedNode(collision, all, seed));
    return navKeepMainArea(std::move(g), seedNodes);
}

// Without seeds every node is primary and none is secondary. Otherwise the main component is the
// one with the most seeds; ties go to the larger component, then to the lower number.
NavGraph navKeepMainArea(NavGraph g, const std::vector<int32_t>& seedNodes) {
    const size_t n = g.nodes.size();
    g.links.resize(n);
    std::vector<char> primary(n, 0), secondary(n, 0);
    if (seedNodes.empty()) {
        primary.assign(n, 1);
    } else if (n > 0) {
        Adjacency rev = reversed(g);
        int32_t count = 0;
        const std::vector<int32_t> component = strongComponents(g, rev, count);
        std::vector<int64_t> size(size_t(count), 0), seeded(size_t(count), 0);
        for (int32_t c : component) ++size[size_t(c)];
        for (int32_t node : seedNodes)
            if (node >= 0 && size_t(node) < n) ++seeded[size_t(component[size_t(node)])];
        int32_t main = 0;
        for (int32_t c = 1; c < count; ++c) {
            if (seeded[size_t(c)] > seeded[size_t(main)] ||
                (seeded[size_t(c)] == seeded[size_t(main)] && size[size_t(c)] > size[size_t(main)]))
                main = c;
        }
        std::vector<int32_t> todo;
        for (size_t i = 0; i < n; ++i) {
            if (component[i] != main) continue;
            primary[i] = 1;
            todo.push_back(int32_t(i));
        }
        // Lead-in nodes: everything that reaches the main area over forward links.
        std::vector<char> leadIn(n, 0);
        while (!todo.empty()) {
            const int32_t node = todo.back();
            todo.pop_back();
            for (int32_t from : rev[size_t(node)]) {
                if (primary[size_t(from)] || leadIn[size_t(from)]) continue;
                leadIn[size_t(from)] = 1;
                todo.push_back(from);
            }
        }
        // Seeds that neither lie in the main area nor lead into it get a repaired route, which may
        // add links and lead-in nodes.
        for (int32_t node : seedNodes)
            if (node >= 0 && size_t(node) < n && !primary[size_t(node)] && !leadIn[size_t(node)])
                repairSeed(g, rev, node, primary, leadIn);
        // Secondary nodes are, for each seed outside the main area, everything it reaches over
        // forward links through non-primary lead-in nodes.
        for (int32_t node : seedNodes) {
            if (node < 0 || size_t(node) >= n || primary[size_t(node)] || !leadIn[size_t(node)]) continue;
            if (secondary[size_t(node)]) continue;
            secondary[size_t(node)] = 1;
            todo.push_back(node);
            while (!todo.empty()) {
                const int32_t at = todo.back();
                todo.pop_back();
                for (const NavLink& link : g.links[size_t(at)]) {
                    const uint32_t to = link.target;
                    if (primary[to] || !leadIn[to] || secondary[to]) continue;
                    secondary[to] = 1;
                    todo.push_back(int32_t(to));
                }
            }
        }
    }

    // Renumbering puts primary nodes first and then secondary ones, each in their old order: with
    // primary {1, 3} and secondary {4}, 1→0, 3→1 and 4→2, and primaryCount is 2.
    std::vector<int64_t> renumber(n, -1);
    int64_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (primary[i]) renumber[i] = kept++;
    const int64_t primaryCount = kept;
    for (size_t i = 0; i < n; ++i)
        if (secondary[i] && !primary[i]) renumber[i] = kept++;

    NavGraph out;
    out.step = g.step;
    out.originX = g.originX;
    out.originY = g.originY;
    out.primaryCount = uint64_t(primaryCount);
    out.nodes.resize(size_t(kept));
    out.links.resize(size_t(kept));
    for (size_t i = 0; i < n; ++i) {
        if (renumber[i] < 0) continue;
        const auto at = size_t(renumber[i]);
        out.nodes[at] = g.nodes[i];
        // Each link is copied; links to dropped nodes are left out and the rest are retargeted to
        // the new numbers.
        for (NavLink link : g.links[i]) {
            if (renumber[link.target] < 0) continue;
            link.target = uint32_t(renumber[link.target]);
            out.links[at].push_back(link);
        }
    }
    out.buildIndex();
    return out;
}

}  // namespace tlm::game
