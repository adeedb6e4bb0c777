#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tlm::log {

// Decides whether this run logs, applies the trace switches ("trace=" line, then traces.txt
// in the log folder) and starts the capture. True when a capture runs.
bool startProgramLog(int argc, const char* const* argv, std::string_view program, std::string_view displayName,
                     const std::vector<std::string>& crashPrefixes, std::string_view traceLine);

// Renames the running session's main log to stem + "-" + suffix; the suffix must be digits
// (the server's port). False, with nothing changed, when that is impossible.
bool renameSession(std::string_view suffix);

// The running session's main log path and stem; empty without a capture.
std::string logPath();
std::string sessionName();

}  // namespace tlm::log
