#pragma once

// The localized string table: every ".str" file under "localizedstrings/" read for one
// language into one map from upper-case key to text. Texts stay in the game's code page.

#include <map>
#include <string>
#include <string_view>

namespace tlm::assets {

class Localization {
public:
    // Reads every ".str" file for the language, adding to what the table holds. `files` is
    // the virtual file system or anything with the same `list(prefix)`, giving sorted
    // names, and `read(name)`, giving an optional byte container.
    template <class Files>
    void load(const Files& files, std::string_view language) {
        for (const auto& name : files.list("localizedstrings/")) {
            std::string_view view(name);
            if (view.size() < 4 || view.substr(view.size() - 4) != ".str") continue;
            auto bytes = files.read(view);
            if (!bytes) continue;
            readFile(view, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                     language);
        }
        expandLineBreaks();
    }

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
