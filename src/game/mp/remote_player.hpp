#pragma once

// The player built-ins on a client's player: `spawn` resets the client's per-life record,
// and on a remote client (any client but the world's local player) the built-ins that act on
// "the player" change the client's record, never the world's local-player state.

namespace tlm::game {

class World;

// Wraps `spawn`: on a client's player (the local player included) it respawns the player.
void registerMpSpawn(World& world);
// Wraps usebuttonpressed, attackbuttonpressed and meleebuttonpressed.
void registerMpButtonBuiltins(World& world);
// Wraps the player-state built-ins that are registered, then getplayerangles, getstance,
// playerads and the fixed answers.
void registerRemotePlayerBuiltins(World& world);

}  // namespace tlm::game
