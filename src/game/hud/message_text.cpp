/*
 * Prepares message texts. localizeTextMessage splits at control bytes: 0x14 switches translation
 * on for the pieces after it, 0x15 and 0x1f switch it off, and 0x16 only splits. Later pieces then
 * fill numbered placeholders in the first piece.
 */
#include "game/hud/message_text.hpp"

#include <vector>

namespace tlm::game {

std::string printMessageText(std::string_view message) {
    // Only the part before the first 0x15 is checked; with none, the whole message is.
    const std::string_view head = message.substr(0, message.find('\x15'));
    bool key = !head.empty() && head.find('_') != std::string_view::npos;
    for (char c : head)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) key = false;
    if (!key) return std::string(message);
    return '\x14' + std::string(message);
}

std::string localizeTextMessage(std::string_view text, const LocalizeLookup& lookup) {
    std::vector<std::string> pieces;
    bool translate = true;
    size_t start = 0;
    auto addPiece = [&](size_t end) {
        // Adjacent control bytes add no empty pieces.
        if (end == start) return;
        std::string piece(text.substr(start, end - start));
        if (translate && lookup) {
            if (const std::string* found = lookup(piece)) piece = *found;
        }
        pieces.push_back(std::move(piece));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\x14' && c != '\x15' && c != '\x16' && c != '\x1f') continue;
        addPiece(i);
        start = i + 1;
        if (c == '\x14') translate = true;
        if (c == '\x15' || c == '\x1f') translate = false;
    }
    addPiece(text.size());
    if (pieces.empty()) return {};

    std::string result = std::move(pieces.front());
    // Marks are filled from &&1 upward; a piece whose mark is missing is appended without
    // advancing the number. Pieces "A &&1 B", "x", "y" give "A x By".
    int placeholder = 1;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string mark = "&&" + std::to_string(placeholder);
        const size_t at = result.find(mark);
        if (at == std::string::npos) {
            result += pieces[i];
            continue;
        }
        result.replace(at, mark.size(), pieces[i]);
        ++placeholder;
    }
    return result;
}

std::string hudElemText(std::string_view label, std::string_view text) {
    if (label.empty()) return std::string(text);
    if (text.empty()) return std::string(label);
    std::string result(label);
    const size_t at = result.find("&&1");
    if (at == std::string::npos) result += text;
    else result.replace(at, 3, text);
    if (result.size() > 255) result.resize(255);
    return result;
}

}  // namespace tlm::game
