#pragma once

// The program's own localized texts: (key, text) pairs in English, or in Polish for the
// language "polish" in any case, stored in code page 1250.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::ui {

using LocalizedPairs = std::vector<std::pair<std::string, std::string>>;

// One key with its English and its Polish text (UTF-8).
struct LocalizedRow {
    std::string_view key;
    std::string_view english;
    std::string_view polish;
};

bool isPolish(std::string_view language);

// The rows' pairs in the language; the Polish texts converted to code page 1250.
LocalizedPairs localizedPairs(const std::vector<LocalizedRow>& rows, std::string_view language);

}  // namespace tlm::ui
