#pragma once

#include <string_view>

namespace tlm::util {

// A setting whose name holds "password" in any case is private: never published, logged or shown.
bool privateSetting(std::string_view name);

}  // namespace tlm::util
