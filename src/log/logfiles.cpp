#include "log/logfiles.hpp"

namespace tlm::log {

std::string buildVersion() { return "v0.3.0"; }

std::string buildType() { return "Release"; }

}  // namespace tlm::log
