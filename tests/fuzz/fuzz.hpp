#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::fuzz {

// Named seed inputs of one target.
using Seeds = std::vector<std::pair<std::string, std::string>>;

// Defined by every target: its seed corpus, made with the tests' format writers.
Seeds seeds();

inline std::string_view input(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tlm::fuzz
