/*
 * Checks a candidate game folder for its base and localized packs, says why a folder cannot be the
 * main folder, and reads and rewrites the "mainPath=" line of a settings file. checkGameDir lists
 * the folder's regular files once, lower-cased, and compares that set against pack names built
 * from the counts below. mainDirError accepts a folder as soon as one zk_*.zkd pack is found.
 * readMainPath and writeMainPath share readLines.
 */
#include "fs/gamedir.hpp"

#include "util/ascii.hpp"
#include "util/replace_file.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace tlm::fs {
namespace {

namespace stdfs = std::filesystem;

// Base packs are numbered 0 to 15 and localized packs 0 to 10, which matches the upper bound in
// parseLocalizedPack.
constexpr int kBasePackCount = 16;
constexpr int kLocalizedPackCount = 11;
constexpr std::string_view kMainPathKey = "mainPath=";

std::string basePackName(int number) {
    char name[16];
    // For example, 3 gives "zk_03.zkd". The name is lower case because it is compared against
    // lower-cased listings.
    std::snprintf(name, sizeof name, "zk_%02d.zkd", number);
    return name;
}

std::string localizedPackName(const std::string& language, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_zk%02d.zkd", number);
    return std::string(kLocalizedPrefix) + language + suffix;
}

// Splits "localized_<language>_zkNN.zkd" (NN at most 10) into language and number.
std::optional<std::pair<std::string, int>> parseLocalizedPack(const std::string& name) {
    // "zk < 11" below rejects an empty language. For "localized_en_zk07.zkd", zk is 12 and the
    // size is 21 (12 + 9), so the result is ("en", 7).
    if (!name.starts_with(kLocalizedPrefix) || name.size() < 19) return std::nullopt;
    size_t zk = name.rfind("_zk");
    if (zk == std::string::npos || zk < 11 || name.size() != zk + 9 || !name.ends_with(".zkd")) return std::nullopt;
    char tens = name[zk + 3], ones = name[zk + 4];
    if (!util::isAsciiDigit(tens) || !util::isAsciiDigit(ones)) return std::nullopt;
    int number = (tens - '0') * 10 + (ones - '0');
    if (number > 10) return std::nullopt;
    return std::pair{name.substr(kLocalizedPrefix.size(), zk - kLocalizedPrefix.size()), number};
}

// Lines split at '\n'; none when the file cannot be opened.
std::optional<std::vector<std::string>> readLines(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

GameDirCheck checkGameDir(const stdfs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // A listing error ends the loop quietly, so an unreadable folder reports every pack as
    // missing.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) names.insert(util::asciiLower(it->path().filename().native()));
    }

    GameDirCheck check;
    for (int n = 0; n < kBasePackCount; ++n)
        if (!names.count(basePackName(n))) check.missing.push_back(basePackName(n));

    std::map<std::string, std::set<int>> numbersByLanguage;
    for (const std::string& name : names)
        if (auto pack = parseLocalizedPack(name)) numbersByLanguage[pack->first].insert(pack->second);

    // The numbers are a set limited to 0..10, so a size of 11 means all are present. The first
    // such language in alphabetical order wins.
    for (const auto& [language, numbers] : numbersByLanguage) {
        if (numbers.size() == kLocalizedPackCount) {
            check.language = language;
            return check;
        }
    }

    // When there are no localized packs, `have` stays null and all eleven are reported under the
    // "<language>" placeholder. The strict ">" keeps the alphabetically first language on a tie.
    std::string candidate = "<language>";
    const std::set<int>* have = nullptr;
    for (const auto& [language, numbers] : numbersByLanguage) {
        if (!have || numbers.size() > have->size()) {
            candidate = language;
            have = &numbers;
        }
    }
    for (int n = 0; n < kLocalizedPackCount; ++n)
        if (!have || !have->count(n)) check.missing.push_back(localizedPackName(candidate, n));
    return check;
}

std::string mainDirError(const stdfs::path& folder) {
    const std::string& text = folder.native();
    std::error_code ec;
    stdfs::file_status status = stdfs::status(folder, ec);
    // A status error counts as a folder that does not exist.
    if (ec || !stdfs::exists(status)) return text + ": folder does not exist";
    if (!stdfs::is_directory(status)) return text + ": not a folder";

    stdfs::directory_iterator it(folder, ec);
    if (ec) return text + ": cannot read the folder (" + ec.message() + ")";
    for (stdfs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = util::asciiLower(it->path().filename().native());
        std::error_code typeEc;
        // A size of at least 8 leaves at least one character between "zk_" and ".zkd".
        if (name.starts_with("zk_") && name.size() >= 8 && name.ends_with(".zkd") && it->is_regular_file(typeEc))
            return {};
    }
    return text + ": not a Varrowfield 2 main folder (no zk_*.zkd packs)";
}

std::optional<stdfs::path> readMainPath(const stdfs::path& settingsFile) {
    std::optional<std::vector<std::string>> lines = readLines(settingsFile);
    if (!lines) return std::nullopt;
    for (std::string& line : *lines) {
        // Drops the '\r' of CRLF files so the path does not end with it.
        if (line.ends_with('\r')) line.pop_back();
        // A key with an empty value is skipped, and the search goes on to later lines.
        if (line.starts_with(kMainPathKey) && line.size() > kMainPathKey.size())
            return stdfs::path(line.substr(kMainPathKey.size()));
    }
    return std::nullopt;
}

bool writeMainPath(const stdfs::path& settingsFile, const stdfs::path& mainPath) {
    // A line break in the folder would turn its tail into a line of its own.
    if (mainPath.native().find('\n') != std::string::npos) return false;

    std::error_code ec;
    std::optional<std::vector<std::string>> lines = readLines(settingsFile);
    // A settings file that exists but cannot be read would lose its other lines.
    if (!lines && stdfs::exists(settingsFile, ec)) return false;

    // The new key line comes first, and every older "mainPath=" line is dropped below.
    std::string contents = std::string(kMainPathKey) + mainPath.native() + "\n";
    for (const std::string& line : lines.value_or(std::vector<std::string>{}))
        if (!line.starts_with(kMainPathKey)) contents += line + "\n";

    // A failure here is ignored, so the result rests on replaceFile alone.
    if (settingsFile.has_parent_path()) stdfs::create_directories(settingsFile.parent_path(), ec);
    return util::replaceFile(settingsFile, contents);
}

}  // namespace tlm::fs
