/*
 * Checks and normalizes save names into paths below the save folder, picks the save folder itself,
 * and detects names that pass through an "internal" folder level.
 */
#include "game/save/save_names.hpp"

#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

constexpr size_t kMaxNameLength = 63;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isNameByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

}  // namespace

std::string saveFileName(std::string_view name, bool dashes) {
    if (name.size() > kMaxNameLength) return {};
    // The prefix test is case-sensitive. Example: with dashes, "autosave\m1-auto" becomes
    // "save/autosave/m1-auto.svg" because its separator is at index 8, while "a/b" becomes
    // "save/a-b.svg". Without dashes, "a//b" is refused at its second separator.
    const bool autosaveFolder = name.substr(0, 8) == "autosave";
    std::string cleaned;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (isSeparator(c)) {
            const bool folder = !dashes || (i == 8 && autosaveFolder);
            if (!folder) {
                cleaned += '-';
                continue;
            }
            // A folder separator needs a level on both sides; "/x" would leave the save folder.
            if (cleaned.empty() || cleaned.back() == '/' || i + 1 == name.size()) return {};
            cleaned += '/';
        } else if (isNameByte(c)) {
            cleaned += c;
        } else {
            return {};
        }
    }
    return "save/" + cleaned + ".svg";
}

std::filesystem::path saveDirectory(const char* override, const std::filesystem::path& preferenceFolder,
                                    const std::filesystem::path& baseFolder) {
    if (override != nullptr && *override != '\0') return std::filesystem::path(override);
    if (!preferenceFolder.empty()) return preferenceFolder / "save";
    return baseFolder / "save";
}

bool saveNameInternal(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (i > 0 && !isSeparator(name[i - 1])) continue;
        // Fewer than 9 bytes left cannot hold "internal/", and any later level start has even
        // fewer, so the scan ends.
        if (name.size() - i < 9) return false;
        if (util::equalsIgnoreAsciiCase(name.substr(i, 8), "internal") && name[i + 8] == '/') return true;
    }
    return false;
}

}  // namespace tlm::ui
