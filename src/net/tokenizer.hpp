#pragma once

// Splits command lines (server and client commands, console lines, out-of-band requests)
// into words: blanks and control bytes separate words, double quotes group them, and
// `//` and `/* */` comments are skipped.

#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

constexpr size_t kMaxTokens = 512;

// At most kMaxTokens words of the text; never fails.
std::vector<std::string> tokenize(std::string_view text);

}  // namespace tlm::net
