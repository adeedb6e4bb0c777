#pragma once

#include <cstdint>

namespace tlm::netgame {

// later - earlier for 32-bit times that wrap: computed on unsigned values, so times from the
// network never overflow a signed difference.
inline int32_t timeDelta(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

}  // namespace tlm::netgame
