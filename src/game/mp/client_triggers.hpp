#pragma once

// The per-frame step of the clients whose player is not the world's own: fresh use presses,
// weapon items, the level's trigger brushes, and the search for the client's next use target
// with the hint the networked game sends it.

#include <cstdint>

namespace tlm::game {

class World;

// Stores the per-command values of the client's think: the ground flag, the weapon timer in
// milliseconds (non-zero makes turrets unusable), the weapon state and the flag that
// suspends the use search. Nothing for a slot outside the client table.
void mpSetClientGround(World& world, int32_t slot, bool onGround, int32_t useBlockTime, int32_t weaponState,
                       bool useBlockFlag);
// Every client slot in order: use press, item pickups, trigger touches and hurts, use search.
void mpClientTriggers(World& world);
// The use target, cursor hint, hint weapon and hint text of one client; the slot's fields
// must have been cleared by the caller.
void mpClientUseSearch(World& world, int32_t slot);

}  // namespace tlm::game
