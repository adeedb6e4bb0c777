#pragma once

// Inputs of the server fuzz targets: requests separated by 0 bytes, each led by one byte
// that picks its sender and timing; '@' in a request stands for the sender's challenge.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.hpp"

namespace tlm::fuzz {

// Calls visit(pick, text) for each non-empty request, `text` with '@' replaced by what
// challengeOf(pick) answers.
template <typename ChallengeOf, typename Visit>
void forEachRequest(std::string_view input, ChallengeOf challengeOf, Visit visit) {
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\0', pos);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view request = input.substr(pos, end - pos);
        pos = end + 1;
        if (request.empty()) continue;
        const auto pick = static_cast<uint8_t>(request[0]);
        const std::string challenge = std::to_string(challengeOf(pick));
        std::string text(request.substr(1));
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + challenge.size())) {
            text.replace(at, 1, challenge);
        }
        visit(pick, text);
    }
}

}  // namespace tlm::fuzz
