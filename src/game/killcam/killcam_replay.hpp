#pragma once

// Queries the killcam view asks of the frame archive.

#include "game/killcam/archive_state.hpp"

#include <cstdint>

namespace tlm::game {

// Milliseconds from archived frame `frameNumber` back to the newest frame, at most
// `maxFrames` back, in which the client's shot counter changed; -1 when none, when a frame
// on the way is not held or the client has no record in it.
int32_t killcamFireAge(const MpArchive& archive, int64_t frameNumber, int32_t client, int32_t maxFrames);

}  // namespace tlm::game
