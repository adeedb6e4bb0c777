#pragma once

// Chat: the cleaners of names and texts, the server side of a message (mpSay) and the ring
// of display lines that a client keeps (MpChatBuffer).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;

// Colour codes (a caret and a digit) and bytes outside 32..126 left out.
std::string mpCleanString(std::string_view text);
// The name a client slot keeps: at most 31 bytes, leading blanks dropped, blank runs cut to
// three, "^0" dropped, no control bytes, double quotes or backslashes; "UnnamedPlayer" when
// nothing but colour codes remains.
std::string mpCleanName(std::string_view name);
// The first 149 bytes of a received message without byte 0x19.
std::string mpChatReceived(std::string_view text);

// A message of the slot's player to everybody, or (mode 1) to its team.
void mpSay(World& world, int32_t slot, int32_t mode, std::string_view text);

// The last chat lines shown by a client, wrapped at 90 visible bytes, fading out.
struct MpChatBuffer {
    struct Line {
        std::string text;
        float alpha = 0.0f;
        int32_t colour = -1;  // the digit of a leading colour code, or -1
    };

    std::array<std::string, 8> lines;
    std::array<int64_t, 8> times{};
    int32_t head = 0;  // lines added so far
    int32_t tail = 0;  // first line still shown

    void add(std::string_view text, int64_t time, int32_t height, int64_t holdTime);
    std::vector<Line> frame(int64_t now, int32_t height, int64_t holdTime);
};

// sayall, sayteam and pingplayer.
void registerChatBuiltins(World& world);

}  // namespace tlm::game
