#pragma once

// The HUD's transient messages: printed and bold messages and obituary lines, on the wall
// clock in nanoseconds.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlm::game {

struct ScreenMessage {
    // An obituary line drawn with its kill icon instead of the text.
    struct Obit {
        std::string leftText;
        std::string rightText;
        std::string icon;  // material
        std::array<float, 3> leftColor{1.0f, 1.0f, 1.0f};
        std::array<float, 3> rightColor{1.0f, 1.0f, 1.0f};
        std::array<float, 2> iconSize{1.0f, 1.0f};  // fractions of the text height
        bool iconFlipped = false;
    };

    std::string text;  // as received: may hold localization keys and control bytes
    uint64_t expiresAt = 0;
    bool bold = false;  // the centre window
    uint64_t shownAt = 0;
    uint64_t hideAt = 0;
    std::shared_ptr<Obit> obit;
};

inline constexpr uint64_t kMessageShowNs = 5000000000ull;
inline constexpr uint64_t kBoldMessageShowNs = 8000000000ull;

// Appends a message shown from now for 5 s, or 8 s when bold.
void addScreenMessage(std::vector<ScreenMessage>& list, std::string text, bool bold, uint64_t nowNs);

// Removes the messages that expired before now, keeping the order of the rest.
void expireScreenMessages(std::vector<ScreenMessage>& list, uint64_t nowNs);

}  // namespace tlm::game
