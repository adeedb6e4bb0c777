#pragma once

// Text preparation of printed messages, server texts and script HUD element texts.

#include <functional>
#include <string>
#include <string_view>

namespace tlm::game {

// A key to its localized text, or null when there is none.
using LocalizeLookup = std::function<const std::string*(const std::string&)>;

// Marks a message that is a localization key (upper-case letters, digits and '_', at least
// one '_', before any 0x15) with a leading 0x14; any other message is returned unchanged.
std::string printMessageText(std::string_view message);

// Splits a server text at 0x14, 0x15, 0x16 and 0x1f, translates the pieces that are marked
// for it, and puts each later piece in place of the next "&&n" of the first one (appended
// when there is none).
std::string localizeTextMessage(std::string_view text, const LocalizeLookup& lookup);

// The text an element shows: the label with its first "&&1" replaced by the text (or the
// text appended), at most 255 characters.
std::string hudElemText(std::string_view label, std::string_view text);

}  // namespace tlm::game
