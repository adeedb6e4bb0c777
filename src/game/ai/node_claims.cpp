/*
 * Keeps claim state on each PathNode: claimOwner, claimExpiry (kNodeClaimed for a live claim, a
 * level time for a timed reservation, 0 for free), overlapHolds counting live claims on
 * overlapping nodes, and per-team block times. Claiming holds the node and, through hold, every
 * overlapping node; releasing lowers the overlap counts and either frees the overlaps or reserves
 * them for the releaser for kNodeHoldMs. nodeUsable reads this state to decide whether an entity
 * may take a node, and can release another actor's claim while doing so. Overlap links are built
 * once per world by linkOverlappingNodes, which claimNode, releaseNode, blockNodeForTeam and
 * nodeUsable call first.
 */
#include "game/ai/node_claims.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/sentient.hpp"
#include "game/world/world.hpp"

#include <cmath>

namespace tlm::game {

namespace {

// Squared bounds: overlapping nodes are within 31 units in 2D and 73 in height; the later squared
// constants are 80, 30, 2, 32 and 15 units.
constexpr float kOverlapDist2 = 961.0f;
constexpr float kOverlapHeight = 73.0f;
constexpr float kAtNodeHeight2 = 6400.0f;
constexpr float kAtNodeDist2 = 900.0f;
constexpr float kOnNodeDist2 = 4.0f;
constexpr float kPlayerNodeDist2 = 1024.0f;
constexpr float kStandsOnNodeDist2 = 225.0f;
constexpr int64_t kFacingBlockInterval = 4950;
constexpr float kFacingRange = 80.0f;
constexpr int32_t kFacingMaxNodes = 64;

PathNode& claimNodeAt(World& world, int32_t n) { return world.pathNodes[static_cast<size_t>(n)]; }

Vec3 claimOrigin(const PathNode& node) { return vecField(*node.object, "origin"); }
Vec3 claimOrigin(const Entity& e) { return vecField(*e.object, "origin"); }

// Same height window as atNodePosition but within 2 units in 2D (inclusive), so it only passes for
// a point practically on the node.
bool onClaimNode(const Vec3& p, const Vec3& node) {
    const float dz = p[2] - node[2];
    return dz * dz < kAtNodeHeight2 && distance2dSquared(p, node) <= kOnNodeDist2;
}

// kNodeClaimed is larger than any level time, so expiry tests never see a live claim lapse.
// Overlaps get an ownerless live claim and a higher overlapHolds count, so an overlap shared by
// two claims stays held until both are released.
void hold(World& world, PathNode& node, Entity* owner) {
    node.claimOwner = owner;
    node.claimExpiry = kNodeClaimed;
    for (int32_t m : node.overlap) {
        if (m == -1) continue;
        PathNode& other = claimNodeAt(world, m);
        ++other.overlapHolds;
        other.claimOwner = nullptr;
        other.claimExpiry = kNodeClaimed;
    }
}

// A timed unhold reserves the freed overlaps for the releaser.
void unhold(World& world, PathNode& node, Entity* releaser, bool timed) {
    // Only the overlaps are touched; callers set the node's own fields. An overlap is freed, or
    // reserved when timed, only when its count reaches zero.
    for (int32_t m : node.overlap) {
        if (m == -1) continue;
        PathNode& other = claimNodeAt(world, m);
        if (--other.overlapHolds != 0) continue;
        other.claimOwner = timed ? releaser : nullptr;
        other.claimExpiry = timed ? world.levelTime + kNodeHoldMs : 0;
    }
}

bool keepFieldSet(const Entity& e) { return e.object->get("keepclaimednode").truthy(); }

// "keepclaimednodeingoal" holds while the claimed node is in the goal; otherwise it is
// cleared to 0. False when the field is not set.
bool keepInGoal(World& world, Entity& e) {
    if (!e.object->get("keepclaimednodeingoal").truthy()) return false;
    if (e.claimedNode != -1 && inActorGoal(world, e, claimOrigin(claimNodeAt(world, e.claimedNode)))) return true;
    e.object->set("keepclaimednodeingoal", int32_t{0});
    return false;
}

}  // namespace

// Types outside 0..31 never match, which also keeps the shift in range; type 4 tests bit 4 of the
// mask.
bool inNodeMask(uint32_t mask, int32_t type) {
    return type >= 0 && type < 32 && ((mask >> static_cast<uint32_t>(type)) & 1u);
}

bool atNodePosition(const Vec3& p, const Vec3& node) {
    const float dz = p[2] - node[2];
    return dz * dz < kAtNodeHeight2 && distance2dSquared(p, node) < kAtNodeDist2;
}

// Every pair is tested (quadratic in the node count) and linked both ways. addLink fills the first
// -1 slot; when a node's slots are full further links are dropped, so a link can then exist in one
// direction only. Example: nodes at (0,0,0) and (20,20,50) give 2D distance² 800 ≤ 961 and height
// difference 50 ≤ 73, so they are linked.
void linkOverlappingNodes(World& world) {
    bool& linked = world.ai.nodes.overlapsLinked;
    if (linked) return;
    linked = true;
    std::vector<Vec3> origins;
    origins.reserve(world.pathNodes.size());
    for (const PathNode& node : world.pathNodes) origins.push_back(claimOrigin(node));
    const auto addLink = [](PathNode& node, int32_t other) {
        for (int32_t& slot : node.overlap)
            if (slot == -1) {
                slot = other;
                return;
            }
    };
    for (size_t i = 0; i < origins.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (distance2dSquared(origins[i], origins[j]) > kOverlapDist2) continue;
            if (std::fabs(origins[i][2] - origins[j][2]) > kOverlapHeight) continue;
            addLink(world.pathNodes[i], static_cast<int32_t>(j));
            addLink(world.pathNodes[j], static_cast<int32_t>(i));
        }
    }
}

void releaseNode(World& world, Entity& e) {
    if (e.claimedNode == -1) return;
    // The overlap lists must exist before unhold walks them.
    linkOverlappingNodes(world);
    PathNode& node = claimNodeAt(world, e.claimedNode);
    node.claimOwner = nullptr;
    node.claimExpiry = 0;
    unhold(world, node, nullptr, false);
    e.claimedNode = -1;
    e.object->set("node", script::Value());
}

// Unlike releaseNode, the node stays owned by the entity with an expiry kNodeHoldMs ahead, so
// nodeUsable still answers true for it; overlaps whose count reaches zero are reserved for it too.
// It does not link overlaps first and relies on an earlier linking call.
void releaseNodeTimed(World& world, Entity& e) {
    if (e.claimedNode == -1) return;
    PathNode& node = claimNodeAt(world, e.claimedNode);
    e.claimedNode = -1;
    e.object->set("node", script::Value());
    node.claimOwner = &e;
    node.claimExpiry = world.levelTime + kNodeHoldMs;
    unhold(world, node, &e, true);
}

void claimNode(World& world, Entity& e, int32_t n, bool force) {
    linkOverlappingNodes(world);
    // Re-claiming the node already held changes nothing, even with force.
    if (n == e.claimedNode) return;
    if (e.claimedNode != -1) {
        if (force) releaseNodeTimed(world, e);
        else releaseNode(world, e);
    }
    if (n == -1) return;
    PathNode& node = claimNodeAt(world, n);
    // Eviction runs when the node isn't reserved for this entity and either force is set or it is
    // a priority node whose claim or reservation hasn't lapsed. Only the node and its first two
    // overlaps are checked; each other actor with a live claim there gives up its claimed node,
    // which also blocks it for that actor's team.
    if (node.claimOwner != &e &&
        (force || ((node.spawnflags & kNodePriority) && node.claimExpiry >= world.levelTime))) {
        int32_t looked[3] = {n, node.overlap[0], node.overlap[0] != -1 ? node.overlap[1] : -1};
        for (int32_t m : looked) {
            if (m == -1) continue;
            const PathNode& other = claimNodeAt(world, m);
            Entity* c = other.claimOwner;
            if (c && c != &e && c->isActor && other.claimExpiry == kNodeClaimed && c->claimedNode != -1)
                giveUpClaimedNode(world, *c);
        }
    }
    // Holding after the evictions lets their releases lower the overlap counts before this claim
    // raises them.
    hold(world, node, &e);
    e.claimedNode = n;
    e.object->set("node", script::Value(node.object));
}

void blockNodeForTeam(World& world, int32_t n, Entity& e) {
    linkOverlappingNodes(world);
    const int32_t team = aiTeamNumber(*e.object);
    PathNode& node = claimNodeAt(world, n);
    // A teammate's claim is released with a timed hold and then stripped from the node itself, so
    // only its overlaps stay reserved for it; another team's owner is left in place.
    if (node.claimOwner && aiTeamNumber(*node.claimOwner->object) == team) {
        releaseNodeTimed(world, *node.claimOwner);
        node.claimOwner = nullptr;
    }
    // Team 0 never gets a block time.
    if (team != 0) node.teamBlockUntil[static_cast<size_t>(team)] = world.levelTime + kNodeHoldMs;
    // While an overlapping claim holds the node, its expiry is left as is. Otherwise the node and
    // each overlap that is neither held nor live-claimed lose their expiry and read as free; a
    // same-team owner of such an overlap is removed as well.
    if (node.overlapHolds != 0) return;
    node.claimExpiry = 0;
    for (int32_t m : node.overlap) {
        if (m == -1) continue;
        PathNode& other = claimNodeAt(world, m);
        if (other.overlapHolds != 0 || other.claimExpiry == kNodeClaimed) continue;
        if (other.claimOwner && aiTeamNumber(*other.claimOwner->object) == team) other.claimOwner = nullptr;
        other.claimExpiry = 0;
    }
}

void giveUpClaimedNode(World& world, Entity& e) {
    if (e.claimedNode == -1) return;
    // The path is dropped only when its first point lies within 2 units of the node being given
    // up; any other path is kept.
    if (actorHasPath(e) && onClaimNode(e.path.points[0].pos, claimOrigin(claimNodeAt(world, e.claimedNode))))
        clearActorPath(world, e);
    blockNodeForTeam(world, e.claimedNode, e);
}

// The checks run in order: own node or own reservation, team block (inclusive of its end time),
// lapsed or zero expiry, then the claimant rules. This is not a pure query: one rule releases
// another actor's claim.
bool nodeUsable(World& world, Entity& e, int32_t n) {
    linkOverlappingNodes(world);
    const PathNode& node = claimNodeAt(world, n);
    if (node.claimOwner == &e) return true;
    const int32_t team = aiTeamNumber(*e.object);
    if (team != 0 && world.levelTime <= node.teamBlockUntil[static_cast<size_t>(team)]) return false;
    if (node.claimExpiry < world.levelTime) return true;

    // The claimant is the node's owner, or else the owner of the first overlap that has one.
    Entity* c = node.claimOwner;
    for (size_t i = 0; i < node.overlap.size() && !c; ++i)
        if (node.overlap[i] != -1) c = claimNodeAt(world, node.overlap[i]).claimOwner;
    const bool priority = (node.spawnflags & kNodePriority) != 0;
    // With no claimant, a live claim held only through overlaps or the priority flag allows use.
    if (!c) return node.claimExpiry == kNodeClaimed || priority;

    const Vec3 at = claimOrigin(node);
    // An actor standing at the node, holding no node and not in animMode 1 with a nonzero
    // moveMode, takes it from an actor that claimed it but isn't there; that claim is released
    // right here.
    if (node.claimExpiry == kNodeClaimed && node.overlapHolds <= 1 && c->isActor && e.isActor &&
        e.claimedNode == -1 && !(e.ai.animMode == 1 && e.ai.moveMode != 0) && atNodePosition(claimOrigin(e), at) &&
        !atNodePosition(claimOrigin(*c), at)) {
        releaseNode(world, *c);
        return true;
    }
    // On a priority node held by at most one overlap claim, a dead teammate always yields; a live
    // teammate yields when it is at least 15 units away and the asker is closer by the margin in
    // squared terms. Example: claimant at 20 units (400), asker at 10 (100): 400 ≥ 225 and 100 +
    // 225 < 400, so usable.
    if (priority && node.overlapHolds <= 1) {
        if (c == &e) return true;
        if (c->isActor && aiTeamNumber(*c->object) == team) {
            if (c->ai.currentState() == kAiDeath) return true;
            const float dC = distance2dSquared(claimOrigin(*c), at);
            const float dE = distance2dSquared(claimOrigin(e), at);
            return dC >= kStandsOnNodeDist2 && dE + kStandsOnNodeDist2 < dC;
        }
    }
    return false;
}

void playerNodeClaim(World& world) {
    Entity* p = world.player;
    if (!p) return;
    int32_t n = sentientNode(world, *p);
    // A node more than 32 units away in 2D counts as none, which drops the player's claim.
    if (n != -1 && distance2dSquared(claimOrigin(*p), claimOrigin(claimNodeAt(world, n))) > kPlayerNodeDist2) n = -1;
    if (n == p->claimedNode) return;
    if (p->claimedNode != -1) {
        // When the player looks at a live sentient that holds no node, the old node stays reserved
        // for the player for kNodeHoldMs instead of being freed.
        const Entity* target = world.weapons.lookAtEntity != -1 ? world.entityByNumber(world.weapons.lookAtEntity)
                                                                 : nullptr;
        if (target && !target->object->freed && isSentient(world, *target) && target->claimedNode == -1)
            releaseNodeTimed(world, *p);
        else
            releaseNode(world, *p);
    }
    if (n == -1) return;
    const PathNode& node = claimNodeAt(world, n);
    // An owner standing within 15 units of the node keeps it; otherwise the player claims with
    // force and evicts actors.
    if (node.claimOwner && node.claimOwner != p &&
        distance2dSquared(claimOrigin(*node.claimOwner), claimOrigin(node)) < kStandsOnNodeDist2)
        return;
    claimNode(world, *p, n, true);
}

void blockFacingNodes(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    if (world.levelTime < ai.nextFacingBlockTime) return;
    // The next check time advances even when the actor has no suitable node.
    ai.nextFacingBlockTime = world.levelTime + kFacingBlockInterval;
    if (e.claimedNode == -1) return;
    const PathNode& own = claimNodeAt(world, e.claimedNode);
    if (!(own.spawnflags & kNodeOwnAngle)) return;
    const Vec3 o = claimOrigin(own);
    const float yaw = vecField(*own.object, "angles")[1] * kDegToRad;
    const float f[2] = {std::cos(yaw), std::sin(yaw)};
    // Candidates are cover-type nodes within 80 units in 2D and in height, at most 64 of them.
    for (const NodeInRange& near : nodesInRange(world, o, kFacingRange, kFacingRange, kFacingMaxNodes, kCoverNodeMask)) {
        const PathNode& m = claimNodeAt(world, near.node);
        // Live-claimed nodes are skipped, which includes the actor's own node.
        if (!(m.spawnflags & kNodeOwnAngle) || m.claimExpiry == kNodeClaimed) continue;
        const Vec3 mo = claimOrigin(m);
        float d[2] = {o[0] - mo[0], o[1] - mo[1]};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // Coincident nodes leave d at zero, so both dot tests fail and such a node is never
        // blocked.
        if (len > 0.0f) {
            d[0] /= len;
            d[1] /= len;
        }
        const float myaw = vecField(*m.object, "angles")[1] * kDegToRad;
        // d points from the other node to the actor's node, so the first test keeps nodes within
        // 60° ahead of the actor's facing and the second keeps nodes that face back within 60°.
        // Example: own yaw 0, a node 50 units ahead with yaw 180: d = (-1,0), d·f = -1 and
        // d·(-1,0) = 1, so it is blocked.
        if (d[0] * f[0] + d[1] * f[1] <= -0.5f && d[0] * std::cos(myaw) + d[1] * std::sin(myaw) > 0.5f)
            blockNodeForTeam(world, near.node, e);
    }
}

bool keepClaimedNode(World& world, Entity& e) {
    if (keepFieldSet(e)) return true;
    return keepInGoal(world, e);
}

bool atClaimedNode(World& world, Entity& e) {
    // A keep setting skips the distance test; keepInGoal may clear its field on the way.
    return keepClaimedNode(world, e) || atNodePosition(claimOrigin(e), claimOrigin(claimNodeAt(world, e.claimedNode)));
}

bool holdsPosition(World& world, Entity& e) {
    if (!actorInGoal(world, e, 0.0f)) return false;
    if (actorHasPath(e) && !inActorGoal(world, e, e.path.goalPos)) return false;
    // No node, or a kept node, counts as holding position.
    if (e.claimedNode == -1 || keepClaimedNode(world, e)) return true;
    const Vec3 node = claimOrigin(claimNodeAt(world, e.claimedNode));
    // With a path the actor must be within 2 units of its node; without one, within the wider
    // at-node bounds.
    return actorHasPath(e) ? onClaimNode(claimOrigin(e), node) : atNodePosition(claimOrigin(e), node);
}

bool nearClaimedNodeOf(const World& world, const Entity& e, const Vec3& p) {
    const Vec3 n = claimOrigin(world.pathNodes[static_cast<size_t>(e.claimedNode)]);
    const float dz = p[2] - n[2];
    return dz * dz <= kAtNodeHeight2 && distance2dSquared(p, n) <= kAtNodeDist2;
}

bool claimedNodeSeesEnemyNode(World& world, Entity& e, Entity& other) {
    if (e.claimedNode == -1) return false;
    const int32_t m = sentientNode(world, other);
    if (m == -1) return false;
    return nodesSeeEachOtherHighFirst(world.pathGraph, e.claimedNode, m);
}

TurretState* nodeTurret(World& world, int32_t node) {
    const int32_t number = claimNodeAt(world, node).turretEntity;
    // A node with turretEntity -1 serves no turret.
    if (number == -1) return nullptr;
    Entity* turret = world.entityByNumber(number);
    return turret && !turret->object->freed ? turret->turret.get() : nullptr;
}

void updateClaimedNodeCore(World& world, Entity& e) {
    if (!e.ai.alive) return;
    if (keepFieldSet(e) || keepInGoal(world, e)) return;
    // With a path, its first point is tested instead of the actor's own position.
    const Vec3 p = actorHasPath(e) ? e.path.points[0].pos : claimOrigin(e);
    if (e.claimedNode != -1) {
        // The claim survives while that point stays at the node or until keepNodeUntil passes.
        if (atNodePosition(p, claimOrigin(claimNodeAt(world, e.claimedNode))) || world.levelTime < e.ai.keepNodeUntil) return;
        releaseNode(world, e);
    }
    // The node is found from the actor's origin, while the at-node test below uses p.
    const int32_t n = sentientNode(world, e);
    if (n == -1) return;
    const PathNode& node = claimNodeAt(world, n);
    // Only cover or turret types and own-angle nodes are claimed here.
    if (!inNodeMask(kCoverNodeMask, node.type) && !(node.spawnflags & kNodeOwnAngle)) return;
    // nodeUsable can release another actor's claim first; the claim itself isn't forced, so the
    // old node gets no timed hold.
    if (atNodePosition(p, claimOrigin(node)) && nodeUsable(world, e, n)) claimNode(world, e, n, false);
}

void updateClaimedNode(World& world, Entity& e) {
    updateClaimedNodeCore(world, e);
    // A followed sentient near the node gets it: the actor gives the node up and its team is
    // blocked from it.
    if (e.claimedNode != -1 && e.ai.followed && nearClaimedNodeOf(world, e, claimOrigin(*e.ai.followed)))
        giveUpClaimedNode(world, e);
}

}  // namespace tlm::game
