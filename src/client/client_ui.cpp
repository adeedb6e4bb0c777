/*
 * Picks the save folder from an environment value, then the base folder, then the main folder.
 */
#include "client/client_ui.hpp"

namespace tlm::client {

std::filesystem::path saveDirectory(const char* saveDirVariable, const std::filesystem::path& base,
                                    const std::filesystem::path& mainFolder) {
    if (saveDirVariable && *saveDirVariable) return saveDirVariable;
    if (!base.empty()) return base / "save";
    return mainFolder / "save";
}

}  // namespace tlm::client
