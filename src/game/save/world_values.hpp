#pragma once

// The world's single values in the state stream, from the level time to the settings.

#include "game/save/save_state.hpp"
#include "script/random.hpp"
#include "script/state_stream.hpp"

#include <string>
#include <string_view>

namespace tlm::game {

class World;

void writeWorldValues(World& world, script::StateWriter& writer);
// Reads the values into the world; the entity numbers among them go into `numbers`.
void readWorldValues(World& world, script::StateReader& reader, StateNumbers& numbers);

// A setting whose running value a load keeps: "mis_..." and a fixed list, in any letter case.
bool isKeptSetting(std::string_view name);

// The engine's 624 state words in decimal, oldest first, separated by single spaces.
std::string engineText(const script::MersenneTwister& engine);
// Parses such a text into the engine; a text that is not exactly 624 numbers below 2^32
// leaves the engine unchanged and returns false.
bool readEngineText(script::MersenneTwister& engine, std::string_view text);

}  // namespace tlm::game
