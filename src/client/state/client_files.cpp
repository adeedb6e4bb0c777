/*
 * Finds a folder's language from its localized file names and reads whole files into strings.
 */
#include "client/state/client_files.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tlm::client {

std::string languageOfFolder(const std::filesystem::path& folder, const std::string& fallback) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "localized_" is 10 bytes and "_zk" is 3, so shorter names cannot match; the "_zk" search
        // starts after the prefix, so "localized_english_zk00" gives "english" and "localized__zk"
        // gives an empty language.
        if (name.size() < 13 || name.rfind("localized_", 0) != 0) continue;
        const size_t zk = name.find("_zk", 10);
        if (zk != std::string::npos) return name.substr(10, zk - 10);
    }
    return fallback;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path) {
    // Binary mode returns the bytes unchanged, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tlm::client
