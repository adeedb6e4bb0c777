/*
 * Checks StateWriter's byte layout against the Bytes builder: little-endian items with no padding,
 * strings as a u32 length followed by their bytes, and raw bytes with no length. The tests also
 * read the values back through StateReader and require every read that runs past the end,
 * including count checks, to throw "savegame: truncated state".
 */
#include "script/state_stream.hpp"

#include "support/bytes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using tlm::script::StateReader;
using tlm::script::StateWriter;
using tlm::test::Bytes;

namespace state_stream_test {

// Copies the writer's buffer into a string so it can be compared with Bytes::str.
std::string bytesOf(const StateWriter& w) { return std::string(w.bytes.begin(), w.bytes.end()); }

// Wraps the string's bytes as the pointer and length StateReader takes.
StateReader readerOf(const std::string& data) {
    return StateReader(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 17);
}

TEST(StateStream, WritesLittleEndianItemsWithoutGaps) {
    StateWriter w;
    w.u8(0xab);
    w.i32(-2);
    w.u32(0x01020304);
    w.i64(-3);
    w.u64(0x1122334455667788ull);
    w.f32(1.5f);
    w.str("hi");
    w.str("");
    w.raw("RAW");
    Bytes expected;
    // i64(-3) gives the same eight bytes as u64 of its two's-complement value; str("") is four
    // zero length bytes, and raw adds no length.
    expected.u8(0xab).i32(-2).u32(0x01020304).u64(static_cast<uint64_t>(-3)).u64(0x1122334455667788ull);
    expected.f32(1.5f).u32(2).raw("hi").u32(0).raw("RAW");
    EXPECT_EQ(bytesOf(w), expected.str());
}

TEST(StateStream, ReadsBackWhatWasWritten) {
    StateWriter w;
    w.u8(7);
    w.i32(-123456);
    w.u64(~0ull);
    w.i64(-5);
    w.f32(-0.25f);
    // The embedded NUL checks that strings go by their length, not by a terminator.
    w.str(std::string("a\0b", 3));
    std::string data = bytesOf(w);
    StateReader r = readerOf(data);
    EXPECT_EQ(r.u8(), 7);
    EXPECT_EQ(r.i32(), -123456);
    EXPECT_EQ(r.u64(), ~0ull);
    EXPECT_EQ(r.i64(), -5);
    EXPECT_EQ(r.f32(), -0.25f);
    EXPECT_EQ(r.str(), std::string("a\0b", 3));
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(StateStream, EveryShortReadFailsAsTruncated) {
    struct Case {
        const char* name;
        std::string data;
        std::function<void(StateReader&)> read;
    };
    // count(n) fails when the announced item count times n exceeds what is left: 3 items of 4
    // bytes need 12, and only 11 follow. A length of 0xffffffff fails the same way and does not
    // read past the buffer.
    const Case cases[] = {
        {"u8 of nothing", "", [](StateReader& r) { r.u8(); }},
        {"u32 of three bytes", std::string(3, '\0'), [](StateReader& r) { r.u32(); }},
        {"u64 of seven bytes", std::string(7, '\0'), [](StateReader& r) { r.u64(); }},
        {"f32 of two bytes", std::string(2, '\0'), [](StateReader& r) { r.f32(); }},
        {"string length cut", std::string(2, '\0'), [](StateReader& r) { r.str(); }},
        {"string bytes cut", Bytes().u32(5).raw("abcd").take(), [](StateReader& r) { r.str(); }},
        {"huge string length", Bytes().u32(0xffffffffu).raw("abcd").take(), [](StateReader& r) { r.str(); }},
        {"count beyond the bytes", Bytes().u32(3).raw("abcdefghijk").take(), [](StateReader& r) { r.count(4); }},
        {"huge count", Bytes().u32(0xffffffffu).take(), [](StateReader& r) { r.count(1); }},
    };
    for (const Case& c : cases) {
        StateReader r = readerOf(c.data);
        try {
            c.read(r);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "savegame: truncated state") << c.name;
        }
    }
}

// The 3 × 4 = 12 bytes fit exactly; count consumes only its u32, leaving all 12.
TEST(StateStream, CountThatFitsIsAccepted) {
    std::string data = Bytes().u32(3).raw("abcdefghijkl").take();
    StateReader r = readerOf(data);
    EXPECT_EQ(r.count(4), 3u);
    EXPECT_EQ(r.remaining(), 12u);
}

}  // namespace state_stream_test
