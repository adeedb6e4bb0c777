#pragma once

// The key name under which a keyboard event is reported.

#include <string>

namespace tlm::client {

// The key name of an SDL scancode number; empty for keys without a name.
std::string keyName(int scancode);

}  // namespace tlm::client
