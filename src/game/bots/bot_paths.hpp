#pragma once

// The walking half of a bot's frame: its objective and the use of objective triggers, path
// planning on the bot path graph, following the path with short cuts, and starting ladders,
// mantles and jumps on the navigation graph's links. A link that fails twice is removed from
// the graph for every bot.

#include "game/bots/bot_goals.hpp"
#include "game/bots/nav_graph.hpp"

#include <array>
#include <cstdint>

namespace tlm::game {

class World;
struct Entity;
struct MpBot;

// What the walking phases of one bot frame hand on to each other and to the movement step.
struct BotMoveFrame {
    Entity* player = nullptr;
    NavGraph* nav = nullptr;  // may be null or empty
    int64_t now = 0;
    bool engaged = false;  // an enemy is seen this frame and combat is on

    BotObjective objective;
    bool usingObjective = false;  // holding the use button inside the objective's trigger
    bool reached = false;         // at the objective or using it
    bool heading = false;         // walking to the objective
    bool wantsWalk = false;

    std::array<float, 2> move{};  // movement vector in the horizontal plane
    bool jumpWish = false;
    bool crouchWish = false;  // the path wants a crouch

    bool onLink = false;  // a ladder, mantle or jump link is under way
    NavLink link;
    float linkFromZ = 0.0f;
    float linkToZ = 0.0f;

    // Set by the combat phases between the path phase and the movement step.
    int32_t stance = 0;  // 0 standing, 1 crouching, 2 prone
    bool adsWanted = false;
    float startYaw = 0.0f;  // the view at the start of the frame
    float startPitch = 0.0f;
};

// Player-clip box traces of the walking code: clear when they reach the end without starting
// in solid.
inline constexpr uint32_t kBotClipMask = 0x10001;
inline constexpr Vec3 kBotLowMins{-15.0f, -15.0f, 18.0f};
inline constexpr Vec3 kBotLowMaxs{15.0f, 15.0f, 40.0f};
inline constexpr Vec3 kBotWalkMins{-15.0f, -15.0f, 18.0f};
inline constexpr Vec3 kBotWalkMaxs{15.0f, 15.0f, 70.0f};
inline constexpr int32_t kBotPathSearchesPerPass = 2;

bool botBoxClear(const World& world, const Entity& player, const Vec3& from, const Vec3& to, const Vec3& mins,
                 const Vec3& maxs);
// The node's x and y at the higher of its height and the origin's.
Vec3 botNodeTarget(const Vec3& origin, const Vec3& node);
// The first link from one node to another (the last one when `last`); null for none.
const NavLink* botLinkBetween(const NavGraph& graph, int32_t from, int32_t to, bool last = false);
// The kind of that link; 0 for none or for nodes outside the graph.
uint8_t botLinkKind(const NavGraph& graph, int32_t from, int32_t to);
inline bool botSpecialLink(uint8_t kind) { return (kind & (kNavLadder | kNavMantle | kNavJump)) != 0; }

// The objective, its trigger's use, the jump wish taken over from the previous frame, and
// whether the bot heads there and walks at all.
void mpBotObjectivePhase(World& world, MpBot& bot, BotMoveFrame& frame);
// A new path when the bot walks and has none left; at most two searches per bot pass.
void mpBotPlanPath(World& world, MpBot& bot, BotMoveFrame& frame);
// Moves the path index past the nodes the bot stands at.
void mpBotAdvancePath(const NavGraph& graph, MpBot& bot);
// Drops a path whose next node can no longer be walked to.
void mpBotDropBadPath(World& world, MpBot& bot, BotMoveFrame& frame);
// Skips ahead along plain, level links to the farthest node in clear view.
void mpBotShortCut(World& world, MpBot& bot, BotMoveFrame& frame);
// The movement vector, crouch and jump wishes toward the next node or the objective.
void mpBotHeading(World& world, MpBot& bot, BotMoveFrame& frame);
// Starts, runs or fails ladder, mantle and jump links.
void mpBotSpecialLinks(World& world, MpBot& bot, BotMoveFrame& frame);
// Counts a failed traversal of the link; the second failure removes every link between the
// two nodes, rebuilds the path graph and makes every bot plan anew.
void mpBotLinkFailed(World& world, MpBot& bot, int32_t from, int32_t to);

// All of the above in order, after the perception of the frame.
void mpBotPathPhase(World& world, MpBot& bot, BotMoveFrame& frame);

}  // namespace tlm::game
