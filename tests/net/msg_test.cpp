/*
 * Tests Msg, the message buffer that packs bits and bytes: writer wraps a caller's array for
 * writing and reader wraps received bytes for reading. The cases pin down the exact byte layout
 * (bits filling a shared byte from the low end, little-endian integers, rounded angles) and the
 * room each write needs before it is refused. They also cover string length limits and character
 * mapping, the values reads return once the data runs out, and a seeded random round trip over
 * every integer width.
 */
#include "net/msg.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using tlm::net::Msg;

namespace {

// The bytes up to curSize, including a partly filled bit byte as a whole byte.
std::vector<uint8_t> written(const Msg& m) { return {m.data, m.data + m.curSize}; }

// A reader over a copy of the bytes, kept alive by the fixture.
struct Reader {
    // The Msg points into buffer, so the bytes live exactly as long as this struct; msg is set in
    // the body, after buffer holds its data.
    explicit Reader(std::vector<uint8_t> bytes) : buffer(std::move(bytes)) {
        msg = Msg::reader(buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    std::vector<uint8_t> buffer;
    Msg msg;
};

}  // namespace

// writeBit1 claims byte 0 and sets its low bit, and writeByte goes to byte 1. The seven bits then
// fill bits 1 to 7 of byte 0: 0b1011010 << 1 | 1 = 0b10110101.
TEST(Msg, BitsShareTheirByteWithBytesAppendedAfterIt) {
    uint8_t buf[16];
    Msg m = Msg::writer(buf, sizeof buf);
    m.writeBit1();
    m.writeByte(0xAB);
    m.writeBits(0b1011010, 7);
    EXPECT_FALSE(m.overflowed);
    EXPECT_EQ(written(m), (std::vector<uint8_t>{0b10110101, 0xAB}));

    Reader r(written(m));
    EXPECT_EQ(r.msg.readBit(), 1);
    EXPECT_EQ(r.msg.readByte(), 0xAB);
    EXPECT_EQ(r.msg.readBits(7), 0b1011010);
    EXPECT_FALSE(r.msg.overflowed);
}

// Angles are scaled by 65536/360 or 256/360. -90 becomes -16384, stored as 0x00 0xC0; 90 becomes
// 64 as a byte and 16384 (0x00 0x40) as a short. ±0.703125 scales to exactly ±0.5, which rounds to
// 0xFF and 0x01.
TEST(Msg, WritesLittleEndianIntegersAndAnglesExactly) {
    uint8_t buf[32];
    Msg m = Msg::writer(buf, sizeof buf);
    m.writeShort(0x1234);
    m.writeLong(-2);
    m.writeInt64(0x0102030405060708ll);
    m.writeAngle16(-90.0f);
    m.writeAngle8(90.0f);
    m.writeAngle8(-0.703125f);  // exactly -0.5: halves go away from zero
    m.writeAngle8(0.703125f);
    m.writeAngle16(90.0f);
    EXPECT_EQ(written(m), (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1,
                                                0x00, 0xC0, 64, 0xFF, 0x01, 0x00, 0x40}));
}

// readAngle16 scales the signed short by 360/65536, so 0x8000 reads as -180 and 0xFFFF as one unit
// below zero. Each row uses two readers because every read consumes its bytes.
TEST(Msg, ReadsSignedValuesAndAngles) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t shortValue;
        float angle;
    };
    const Case cases[] = {
        {{0xFF, 0x7F}, 32767, 32767 * 360.0f / 65536.0f},
        {{0x00, 0x80}, -32768, -180.0f},
        {{0x00, 0x40}, 16384, 90.0f},
        {{0xFF, 0xFF}, -1, -360.0f / 65536.0f},
    };
    for (const auto& c : cases) {
        Reader a(c.bytes), b(c.bytes);
        EXPECT_EQ(a.msg.readShort(), c.shortValue);
        EXPECT_EQ(b.msg.readAngle16(), c.angle);
    }
    // readLong reads -2; the next eight bytes, little-endian with the top byte 0x80, give the
    // int64 0x8000000000000001.
    Reader longs({0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x80});
    EXPECT_EQ(longs.msg.readLong(), -2);
    EXPECT_EQ(longs.msg.readInt64(), int64_t(0x8000000000000001ull));
}

// Each buffer is prefilled with 0xEE and offered one byte less than the write needs. A refusal
// must set overflowed, leave curSize at 0 and touch no byte. writeBits needs 4 free bytes even for
// one bit, and a string needs its text plus the 0 byte.
TEST(Msg, WritesRefuseByTheRoomEachNeeds) {
    // Each write is tried with exactly one byte less than it needs, then with enough.
    struct Case {
        const char* name;
        int32_t needs;
        void (*write)(Msg&);
    };
    const Case cases[] = {
        {"bits", 4, [](Msg& m) { m.writeBits(1, 1); }},
        {"bit0", 1, [](Msg& m) { m.writeBit0(); }},
        {"bit1", 1, [](Msg& m) { m.writeBit1(); }},
        {"byte", 1, [](Msg& m) { m.writeByte(7); }},
        {"short", 2, [](Msg& m) { m.writeShort(7); }},
        {"long", 4, [](Msg& m) { m.writeLong(7); }},
        {"int64", 8, [](Msg& m) { m.writeInt64(7); }},
        {"data", 5, [](Msg& m) { m.writeData("abcde", 5); }},
        {"string", 4, [](Msg& m) { m.writeString("abc"); }},
        {"angle8", 1, [](Msg& m) { m.writeAngle8(1); }},
        {"angle16", 2, [](Msg& m) { m.writeAngle16(1); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(size_t(c.needs), 0xEE);
        Msg small = Msg::writer(buf.data(), c.needs - 1);
        c.write(small);
        EXPECT_TRUE(small.overflowed) << c.name;
        EXPECT_EQ(small.curSize, 0) << c.name;
        EXPECT_EQ(buf[0], 0xEE) << c.name;  // nothing written
        Msg fits = Msg::writer(buf.data(), c.needs);
        c.write(fits);
        EXPECT_FALSE(fits.overflowed) << c.name;
    }
}

// writeBits needs 4 free bytes after curSize, so the second one-bit write into a 4-byte buffer is
// refused. bit stays at 1, although byte 0 still has seven free bits.
TEST(Msg, BitWritesNeedAFreeByteEvenWithRoomInTheCurrentBitByte) {
    uint8_t buf[4];
    Msg m = Msg::writer(buf, sizeof buf);
    m.writeBits(0, 1);  // 4 bytes free: allowed, claims byte 0
    EXPECT_FALSE(m.overflowed);
    m.writeBits(0, 1);  // 3 bytes free: refused although byte 0 has room
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.bit, 1);

    // Here a single-bit write needs one free byte after curSize. After writeByte, writeBit1 takes
    // byte 1 (bit 9); the next one finds no free byte and is refused, so bit stays at 9.
    m = Msg::writer(buf, 2);
    m.writeByte(1);
    m.writeBit1();  // claims the last byte
    // Cleared so that the next refusal shows up on its own.
    m.overflowed = false;
    m.writeBit1();
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.bit, 9);
    // A later write that fits is still performed.
    m = Msg::writer(buf, 2);
    m.writeLong(1);
    // overflowed stays set from the refused writeLong, yet this byte is still written at position
    // 0.
    m.writeByte(9);
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(written(m), std::vector<uint8_t>{9});
}

// writeString takes at most 1023 characters and writeBigString at most 8191. Each writes the text
// and a 0 byte, so 1023 characters cost 1024 bytes. One character more writes only the 0 byte, as
// if the text were empty.
TEST(Msg, StringsUpToTheLimitAndBeyond) {
    std::vector<uint8_t> buf(20000);
    struct Case {
        size_t length;
        bool big;
        int32_t bytes;
    };
    const Case cases[] = {{0, false, 1}, {1023, false, 1024}, {1024, false, 1}, {8191, true, 8192}, {8192, true, 1}};
    for (const auto& c : cases) {
        Msg m = Msg::writer(buf.data(), static_cast<int32_t>(buf.size()));
        const std::string text(c.length, 'x');
        c.big ? m.writeBigString(text) : m.writeString(text);
        EXPECT_EQ(m.curSize, c.bytes) << c.length;
        EXPECT_EQ(buf[size_t(c.bytes) - 1], 0) << c.length;
    }
    // A text and its 0 byte must fit whole.
    Msg m = Msg::writer(buf.data(), 3);
    m.writeString("abc");
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.curSize, 0);
}

TEST(Msg, StringReadersMapCharactersAndStop) {
    // Split into two literals so that the hex escape \x92 does not take the following c as a
    // further hex digit.
    const std::string payload = "a%b\x92" "c\nd";
    struct Case {
        const char* name;
        std::string (Msg::*read)();
        std::string expected;
    };
    const Case cases[] = {
        {"string", &Msg::readString, "a%b'c\nd"},
        {"big", &Msg::readBigString, "a.b'c\nd"},
        {"line", &Msg::readStringLine, "a.b'c"},
    };
    // readString keeps '%' and turns 0x92 into an apostrophe. readBigString also turns '%' into
    // '.'. readStringLine does the same and also stops at the newline, consuming it, so a
    // following readString starts at "d".
    for (const auto& c : cases) {
        uint8_t buf[32];
        Msg w = Msg::writer(buf, sizeof buf);
        w.writeData(payload.data(), static_cast<int32_t>(payload.size()));
        w.writeByte(0);
        w.writeByte(0x55);
        Reader r(written(w));
        EXPECT_EQ((r.msg.*c.read)(), c.expected) << c.name;
        EXPECT_FALSE(r.msg.overflowed) << c.name;
        if (std::string(c.name) == "line") {
            EXPECT_EQ(r.msg.readString(), "d") << c.name;
        }
        EXPECT_EQ(r.msg.readByte(), 0x55) << c.name;  // the terminator was consumed
    }
    // Writing turns 0x92 into an apostrophe too.
    uint8_t buf[8];
    Msg w = Msg::writer(buf, sizeof buf);
    w.writeString("\x92x");
    EXPECT_EQ(written(w), (std::vector<uint8_t>{0x27, 'x', 0}));
}

// The reader keeps only the first 1023 characters but reads on to the 0 byte, so readCount is 1501
// (1500 characters plus the 0 byte). The next string, with no 0 byte before the end, returns what
// it read and sets overflowed.
TEST(Msg, StringReadsDropCharactersBeyondTheLimitAndStopAtTheEnd) {
    std::vector<uint8_t> bytes(1500, 'y');
    bytes.push_back(0);
    bytes.push_back('z');
    Reader r(bytes);
    EXPECT_EQ(r.msg.readString(), std::string(1023, 'y'));
    EXPECT_EQ(r.msg.readCount, 1501);
    EXPECT_FALSE(r.msg.overflowed);
    EXPECT_EQ(r.msg.readString(), "z");  // no terminator: what was read, and overflowed
    EXPECT_TRUE(r.msg.overflowed);
}

// Past the end, the bit, byte, short and long readers return -1, and readInt64 returns 0. Each of
// them sets overflowed.
TEST(Msg, ReadsPastTheEndReturnTheirFailureValues) {
    struct Case {
        const char* name;
        int64_t (*read)(Msg&);
        int64_t failure;
    };
    const Case cases[] = {
        {"bits", [](Msg& m) -> int64_t { return m.readBits(3); }, -1},
        {"bit", [](Msg& m) -> int64_t { return m.readBit(); }, -1},
        {"byte", [](Msg& m) -> int64_t { return m.readByte(); }, -1},
        {"short", [](Msg& m) -> int64_t { return m.readShort(); }, -1},
        {"long", [](Msg& m) -> int64_t { return m.readLong(); }, -1},
        {"int64", [](Msg& m) -> int64_t { return m.readInt64(); }, 0},
    };
    for (const auto& c : cases) {
        // Only the last received byte is unread, and the bit byte is used up.
        std::vector<uint8_t> bytes{0xFF, 0xAA, 0x00};
        Msg m = Msg::reader(bytes.data(), 2);  // the third byte is not received
        m.readByte();
        m.readByte();
        EXPECT_EQ(c.read(m), c.failure) << c.name;
        EXPECT_TRUE(m.overflowed) << c.name;
        // The failed read leaves readCount where the two byte reads put it.
        EXPECT_EQ(m.readCount, 2) << c.name;
    }
    // Bits gathered before running out are lost.
    std::vector<uint8_t> one{0xFF};
    Msg m = Msg::reader(one.data(), 1);
    // Twelve bits are asked from one received byte; the eight that were there are not returned,
    // only -1.
    EXPECT_EQ(m.readBits(12), -1);
    uint8_t dest[4] = {1, 2, 3, 4};
    // readData asks four bytes from a one-byte message: it reads nothing, fills all four
    // destination bytes with 0xFF and sets overflowed. A readAngle16 afterwards gets the short -1,
    // one angle unit below zero.
    Msg d = Msg::reader(one.data(), 1);
    d.readData(dest, 4);
    EXPECT_TRUE(d.overflowed);
    EXPECT_EQ(d.readCount, 0);
    for (uint8_t b : dest) EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(d.readAngle16(), 360.0f / 65536.0f * -1.0f);
}

TEST(Msg, RandomValuesOfEveryWidthRoundTrip) {
    // A fixed seed keeps the 500 items of each round the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(31);
    std::vector<uint8_t> buf(1 << 16);
    for (int round = 0; round < 20; ++round) {
        struct Item {
            int kind;
            int width;
            int64_t value;
        };
        std::vector<Item> items;
        Msg w = Msg::writer(buf.data(), static_cast<int32_t>(buf.size()));
        for (int i = 0; i < 500; ++i) {
            Item it{int(rng() % 6), int(rng() % 33), int64_t(uint64_t(rng()) << 32 | rng())};
            switch (it.kind) {
                // The value is cut to the width; width 0 masks it to 0, and 32 is special-cased to
                // keep every bit.
                case 0: it.value &= it.width == 32 ? 0xFFFFFFFFll : (1ll << it.width) - 1; w.writeBits(uint32_t(it.value), it.width); break;
                case 1: it.value &= 1; it.value ? w.writeBit1() : w.writeBit0(); break;
                case 2: it.value &= 0xFF; w.writeByte(int(it.value)); break;
                // Stored in the sign-extended form, because readShort and readLong return signed
                // values.
                case 3: it.value = int16_t(it.value); w.writeShort(int(it.value)); break;
                case 4: it.value = int32_t(it.value); w.writeLong(int32_t(it.value)); break;
                case 5: w.writeInt64(it.value); break;
            }
            items.push_back(it);
        }
        ASSERT_FALSE(w.overflowed);
        Msg r = Msg::reader(buf.data(), w.curSize);
        for (const auto& it : items) {
            int64_t got = 0;
            switch (it.kind) {
                // readBits returns a signed value, so it is taken as 32 unsigned bits to match the
                // masked value written.
                case 0: got = uint32_t(r.readBits(it.width)); break;
                case 1: got = r.readBit(); break;
                case 2: got = r.readByte(); break;
                case 3: got = r.readShort(); break;
                case 4: got = r.readLong(); break;
                case 5: got = r.readInt64(); break;
            }
            ASSERT_EQ(got, it.value) << "kind " << it.kind << " width " << it.width;
        }
        EXPECT_FALSE(r.overflowed);
        // The reader must consume exactly what the writer produced, including the last partly
        // filled bit byte.
        EXPECT_EQ(r.readCount, w.curSize);
    }
}
