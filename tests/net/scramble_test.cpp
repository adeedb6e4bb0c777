/*
 * Tests scramble, which XORs a buffer in place with a key stream built from a start key and a
 * text, and commandHashKey, which hashes a text up to a length limit. The key stream is checked
 * three ways: applying it twice restores the data, small golden masks, and a byte-by-byte model
 * for long buffers.
 */
#include "net/scramble.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tlm::net::commandHashKey;
using tlm::net::scramble;

// Because scramble XORs with a mask that depends only on key, text and position, a second call
// with the same arguments undoes the first. Any non-empty buffer must change on the first call.
TEST(Scramble, TwiceWithTheSameArgumentsRestoresTheBytes) {
    for (const std::string text : {"", "q", "abc"}) {
        for (int count = 0; count <= 10; ++count) {
            std::vector<uint8_t> original(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) original[size_t(i)] = uint8_t(i * 37 + 5);
            auto bytes = original;
            scramble(bytes.data(), count, 0x5A, text);
            if (count > 0) {
                EXPECT_NE(bytes, original) << text << " " << count;
            }
            scramble(bytes.data(), count, 0x5A, text);
            EXPECT_EQ(bytes, original) << text << " " << count;
        }
    }
}

// Scrambling zeros exposes the mask itself. With text "AB" and key 0x10 it runs 0x10^0x41=0x51,
// then 0x51^(0x42<<1)=0xD5, then 0xD5^0x41=0x94, then 0x94^0x84=0x10. With 0xC8, the shifted 0x190
// keeps only its low byte, so 0xC8^0x90 gives 0x58.
TEST(Scramble, KeyStream) {
    struct Case {
        std::string text;
        uint8_t key;
        std::vector<uint8_t> mask;
    };
    const Case cases[] = {
        {"", 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},                // the key itself
        {"AB", 0x10, {0x51, 0xD5, 0x94, 0x10}},              // odd positions mix in the character shifted left
        {"A", 0x10, {0x51, 0xD3, 0x92, 0x10}},               // one character reused from the start
        {std::string("\xC8", 1), 0x00, {0xC8, 0x58, 0x90}},  // the shifted high bit falls off the byte
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.mask.size(), 0);
        scramble(bytes.data(), int(bytes.size()), c.key, c.text);
        EXPECT_EQ(bytes, c.mask) << c.text;
    }
    // A negative count must leave the buffer alone.
    uint8_t untouched[2] = {1, 2};
    scramble(untouched, -1, 0xFF, "x");
    EXPECT_EQ(untouched[0], 1);
}

// Long messages reuse the mask once it repeats: the same bytes as building it byte by byte.
TEST(Scramble, LongMessagesMatchTheMaskBuiltByteByByte) {
    // The counts straddle the point where the mask starts repeating, up to 6002 bytes, including a
    // 1500-byte text.
    for (const std::string& text : std::vector<std::string>{"", "q", "ab", "abc", "score 12", std::string(1500, 'x')}) {
        for (const int count : {3, 4, 7, 9, 12, 33, 65, 6001, 6002}) {
            std::vector<uint8_t> bytes(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) bytes[size_t(i)] = uint8_t(i * 29 + 3);
            std::vector<uint8_t> want = bytes;
            uint32_t k = 0xA7;
            for (int i = 0; i < count; ++i) {
                const uint32_t c = text.empty() ? 0 : uint8_t(text[size_t(i) % text.size()]);
                k = (k ^ (i % 2 == 1 ? c << 1 : c)) & 0xFF;
                want[size_t(i)] ^= uint8_t(k);
            }
            scramble(bytes.data(), count, 0xA7, text);
            EXPECT_EQ(bytes, want) << text.size() << " " << count;
        }
    }
}

// An empty text and a maxLength of 0 both hash to 0. Bytes above 0x7F are counted as negative.
// Large inputs wrap the 32-bit sum. The two checks after the table show that only the first
// maxLength bytes count and that hashing stops at an embedded zero byte.
TEST(CommandHashKey, Values) {
    struct Case {
        std::string text;
        int maxLength;
        int32_t hash;
    };
    const Case cases[] = {
        {"", 32, 0},
        {"a", 32, 11548},
        {"a", 0, 0},
        {"hello world", 32, 138303},
        {"\xff", 32, -119},  // bytes above 0x7F count negative
        {std::string("cmd 12 abc \x80\x90"), 32, 67313},
        {std::string(40, 'x'), 32, 516216},
        {std::string(100000, 'z'), 1 << 30, 1561833549},  // the sum wraps
    };
    for (const auto& c : cases) EXPECT_EQ(commandHashKey(c.text, c.maxLength), c.hash) << c.text.substr(0, 20);
    EXPECT_EQ(commandHashKey(std::string(40, 'x'), 32), commandHashKey(std::string(32, 'x'), 1000));
    EXPECT_EQ(commandHashKey(std::string("hello\0tail", 10), 32), commandHashKey("hello", 32));
}
