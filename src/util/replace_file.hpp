#pragma once

// Replacing a file whole, so that readers never see it half written.

#include <filesystem>
#include <string_view>

namespace tlm::util {

// Writes the bytes to a temporary file beside the target, syncs and checks it, then renames
// it over the target. The target is untouched and no temporary file is left unless every
// step succeeds; false on any failure.
bool replaceFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tlm::util
