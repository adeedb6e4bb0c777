#pragma once

// Text preparation of printed messages.

#include <string>
#include <string_view>

namespace tlm::game {

// Marks a message that is a localization key (upper-case letters, digits and '_', at least
// one '_', before any 0x15) with a leading 0x14; any other message is returned unchanged.
std::string printMessageText(std::string_view message);

}  // namespace tlm::game
