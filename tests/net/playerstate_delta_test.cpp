/*
 * Tests writeDeltaPlayerState and readDeltaPlayerState on the fixed-size player state record.
 * code() writes a record against an old one or against zeros, then reads it back into a record
 * filled with 0xEE. It returns the cost, the decoded record and the bytes. The tests pin exact bit
 * costs for the field table rows, the six status words at 300, the counter blocks at 324 and 836,
 * the 16 objective rows of 28 bytes at 1508, and the two HUD arrays of 31 elements of 128 bytes at
 * 1960 and 5928. Random round trips, in-place decoding, a raised row count and cut-short input are
 * also checked.
 */
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"
#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using tlm::net::Msg;
using tlm::test::bitCost;
using tlm::test::bitsOf;
using tlm::test::getU32;
using tlm::test::putU32;

namespace {

using Record = std::vector<uint8_t>;


Record zeros() { return Record(size_t(tlm::net::kPlayerStateSize), 0); }

// Looks a field up by name in kPlayerStateFields and returns -1 when none matches; callers assert
// the result is not negative.
int32_t offsetOf(const char* name) {
    for (const auto& f : tlm::net::kPlayerStateFields) {
        if (f.name == name) return f.offset;
    }
    return -1;
}

// bits is the writer's bitCost, decoded is the record read back, and bytes is the written buffer
// trimmed to curSize.
struct Coded {
    int bits;
    Record decoded;
    std::vector<uint8_t> bytes;
};

// Codes `to` against `from` (null: zeros) and decodes it against `decodeFrom`.
Coded code(const Record* from, const Record& to, const Record* decodeFrom = nullptr) {
    std::vector<uint8_t> buf(65536);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaPlayerState(w, from ? from->data() : nullptr, to.data());
    EXPECT_FALSE(w.overflowed);
    buf.resize(size_t(w.curSize));
    Msg r = Msg::reader(buf.data(), w.curSize);
    // The 0xEE fill makes any byte the reader leaves unwritten show up as a mismatch against `to`.
    Coded c{bitCost(w), Record(to.size(), 0xEE), buf};
    // Unless a separate base is given, decoding uses the same base as coding, null included.
    if (!decodeFrom) decodeFrom = from;
    tlm::net::readDeltaPlayerState(r, decodeFrom ? decodeFrom->data() : nullptr, c.decoded.data());
    EXPECT_FALSE(r.overflowed);
    return c;
}

}  // namespace

// Against itself the record writes a first byte of 0 and then 8 more zero bits, 16 in all.
TEST(PlayerStateDelta, UnchangedStateCostsOneByteAndEightBits) {
    Record a = zeros();
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7);
    const auto coded = code(&a, a);
    EXPECT_EQ(coded.bits, 16);
    EXPECT_EQ(coded.bytes, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(coded.decoded, a);
}

// The first byte counts rows sent, here 1 for command time at offset 0. Then come its changed bit,
// 32 bits of value and the trailing 8 bits.
TEST(PlayerStateDelta, CommandTimeAloneAgainstNoOldState) {
    Record s = zeros();
    putU32(s.data(), 0, 123456);
    const auto coded = code(nullptr, s);
    EXPECT_EQ(coded.bits, 8 + 1 + 32 + 8);
    EXPECT_EQ(coded.bytes[0], 1);  // p
    EXPECT_EQ(coded.decoded, s);
}

TEST(PlayerStateDelta, FieldCodings) {
    struct Case {
        const char* field;
        uint32_t from, to;
        int bits;  // of the field after its changed bit
        uint32_t decoded;
    };
    const Case cases[] = {
        {"velocity[0]", bitsOf(2.0f), bitsOf(0.0f), 1 + 5 + 8, bitsOf(0.0f)},  // no zero shortcut
        {"velocity[0]", bitsOf(2.0f), 0x80000000u, 1 + 5 + 8, bitsOf(0.0f)},
        {"velocity[0]", 0, bitsOf(-4096.0f), 1 + 5 + 8, bitsOf(-4096.0f)},
        {"velocity[0]", 0, bitsOf(4096.0f), 1 + 32, bitsOf(4096.0f)},
        {"velocity[0]", 0, bitsOf(0.5f), 1 + 32, bitsOf(0.5f)},
        {"viewangles[1]", bitsOf(10.0f), 0x80000000u, 1 + 16, bitsOf(0.0f)},  // pattern not zero
        {"viewangles[1]", bitsOf(10.0f), 0, 1, 0},
        {"movementDir", 0, uint32_t(-1), 8, uint32_t(-1)},
        {"weaponTime", 0, uint32_t(-300), 16, uint32_t(-300)},
        {"pm_flags", 0, 0x7FFFFFF, 3 + 24, 0x7FFFFFF},
        {"pm_flags", 5, 0, 3 + 24, 0},  // no zero shortcut for integers either
        {"viewHeightBlendDown", 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const int32_t offset = offsetOf(c.field);
        ASSERT_GE(offset, 0) << c.field;
        // position is the field's row in the table; each earlier unchanged row costs one 0 bit.
        int position = 0;
        while (tlm::net::kPlayerStateFields[size_t(position)].offset != offset) ++position;
        Record from = zeros(), to = zeros();
        putU32(from.data(), offset, c.from);
        putU32(to.data(), offset, c.to);
        const auto coded = code(&from, to);
        // For example, velocity[0] to 0.0f costs 8 + position + 1 + 14 + 8 bits.
        EXPECT_EQ(coded.bits, 8 + position + 1 + c.bits + 8) << c.field;
        EXPECT_EQ(getU32(coded.decoded.data(), offset), c.decoded) << c.field;
    }
    // movementDir -1 is the one byte FF after the bits of the earlier rows.
    Record to = zeros();
    putU32(to.data(), offsetOf("movementDir"), uint32_t(-1));
    const auto coded = code(nullptr, to);
    // The count byte is one past the last changed row, so with row 9 changed, ten rows are sent.
    EXPECT_EQ(coded.bytes[0], 10);    // p: movementDir is row 9
    EXPECT_EQ(coded.bytes[3], 0xFF);  // after the bytes claimed by the rows' bits
}

// Status words travel in limited widths. 40000 comes back as -25536, which is 40000 - 65536 in a
// 16-bit short. Word 3 keeps 6 bits (70 & 63 = 6), and word 5 keeps 8 bits (300 & 255 = 44).
// Counter 17 of the block at 324 wraps the same way as 40000.
TEST(PlayerStateDelta, StatusWordsAndCountersKeepTheirTravellingBits) {
    Record to = zeros();
    const int32_t words[6] = {100, -5, 40000, 70, 7, 300};
    for (int k = 0; k < 6; ++k) putU32(to.data(), 300 + 4 * k, uint32_t(words[k]));
    putU32(to.data(), 324 + 4 * 17, 40000);
    putU32(to.data(), 836 + 4 * 63, uint32_t(-2));
    const auto coded = code(nullptr, to);
    const int32_t expected[6] = {100, -5, -25536, 6, 7, 44};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(int32_t(getU32(coded.decoded.data(), 300 + 4 * k)), expected[k]) << k;
    EXPECT_EQ(int32_t(getU32(coded.decoded.data(), 324 + 4 * 17)), -25536);
    EXPECT_EQ(int32_t(getU32(coded.decoded.data(), 836 + 4 * 63)), -2);
    // p, status (1 + 6 + 4 shorts + 6 + 8), first block (1, groups 0 1+16+16 0 0),
    // second block (groups 0 0 0 1+16+16), objectives and HUD.
    EXPECT_EQ(coded.bits, 8 + 85 + 37 + 36 + 2);
}

TEST(PlayerStateDelta, HudArraysEndAtTheFirstEmptyElement) {
    Record from = zeros(), to = zeros();
    // The two arrays are contiguous: 1960 + 31 * 128 = 5928, and 5928 + 31 * 128 = 9896. Offset
    // 112 of an element holds a float.
    const int32_t second = 5928, first = 1960;
    for (int i = 0; i < 31; ++i) {  // the old state had all 31 elements of both arrays
        putU32(from.data(), second + i * 128, 2);
        putU32(from.data(), first + i * 128, 3);
        putU32(from.data(), first + i * 128 + 112, bitsOf(float(i)));
    }
    to = from;
    putU32(to.data(), second + 2 * 128, 0);  // third element empty: two are sent
    putU32(to.data(), second + 2 * 128 + 4, bitsOf(9.0f));  // ignored behind it
    putU32(to.data(), second + 1 * 128 + 124, 1);           // foreground of the second
    for (int i = 0; i < 31; ++i) putU32(to.data(), first + i * 128 + 112, bitsOf(float(i + 1)));
    const auto coded = code(&from, to);

    Record expected = to;
    // Decoding stops at the first empty element and clears everything behind it, so the 9.0f set
    // behind it is lost.
    std::fill(expected.begin() + second + 2 * 128, expected.begin() + second + 31 * 128, 0);
    EXPECT_EQ(coded.decoded, expected);
    // Unchanged field list, status, counters and objectives: 8 + 1 + 1 + 4 + 1 bits; then
    // the HUD bit; second array: count, q = 0 with its one bit, q = 31 and 32 fields;
    // first array: 31 elements with q = 12 (value).
    const int secondArray = 5 + (5 + 1) + (5 + 31 + 3);
    const int valueField = 1 + 1 + 1 + 5 + 8;  // a whole float
    const int firstArray = 5 + 31 * (5 + 12 + valueField);
    EXPECT_EQ(coded.bits, 15 + 1 + secondArray + firstArray);
}

TEST(PlayerStateDelta, ObjectiveRows) {
    Record from = zeros(), to = zeros();
    // This is row 3 of the objective rows, at 1508 + 3 * 28 = 1592.
    const int32_t row = 1508 + 3 * 28;
    putU32(to.data(), row, 9);  // 3 bits: 1
    putU32(to.data(), row + 4, bitsOf(100.0f));
    putU32(to.data(), row + 24, 4095);
    const auto coded = code(&from, to);
    Record expected = to;
    // The row's state keeps 3 bits, so 9 decodes as 9 & 7 = 1.
    putU32(expected.data(), row, 1);
    EXPECT_EQ(coded.decoded, expected);
    // 16 rows of state bits and one list bit, the changed row's 6 fields in full.
    const int changedRow = 1 + (1 + 1 + 1 + 5 + 8) + 1 + 1 + (1 + 1 + 12) + 1 + 1;
    // changedRow = 35, and the total is 8 + 1 + 1 + 4 + 1 + 64 + 34 + 1 = 114 bits.
    EXPECT_EQ(coded.bits, 8 + 1 + 1 + 4 + 1 + 16 * 4 + (changedRow - 1) + 1);
}

TEST(PlayerStateDelta, RandomStatesRoundTripAgainstRandomBases) {
    std::mt19937 rng(108);
    for (int round = 0; round < 1000; ++round) {
        Record from = zeros();
        for (auto& b : from) b = uint8_t(rng());
        Record to = from;
        // A quarter of the rounds change nothing; the rest make 0 to 199 random field changes.
        const int changes = int(rng() % 4) == 0 ? 0 : int(rng() % 200);
        for (int c = 0; c < changes; ++c) {
            const auto& f = tlm::net::kPlayerStateFields[rng() % tlm::net::kPlayerStateFields.size()];
            putU32(to.data(), f.offset, tlm::test::codableValue(rng, f.bits));
        }
        if (rng() % 2) {
            const int k = int(rng() % 6);
            // Each status value is kept inside the width that survives the trip: under 64 for word
            // 3, under 256 for word 5, and a 16-bit signed value for the others.
            const uint32_t v = k == 3 ? rng() % 64 : k == 5 ? rng() % 256 : uint32_t(int32_t(int16_t(rng())));
            putU32(to.data(), 300 + 4 * k, v);
        }
        for (int32_t block : {324, 836}) {
            if (rng() % 2) putU32(to.data(), block + 4 * int(rng() % 64), uint32_t(int32_t(int16_t(rng()))));
        }
        if (rng() % 2) {
            // Objective states stay under 8, so the 3-bit state decodes unchanged.
            for (int r = 0; r < 16; ++r) {
                const int32_t at = 1508 + r * 28;
                putU32(to.data(), at, rng() % 8);
                for (const auto& f : tlm::net::kObjectiveFields) {
                    if (rng() % 2) putU32(to.data(), at + f.offset, tlm::test::codableValue(rng, f.bits));
                }
            }
        }
        if (rng() % 2) {
            for (int32_t array : {1960, 5928}) {
                // Elements at or past count are zeroed and the ones before get a non-zero type.
                // The first empty element then ends each array exactly where the data ends, and
                // the round trip stays exact.
                const int count = int(rng() % 32);
                for (int i = 0; i < 31; ++i) {
                    uint8_t* elem = to.data() + array + i * 128;
                    if (i >= count) {
                        std::fill(elem, elem + 128, 0);
                        continue;
                    }
                    for (const auto& f : tlm::net::kHudElemFields) {
                        if (rng() % 3 == 0) putU32(elem, f.offset, tlm::test::codableValue(rng, f.bits));
                    }
                    putU32(elem, 0, 1 + rng() % 15);  // a non-empty type
                }
            }
        } else {
            // Without a HUD change the arrays must already be in their sent form.
            for (int32_t at = 1960; at < 9896; at += 128) {
                // Every type is made non-zero so no element is cut off, and `from` then copies
                // `to`, leaving the HUD unchanged.
                if (getU32(to.data(), at) == 0) putU32(to.data(), at, 1);
            }
            from = to;
        }
        const bool fromZero = rng() % 10 == 0;
        const auto coded = fromZero ? code(nullptr, to) : code(&from, to);
        if (fromZero) continue;  // against zeros the random base bytes do not carry over
        ASSERT_EQ(coded.decoded, to) << "round " << round;
    }
}

// Only the last row changes, so the count byte is 105, one past it. Raising it to 255 must still
// read just the table's rows and the written bytes.
TEST(PlayerStateDelta, ARowCountBeyondTheTableReadsOnlyItsRows) {
    Record from = zeros(), to = zeros();
    putU32(to.data(), tlm::net::kPlayerStateFields.back().offset, 77);
    std::vector<uint8_t> buf(4096);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaPlayerState(w, from.data(), to.data());
    ASSERT_EQ(buf[0], 105);
    buf[0] = 255;
    Msg r = Msg::reader(buf.data(), w.curSize);
    Record out(to.size());
    tlm::net::readDeltaPlayerState(r, from.data(), out.data());
    EXPECT_EQ(out, to);
    EXPECT_EQ(r.readCount, w.curSize);
    EXPECT_FALSE(r.overflowed);
}

// The same buffer serves as base and output; every HUD type is set to 1 so the arrays are not cut
// off.
TEST(PlayerStateDelta, DecodesInPlace) {
    std::mt19937 rng(11);
    Record from = zeros();
    for (auto& b : from) b = uint8_t(rng() % 3);
    Record to = from;
    putU32(to.data(), 24, bitsOf(-12.0f));
    putU32(to.data(), 324, 9);
    putU32(to.data(), 1960 + 128 * 2 + 8, bitsOf(100.0f));
    for (int32_t at = 1960; at < 9896; at += 128) putU32(to.data(), at, 1);
    std::vector<uint8_t> buf(65536);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaPlayerState(w, from.data(), to.data());
    Msg r = Msg::reader(buf.data(), w.curSize);
    tlm::net::readDeltaPlayerState(r, from.data(), from.data());
    EXPECT_EQ(from, to);
}

// A status counter, an objective row and five HUD elements are set so those sections appear in the
// stream. Every third prefix read against a null base must then set overflowed.
TEST(PlayerStateDelta, TruncatedMessagesStayInsideTheRecord) {
    std::mt19937 rng(3);
    Record to = zeros();
    for (const auto& f : tlm::net::kPlayerStateFields) putU32(to.data(), f.offset, tlm::test::codableValue(rng, f.bits));
    for (int i = 0; i < 5; ++i) putU32(to.data(), 5928 + i * 128, 1);
    putU32(to.data(), 324, 4);
    putU32(to.data(), 1508, 2);
    std::vector<uint8_t> buf(65536);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaPlayerState(w, nullptr, to.data());
    for (int32_t size = 0; size < w.curSize; size += 3) {
        std::vector<uint8_t> cut(buf.begin(), buf.begin() + size);
        Msg r = Msg::reader(cut.data(), size);
        Record out(to.size());
        tlm::net::readDeltaPlayerState(r, nullptr, out.data());
        EXPECT_TRUE(r.overflowed) << size;
    }
}
