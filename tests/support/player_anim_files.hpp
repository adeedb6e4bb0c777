#pragma once

// A player animation fixture for a game folder: our own "mp/playeranim.script", the
// "animtrees/multiplayer" tree it names and a two-frame animation for every leaf.
//
// Leaf lengths (ms): 100 unless listed in kPlayerAnimLengths.

#include "support/game_folder.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

extern const char* const kPlayerAnimScriptText;
extern const char* const kPlayerAnimTreeText;
// (leaf, frame rate) of the leaves whose frame rate is not 10.
extern const std::vector<std::pair<std::string, int16_t>> kPlayerAnimRates;

// A two-frame animation file at the frame rate.
std::string twoFrameAnim(int16_t frameRate);

// Writes the script, the tree and the leaves' animations.
void addPlayerAnimFiles(GameFolder& folder);

}  // namespace tlm::test
