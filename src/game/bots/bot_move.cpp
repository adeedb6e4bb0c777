/*
 * Turns a bot's chosen horizontal move into one player movement step and keeps the bot from
 * staying stuck. mpBotMovePhase runs a fixed order: unstick, which may replace the move and ask
 * for jumps; the off-graph check, which drops the path after about three seconds away from nodes;
 * the watchdog, which may kill a cut-off bot and end the phase, or start a random wander path;
 * input building; and the move itself. The move then replays new player-state events, writes the
 * result to the entity, animation input and view state, and records stalls in the bot system.
 * Progress, watch, stuck and stall state all persist on MpBot between frames.
 */
#include "game/bots/bot_move.hpp"

#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/combat/fall_damage.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/view_state.hpp"
#include "game/move/mantle.hpp"
#include "game/move/move_events.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/weapons/weapon_def.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlm::game {

namespace {

// Progress is judged once more than 999 ms have passed since the last baseline.
constexpr int64_t kProgressCheckMs = 999;
// Moving less than this in 2D over one check counts as stuck.
constexpr float kProgressDistance = 24.0f;
// A candidate unstick heading is accepted when a node lies within this distance of a point this
// far along it.
constexpr float kUnstickProbe = 40.0f;
constexpr int32_t kUnstickDirectionTries = 4;
// Long and short unstick bursts alternate. Only the long one crouches, because crouching follows
// unstickToggle.
constexpr int64_t kUnstickLongMs = 1200;
constexpr int64_t kUnstickShortMs = 600;
// On the third stuck check in a row the bot blames its path and drops it.
constexpr int32_t kUnstickGiveUp = 3;
// A link is reported failed only if the bot is still this close to the link's start node.
constexpr float kUnstickLinkNear = 96.0f;
constexpr float kOffGraphRadius = 32.0f;
constexpr int64_t kOffGraphMs = 2999;
constexpr float kReachableRadius = 24.0f;
// Leaving a sphere of this radius around the watch origin counts as progress for the watchdog.
constexpr float kWatchMove = 64.0f;
// A node counts as reachable for moveIsolated only within this horizontal search radius and this
// height difference.
constexpr float kWatchNodeRadius = 160.0f;
constexpr float kWatchNodeHeight = 40.0f;
constexpr float kWanderStartRadius = 512.0f;
constexpr int64_t kWanderRepathMs = 3000;
// A stall window lasts while the bot wants to move and stays inside this sphere. Windows longer
// than kStallRecordMs are recorded.
constexpr float kStallSphere = 48.0f;
constexpr int64_t kStallRecordMs = 1000;
constexpr float kStallProbe = 24.0f;
constexpr float kBotStepSeconds = 0.05f;
constexpr int64_t kBotStepMs = 50;
// The player state keeps its events in a ring of four slots, indexed by sequence number modulo 4.
constexpr uint32_t kEventSlots = 4;

bool moveNonZero(const std::array<float, 2>& v) { return v[0] != 0.0f || v[1] != 0.0f; }

float moveDist2d(const Vec3& a, const Vec3& b) { return std::sqrt(distance2dSquared(a, b)); }

void moveEmptyPath(MpBot& bot) {
    bot.path.clear();
    bot.pathIndex = 0;
}

bool moveIsBad(const MpBot& bot, int32_t node) {
    return std::find(bot.badNodes.begin(), bot.badNodes.end(), node) != bot.badNodes.end();
}

// One step of at most `step` degrees from `from` towards `to`.
float moveTurnToward(float from, float to, float step) {
    const float delta = wrap180(to - from);
    return from + std::clamp(delta, -step, step);
}

// Each try uses one random draw for a whole-degree heading and keeps it if a node is found near
// the probe point. Without a graph the first heading is kept, and the fourth try is kept
// unchecked.
void moveUnstickDirection(World& world, MpBot& bot, const NavGraph* graph) {
    const Vec3& origin = bot.ps.origin;
    for (int32_t attempt = 0; attempt < kUnstickDirectionTries; ++attempt) {
        const float angle = static_cast<float>(world.combat.random.draw() % 360) * kDegToRad;
        bot.unstickDir = {std::cos(angle), std::sin(angle)};
        if (attempt + 1 == kUnstickDirectionTries || !graph) break;
        const Vec3 probe{origin[0] + bot.unstickDir[0] * kUnstickProbe, origin[1] + bot.unstickDir[1] * kUnstickProbe,
                         origin[2]};
        if (graph->nearest(probe, kUnstickProbe, true) >= 0) break;
    }
}

// A bot counts as isolated when there is no graph, or when no nearby, not-bad node at about the
// same height has a clear low-box path to it. Repeated isolation leads the watchdog to a suicide.
bool moveIsolated(const World& world, const MpBot& bot, const Entity& player, const NavGraph* graph) {
    if (!graph) return true;
    const Vec3& origin = bot.ps.origin;
    for (const int32_t n : graph->within(origin, kWatchNodeRadius)) {
        const Vec3& node = graph->nodes[static_cast<size_t>(n)];
        if (std::fabs(node[2] - origin[2]) > kWatchNodeHeight || moveIsBad(bot, n)) continue;
        if (botBoxClear(world, player, origin, botNodeTarget(origin, node), kBotLowMins, kBotLowMaxs)) return false;
    }
    return true;
}

// Writes one debug line to stderr with the bot's state, followed by the nodes from pathIndex-1 up
// to pathIndex+2. Node indices outside the graph are skipped.
void moveStuckLine(const MpBot& bot, const BotMoveFrame& frame) {
    const PlayerState& ps = bot.ps;
    std::string line(256, '\0');
    const int n = std::snprintf(
        line.data(), line.size(),
        "STUCK bot %d at %.0f %.0f %.0f stance %d ground %d vel %.0f %.0f %.0f move %.2f %.2f path %zu/%zu enemy %d "
        "vis %d obj %d trav %d",
        bot.client, static_cast<double>(ps.origin[0]), static_cast<double>(ps.origin[1]),
        static_cast<double>(ps.origin[2]), static_cast<int>(ps.stance), ps.onGround ? 1 : 0,
        static_cast<double>(ps.velocity[0]), static_cast<double>(ps.velocity[1]), static_cast<double>(ps.velocity[2]),
        static_cast<double>(frame.move[0]), static_cast<double>(frame.move[1]), bot.pathIndex, bot.path.size(),
        bot.enemy, bot.enemyVisible ? 1 : 0, frame.objective.valid ? 1 : 0, frame.onLink ? 1 : 0);
    // snprintf returns the untruncated length, or a negative value on error, so the clamp keeps
    // the string inside what was written. A return of 300 keeps 255 characters.
    line.resize(static_cast<size_t>(std::clamp(n, 0, static_cast<int>(line.size()) - 1)));
    const size_t first = bot.pathIndex == 0 ? 0 : bot.pathIndex - 1;
    for (size_t i = first; i < bot.path.size() && i < bot.pathIndex + 3; ++i) {
        const NavGraph* graph = frame.nav;
        const int32_t node = bot.path[i];
        if (!graph || node < 0 || static_cast<size_t>(node) >= graph->nodes.size()) continue;
        const Vec3& p = graph->nodes[static_cast<size_t>(node)];
        char part[64];
        std::snprintf(part, sizeof part, " n(%.0f %.0f %.0f)", static_cast<double>(p[0]), static_cast<double>(p[1]),
                      static_cast<double>(p[2]));
        line += part;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Looks for another connected slot (state 2) whose player is "playing" and within 48 units. The
// result marks a recorded stall as near a player.
bool moveNearPlayer(const World& world, const MpBot& bot) {
    if (!world.mpState) return false;
    const auto& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        const MpClient& c = clients[slot];
        if (static_cast<int32_t>(slot) == bot.client || c.state != 2 || !c.player) continue;
        if (c.player->object->get("sessionstate").toString() != "playing") continue;
        if (distance(vectorOr0(c.player->object->get("origin")), bot.ps.origin) <= kStallSphere) return true;
    }
    return false;
}

}  // namespace

// Projects a world-plane direction onto the yaw's forward and right axes, then scales so the
// larger axis is 1, giving every nonzero direction full input. At yaw 90, move (0,1) gives (1,0)
// and move (1,0) gives about (0,1). Anything below 0.0001 gives no input.
std::array<float, 2> botMoveInput(const std::array<float, 2>& move, float yaw) {
    const float rad = yaw * kDegToRad;
    const float c = std::cos(rad), s = std::sin(rad);
    const float forward = move[0] * c + move[1] * s;
    const float right = move[0] * s - move[1] * c;
    const float larger = std::max(std::fabs(forward), std::fabs(right));
    if (larger < 0.0001f) return {0.0f, 0.0f};
    return {forward / larger, right / larger};
}

void mpBotUnstick(World& world, MpBot& bot, BotMoveFrame& frame) {
    const int64_t now = frame.now;
    const Vec3& origin = bot.ps.origin;
    // While a burst is running and the bot is neither engaged nor on a link, the bot's move is
    // replaced by unstickDir. A link resets the progress baseline on every frame, so time spent
    // traversing is never judged.
    if (frame.onLink || now >= bot.unstickUntil || frame.engaged) {
        if (frame.onLink) {
            frame.jumpWish = false;
            bot.progressOrigin = origin;
            bot.progressTime = now;
        }
    } else {
        frame.move = bot.unstickDir;
    }
    if (now - bot.progressTime <= kProgressCheckMs) return;

    // Only a bot that wants to move and is not engaged can be stuck. A zero move leaves the stuck
    // count unchanged.
    if (moveNonZero(frame.move) && !frame.engaged && moveDist2d(origin, bot.progressOrigin) < kProgressDistance) {
        const bool first = bot.stuck == 0;
        ++bot.stuck;
        // Check 1 only jumps. Check 2 picks a new heading, starts a long crouching burst and
        // jumps. Check 3 picks a new heading, starts a short burst, blames the path, resets the
        // count and jumps.
        if (first) {
            frame.jumpWish = true;
        } else {
            moveUnstickDirection(world, bot, frame.nav);
            const bool wasOff = !bot.unstickToggle;
            bot.unstickToggle = !bot.unstickToggle;
            bot.unstickUntil = now + (wasOff ? kUnstickLongMs : kUnstickShortMs);
            // Only on a long burst with a path left, and on about half of them, the heading is
            // pointed back at the previous path node instead.
            if (wasOff && bot.pathIndex < bot.path.size() && frame.nav) {
                // The new generator state's bit 17 is the draw's lowest bit.
                if (world.combat.random.draw() & 1) {
                    const size_t back = bot.pathIndex == 0 ? 0 : bot.pathIndex - 1;
                    const int32_t node = bot.path[back];
                    if (node >= 0 && static_cast<size_t>(node) < frame.nav->nodes.size()) {
                        const Vec3& p = frame.nav->nodes[static_cast<size_t>(node)];
                        const float dx = p[0] - origin[0], dy = p[1] - origin[1];
                        const float len = std::max(std::hypot(dx, dy), 0.001f);
                        bot.unstickDir = {dx / len, dy / len};
                    }
                }
            }
            if (bot.stuck < kUnstickGiveUp) {
                frame.jumpWish = true;
            } else {
                // At pathIndex 0 the first node is marked bad. Later, the current link is reported
                // failed, but only when the bot is still near its start node.
                if (bot.pathIndex == 0) {
                    if (!bot.path.empty()) bot.badNodes.push_back(bot.path.front());
                } else if (bot.pathIndex < bot.path.size() && frame.nav) {
                    const int32_t from = bot.path[bot.pathIndex - 1];
                    const int32_t to = bot.path[bot.pathIndex];
                    if (from >= 0 && static_cast<size_t>(from) < frame.nav->nodes.size() &&
                        moveDist2d(origin, frame.nav->nodes[static_cast<size_t>(from)]) < kUnstickLinkNear) {
                        mpBotLinkFailed(world, bot, from, to);
                    }
                }
                moveEmptyPath(bot);
                bot.stuck = 0;
                frame.jumpWish = true;
            }
        }
    } else if (moveNonZero(frame.move)) {
        bot.stuck = 0;
    }
    // The baseline is reset after every check, so each check measures only the last second or so.
    bot.progressOrigin = origin;
    bot.progressTime = now;
}

// Being engaged or being within 32 of a node refreshes onGraphTime. Having no graph counts as off
// the graph. Staying off for more than 2999 ms drops the path, so another step can plan from the
// bot's new position.
void mpBotOffGraphCheck(World&, MpBot& bot, BotMoveFrame& frame) {
    const int64_t now = frame.now;
    const Vec3& origin = bot.ps.origin;
    const NavGraph* graph = frame.nav;
    if (frame.engaged) {
        bot.onGraphTime = now;
    } else if (!graph || graph->nearest(origin, kOffGraphRadius, false) < 0) {
        if (now - bot.onGraphTime > kOffGraphMs) {
            bot.onGraphTime = now;
            moveEmptyPath(bot);
            ++bot.stats[kStatOffGraphRepaths];
        }
    } else {
        bot.onGraphTime = now;
    }
    // Coming back near a node cancels the watchdog's isolation count, so the suicide needs
    // isolation without any such return in between.
    if (bot.unreachable != 0 && graph && graph->nearest(origin, kReachableRadius, false) >= 0) bot.unreachable = 0;
}

bool mpBotWatchdog(World& world, MpBot& bot, BotMoveFrame& frame) {
    const int64_t now = frame.now;
    const Vec3& origin = bot.ps.origin;
    const bool away = distance(origin, bot.watchOrigin) > kWatchMove;
    // Being engaged, reaching a valid objective or moving far restarts the watch. Moving far also
    // forgets the bad nodes, since they were judged from the old spot.
    if (frame.engaged || (frame.objective.valid && frame.reached) || away) {
        bot.noProgressSince = now;
        if (away) bot.badNodes.clear();
        bot.watchOrigin = origin;
        bot.watchTime = now;
    }
    const int64_t still = now - bot.noProgressSince;
    int32_t& longest = bot.stats[kStatLongestNoProgressMs];
    // The stat is clamped into the int32 range, because the gap is measured in int64 milliseconds.
    longest = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(longest, still), 0, INT32_MAX));
    if (now - bot.watchTime <= kBotWatchdogMs) return true;

    ++bot.stats[kStatWatchdogFires];
    Entity& player = *frame.player;
    if (moveIsolated(world, bot, player, frame.nav)) ++bot.unreachable;
    else bot.unreachable = 0;
    // The bot kills itself only after unreachable has passed 1 and while the player is alive. It
    // is its own inflictor and attacker, with the health it had as damage. Returning false makes
    // the phase skip input and movement.
    if (bot.unreachable > 1 && world.isAlive(player)) {
        ++bot.stats[kStatCutOffSuicides];
        const int32_t health = player.object->get("health").asInt();
        player.object->set("health", int32_t{0});
        mpPlayerDie(world, player, &player, &player, health, "MOD_SUICIDE", "none", Vec3{}, "none");
        return false;
    }
    if (std::getenv("TLM_BOT_STUCKDBG")) moveStuckLine(bot, frame);

    bot.watchOrigin = origin;
    bot.watchTime = now;
    moveEmptyPath(bot);
    const NavGraph* graph = frame.nav;
    BotSystem& system = mpBotSystem(world);
    // A wander path is started only without an objective and within this pass's search budget. It
    // begins at the nearest node within 512 and ends at a random node, drawn from the first
    // primaryCount nodes when that count is set.
    if (!frame.objective.valid && graph && !graph->nodes.empty() &&
        system.pathSearchesThisFrame < kBotPathSearchesPerPass) {
        ++system.pathSearchesThisFrame;
        const int32_t start = graph->nearest(origin, kWanderStartRadius, false);
        if (start >= 0) {
            const uint64_t count = graph->primaryCount != 0 ? graph->primaryCount : graph->nodes.size();
            const int32_t target = static_cast<int32_t>(static_cast<uint64_t>(world.combat.random.draw()) % count);
            bot.path = world.pathGraph.findPath(start, target);
            // Index 1 skips the start node the bot is already at. A path of one node or none
            // leaves the index at 0.
            bot.pathIndex = bot.path.size() > 1 ? 1 : 0;
            bot.repathTime = now + kWanderRepathMs;
        }
    }
    return true;
}

PlayerInput mpBotMovementInput(World& world, MpBot& bot, BotMoveFrame& frame) {
    PlayerInput input;
    const std::array<float, 2> axes = botMoveInput(frame.move, bot.yaw);
    input.forward = axes[0];
    input.right = axes[1];
    const bool standing = frame.stance == 0;
    // A jump is pressed only when standing, on the ground and not pressed in the last step, so a
    // wish held over frames gives alternate presses. A wish that cannot be pressed now is stored
    // on the bot.
    const bool press = standing && bot.ps.onGround && frame.jumpWish && !bot.jumped;
    input.jump = press;
    bot.jumped = press;
    if (frame.jumpWish && !press) bot.jumpWish = true;
    input.yaw = bot.yaw;
    input.pitch = bot.pitch;
    // A long unstick burst (toggle on) forces a crouch unless the bot is engaged. crouchWish only
    // turns standing into crouching.
    const bool unsticking = frame.now < bot.unstickUntil && bot.unstickToggle && !frame.engaged;
    int32_t stance = unsticking ? 1 : frame.stance;
    if (stance == 0 && frame.crouchWish) stance = 1;
    input.stanceRequest = static_cast<Stance>(stance);
    input.adsButton = frame.adsWanted;
    input.adsAllowed = frame.adsWanted;

    // On a traversal link, navTraverseInput replaces the movement and the jump, and forces
    // standing with no ADS. The view turns from the frame's start angles by at most turnRate ×
    // 0.05 degrees, so 360 gives 18 degrees per step, and pitch stays within ±85.
    if (frame.onLink) {
        const PlayerInput link =
            navTraverseInput(frame.link, frame.linkFromZ, frame.linkToZ, bot.ps, frame.now == bot.traverseStart);
        input.forward = link.forward;
        input.right = link.right;
        input.jump = link.jump;
        const float step = botSkill(bot.skill).turnRate * kBotStepSeconds;
        bot.yaw = moveTurnToward(frame.startYaw, link.yaw, step);
        bot.pitch = std::clamp(moveTurnToward(frame.startPitch, link.pitch, step), -85.0f, 85.0f);
        input.yaw = bot.yaw;
        input.pitch = bot.pitch;
        input.stanceRequest = Stance::Standing;
        input.adsButton = false;
        input.adsAllowed = false;
        bot.jumped = link.jump;
    }
    (void)world;
    return input;
}

void mpBotMoveStep(World& world, MpBot& bot, BotMoveFrame& frame, const PlayerInput& input) {
    Entity& player = *frame.player;
    MoveParams params = multiplayerMoveParams();
    params.passEntity = player.number;
    // passEntity keeps traces from hitting the bot's own player. A weapon's non-empty
    // moveSpeedScale replaces the default speed scale.
    if (world.botSystem && world.botSystem->mantle.loaded()) params.mantleAnims = &world.botSystem->mantle;
    if (!bot.weapon.empty()) {
        const std::string scale = weaponField(world, bot.weapon, "moveSpeedScale");
        if (!scale.empty()) params.speedScale = weaponValueFloat(scale);
    }
    // Pending knockbacks are applied to the velocity before the move, so they act in this same
    // step.
    for (const KnockbackHit& hit : mpTakeKnockbacks(world, bot.client)) {
        applyKnockback(bot.ps, hit, world.cvarFloat("g_knockback", 1000.0f));
    }
    const Vec3 before = bot.ps.origin;
    playerMove(world.collision, bot.ps, input, kBotStepSeconds, params);
    // Stalls are measured only for frames where the bot itself tries to walk, not on links or in
    // combat.
    const bool wants = !frame.onLink && !frame.engaged && (input.forward != 0.0f || input.right != 0.0f);
    mpBotMeasureStall(world, bot, wants, distance(before, bot.ps.origin), frame.move);

    const int32_t seq = static_cast<int32_t>(bot.ps.eventSequence);
    // Events more than four behind have been overwritten in the four-slot ring, so replay starts
    // at seq-4. For lastEvent 3 and seq 10, events 6 to 9 are read from slots 2, 3, 0 and 1.
    if (seq - bot.lastEvent >= 5) bot.lastEvent = seq - 4;
    for (int32_t n = bot.lastEvent; n < seq; ++n) {
        const uint32_t slot = static_cast<uint32_t>(n) % kEventSlots;
        const int32_t event = bot.ps.events[slot];
        clientFallEvent(world, player, event, bot.ps.eventParms[slot]);
        if (playerStateEventSentToEntity(event)) mpPushClientEvent(world, bot.client, event, "");
        otherPlayerMoveEventSound(world, player, event);
        bot.lastEvent = n + 1;
    }

    player.object->set("origin", script::Value(bot.ps.origin));
    // Only yaw is written to the entity's angles; pitch stays in the bot.
    player.object->set("angles", script::Value(Vec3{0.0f, bot.yaw, 0.0f}));
    player.velocity = bot.ps.velocity;
    if (MpClient* client = mpClient(world, bot.client)) {
        MpAnimInput& anim = client->animInput;
        anim.valid = true;
        anim.movement.viewHeight = bot.ps.targetViewHeight;
        anim.movement.speed = std::hypot(bot.ps.velocity[0], bot.ps.velocity[1]);
        anim.movement.forward = input.forward;
        anim.movement.right = input.right;
        anim.movement.walking = bot.ps.adsSlow || bot.ps.leanFraction != 0.0f;
        anim.ads = bot.ps.adsActive;
        // This step only ever sets the jump flag, never clears it, so a press stays visible until
        // other code resets it.
        anim.jump = anim.jump || input.jump;
    }
    mpSetViewState(world, bot.client, mpViewStateOf(bot.playerWeapon, bot.ps));
}

// walkMs grows by 50 ms for every frame in which the bot wants to move. stallStart -1 means no
// window is open. Stopping or leaving the 48-unit sphere closes the window, and a window that
// lasted more than 1000 ms is appended while there is room. A bot that keeps walking opens a new
// window at once. For example, 1500 ms of walking in place followed by a 50-unit move records one
// stall.
void mpBotMeasureStall(World& world, MpBot& bot, bool wants, float moved, const std::array<float, 2>& dir) {
    BotSystem& system = mpBotSystem(world);
    const int64_t now = world.levelTime;
    const Vec3& origin = bot.ps.origin;
    if (wants) system.walkMs += kBotStepMs;
    const bool running = bot.stallStart >= 0;
    if (!running || !wants || distance(origin, bot.stallOrigin) > kStallSphere) {
        if (running) {
            const int64_t duration = now - bot.stallStart;
            if (duration > kStallRecordMs && system.stalls.size() < kMaxBotStalls) {
                BotStall& s = bot.stall;
                s.client = bot.client;
                s.origin = bot.stallOrigin;
                s.durationMs = static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
                s.moved = bot.stallMoved;
                s.nearPlayer = moveNearPlayer(world, bot);
                system.stalls.push_back(s);
            }
            bot.stallStart = -1;
        }
        if (!wants) return;
        bot.stallStart = now;
        bot.stallOrigin = origin;
        bot.stallMoved = 0.0f;
        bot.stall = BotStall{};
    }
    bot.stallMoved += moved;
    // A window is analysed once, after it reaches 1000 ms. The analysis notes the current path
    // link, the distance to its start node and the link's kind, and traces a 24-unit box along the
    // move direction, counting the path as blocked if the trace stops before halfway.
    if (now - bot.stallStart < kStallRecordMs || bot.stall.analysed) return;
    BotStall& s = bot.stall;
    s.analysed = true;
    if (bot.pathIndex > 0 && bot.pathIndex < bot.path.size() && system.nav) {
        s.fromNode = bot.path[bot.pathIndex - 1];
        s.toNode = bot.path[bot.pathIndex];
        if (s.fromNode >= 0 && static_cast<size_t>(s.fromNode) < system.nav->nodes.size()) {
            s.fromDist = moveDist2d(origin, system.nav->nodes[static_cast<size_t>(s.fromNode)]);
        }
        const NavLink* link = botLinkBetween(*system.nav, s.fromNode, s.toNode, true);
        s.linkKind = link ? link->kind : 0;
    }
    if (Entity* player = mpClientEntity(world, bot.client)) {
        const Vec3 start{origin[0], origin[1], origin[2] + 1.0f};
        const Vec3 end{start[0] + dir[0] * kStallProbe, start[1] + dir[1] * kStallProbe, start[2]};
        const TraceResult tr = world.collision.trace(start, end, kBoxMins, kBoxMaxs, kBotClipMask, player->number,
                                                     false, false);
        s.blocked = tr.fraction < 0.5f;
    }
}

// Returns false only when the watchdog has killed the bot; no input is built and no move is made
// in that case.
bool mpBotMovePhase(World& world, MpBot& bot, BotMoveFrame& frame) {
    mpBotUnstick(world, bot, frame);
    mpBotOffGraphCheck(world, bot, frame);
    if (!mpBotWatchdog(world, bot, frame)) return false;
    const PlayerInput input = mpBotMovementInput(world, bot, frame);
    mpBotMoveStep(world, bot, frame, input);
    return true;
}

}  // namespace tlm::game
