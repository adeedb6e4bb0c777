#pragma once

// Save games on disk: which names may become files below the save folder, the safe write
// of a finished save and the read of a named one.

#include "game/save/save_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tlm::client {

inline constexpr size_t kMaxSaveNameLength = 63;

// The file of a save name: folder / (name + ".svg"). None unless the name is 1 to 63 bytes of
// letters, digits, '_' and '-', with '/' only between non-empty levels.
std::optional<std::filesystem::path> saveFilePath(const std::filesystem::path& folder, std::string_view name);
// "bad save name: " and the name.
std::string badSaveNameText(std::string_view name);

// Writes the bytes to a new file beside `path`, closes it with the result checked and
// renames it over `path`, making the parent folders first. False on any failure; the file at
// `path` is then unchanged and the new file removed.
bool writeSaveBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Reads the save of that name from the folder; the error text, empty on success. A bad
// name reads nothing and fails with badSaveNameText.
std::string readNamedSave(const std::filesystem::path& folder, const std::string& name, game::LoadedSave& out);
// Whether the name is good and its file exists.
bool namedSaveExists(const std::filesystem::path& folder, std::string_view name);

}  // namespace tlm::client
