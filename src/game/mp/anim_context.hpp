#pragma once

// What a multiplayer player's body is doing, condensed for the player animation script:
// the move type of its movement, the animation context of a client slot, and the legs
// animation value a server sends for the move types that only it knows (climbing and
// mantling).

#include "game/mp/player_anim_script.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

class World;
struct AnimTree;
struct MpAnimInput;
struct MpViewState;
struct PaMovement;

// The speed below which a player stands still.
inline constexpr float kPaIdleSpeed = 10.0f;

// The leg animation name of the movement ("run", "walkcrbk", "flinch_left", ...).
std::string paMoveType(const PaMovement& movement, float idleSpeed);
// "right" or "left" when moving only sideways, else "not".
std::string paStrafing(const PaMovement& movement);
// "mantle_up_57" ... "mantle_over_low" for 1..10; empty otherwise.
std::string_view paMantleMoveType(int32_t index);
// "climbup", "climbdown" and the "mantle_" names.
bool paServerOnlyMoveType(std::string_view name);

// The world's script, read from "mp/playeranim.script" on the first call; null without
// multiplayer state, when the file is missing or when it does not parse (the error goes to
// the print lines once).
const PlayerAnimScript* mpAnimScript(World& world);
// The "multiplayer" animation tree; null when it is missing or does not parse.
const AnimTree* mpPlayerTree(World& world);

// The animation context of a client slot; the defaults for a slot that does not exist.
PaContext mpAnimContext(World& world, int32_t client);
// The legs animation value to send for the client: with a view state the server-only legs
// node of it, else the last legs node while the last move type is server-only; 0 otherwise.
int32_t mpLegsAnimWire(World& world, int32_t client, const MpViewState* viewState);
// The tree node of the climbing or mantling leg animation that the view state shows; 0 when
// it shows none.
int32_t mpServerOnlyLegsNode(World& world, int32_t client, const MpViewState& viewState);
// The client's animation input; null for a bad slot or without multiplayer state.
MpAnimInput* mpPlayerInput(World& world, int32_t client);

// Fills the local slot's animation input from its view state (stance, speed, direction,
// walking while leaning); a view state without a stance leaves it alone.
void mpSetLocalAnimInput(World& world, const MpViewState& viewState);

}  // namespace tlm::game
