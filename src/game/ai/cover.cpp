/*
 * Judges path nodes as cover for an actor. A table by node type gives each type's cover script,
 * arc-test flag, arc bounds and too-close distance; turret nodes take their arc from the turret.
 * coverScriptAt decides whether a node shields against the enemy, its last known position or a
 * grenade. claimedNodeGood adds usability and facing to that. coverScore sums nearness, sight,
 * openness, cover and priority. findCoverNodes scores candidates within the actor's goal and
 * returns up to k of them, best last.
 */
#include "game/ai/cover.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tlm::game {

namespace {

constexpr std::array<CoverType, 19> kCoverTypes = {{
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 0
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 1 pathnode
    {"cover_stand", false, 315.0f, 45.0f, 285.0f},                // 2
    {"cover_crouch", false, 315.0f, 45.0f, 285.0f},               // 3
    {"cover_crouch", false, 350.0f, 10.0f, 285.0f},               // 4 crouch window
    {"cover_prone", false, 330.0f, 30.0f, 800.0f},                // 5
    {"cover_right", true, 305.0f, 30.0f, 285.0f},                 // 6
    {"cover_left", true, 330.0f, 55.0f, 285.0f},                  // 7
    {"cover_wide_right", true, 305.0f, 30.0f, 285.0f},            // 8
    {"cover_wide_left", true, 330.0f, 55.0f, 285.0f},             // 9
    {"concealment_stand", false, 315.0f, 45.0f, 285.0f},          // 10
    {"concealment_crouch", false, 315.0f, 45.0f, 285.0f},         // 11
    {"concealment_prone", false, 330.0f, 30.0f, 285.0f},          // 12
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 13
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 14
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 15
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 16
    {{}, false, 305.0f, 55.0f, 0.0f},                             // 17
    {"cover_crouch", true, 315.0f, 45.0f, 285.0f},                // 18 turret; its turret's arcs when set
}};

constexpr int64_t kSeenRecentlyMs = 5000;
constexpr int64_t kSeesEnemyWindowMs = 250;
// 1200 squared: nearness falls from 1 at the node to 0 at 1200 units.
constexpr float kNearFalloff2 = 1440000.0f;
// A candidate must score at least this much above the current good node. The current node itself,
// scoring just below, is skipped unless it is the preferred node.
constexpr float kCurrentMargin = 1.25e-5f;
constexpr int32_t kCoverCandidates = 256;
constexpr float kPreferredScore = 16.0f;

struct NodeFrame {
    Vec3 origin;
    float yaw;
    std::array<float, 2> facing;
};

// Yaw is angles[1] in degrees, and facing is its unit direction in the plane.
NodeFrame coverFrameOf(const PathNode& node) {
    const float yaw = vecField(*node.object, "angles")[1];
    return {vecField(*node.object, "origin"), yaw, {std::cos(yaw * kDegToRad), std::sin(yaw * kDegToRad)}};
}

// A target closer in 2D than the row's tooClose never counts as covered. Without the arc test, a
// target in front of the node's facing counts as covered.
bool coversAgainst(const CoverType& row, bool arcTest, const NodeFrame& f, const Vec3& t) {
    if (distance2dSquared(f.origin, t) < row.tooClose * row.tooClose) return false;
    if (arcTest) return angleInArc(relativeAngle(f.yaw, f.origin, t), row.arcMin, row.arcMax);
    return (t[0] - f.origin[0]) * f.facing[0] + (t[1] - f.origin[1]) * f.facing[1] >= 0.0f;
}

Entity* coverEnemy(const World& world, const Entity& e) { return world.entityOf(e.object->get("enemy")); }

const PathNode& coverNodeAt(const World& world, int32_t n) { return world.pathNodes[static_cast<size_t>(n)]; }

constexpr int32_t kTurretNode = 18;

// The node type's row; a turret node takes the arc between its turret's side limits.
CoverType nodeCoverType(World& world, int32_t n) {
    const PathNode& node = coverNodeAt(world, n);
    CoverType row = coverType(node.type);
    if (node.type != kTurretNode) return row;
    if (const TurretState* t = nodeTurret(world, n)) {
        row.arcMin = q(t->rightArc);
        row.arcMax = q(t->leftArc);
    }
    return row;
}

}  // namespace

const CoverType& coverType(int32_t type) {
    // Types outside the table use row 0.
    return type >= 0 && static_cast<size_t>(type) < kCoverTypes.size() ? kCoverTypes[static_cast<size_t>(type)]
                                                                        : kCoverTypes[0];
}

float relativeAngle(float yaw, const Vec3& origin, const Vec3& target) {
    return q(yaw - std::atan2(target[1] - origin[1], target[0] - origin[0]) * 57.29578f);
}

bool angleInArc(float rel, float arcMin, float arcMax) {
    // An arc whose minimum is above its maximum wraps through 0. For 305..55, a rel of 10 is
    // inside and a rel of 180 is outside.
    return arcMin <= arcMax ? arcMin <= rel && rel <= arcMax : rel >= arcMin || rel <= arcMax;
}

// Three outcomes: false means the node is not judged (no script and no own-angle flag). True with
// a script means it covers. True with an empty script means it is exposed, which claimedNodeGood
// rejects. Without a sighting in the last 5 s, the unseen judgement forces the arc test.
bool coverScriptAt(World& world, Entity& e, int32_t n, bool judgeUnseen, std::string& script) {
    script.clear();
    const PathNode& node = coverNodeAt(world, n);
    const CoverType row = nodeCoverType(world, n);
    if (row.script.empty() && !(node.spawnflags & kNodeOwnAngle)) return false;
    const auto finish = [&] {
        script = row.script;
        return !row.script.empty();
    };
    const NodeFrame frame = coverFrameOf(node);
    bool arcTest = row.arcTest;
    if (Entity* x = coverEnemy(world, e)) {
        if (x->object->get("ignoreme").truthy() || x->object->get("$notarget").truthy()) return finish();
        const SentientInfo* r = findSentientRecord(e, *x);
        if (!r || r->lastKnownTime < 1) return finish();
        if (judgeUnseen) {
            if (!(r->lastSeenTime != 0 && world.levelTime - r->lastSeenTime < kSeenRecentlyMs)) arcTest = true;
        } else if (!seesEnemyRecently(world, e, kSeesEnemyWindowMs)) {
            return finish();
        }
        if (coversAgainst(row, arcTest, frame, vecField(*x->object, "origin"))) return finish();
        if (coversAgainst(row, arcTest, frame, r->knownPosition)) return finish();
        return true;
    }
    // With no enemy, only the unseen judgement with a live grenade tests anything: the grenade's
    // origin.
    if (!judgeUnseen || !e.ai.grenade) return finish();
    if (coversAgainst(row, arcTest, frame, vecField(*e.ai.grenade->object, "origin"))) return finish();
    return true;
}

// True with no enemy and false when the enemy is behind the node's facing. Otherwise true when the
// actor stands on the far side of the node from the enemy, or no farther from the node than the
// enemy (in 2D).
bool nodeFacesEnemy(World& world, Entity& e, int32_t n) {
    const Entity* x = coverEnemy(world, e);
    if (!x) return true;
    const NodeFrame frame = coverFrameOf(coverNodeAt(world, n));
    const Vec3 xo = vecField(*x->object, "origin");
    const Vec3 eo = vecField(*e.object, "origin");
    const float f[2] = {xo[0] - frame.origin[0], xo[1] - frame.origin[1]};
    const float a[2] = {eo[0] - frame.origin[0], eo[1] - frame.origin[1]};
    if (f[0] * frame.facing[0] + f[1] * frame.facing[1] < 0.0f) return false;
    if (a[0] * f[0] + a[1] * f[1] <= 0.0f) return true;
    return a[0] * a[0] + a[1] * a[1] <= f[0] * f[0] + f[1] * f[1];
}

bool claimedNodeGood(World& world, Entity& e, int32_t n) {
    if (!nodeUsable(world, e, n) || !nodeFacesEnemy(world, e, n)) return false;
    std::string script;
    return !(coverScriptAt(world, e, n, true, script) && script.empty());
}

float coverScore(World& world, Entity& e, int32_t n) {
    const PathNode& node = coverNodeAt(world, n);
    const NodeFrame frame = coverFrameOf(node);
    const ActorAi& ai = e.ai;
    Entity* x = coverEnemy(world, e);
    bool hasThreat = false;
    Vec3 threat{};
    // The enemy's origin is the threat when it was seen in the last 250 ms or no potential threat
    // exists. Otherwise the threat is the potential threat direction offset from the node.
    if (x && (seesEnemyRecently(world, e, kSeesEnemyWindowMs) || !ai.hasPotentialThreat)) {
        hasThreat = true;
        threat = vecField(*x->object, "origin");
    } else if (ai.hasPotentialThreat) {
        hasThreat = true;
        threat = {frame.origin[0] + ai.potentialThreatDir[0], frame.origin[1] + ai.potentialThreatDir[1],
                  frame.origin[2]};
    }
    const CoverType row = nodeCoverType(world, n);
    const float covers = hasThreat && coversAgainst(row, row.arcTest, frame, threat) ? 1.0f : 0.0f;
    // Types 10 to 12 score 0 for openness and all others 1; openness is added twice.
    const float open = node.type >= 10 && node.type <= 12 ? 0.0f : 1.0f;
    float sight = 1.0f;
    if (x) {
        const int32_t m = sentientNode(world, *x);
        // Sight is 0 only when the enemy stands on another node that the graph says this node
        // cannot see; an enemy with no node, or on this node, counts as seen.
        if (m != -1 && m != n) sight = nodesSeeEachOtherHighFirst(world.pathGraph, m, n) ? 1.0f : 0.0f;
    }
    const Vec3 d = sub(vecField(*e.object, "origin"), frame.origin);
    const float d2 = dot(d, d);
    // For example, an actor 600 units away gives d2 = 360000 and near = 0.75.
    const float near = d2 > 0.0f ? 1.0f - std::min(d2, kNearFalloff2) / kNearFalloff2 : 1.0f;
    const float priority = (node.spawnflags & kNodePriority) ? 8.0f : 0.0f;
    // The highest sum is 1 + 1 + 1 + 1 + 4 + 8 = 16, which equals kPreferredScore, the score a
    // preferred node gets.
    return ((((near + sight) + open) + open) + 4.0f * covers) + priority;
}

std::vector<int32_t> findCoverNodes(World& world, Entity& e, int32_t current, int32_t excluded, int32_t preferred,
                                    int32_t k) {
    // When no current node qualifies, c stays 0; scores are never negative, so no candidate is
    // dropped for it.
    float c = 0.0f;
    if (current != -1 && claimedNodeGood(world, e, current) &&
        inActorGoal(world, e, vecField(*coverNodeAt(world, current).object, "origin")))
        c = coverScore(world, e, current) + kCurrentMargin;
    Vec3 p = vecField(*e.object, "origin");
    float r = floatField(*e.object, "goalradius", 0.0f);
    float h = floatField(*e.object, "goalheight", 0.0f);
    // The origin and the goal radius and height are passed to actorGoal before the range search
    // uses them.
    actorGoal(world, e, p, r, h);

    struct Scored {
        int32_t node;
        float score;
    };
    std::vector<Scored> kept;
    for (const NodeInRange& candidate : nodesInRange(world, p, r, h, kCoverCandidates, kCoverNodeMask)) {
        const int32_t i = candidate.node;
        if (i == excluded || !claimedNodeGood(world, e, i)) continue;
        if (!workGoalVolumeHolds(world, e, vecField(*coverNodeAt(world, i).object, "origin"))) continue;
        const float s = i == preferred ? kPreferredScore : coverScore(world, e, i);
        if (i != preferred && c > s) continue;
        kept.push_back({i, s});
    }
    // The sort is ascending and stable, so equal scores keep candidate order. The last k are
    // taken: scores 3, 9, 5 with k = 2 return the nodes scoring 5 and 9. A k of 0 or less returns
    // nothing.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
    const size_t take = std::min(kept.size(), static_cast<size_t>(std::max(k, 0)));
    std::vector<int32_t> out;
    for (size_t j = kept.size() - take; j < kept.size(); ++j) out.push_back(kept[j].node);
    return out;
}

}  // namespace tlm::game
