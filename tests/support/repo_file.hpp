#pragma once

// Reads a file of the source tree, for tests and benchmarks that use checked-in inputs.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tlm::test {

// The bytes of TLM_SOURCE_DIR/<relative>, or nothing when the file cannot be read.
inline std::optional<std::string> readRepoFile(const std::string& relative) {
    std::ifstream in(std::string(TLM_SOURCE_DIR) + "/" + relative, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tlm::test
