#pragma once

// The player state of a snapshot (kPlayerStateSize bytes) as a difference from the one the
// client acknowledged: the field table, then the status words, two blocks of 64 counters,
// the 16 objective rows and the two HUD element arrays, each in a coding of its own.

#include <cstdint>

namespace tlm::net {

struct Msg;

// `from` may be null: an all-zero record.
void writeDeltaPlayerState(Msg& msg, const uint8_t* from, const uint8_t* to);
// Fills all of `to` (from a copy of `from`, or zeros). A message that runs out leaves
// `overflowed` set; nothing is written outside `to`.
void readDeltaPlayerState(Msg& msg, const uint8_t* from, uint8_t* to);

}  // namespace tlm::net
