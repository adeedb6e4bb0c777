#include "game/hud/message_text.hpp"

namespace tlm::game {

std::string printMessageText(std::string_view message) {
    const std::string_view head = message.substr(0, message.find('\x15'));
    bool key = !head.empty() && head.find('_') != std::string_view::npos;
    for (char c : head)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) key = false;
    if (!key) return std::string(message);
    return '\x14' + std::string(message);
}

}  // namespace tlm::game
