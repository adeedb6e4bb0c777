#pragma once

// The frame capture asked for by TLM_CAPTURE.

#include <cstdint>
#include <string>

namespace tlm::client {

struct CaptureRequest {
    std::string folder;
    int32_t every = 1;  // at least 1
    int32_t scale = 1;  // 1..8
};

}  // namespace tlm::client
