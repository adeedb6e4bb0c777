#pragma once

// Checks that a folder is the game's main folder, and keeps the chosen folder as the
// "mainPath=" line of the settings file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::fs {

// Start of the names of a language's packs ("localized_<language>_zkNN.zkd").
inline constexpr std::string_view kLocalizedPrefix = "localized_";

struct GameDirCheck {
    // Required pack names not found: base packs first, then localized packs, each in
    // ascending number.
    std::vector<std::string> missing;
    // The language whose localized packs are all present, lower case; empty when none is.
    std::string language;
};

// Looks for "zk_00.zkd" to "zk_15.zkd" and "localized_<language>_zk00.zkd" to "..._zk10.zkd",
// ignoring case. Never throws for file system reasons.
GameDirCheck checkGameDir(const std::filesystem::path& folder);

// Why the folder cannot be the main folder, or an empty text when it can.
std::string mainDirError(const std::filesystem::path& folder);

// The folder stored in the settings file, or none.
std::optional<std::filesystem::path> readMainPath(const std::filesystem::path& settingsFile);

// Stores the folder as the first line of the settings file, keeping every other line but
// earlier "mainPath=" ones. The file is replaced only once its new contents are written
// in full; returns false when any step fails.
bool writeMainPath(const std::filesystem::path& settingsFile, const std::filesystem::path& mainPath);

}  // namespace tlm::fs
