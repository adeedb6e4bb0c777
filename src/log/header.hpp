#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "log/logfiles.hpp"

namespace tlm::log {

// Folder where systemd-coredump keeps the system's crash reports.
inline constexpr const char* kCoreDumpDir = "/var/lib/systemd/coredump";

// Names of at most three core dumps of the program ("core.<name>." with a crash prefix
// less its trailing dash as name) newer than the program's newest main log, newest first.
std::vector<std::string> crashReportsSince(const std::filesystem::path& dir, const std::string& program,
                                           const std::string& crashDir,
                                           const std::vector<std::string>& crashPrefixes);

// "Linux <name> (<kernel>), <model>, <cpu>, N cores, M GB" with empty pieces left out.
std::string systemLine();

// The environment entries beginning with "TLM_", sorted bytewise.
std::vector<std::string> tlmFlags();

// The header lines that open a session log, in order.
std::vector<std::string> headerBlock(const CaptureOptions& options, std::int64_t startTime,
                                     const std::string& logPath, const std::vector<std::string>& crashReports);

}  // namespace tlm::log
