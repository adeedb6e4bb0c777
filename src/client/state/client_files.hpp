#pragma once

// The game's files: the virtual file system over the main folder and the language.

#include "fs/vfs.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tlm::client {

struct ClientFiles {
    fs::Vfs vfs;
    std::string language;
};

// The language of the first "localized_<language>_zk..." entry of the folder in listing
// order, or `fallback`; listing errors are ignored.
std::string languageOfFolder(const std::filesystem::path& folder, const std::string& fallback);

// The whole file as bytes; none when it cannot be opened.
std::optional<std::string> readTextFile(const std::filesystem::path& path);

}  // namespace tlm::client
