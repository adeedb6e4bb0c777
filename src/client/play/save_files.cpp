/*
 * Turns save names into files below a save folder, and reads and writes those files. Every path
 * goes through the name check, so readNamedSave and namedSaveExists refuse a bad name before
 * touching the disk.
 */
#include "client/play/save_files.hpp"

#include "util/replace_file.hpp"

#include <cctype>
#include <system_error>

namespace tlm::client {

namespace {

bool saveNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Besides the byte set, a '/' is refused at the start, at the end or right after another '/'. So
// "a/b" passes while "/a", "a/" and "a//b" fail. Since '.' is no name byte, "." and ".." levels
// cannot occur.
bool goodSaveName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSaveNameLength) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (saveNameByte(name[i])) continue;
        if (name[i] != '/' || i == 0 || i + 1 == name.size() || name[i - 1] == '/') return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> saveFilePath(const std::filesystem::path& folder, std::string_view name) {
    if (!goodSaveName(name)) return std::nullopt;
    return folder / (std::string(name) + ".svg");
}

std::string badSaveNameText(std::string_view name) { return "bad save name: " + std::string(name); }

bool writeSaveBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::error_code error;
    // The error_code overload reports instead of throwing, and its result is not consulted; only
    // the replace's result is returned.
    std::filesystem::create_directories(path.parent_path(), error);
    return util::replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string readNamedSave(const std::filesystem::path& folder, const std::string& name, game::LoadedSave& out) {
    const std::optional<std::filesystem::path> path = saveFilePath(folder, name);
    if (!path) return badSaveNameText(name);
    return game::readSaveFile(*path, name, out);
}

bool namedSaveExists(const std::filesystem::path& folder, std::string_view name) {
    const std::optional<std::filesystem::path> path = saveFilePath(folder, name);
    std::error_code error;
    // A bad name gives false without any filesystem query.
    return path && std::filesystem::is_regular_file(*path, error);
}

}  // namespace tlm::client
