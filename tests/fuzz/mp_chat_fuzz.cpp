// The chat cleaners and the chat buffer on random text, heights and times.
#include "fuzz.hpp"

#include "game/mp/chat.hpp"

#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"plain", std::string("\x08\x30\x2e") + "hello there\n^1Red^ Bird\x07\n   Bob\n^0^0"},
        {"long", std::string("\x02\x10\x27") + std::string(200, 'a') + "\n" + std::string(85, 'b') + " " +
                     std::string(30, 'c')},
        {"zero", std::string("\x00\x00\x00", 3) + "x\n\x19\x14\x15\x1f\"\\"},
    };
}

using tlm::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    if (in.size() < 3) return 0;
    // A signed byte modulo 12 gives -11..11, so negative heights reach the buffer too.
    const int32_t height = static_cast<int8_t>(in[0]) % 12;
    // Two big-endian bytes minus 100, giving -100..65435; the seed bytes 0x30 0x2e give 12334 -
    // 100 = 12234.
    const int64_t hold = (static_cast<uint8_t>(in[1]) << 8 | static_cast<uint8_t>(in[2])) - 100;
    std::string_view text = in.substr(3);

    tlm::game::MpChatBuffer buffer;
    int64_t now = 0;
    // Each line is one message, and the last piece without a line feed is still processed before
    // the loop ends; empty text runs once with an empty message.
    while (true) {
        const size_t end = text.find('\n');
        const std::string_view message = text.substr(0, end);

        const std::string clean = tlm::game::mpCleanString(message);
        for (char c : clean) check(c >= 32 && c <= 126);
        const std::string name = tlm::game::mpCleanName(message);
        check(name.size() <= 31);
        for (char c : name) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '"' && c != '\\');
        check(tlm::game::mpChatReceived(message).size() <= 149);

        buffer.add(message, now, height, hold);
        check(buffer.head >= buffer.tail);
        // The frame is taken 150 after the add, and every line it returns must have alpha in (0,
        // 1] and colour in -1..9.
        for (const tlm::game::MpChatBuffer::Line& line : buffer.frame(now + 150, height, hold))
            check(line.alpha > 0.0f && line.alpha <= 1.0f && line.colour >= -1 && line.colour <= 9);
        // The clock moves 10 per character, so longer messages age the earlier lines more.
        now += static_cast<int64_t>(message.size()) * 10;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
