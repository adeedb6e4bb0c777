/*
 * Checks ByteCursor, which reads little-endian integers, floats and NUL-terminated strings from a
 * byte string in sequence. When a read would pass the end, it throws the message given at
 * construction. The Bytes builder writes the values in order, and the cursor must read them back
 * leaving zero bytes.
 */
#include "support/bytes.hpp"
#include "util/le.hpp"

#include <gtest/gtest.h>

using tlm::util::ByteCursor;

TEST(ByteCursor, ReadsLittleEndianValuesInOrder) {
    tlm::test::Bytes b;
    b.u8(0xAB).u16(0x1234).u32(0xDEADBEEF).i32(-5).f32(1.5f).cstr("name").u64(0x0102030405060708ull);
    ByteCursor c(b.str(), "fmt: file too small");
    EXPECT_EQ(c.u8(), 0xAB);
    EXPECT_EQ(c.u16(), 0x1234);
    EXPECT_EQ(c.u32(), 0xDEADBEEFu);
    EXPECT_EQ(c.i32(), -5);
    EXPECT_EQ(c.f32(), 1.5f);
    EXPECT_EQ(c.cstr(), "name");
    EXPECT_EQ(c.u64(), 0x0102030405060708ull);
    EXPECT_EQ(c.remaining(), 0u);
}

TEST(ByteCursor, ReadPastTheEndThrowsTheFormatsMessage) {
    std::string data("\x01\x02\x03", 3);
    ByteCursor c(data, "fmt: file too small");
    // Leaves one of the three bytes, so the next two-byte read must fail.
    c.u16();
    try {
        c.u16();
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "fmt: file too small");
    }
    EXPECT_EQ(c.position(), 2u);  // a failed read consumes nothing
    EXPECT_THROW(c.seek(4), std::runtime_error);
    EXPECT_THROW(c.bytes(2), std::runtime_error);
    EXPECT_THROW(c.cstr(), std::runtime_error);  // no terminator
}
