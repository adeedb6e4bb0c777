/*
 * Builds (key, text) pairs from rows that carry both an English and a UTF-8 Polish text. The
 * language name is compared ignoring ASCII case, and for Polish each text is converted to code
 * page 1250.
 */
#include "ui/localized_pairs.hpp"

#include "util/ascii.hpp"
#include "util/codepage.hpp"

namespace tlm::ui {

namespace {

constexpr int kPolishCodePage = 1250;

}  // namespace

bool isPolish(std::string_view language) { return util::equalsIgnoreAsciiCase(language, "polish"); }

LocalizedPairs localizedPairs(const std::vector<LocalizedRow>& rows, std::string_view language) {
    // The language is tested once, so every pair of one call comes out in the same language.
    const bool polish = isPolish(language);
    LocalizedPairs out;
    out.reserve(rows.size());
    for (const LocalizedRow& row : rows) {
        out.emplace_back(std::string(row.key),
                         polish ? util::utf8ToCodePage(row.polish, kPolishCodePage) : std::string(row.english));
    }
    return out;
}

}  // namespace tlm::ui
