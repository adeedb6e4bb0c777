#pragma once

// Packing of screen messages and hint texts: a byte 0x14 marks a localized-string key,
// 0x15 literal text, and 0x1F separates the parameters of an objective text.

#include <cstddef>
#include <string>
#include <vector>

namespace tlm::script {
class Value;
}

namespace tlm::game {

// One argument of a message.
struct HintArg {
    bool localized = false;  // `text` is the key of a localized string
    std::string text;        // the key, or the literal text
    bool entity = false;     // the argument was a player; `text` is its name
};

// The display text of one message argument: a localized string's key, a player's name
// followed by "^7", or the value's text form. Throws "Entity is not a player" for any
// other object.
std::string messageArgText(const script::Value& value);

// Packs the arguments into one message text of fewer than `maxLength` bytes. Control
// bytes and bytes from 0x7F up in the pieces are written as '.'. `context` names the
// kind of text in the messages; a non-localized text with letters stores a warning in
// `*warning` (when given), or fails with `warningsAsErrors`.
std::string buildHintString(const std::vector<HintArg>& args, const std::string& context, bool warnings,
                            bool warningsAsErrors, std::string* warning, size_t maxLength);

// The text with every byte below 0x20, and 0x7F, written as '.', so that it cannot split
// a packed message.
std::string withoutControlBytes(const std::string& text);

}  // namespace tlm::game
