/*
 * Splits text into at most kMaxTokens words in one pass. Blanks are skipped, a `//` ends the text,
 * and a block comment is jumped over (an unclosed one eats the rest). Each word is either quoted
 * or bare.
 */
#include "net/tokenizer.hpp"

namespace tlm::net {

namespace {

// Space and every control byte count as blanks; bytes above 0x7F do not.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool startsWith(std::string_view text, size_t pos, const char* two) {
    return pos + 1 < text.size() && text[pos] == two[0] && text[pos + 1] == two[1];
}

}  // namespace

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (tokens.size() < kMaxTokens) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos >= text.size() || startsWith(text, pos, "//")) break;
        if (startsWith(text, pos, "/*")) {
            // The closing mark may not overlap the opening one: "/*/" is still open.
            const size_t end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 2;
            continue;
        }
        std::string token;
        if (text[pos] == '"') {
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                // Only a backslash before a quote escapes: "a\"b" gives a"b.
                if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '"') ++pos;
                token.push_back(text[pos++]);
            }
            if (pos < text.size()) ++pos;  // the closing quote
        } else {
            // A bare word also ends at a quote or a comment mark: ab"cd" gives ab and cd.
            while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '"' && !startsWith(text, pos, "//") &&
                   !startsWith(text, pos, "/*")) {
                token.push_back(text[pos++]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace tlm::net
