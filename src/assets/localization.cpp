/*
 * Builds one table from every ".str" file under "localizedstrings/" for a chosen language, keyed
 * by upper-case strings. load lists and reads the files. readFile cuts each file into lines for a
 * StrFileReader, which turns REFERENCE blocks into entries keyed by the file's base name plus the
 * reference. expandLineBreaks then rewrites escaped line breaks across the whole map. find, add
 * and set upper-case their key the same way, so they reach entries read from files. A later file
 * or block writes over an earlier text stored under the same key.
 */
#include "assets/localization.hpp"

#include "util/ascii.hpp"

#include <optional>
#include <stdexcept>
#include <vector>

namespace tlm::assets {

namespace {

using util::asciiUpper;
using util::isAsciiSpace;

// Removes ASCII whitespace from both ends, so an all-space line becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

struct StrLine {
    std::string_view word;
    std::string_view rest;   // everything after the word
    std::string_view value;  // between the first quote after the word and the line's last quote
};

// Example: `  LANG_GERMAN  "Hallo"` gives word LANG_GERMAN, rest `  "Hallo"` and value Hallo. With
// no quote after the word, or only one, value stays empty because close is not past open.
StrLine splitLine(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && isAsciiSpace(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !isAsciiSpace(line[end])) ++end;
    StrLine out{line.substr(start, end - start), line.substr(end), {}};
    size_t open = line.find('"', end);
    size_t close = line.rfind('"');
    if (open != std::string_view::npos && close > open) out.value = line.substr(open + 1, close - open - 1);
    return out;
}

// The entries of one file as they are read: the pending reference and its English text.
class StrFileReader {
public:
    // languageKey_ is, for example, LANG_GERMAN for "german": the marker whose line holds the
    // chosen language's text.
    StrFileReader(std::map<std::string, std::string>& entries, std::string_view fileName,
                  std::string_view language)
        : entries_(entries), languageKey_("LANG_" + asciiUpper(language)) {
        // Keys are prefixed with the file's base name minus its last four characters (the ".str"
        // that load filters on), so "localizedstrings/menu.str" gives "MENU_". With no '/',
        // rfind's npos plus one is 0, so the whole name is used.
        std::string_view base = fileName.substr(fileName.rfind('/') + 1);
        prefix_ = asciiUpper(base.substr(0, base.size() >= 4 ? base.size() - 4 : 0)) + "_";
    }

    void line(std::string_view text) {
        StrLine parts = splitLine(text);
        // A REFERENCE line first closes the previous block, so that block's English fallback is
        // applied before the reference and English text are reset for the new one.
        if (parts.word == "REFERENCE") {
            finishEntry();
            reference_ = asciiUpper(trim(parts.rest));
            english_.clear();
            stored_ = false;
        } else if (parts.word == "LANG_ENGLISH") {
            // The English line is kept for the fallback and for "#same". When the chosen language
            // is English, this branch catches LANG_ENGLISH before the languageKey_ test, so its
            // texts reach the map only through finishEntry.
            english_ = parts.value;
        } else if (parts.word == languageKey_) {
            // Lines before any REFERENCE, and empty texts, are ignored, which leaves the block to
            // the English fallback.
            if (reference_.empty() || parts.value.empty()) return;
            // "#same" copies the English text read so far in this block, so it needs LANG_ENGLISH
            // to come earlier in the block.
            entries_[prefix_ + reference_] = parts.value == "#same" ? english_ : std::string(parts.value);
            stored_ = true;
        }
    }

    // English is the fallback for an entry without a text in the chosen language.
    void finishEntry() {
        // Writes nothing when the block has no reference, already stored its own text, or had no
        // English text. Otherwise it overwrites any existing key.
        if (!reference_.empty() && !stored_ && !english_.empty()) entries_[prefix_ + reference_] = english_;
    }

private:
    std::map<std::string, std::string>& entries_;
    std::string languageKey_;
    std::string prefix_;
    std::string reference_;
    std::string english_;
    // Whether the current block wrote its own-language text; when set, the English fallback is
    // suppressed.
    bool stored_ = false;
};

}  // namespace

void Localization::load(const fs::Vfs& vfs, std::string_view language) {
    for (const auto& name : vfs.list("localizedstrings/")) {
        std::string_view view(name);
        // Only names ending in ".str" are read; names shorter than four characters are skipped
        // before the suffix test.
        if (view.size() < 4 || view.substr(view.size() - 4) != ".str") continue;
        std::optional<std::vector<uint8_t>> bytes;
        try {
            bytes = vfs.read(view);
        } catch (const std::runtime_error&) {
            continue;  // a damaged member is skipped like a missing one
        }
        // A read that returns no bytes is skipped as well.
        if (!bytes) continue;
        readFile(view, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), language);
    }
    // Runs once after all files, over the whole map, so texts that came from earlier loads, add or
    // set are expanded too.
    expandLineBreaks();
}

// Lines end at '\n', with an optional '\r' removed. A last line without a newline is still passed
// on, and pos then moves past the end, which ends the loop.
void Localization::readFile(std::string_view fileName, std::string_view bytes, std::string_view language) {
    StrFileReader reader(entries_, fileName, language);
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        reader.line(line);
        pos = end + 1;
    }
    // The last block has no REFERENCE after it, so its fallback is applied here.
    reader.finishEntry();
}

// Each two-character backslash-n sequence becomes one newline; a backslash before any other
// character, or at the end, is kept. Example: `A\nB` (four characters) becomes A, newline, B.
void Localization::expandLineBreaks() {
    for (auto& [key, text] : entries_) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                out += '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        text = std::move(out);
    }
}

const std::string* Localization::find(std::string_view key) const {
    // The key is upper-cased because every stored key is upper case.
    auto it = entries_.find(asciiUpper(key));
    return it == entries_.end() ? nullptr : &it->second;
}

void Localization::add(std::string_view key, std::string text) {
    // try_emplace leaves the existing text in place when the key is already present.
    entries_.try_emplace(asciiUpper(key), std::move(text));
}

void Localization::set(std::string_view key, std::string text) {
    entries_[asciiUpper(key)] = std::move(text);
}

}  // namespace tlm::assets
