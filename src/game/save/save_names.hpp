#pragma once

// Save names: a path below the save folder without the ".svg" extension, made of letters,
// digits, '_' and '-', with '/' between folder levels.

#include <filesystem>
#include <string>
#include <string_view>

namespace tlm::ui {

// "save/" + the cleaned name + ".svg", or empty for a name that is not acceptable: 64 bytes
// or more, a byte outside the name set, or a separator that starts or ends the name or
// follows another. '\' and '/' become '/'; with `dashes` they become '-', except the one
// right after a leading "autosave".
std::string saveFileName(std::string_view name, bool dashes);

// The override when it is set and not empty; else "save" in the preference folder, or in
// the base folder when there is no preference folder.
std::filesystem::path saveDirectory(const char* override, const std::filesystem::path& preferenceFolder,
                                    const std::filesystem::path& baseFolder);

// Whether a folder level of the name is "internal" in any letter case.
bool saveNameInternal(std::string_view name);

}  // namespace tlm::ui
