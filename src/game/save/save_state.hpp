#pragma once

// The save state of a world, and the entity numbers that reading the world sections of a
// state stream sets aside until the entity list has been read.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tlm::game {

struct SaveState {
    uint32_t reservedWord = 0;  // carried through the stream; nothing else reads it
};

// Numbers read before the entities they name exist in their saved form.
struct StateNumbers {
    std::vector<int32_t> corpseSlots;  // empty for bodies that have none
    std::vector<std::pair<int32_t, int32_t>> actorTouches;  // (trigger, actor)
    std::vector<int32_t> disconnectedPaths;
    std::vector<int32_t> nodeClaims;  // the claiming entity of each path node, -1 for none
    int32_t player = -1;
};

// Sizes of the fixed tables of the stream.
inline constexpr size_t kCorpseSlots = 64;
inline constexpr size_t kBadPlaceSlots = 32;

}  // namespace tlm::game
