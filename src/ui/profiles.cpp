/*
 * Manages the profile folders under a players folder. ProfileList keeps the folder names in the
 * order found, plus `order`, a row-to-index map that sortIndex rebuilds after every change, so
 * menu rows stay sorted while entries in `names` stay in place. Only remove moves an entry,
 * putting the last name into the freed slot. profilePlayerName reads active.txt and that profile's
 * config.cfg to get the name shown. Every filesystem call uses an error_code overload, so failures
 * end up as false, empty or partial results.
 */
#include "ui/profiles.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "util/ascii.hpp"

namespace tlm::ui {

namespace fsys = std::filesystem;

namespace {

// `ok` only reports whether the file opened, so an empty file gives empty text with `ok` true.
std::string readWhole(const fsys::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isDirectory(const fsys::path& path) {
    std::error_code ec;
    return fsys::is_directory(path, ec);
}

// Profile names compared byte by byte after lower-casing; a prefix comes first.
bool nameBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(util::asciiLower(x)) < static_cast<unsigned char>(util::asciiLower(y));
    });
}

}  // namespace

// Ruling out ".", ".." and separators makes `folder / name` always a direct child of the folder.
// The control-byte test also covers newline and tab.
bool plainProfileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\';
    });
}

std::string profilePlayerName(const fsys::path& playersFolder, const std::string& override) {
    if (!override.empty()) return override;
    bool ok = false;
    const std::string active = readWhole(playersFolder / "active.txt", ok);
    // Only the first line counts, with trailing CR, spaces and tabs cut, so a file written with
    // "\r\n" still names its profile.
    std::string profile = active.substr(0, active.find('\n'));
    while (!profile.empty() && (profile.back() == '\r' || profile.back() == ' ' || profile.back() == '\t'))
        profile.pop_back();
    if (!ok || !plainProfileName(profile)) return "player";

    const std::string config = readWhole(playersFolder / profile / "config.cfg", ok);
    if (ok) {
        const auto settings = parseConfig(config);
        const auto found = settings.find("name");
        if (found != settings.end() && !found->second.empty()) return found->second;
    }
    return profile == "default" ? "player" : profile;
}

bool runsInAppBundle(std::string_view path) { return path.find(".app/Contents/") != std::string_view::npos; }

// Each refresh resets the order to ascending. Listing stops at kMaxProfiles directories, and an
// error while opening or stepping keeps whatever was found so far. is_directory follows links, so
// a link to a folder is listed.
void ProfileList::refresh() {
    names.clear();
    ascending = true;
    std::error_code ec;
    fsys::directory_iterator it(folder, ec);
    for (; !ec && it != fsys::directory_iterator() && names.size() < kMaxProfiles; it.increment(ec)) {
        if (isDirectory(it->path())) names.push_back(it->path().filename().string());
    }
    sortIndex();
}

void ProfileList::sortIndex() {
    order.resize(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    // stable_sort keeps names that are equal ignoring case in found order. Descending order swaps
    // the arguments instead of reversing the result, so such ties stay in found order either way.
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return ascending ? nameBefore(names[a], names[b]) : nameBefore(names[b], names[a]);
    });
}

void ProfileList::toggleSort() {
    ascending = !ascending;
    sortIndex();
}

std::string ProfileList::name(int32_t row) const {
    if (row < 0 || static_cast<size_t>(row) >= order.size()) return {};
    return names[order[row]];
}

int32_t ProfileList::rowOf(std::string_view wanted) const {
    for (size_t row = 0; row < order.size(); ++row)
        if (util::equalsIgnoreAsciiCase(names[order[row]], wanted)) return static_cast<int32_t>(row);
    return -1;
}

// Reads the folder again instead of `names`, so it also sees folders past the 64 limit and folders
// made since the last refresh.
bool ProfileList::exists(std::string_view wanted) const {
    if (wanted.empty()) return false;
    std::error_code ec;
    fsys::directory_iterator it(folder, ec);
    for (; !ec && it != fsys::directory_iterator(); it.increment(ec)) {
        if (util::equalsIgnoreAsciiCase(it->path().filename().string(), wanted) && isDirectory(it->path()))
            return true;
    }
    return false;
}

// The name is cut to 31 bytes first, so a 40-byte name is checked and created as its first 31
// bytes. The checks run in the order of the failure codes, and create_directories makes the
// players folder when it is missing.
int32_t ProfileList::create(std::string wanted, int32_t& outRow) {
    outRow = -1;
    if (wanted.size() > kMaxNameBytes) wanted.resize(kMaxNameBytes);
    if (wanted.empty()) return EmptyName;
    if (names.size() >= kMaxProfiles) return Full;
    if (rowOf(wanted) >= 0) return Listed;
    if (!plainProfileName(wanted)) return NotCreated;
    const fsys::path path = folder / wanted;
    std::error_code ec;
    // symlink_status also counts a dangling link, so no folder is created where any entry of that
    // name exists.
    if (fsys::exists(fsys::symlink_status(path, ec))) return NotCreated;
    fsys::create_directories(folder, ec);
    if (!fsys::create_directory(path, ec) || ec) return NotCreated;
    names.push_back(wanted);
    sortIndex();
    outRow = rowOf(wanted);
    return Created;
}

// The name must match exactly, case included, unlike rowOf. The row is found before deleting;
// afterwards the same row points at the next name, or one row up when the last row was removed.
// Removing the only profile gives -1.
bool ProfileList::remove(std::string_view wanted, int32_t& outRow) {
    outRow = -1;
    if (names.empty()) return true;
    // Only a listed name is deleted, and only as a direct child of the folder.
    const auto listed = std::find(names.begin(), names.end(), wanted);
    if (listed == names.end() || !plainProfileName(wanted)) return false;
    const auto index = static_cast<int32_t>(listed - names.begin());
    const auto row = static_cast<int32_t>(std::find(order.begin(), order.end(), index) - order.begin());
    const fsys::path path = folder / *listed;
    std::error_code ec;
    const fsys::file_status status = fsys::symlink_status(path, ec);
    if (!fsys::exists(status)) return false;
    if (fsys::is_symlink(status))
        fsys::remove(path, ec);
    else
        fsys::remove_all(path, ec);
    // On failure `names` stays unchanged, even if remove_all deleted part of the folder.
    if (ec || fsys::exists(fsys::symlink_status(path, ec))) return false;

    *listed = names.back();
    names.pop_back();
    sortIndex();
    const auto count = static_cast<int32_t>(names.size());
    outRow = row >= count ? row - 1 : row;
    return true;
}

}  // namespace tlm::ui
