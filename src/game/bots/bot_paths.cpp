/*
 * Runs the walking half of a bot frame in a fixed order. mpBotPathPhase picks the objective and
 * the use of its trigger, plans a path when none is left, moves past reached nodes, drops or
 * shortens the path, turns the next node into a movement vector, and handles ladder, mantle and
 * jump links. Each step reads and writes the shared BotMoveFrame and the bot's path and pathIndex,
 * and a pathIndex equal to the path size means no path is left. Path searches are capped per pass
 * by the bot system's counter. A link that fails twice is erased from the navigation graph, after
 * which the path graph is rebuilt and every bot's path is cleared.
 */
#include "game/bots/bot_paths.hpp"

#include "game/ai/path_graph.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/player_damage.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

constexpr uint32_t kUseButton = 8;
constexpr float kObjectiveHeight = 72.0f;
constexpr float kRepathGoalMove = 128.0f;
constexpr float kStartSearchRadius = 160.0f;
constexpr size_t kStartCandidates = 8;
constexpr float kStartHeight = 40.0f;
constexpr float kFallbackStartRadius = 512.0f;
constexpr float kObjectiveNodeRadius = 512.0f;
constexpr float kEnemyNodeRadius = 256.0f;
constexpr int64_t kRepathBaseMs = 3000;
constexpr float kArriveRadius = 24.0f;
constexpr float kArriveLadderMantle = 20.0f;
constexpr float kArriveJump = 8.0f;
constexpr float kArriveHeight = 48.0f;
constexpr int64_t kDropAfterSearchMs = 999;
constexpr float kNearNode = 48.0f;
constexpr float kShortCutHeight = 20.0f;
constexpr size_t kShortCutReach = 4;
constexpr float kObjectiveWalkMin = 4.0f;
constexpr float kObjectiveWalkMax = 256.0f;
constexpr float kJumpStartRadius = 8.0f;
constexpr float kClimbStartRadius = 20.0f;
constexpr float kSettleSpeedDivisor = 5.5f;
constexpr float kStartSpeedLimit = 40.0f;
constexpr int64_t kTraverseLimitMs = 8000;
constexpr float kTraverseSlack = 64.0f;

float pathDist2d(const Vec3& a, const Vec3& b) { return std::sqrt(distance2dSquared(a, b)); }

float pathHorizontalSpeed(const PlayerState& ps) { return std::hypot(ps.velocity[0], ps.velocity[1]); }

// The length has a floor of 0.001, so equal points give {0, 0} instead of a division by zero.
std::array<float, 2> pathUnit2d(const Vec3& from, const Vec3& to) {
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    return {dx / len, dy / len};
}

bool pathIsBad(const MpBot& bot, int32_t node) {
    return std::find(bot.badNodes.begin(), bot.badNodes.end(), node) != bot.badNodes.end();
}

// An index of 0 on an empty path fails the pathIndex < size test, which is how mpBotPlanPath knows
// to plan again.
void pathEmpty(MpBot& bot) {
    bot.path.clear();
    bot.pathIndex = 0;
}

bool pathNodeValid(const NavGraph& graph, int32_t node) {
    return node >= 0 && static_cast<size_t>(node) < graph.nodes.size();
}

// Looks first at no more than the first 8 nodes that graph.within returns inside 160 units. It
// takes the first one that is not bad, lies within 40 units of the bot's height and passes a
// low-box trace. Failing that, it takes any candidate in range that is not bad. Failing that, it
// takes what graph.nearest gives within 512, which does not consult the bad list.
int32_t pathStartNode(const World& world, const MpBot& bot, const Entity& player, const NavGraph& graph) {
    const Vec3& origin = bot.ps.origin;
    const std::vector<int32_t> candidates = graph.within(origin, kStartSearchRadius);
    for (size_t i = 0; i < candidates.size() && i < kStartCandidates; ++i) {
        const int32_t n = candidates[i];
        if (pathIsBad(bot, n)) continue;
        const Vec3& node = graph.nodes[static_cast<size_t>(n)];
        if (std::fabs(node[2] - origin[2]) > kStartHeight) continue;
        // botNodeTarget raises a lower node to the bot's own height, so the trace runs level and
        // does not dip into the floor.
        if (botBoxClear(world, player, origin, botNodeTarget(origin, node), kBotLowMins, kBotLowMaxs)) return n;
    }
    for (const int32_t n : candidates) {
        if (!pathIsBad(bot, n)) return n;
    }
    return graph.nearest(origin, kFallbackStartRadius, false);
}

// Draws only among the primary nodes when the graph counts any, and among all nodes otherwise. An
// empty graph yields 0, but mpBotPlanPath returns before this point when the graph is empty.
int32_t pathRandomNode(World& world, const NavGraph& graph) {
    const uint64_t n = graph.primaryCount != 0 ? graph.primaryCount : graph.nodes.size();
    const uint64_t r = static_cast<uint64_t>(world.combat.random.draw());
    return n == 0 ? 0 : static_cast<int32_t>(r % n);
}

}  // namespace

bool botBoxClear(const World& world, const Entity& player, const Vec3& from, const Vec3& to, const Vec3& mins,
                 const Vec3& maxs) {
    const TraceResult tr = world.collision.trace(from, to, mins, maxs, kBotClipMask, player.number, false, false);
    return tr.fraction >= 1.0f && !tr.startSolid;
}

Vec3 botNodeTarget(const Vec3& origin, const Vec3& node) { return {node[0], node[1], std::max(node[2], origin[2])}; }

const NavLink* botLinkBetween(const NavGraph& graph, int32_t from, int32_t to, bool last) {
    // Only `from` is range-checked; `to` only has to be non-negative, because it is just compared
    // against each link's target.
    if (!pathNodeValid(graph, from) || to < 0 || static_cast<size_t>(from) >= graph.links.size()) return nullptr;
    const NavLink* found = nullptr;
    for (const NavLink& link : graph.links[static_cast<size_t>(from)]) {
        if (link.target != static_cast<uint32_t>(to)) continue;
        found = &link;
        // With `last` set, the loop scans the whole list so that the final match wins.
        if (!last) break;
    }
    return found;
}

uint8_t botLinkKind(const NavGraph& graph, int32_t from, int32_t to) {
    const NavLink* link = botLinkBetween(graph, from, to);
    return link ? link->kind : 0;
}

void mpBotObjectivePhase(World& world, MpBot& bot, BotMoveFrame& frame) {
    Entity& player = *frame.player;
    const Vec3& origin = bot.ps.origin;
    frame.objective = mpBotObjective(world, bot, player);
    const BotObjective& obj = frame.objective;
    bot.goalText = obj.valid ? obj.label : std::string();

    // A 30 by 30 by 70 box standing on the bot's origin, used for the trigger contact test.
    const Vec3 boxMin{origin[0] - 15.0f, origin[1] - 15.0f, origin[2]};
    const Vec3 boxMax{origin[0] + 15.0f, origin[1] + 15.0f, origin[2] + 70.0f};
    frame.usingObjective = false;
    // On the first frame inside a hold trigger no button is sent, and from the second frame on
    // kUseButton is sent. Leaving the trigger sends 0 once and clears useHeld.
    if (obj.valid && obj.hold && obj.trigger && world.triggerContact(*obj.trigger, boxMin, boxMax)) {
        mpSetButtons(world, bot.client, bot.useHeld ? kUseButton : 0);
        bot.useHeld = true;
        frame.usingObjective = true;
    } else if (bot.useHeld) {
        mpSetButtons(world, bot.client, 0);
        bot.useHeld = false;
    }

    // Only objectives that are not hold objectives count as reached by position: within obj.radius
    // horizontally and less than 72 units apart in height. Hold objectives count as reached only
    // while the use is on.
    const bool atObjective = obj.valid && !obj.hold && pathDist2d(origin, obj.origin) <= obj.radius &&
                             std::fabs(obj.origin[2] - origin[2]) < kObjectiveHeight;
    frame.reached = atObjective || frame.usingObjective;
    if (obj.valid && bot.goalSet) bot.goalReached = frame.reached;

    // The bot's jump wish is consumed here, copied into the frame and cleared, so each request
    // acts for one frame only.
    frame.jumpWish = bot.jumpWish;
    bot.jumpWish = false;

    const bool carriesFlag = !player.object->get("flag").isUndefined();
    // A flag carrier keeps heading for the objective even while engaged.
    frame.heading = obj.valid && !frame.reached && (carriesFlag || !frame.engaged);
    // The path is cleared so that mpBotPlanPath searches again this frame. This happens when the
    // objective has moved more than 128 units from the goal planned for, or when the repath time
    // has come.
    if (frame.heading && (distance(obj.origin, bot.plannedGoal) > kRepathGoalMove || frame.now >= bot.repathTime)) {
        pathEmpty(bot);
    }
    frame.wantsWalk = !frame.engaged || frame.heading;
}

void mpBotPlanPath(World& world, MpBot& bot, BotMoveFrame& frame) {
    const NavGraph* graph = frame.nav;
    const BotObjective& obj = frame.objective;
    // No search when the bot does not walk, already stands at a valid objective, or has no graph
    // or an empty one. There is also none while path nodes remain.
    if (!frame.wantsWalk || (obj.valid && frame.reached) || !graph || graph->nodes.empty()) return;
    if (bot.pathIndex < bot.path.size()) return;
    BotSystem& system = mpBotSystem(world);
    // At most kBotPathSearchesPerPass (2) searches are shared across all bots. A bot turned away
    // keeps its empty path and tries again on a later call.
    if (system.pathSearchesThisFrame >= kBotPathSearchesPerPass) return;
    ++system.pathSearchesThisFrame;
    bot.lastPathTime = frame.now;
    pathEmpty(bot);

    const Vec3& origin = bot.ps.origin;
    const int32_t start = pathStartNode(world, bot, *frame.player, *graph);
    int32_t destination = -1;
    if (obj.valid) {
        destination = graph->nearest(obj.origin, kObjectiveNodeRadius, true);
    } else if (bot.enemy >= 0 && bot.combat) {
        destination = graph->nearest(bot.enemyOrigin, kEnemyNodeRadius, true);
    }
    // With no destination node, or a destination equal to the start when there is no objective, a
    // random node becomes the goal.
    if (destination < 0 || (destination == start && !obj.valid)) destination = pathRandomNode(world, *graph);

    // A negative start, or a start equal to the destination, leaves the path empty.
    if (start >= 0 && start != destination) bot.path = world.pathGraph.findPath(start, destination);
    bot.pathIndex = 0;
    // If the second node is in clear reach of the walking box, the first node is skipped.
    if (bot.path.size() > 1 &&
        botBoxClear(world, *frame.player, origin, botNodeTarget(origin, graph->nodes[static_cast<size_t>(bot.path[1])]),
                    kBotWalkMins, kBotWalkMaxs)) {
        bot.pathIndex = 1;
    }
    bot.plannedGoal = obj.valid ? obj.origin : Vec3{};
    // The next forced repath falls 3000 to 3999 ms ahead, staggered by client number: client 5
    // gives 5 * 137 % 1000 = 685, so 3685 ms.
    bot.repathTime = frame.now + (static_cast<int64_t>(bot.client) * 137) % 1000 + kRepathBaseMs;
    // An empty result counts toward stuck, unless the bot already stands on the objective's node.
    if (bot.path.empty() && !(start == destination && obj.valid)) ++bot.stuck;
}

void mpBotAdvancePath(const NavGraph& graph, MpBot& bot) {
    const Vec3& origin = bot.ps.origin;
    // A node counts as reached within 24 units horizontally and 48 vertically. The radius shrinks
    // to 8 before a jump link and to 20 before a ladder or mantle link, with the jump test taking
    // precedence. The loop stops at an invalid node or at the first node not yet reached.
    while (bot.pathIndex < bot.path.size()) {
        const int32_t n = bot.path[bot.pathIndex];
        if (!pathNodeValid(graph, n)) break;
        float radius = kArriveRadius;
        if (bot.pathIndex + 1 < bot.path.size()) {
            const uint8_t kind = botLinkKind(graph, n, bot.path[bot.pathIndex + 1]);
            if (kind & kNavJump) radius = kArriveJump;
            else if (kind & (kNavLadder | kNavMantle)) radius = kArriveLadderMantle;
        }
        const Vec3& node = graph.nodes[static_cast<size_t>(n)];
        if (pathDist2d(origin, node) >= radius || std::fabs(node[2] - origin[2]) > kArriveHeight) break;
        ++bot.pathIndex;
    }
}

void mpBotDropBadPath(World& world, MpBot& bot, BotMoveFrame& frame) {
    const NavGraph* graph = frame.nav;
    if (!graph || bot.pathIndex >= bot.path.size() || !bot.ps.onGround) return;
    // Only for a bot on the ground, and only once 999 ms have passed since the last search, so a
    // fresh path is not judged at once.
    if (frame.now - bot.lastPathTime <= kDropAfterSearchMs) return;
    const int32_t n = bot.path[bot.pathIndex];
    if (!pathNodeValid(*graph, n)) return;
    const uint8_t k = bot.pathIndex == 0 ? 0 : botLinkKind(*graph, bot.path[bot.pathIndex - 1], n);
    // Ladder, mantle and jump targets are left to mpBotSpecialLinks.
    if (botSpecialLink(k)) return;
    const Vec3& origin = bot.ps.origin;
    const Vec3& node = graph->nodes[static_cast<size_t>(n)];
    const float rise = node[2] - origin[2];
    bool drop = false;
    // A rise of more than 30 units drops the path, or more than 40 on a climb link, so a rise of
    // 35 is kept only on a climb link. A fall of more than 40 drops it unless the link is a drop
    // link. Any other linked target and any node within 48 units is kept. Only an unlinked node
    // farther away is decided by a walking-box trace at the bot's height.
    if (rise > ((k & kNavClimb) ? 40.0f : 30.0f)) {
        drop = true;
    } else if (rise < -40.0f && !(k & kNavDrop)) {
        drop = true;
    } else if (k != 0 || rise < -40.0f || pathDist2d(origin, node) < kNearNode) {
        drop = false;
    } else {
        drop = !botBoxClear(world, *frame.player, origin, {node[0], node[1], origin[2]}, kBotWalkMins, kBotWalkMaxs);
    }
    if (drop) {
        pathEmpty(bot);
        ++bot.stats[kStatPathsDropped];
    }
}

void mpBotShortCut(World& world, MpBot& bot, BotMoveFrame& frame) {
    const NavGraph* graph = frame.nav;
    const size_t i = bot.pathIndex;
    if (!graph || i + 1 >= bot.path.size()) return;
    const Vec3& origin = bot.ps.origin;
    size_t farthest = i;
    // Extends over at most 4 links of kind 0 whose targets lie within 20 units of the bot's
    // height. A missing or special link, or an invalid node, stops it.
    while (farthest + 1 < bot.path.size() && farthest < i + kShortCutReach) {
        const int32_t from = bot.path[farthest], to = bot.path[farthest + 1];
        const NavLink* link = botLinkBetween(*graph, from, to);
        if (!link || link->kind != 0 || !pathNodeValid(*graph, to)) break;
        if (std::fabs(graph->nodes[static_cast<size_t>(to)][2] - origin[2]) > kShortCutHeight) break;
        ++farthest;
    }
    if (farthest == i) return;
    // Tries the farthest node first and walks back toward the current one, taking the first node a
    // level walking-box trace reaches. For example, index 2 with plain links up to index 6 tries
    // 6, 5, 4 and then 3.
    for (size_t t = farthest; t > i; --t) {
        const Vec3& node = graph->nodes[static_cast<size_t>(bot.path[t])];
        if (botBoxClear(world, *frame.player, origin, {node[0], node[1], origin[2]}, kBotWalkMins, kBotWalkMaxs)) {
            bot.pathIndex = t;
            return;
        }
    }
    // When no node is clear, the index stays where it was.
    bot.pathIndex = i;
}

void mpBotHeading(World&, MpBot& bot, BotMoveFrame& frame) {
    const NavGraph* graph = frame.nav;
    const Vec3& origin = bot.ps.origin;
    frame.move = {0.0f, 0.0f};
    frame.crouchWish = false;
    if (graph && bot.pathIndex < bot.path.size() && pathNodeValid(*graph, bot.path[bot.pathIndex])) {
        const int32_t n = bot.path[bot.pathIndex];
        const Vec3& node = graph->nodes[static_cast<size_t>(n)];
        frame.move = pathUnit2d(origin, node);
        const uint8_t into = bot.pathIndex == 0 ? 0 : botLinkKind(*graph, bot.path[bot.pathIndex - 1], n);
        const uint8_t out = bot.pathIndex + 1 < bot.path.size() ? botLinkKind(*graph, n, bot.path[bot.pathIndex + 1]) : 0;
        const bool near = pathDist2d(origin, node) < kNearNode;
        // Crouches for a crouch link into the node, or for one leaving it once the bot is within
        // 48 units. A climb link into the node asks for a jump when the bot is that close.
        frame.crouchWish = (into & kNavCrouch) || ((out & kNavCrouch) && near);
        if (near && (into & kNavClimb)) frame.jumpWish = true;
        return;
    }
    // With no usable path node, the bot walks straight at the objective only when it is between 4
    // and 256 units away; closer or farther, the move stays {0, 0}.
    if (frame.objective.valid) {
        const float d = pathDist2d(origin, frame.objective.origin);
        if (d >= kObjectiveWalkMin && d <= kObjectiveWalkMax) frame.move = pathUnit2d(origin, frame.objective.origin);
    }
}

void mpBotSpecialLinks(World& world, MpBot& bot, BotMoveFrame& frame) {
    frame.onLink = false;
    const NavGraph* graph = frame.nav;
    const NavLink* link = nullptr;
    int32_t from = -1, to = -1;
    // Only when the bot is not engaged and is past the first node. The link examined is the one
    // from the previous node into the current target.
    if (!frame.engaged && graph && bot.pathIndex < bot.path.size() && bot.pathIndex > 0) {
        from = bot.path[bot.pathIndex - 1];
        to = bot.path[bot.pathIndex];
        link = pathNodeValid(*graph, to) ? botLinkBetween(*graph, from, to) : nullptr;
    }
    // A traverseStart of -1 means no traversal is under way.
    if (!link || !botSpecialLink(link->kind)) {
        bot.traverseStart = -1;
        return;
    }
    const Vec3& origin = bot.ps.origin;
    const Vec3& start = graph->nodes[static_cast<size_t>(from)];
    const Vec3& end = graph->nodes[static_cast<size_t>(to)];
    const float startRadius = (link->kind & kNavJump) ? kJumpStartRadius : kClimbStartRadius;
    const float toStart = pathDist2d(origin, start);
    const float speed = pathHorizontalSpeed(bot.ps);
    // Before a traversal starts, the bot must be on the ground within 8 units (jump) or 20 units
    // (ladder or mantle) of the link's start node. Until then it walks toward the start while
    // speed / 5.5 is less than the distance, and coasts otherwise: at 110 units/s it stops pushing
    // inside 20 units.
    if (bot.traverseStart < 0 && !(toStart < startRadius && bot.ps.onGround)) {
        frame.move = speed / kSettleSpeedDivisor < toStart ? pathUnit2d(origin, start) : std::array<float, 2>{};
        bot.traverseStart = -1;
        return;
    }
    // If the bot is in place but moving faster than 40 units/s, it stands still for this frame
    // before starting.
    if (bot.traverseStart < 0 && speed > kStartSpeedLimit) {
        frame.move = {0.0f, 0.0f};
        return;
    }
    if (bot.traverseStart < 0) {
        bot.traverseStart = frame.now;
    } else if (frame.now - bot.traverseStart > kTraverseLimitMs || pathDist2d(origin, end) > link->cost + kTraverseSlack) {
        mpBotLinkFailed(world, bot, from, to);
        return;
    }
    // Hands a copy of the link and the heights of its two ends to the later phases of the frame.
    frame.onLink = true;
    frame.link = *link;
    frame.linkFromZ = start[2];
    frame.linkToZ = end[2];
}

void mpBotLinkFailed(World& world, MpBot& bot, int32_t from, int32_t to) {
    BotSystem& system = mpBotSystem(world);
    // Packs `from` into the high 32 bits and `to` into the low 32 bits, matching the key layout of
    // linkFailures.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
    int32_t& count = system.linkFailures[key];
    // The first failure is only counted. Every later one erases all links from `from` to `to`;
    // once they are gone the erase removes 0, but the rebuild and the clearing of paths still run.
    const bool again = count > 0;
    ++count;
    if (again && system.nav && from >= 0 && static_cast<size_t>(from) < system.nav->links.size()) {
        auto& links = system.nav->links[static_cast<size_t>(from)];
        const size_t removed =
            std::erase_if(links, [to](const NavLink& l) { return l.target == static_cast<uint32_t>(to); });
        // The path graph is rebuilt from the edited navigation graph so that findPath no longer
        // uses the link. Every bot, this one included, loses its path and its traversal.
        world.pathGraph = system.nav->toPathGraph();
        system.graphEdits += static_cast<int32_t>(removed);
        for (MpBot& other : system.bots) {
            pathEmpty(other);
            other.traverseStart = -1;
        }
    }
    pathEmpty(bot);
    bot.traverseStart = -1;
}

void mpBotPathPhase(World& world, MpBot& bot, BotMoveFrame& frame) {
    // The view at the start of the frame is saved for the later phases of the frame.
    frame.startYaw = bot.yaw;
    frame.startPitch = bot.pitch;
    // Order matters here. Planning needs the objective and wantsWalk, advancing and short cuts
    // need the new path, heading needs the final index, and the special links may replace the
    // heading's move.
    mpBotObjectivePhase(world, bot, frame);
    mpBotPlanPath(world, bot, frame);
    if (frame.nav) mpBotAdvancePath(*frame.nav, bot);
    mpBotDropBadPath(world, bot, frame);
    mpBotShortCut(world, bot, frame);
    mpBotHeading(world, bot, frame);
    mpBotSpecialLinks(world, bot, frame);
}

}  // namespace tlm::game
