#pragma once

// The frame capture of TLM_CAPTURE: "folder[,every[,scale]]", read once at start.

#include "client/state/capture_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::client {

// The folder before the first comma and the two numbers after it; none for no value.
std::optional<CaptureRequest> parseCaptureRequest(const char* value);

// Counts the frame; the file of the frame when it is one to write, else none.
std::optional<std::string> captureFramePath(const CaptureRequest& request, uint64_t& counter);

}  // namespace tlm::client
