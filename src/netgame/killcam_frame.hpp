#pragma once

// The archived frame that a network client watches while its scripts show it a killcam.

#include <cstdint>

namespace tlm::game {
struct ArchivedFrame;
}

namespace tlm::netgame {

struct KillcamFrame {
    const game::ArchivedFrame* frame = nullptr;  // null while the client watches no killcam
    int32_t client = -1;                         // the replayed client index
    int64_t frameIndex = -1;                     // the archive's running frame number

    explicit operator bool() const { return frame != nullptr; }
};

}  // namespace tlm::netgame
