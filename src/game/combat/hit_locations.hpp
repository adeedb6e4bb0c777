#pragma once

// Hit locations: their names, the damage multiplier of a location, and the table file that
// gives the multipliers of weapons that have none of their own.

#include "game/combat/combat_state.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// One priority per hit location for the locational trace: 0 unhittable, 1 takes the parent
// bone's location, higher wins.
using HitPriorities = std::array<uint8_t, kHitLocationCount>;

// The name of a location; "none" outside 0..18.
std::string_view hitLocationName(int32_t index);
// The number of an exactly spelled location name; 0 for any other text.
int32_t hitLocationNumber(std::string_view name);

// Table text: fields cut at every backslash, untrimmed; the first exactly "LOCDMGTABLE",
// then name and multiplier pairs. Pairs whose name is no location and a last name without
// a value are ignored; a later pair overrides. Nothing changes, and false, for another
// header or fewer than three fields.
bool applyHitLocationTable(std::string_view text, std::array<float, kHitLocationCount>& table);

// The damage multiplier of a hit at the location: the attacker's bullet weapon's "loc" keys
// when it is a bullet weapon, else the world's table file ("info/ai_lochit_dmgtable", or
// "info/mp_lochit_dmgtable" in multiplayer), read once per world.
float hitLocationMultiplier(World& world, const Entity* attacker, std::string_view location,
                            const Entity* inflictor);

}  // namespace tlm::game
