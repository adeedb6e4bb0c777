#pragma once

// The bytes that the tee's child program writes in each of its three stages.

#include <string>

namespace tlm::test {

inline std::string teePayload(int stage) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "stage " + std::to_string(stage) + " line " + std::to_string(i) + "\n";
    }
    for (int i = 0; i < 150000; ++i) text += static_cast<char>((i * 7 + stage) % 256);
    text += "\nstage " + std::to_string(stage) + " end\n";
    return text;
}

}  // namespace tlm::test
