#pragma once

// The game-folder step's record: the preference folder, the main folder, its language and
// the desktop size.

#include <filesystem>
#include <string>

namespace tlm::client {

struct AppStart {
    std::filesystem::path prefPath;  // ends with a path separator
    std::filesystem::path mainPath;
    std::string language;
    int desktopWidth = 0;  // 0, 0 when the desktop size cannot be read
    int desktopHeight = 0;
};

}  // namespace tlm::client
