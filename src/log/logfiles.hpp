#pragma once

#include <string>

namespace tlm::log {

// Build facts quoted by the log header.
std::string buildVersion();
std::string buildType();

}  // namespace tlm::log
