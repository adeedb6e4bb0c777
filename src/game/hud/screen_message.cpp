/*
 * Adds timed HUD messages and drops expired ones. A message is removed only once nowNs is strictly
 * past its expiresAt.
 */
#include "game/hud/screen_message.hpp"

#include <algorithm>

namespace tlm::game {

void addScreenMessage(std::vector<ScreenMessage>& list, std::string text, bool bold, uint64_t nowNs) {
    ScreenMessage m;
    m.text = std::move(text);
    m.bold = bold;
    m.shownAt = nowNs;
    m.expiresAt = m.hideAt = nowNs + (bold ? kBoldMessageShowNs : kMessageShowNs);
    list.push_back(std::move(m));
}

void expireScreenMessages(std::vector<ScreenMessage>& list, uint64_t nowNs) {
    std::erase_if(list, [nowNs](const ScreenMessage& m) { return m.expiresAt < nowNs; });
}

}  // namespace tlm::game
