#pragma once

// The multiplayer state of a world. Only the fields that the world core reads are here;
// the client table, the queues and the killcam records come with the multiplayer rules.

#include <cstdint>

namespace tlm::game {

struct MpState {
    int32_t localClient = 0;      // slot of the local player; -1 when the world has none
    int32_t levelEndRequest = 0;  // 0 nothing, 1 map restart, 2 end of the level
};

}  // namespace tlm::game
