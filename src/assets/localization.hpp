#pragma once

// The localized string table: every ".str" file under "localizedstrings/" read for one
// language into one map from upper-case key to text. Texts stay in the game's code page.

#include "fs/vfs.hpp"

#include <map>
#include <string>
#include <string_view>

namespace tlm::assets {

class Localization {
public:
    // Reads every ".str" file under "localizedstrings/" for the language, adding to what
    // the table holds. A file that cannot be read is skipped.
    void load(const fs::Vfs& vfs, std::string_view language);

    // The text for a key (upper-cased first), or null.
    const std::string* find(std::string_view key) const;
    // Inserts the text unless the key is already present.
    void add(std::string_view key, std::string text);
    // Inserts or replaces the text.
    void set(std::string_view key, std::string text);

    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    void readFile(std::string_view fileName, std::string_view bytes, std::string_view language);
    void expandLineBreaks();

    std::map<std::string, std::string> entries_;
};

}  // namespace tlm::assets
