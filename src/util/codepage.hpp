#pragma once

// Conversion between UTF-8 and the single-byte Windows code pages of the game's languages.

#include <string>
#include <string_view>

namespace tlm::util {

// 1250 for polish, czech and hungarian, 1251 for russian, else 1252 (case ignored).
int codePageForLanguage(std::string_view language);

// UTF-8 to single-byte text. Characters the code page cannot show are dropped; a sequence
// cut off at the end of the text ends the conversion.
std::string utf8ToCodePage(std::string_view text, int codePage);

// Single-byte text to UTF-8. Bytes the code page leaves undefined become U+FFFD.
std::string codePageToUtf8(std::string_view text, int codePage);

}  // namespace tlm::util
