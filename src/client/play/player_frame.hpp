#pragma once

// The local player's frame, first half: who may act, buttons and movement values from the
// key bindings, the world's input block, the substepped move (or the command and prediction
// of a network client), knockback, movement events, yaw limits, the eye and the cheats.

#include "client/state/player_frame_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tlm::game {
class ClientInput;
class World;
}

namespace tlm::client {

struct ClientApp;

// One substep of a frame's move: at most 1/60 s; a new period every 0.066 s.
struct MoveSubstep {
    float seconds = 0.0f;
    bool newPeriod = false;
};
struct MoveSubsteps {
    std::array<MoveSubstep, 8> steps{};
    int count = 0;
};

// The buttons word of blocked input: only the stance toggle (0x200 crouch, 0x100 prone).
uint32_t blockedButtons(int stanceToggle);
// Forward and right from the key bindings' buttons and mouse moves; zero when blocked.
MoveValues moveValues(const game::ClientInput& keys, bool blocked);
// The substeps of `seconds` of movement: 1/60 s each, the first of every 0.066 s flagged.
MoveSubsteps moveSubsteps(float seconds);
// The new movement events of the ring since `seen`, at most the last four, oldest first;
// `seen` becomes the state's sequence.
struct MoveEvent {
    int32_t event = 0;
    int32_t parm = 0;
};
struct NewMoveEvents {
    std::array<MoveEvent, 4> events{};
    int count = 0;
};
NewMoveEvents takeMoveEvents(const game::PlayerState& state, int32_t& seen);
// TLM_DEBUG_FORWARD's forward value and yaw rate (degrees per second; 0 without a comma).
struct DebugForward {
    float forward = 0.0f;
    float yawRate = 0.0f;
};
DebugForward debugForward(const char* value);
// The world holds a multiplayer local player (a listen server, or a network client's mirror).
bool hasMpLocalPlayer(const game::World& world);
// The world's player entity's "origin" when it is a vector.
std::optional<game::Vec3> playerEntityOrigin(const game::World& world);
// The player rides the player link or an entity link.
bool playerLinked(const game::World& world);
// The axis `rows` of the way from `from` to `to` by the fraction: the first row normalised,
// the second made square to it, the third their cross product.
game::Axis blendAxis(const game::Axis& from, const game::Axis& to, float fraction);
// The view (pitch, yaw) turned as the body turned from `before` to `now`; the yaw follows only
// with `turnYaw`, the pitch stays within -89..89.
void turnViewWithBody(const game::Axis& before, const game::Axis& now, bool turnYaw, float& pitch, float& yaw);

// A fresh state at the origin, as a respawn leaves it.
game::PlayerState respawnState(const game::Vec3& origin);
// Makes the single-player move parameters once.
const game::MoveParams& singlePlayerMoveParams(ClientPlayer& player);

// A new level: the player state fresh at the world's player entity, the event and landing
// counts and the dead view reset; in single player the view turns to the entity's yaw.
void placePlayerAtLevelStart(ClientApp& app);

// The first half of the frame; `scaledDt` and `dt` in seconds.
void runPlayerFrame(ClientApp& app, float scaledDt, float dt);
// After the weapon step: the world's player moves to the local state and hears its events.
void finishPlayerFrame(ClientApp& app);

}  // namespace tlm::client
