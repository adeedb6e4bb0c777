/*
 * Tests the delta coding of single fields, field lists and numbered structs. Each test writes a
 * new record against an old one into a Msg buffer, reads it back, and checks bit costs, decoded
 * values and sometimes exact bytes. codeField is the shared helper for one 4-byte field at offset
 * 4 of an 8-byte record. Other tests check that an unchanged struct writes nothing unless forced,
 * and that a stored count past the field table is held to the table. They also check that every
 * cut-short body sets overflowed, and that random lists of numbered records round trip.
 */
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using tlm::net::Msg;
using tlm::test::bitCost;
using tlm::net::NetField;
using tlm::test::bitsOf;
using tlm::test::getU32;
using tlm::test::putU32;

namespace {


// Result of one coded field: bitCost of the writer, the 32-bit value read back at offset 4, and
// the written bytes trimmed to curSize.
struct FieldCoded {
    int bits;
    uint32_t decoded;
    std::vector<uint8_t> bytes;
};

// Writes the field from `from` to `to`, then reads it back against the same old record into a
// buffer filled with 0xAB. Reading stops at curSize, so a read past the written bits shows up as
// overflowed.
FieldCoded codeField(int coding, uint32_t from, uint32_t to) {
    // The coding number picks the case, going by the case names in the table below: 0 for a float,
    // -99 for a screen value, -100 for an angle, and a positive number for an integer of that many
    // bits.
    const NetField field{"f", 4, coding};
    uint8_t oldRecord[8] = {}, newRecord[8] = {};
    putU32(oldRecord, 4, from);
    putU32(newRecord, 4, to);
    std::vector<uint8_t> buf(64);
    Msg w = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaField(w, oldRecord, newRecord, field);
    Msg r = Msg::reader(buf.data(), w.curSize);
    uint8_t out[8];
    std::memset(out, 0xAB, 8);
    tlm::net::readDeltaField(r, oldRecord, out, field);
    EXPECT_FALSE(r.overflowed);
    // The field sits at offset 4, so bytes 0 to 3 of out must still hold the fill after reading.
    EXPECT_EQ(out[0], 0xAB);  // only the field's bytes are written
    // Trimming happens after reading, because the reader points into buf.
    buf.resize(size_t(w.curSize));
    return {bitCost(w), getU32(out, 4), buf};
}

}  // namespace

// The table gives the costs: 1 bit when unchanged and 2 bits for a zero. A whole float in [-4096,
// 4095] costs 16 bits; a fraction or a value outside that range costs 35. Screen values in [-512,
// 511] cost 13 bits, and an angle costs 18. An integer costs 2 bits plus its width, for example 10
// bits to 700 gives 12.
TEST(FieldDelta, CostsAndDecodedValuesOfEachCoding) {
    struct Case {
        const char* name;
        int coding;
        uint32_t from, to;
        int bits;
        uint32_t decoded;
    };
    // This is the bit pattern of -0.0f; the minus-zero cases show it costs the 2-bit zero and
    // decodes as +0.0f.
    const uint32_t minusZero = 0x80000000u;
    const Case cases[] = {
        {"unchanged", 0, bitsOf(1.5f), bitsOf(1.5f), 1, bitsOf(1.5f)},
        {"float to whole", 0, bitsOf(1.5f), bitsOf(3.0f), 16, bitsOf(3.0f)},
        {"float to fraction", 0, bitsOf(1.5f), bitsOf(3.25f), 35, bitsOf(3.25f)},
        {"float to zero", 0, bitsOf(1.5f), bitsOf(0.0f), 2, bitsOf(0.0f)},
        {"float to minus zero", 0, bitsOf(0.0f), minusZero, 2, bitsOf(0.0f)},
        {"float 4095", 0, 0, bitsOf(4095.0f), 16, bitsOf(4095.0f)},
        {"float -4096", 0, 0, bitsOf(-4096.0f), 16, bitsOf(-4096.0f)},
        {"float 4096", 0, 0, bitsOf(4096.0f), 35, bitsOf(4096.0f)},
        {"float -4097", 0, 0, bitsOf(-4097.0f), 35, bitsOf(-4097.0f)},
        {"screen 511", -99, 0, bitsOf(511.0f), 13, bitsOf(511.0f)},
        {"screen -512", -99, 0, bitsOf(-512.0f), 13, bitsOf(-512.0f)},
        {"screen 512", -99, 0, bitsOf(512.0f), 35, bitsOf(512.0f)},
        {"angle 90", -100, 0, bitsOf(90.0f), 18, bitsOf(90.0f)},
        {"angle to zero", -100, bitsOf(90.0f), bitsOf(0.0f), 2, bitsOf(0.0f)},
        {"angle to minus zero", -100, bitsOf(0.0f), minusZero, 2, bitsOf(0.0f)},
        {"10 bits to 700", 10, 0, 700, 12, 700},
        {"8 bits to 0", 8, 5, 0, 2, 0},
        {"32 bits", 32, 0, 0xDEADBEEF, 34, 0xDEADBEEF},
        {"24 bits", 24, 0, 0xABCDEF, 26, 0xABCDEF},
        {"4 bits", 4, 0, 9, 6, 9},
    };
    for (const auto& c : cases) {
        const auto coded = codeField(c.coding, c.from, c.to);
        EXPECT_EQ(coded.bits, c.bits) << c.name;
        EXPECT_EQ(coded.decoded, c.decoded) << c.name;
    }
    // 700 in 10 bits: 1, 1, the 2 low bits (00) in the bit byte, then 700 >> 2 as a byte.
    EXPECT_EQ(codeField(10, 0, 700).bytes, (std::vector<uint8_t>{0b0011, 175}));
}

// writeDeltaStruct takes old, new, force, fields, number, number width and the lead flag, in that
// order. An unchanged struct that is not forced costs nothing. An unchanged field list costs 1
// bit, or 7 bits when forced.
TEST(FieldDelta, ListsAndStructsMarkNoChangeCheaply) {
    std::vector<uint8_t> a(tlm::net::kClientStateSize, 0), b = a;
    std::vector<uint8_t> buf(64);
    Msg m = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaStruct(m, a.data(), b.data(), false, tlm::net::kClientStateFields, 5, 6, true);
    EXPECT_EQ(m.curSize, 0);  // nothing at all
    tlm::net::writeDeltaFieldList(m, a.data(), b.data(), tlm::net::kObjectiveFields, false);
    EXPECT_EQ(bitCost(m), 1);
    m = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaFieldList(m, a.data(), b.data(), tlm::net::kObjectiveFields, true);
    EXPECT_EQ(bitCost(m), 7);

    // An all-zero client state against an all-zero one, forced: lead bit, number, 0, 0.
    m = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaStruct(m, a.data(), b.data(), true, tlm::net::kClientStateFields, 5, 6, true);
    EXPECT_EQ(bitCost(m), 1 + 6 + 2);
    Msg r = Msg::reader(buf.data(), m.curSize);
    EXPECT_EQ(r.readBit(), 1);
    EXPECT_EQ(r.readBits(6), 5);
    std::vector<uint8_t> out(a.size(), 0xCC);
    // out starts as 0xCC and must end equal to a, so even an unchanged body fills the output from
    // the base.
    EXPECT_EQ(tlm::net::readDeltaStructBody(r, a.data(), out.data(), int32_t(out.size()), tlm::net::kClientStateFields),
              tlm::net::kStructUnchanged);
    EXPECT_EQ(out, a);

    // Only the last field changed: every earlier field costs its 0 bit.
    putU32(b.data(), tlm::net::kClientStateFields.back().offset, 3);
    m = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaStruct(m, a.data(), b.data(), false, tlm::net::kClientStateFields, 5, 6, false);
    // lead is false here, so no lead bit comes before the 6-bit number.
    EXPECT_EQ(bitCost(m), 6 + 2 + 8 + 21 + (1 + 1 + 8));

    // Removed: the number and a 1 bit.
    m = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaStruct(m, a.data(), nullptr, false, tlm::net::kEntityStateFields, 1000, 10, false);
    EXPECT_EQ(bitCost(m), 11);
    r = Msg::reader(buf.data(), m.curSize);
    EXPECT_EQ(r.readBits(10), 1000);
    // The record is read back against b and the client-state table, yet still returns
    // kStructRemoved: the removal bit is decided before any field is read.
    EXPECT_EQ(tlm::net::readDeltaStructBody(r, b.data(), out.data(), int32_t(out.size()), tlm::net::kClientStateFields),
              tlm::net::kStructRemoved);
}

// A row of six objective fields is written forced. Its stored count is then raised, and the reader
// must still fill exactly the table's fields and consume exactly the written bytes.
TEST(FieldDelta, StoredCountBeyondTheTableReadsOnlyTheTable) {
    // A whole objective row, then its stored count raised from 6 to 200.
    std::mt19937 rng(9);
    std::vector<uint8_t> from(tlm::net::kObjectiveSize, 0), row(tlm::net::kObjectiveSize, 0);
    // Each value is one plus a codable value, so no field stays at its zero base and all six are
    // sent.
    for (auto& f : tlm::net::kObjectiveFields) putU32(row.data(), f.offset, 1 + tlm::test::codableValue(rng, 4));
    std::vector<uint8_t> buf(256);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaStruct(w, from.data(), row.data(), true, tlm::net::kObjectiveFields, 0, 0, false);
    ASSERT_EQ(buf[1], 6);  // the bit byte, then the count
    buf[1] = 200;
    // The record is exactly its size: a write past it would be caught.
    std::vector<uint8_t> to(tlm::net::kObjectiveSize);
    Msg r = Msg::reader(buf.data(), w.curSize);
    EXPECT_EQ(tlm::net::readDeltaStructBody(r, from.data(), to.data(), int32_t(to.size()), tlm::net::kObjectiveFields),
              tlm::net::kStructChanged);
    EXPECT_EQ(to, row);
    // readCount equal to curSize shows that the raised count read no extra fields.
    EXPECT_EQ(r.readCount, w.curSize);
    EXPECT_FALSE(r.overflowed);
}

// Every prefix shorter than the full message is read back, and each must set overflowed, even the
// empty one.
TEST(FieldDelta, TruncatedBodiesSetOverflowedAndStayInTheRecord) {
    std::mt19937 rng(106);
    std::vector<uint8_t> from(tlm::net::kEntityStateSize), to(tlm::net::kEntityStateSize);
    for (auto& f : tlm::net::kEntityStateFields) putU32(to.data(), f.offset, tlm::test::codableValue(rng, f.bits));
    std::vector<uint8_t> buf(1024);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    tlm::net::writeDeltaStruct(w, from.data(), to.data(), true, tlm::net::kEntityStateFields, 7, 10, false);
    for (int32_t size = 0; size < w.curSize; ++size) {
        std::vector<uint8_t> cut(buf.begin(), buf.begin() + size);
        Msg r = Msg::reader(cut.data(), size);
        std::vector<uint8_t> out(tlm::net::kEntityStateSize);
        // This skips the 10-bit number 7 that writeDeltaStruct put before the body.
        r.readBits(10);
        tlm::net::readDeltaStructBody(r, from.data(), out.data(), int32_t(out.size()), tlm::net::kEntityStateFields);
        EXPECT_TRUE(r.overflowed) << size;
    }
}

// Lists of numbered records written against random bases and read back: entity states
// (10-bit numbers, ended by 1023) and client states (lead bit, 6-bit numbers, ended by 0).
TEST(FieldDelta, RandomRecordListsRoundTrip) {
    std::mt19937 rng(2024);
    struct Kind {
        std::span<const NetField> fields;
        int32_t size;
        int numberBits;
        bool lead;
    };
    const Kind kinds[] = {{tlm::net::kEntityStateFields, tlm::net::kEntityStateSize, 10, false},
                          {tlm::net::kClientStateFields, tlm::net::kClientStateSize, 6, true}};
    std::vector<uint8_t> buf(1 << 20);
    int cases = 0;
    for (const auto& kind : kinds) {
        for (int round = 0; round < 60; ++round) {
            // Each list holds 1 to 40 records, numbered 0 to count - 1.
            const int count = int(rng() % 40) + 1;
            std::vector<std::vector<uint8_t>> bases, records;
            std::vector<int> numbers;
            std::vector<bool> removed, forced;
            Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
            for (int i = 0; i < count; ++i) {
                std::vector<uint8_t> base(size_t(kind.size));
                for (auto& byte : base) byte = uint8_t(rng());
                auto record = base;
                // A quarter of the records get no change. The rest get 1 to fields.size() random
                // changes, which may hit the same field twice.
                const int changes = int(rng() % 4) == 0 ? 0 : int(rng() % kind.fields.size()) + 1;
                for (int c = 0; c < changes; ++c) {
                    const auto& f = kind.fields[rng() % kind.fields.size()];
                    putU32(record.data(), f.offset, tlm::test::codableValue(rng, f.bits));
                }
                // One record in eight is written as removed (null new record), and half of them
                // are forced.
                const bool gone = rng() % 8 == 0;
                const bool force = rng() % 2 == 0;
                const int number = i;  // rising, as the lists are written
                tlm::net::writeDeltaStruct(w, base.data(), gone ? nullptr : record.data(), force, kind.fields, number,
                                           kind.numberBits, kind.lead);
                // An unforced, unchanged record writes nothing, so it is left out of the expected
                // list that the reader is matched against.
                if (!gone && !force && record == base) continue;  // costs nothing, so not in the list
                bases.push_back(base);
                // A removed record's output is not compared, so the base stands in for it only to
                // keep the vectors aligned.
                records.push_back(gone ? base : record);
                numbers.push_back(number);
                removed.push_back(gone);
                forced.push_back(force);
            }
            // Each kind ends its list differently: a 0 lead bit for lead lists, and the number
            // 1023 for others. Numbers stay below 40, so 1023 never collides with a real record.
            if (kind.lead) {
                w.writeBit0();
            } else {
                w.writeBits(1023, 10);
            }
            ASSERT_FALSE(w.overflowed);

            Msg r = Msg::reader(buf.data(), w.curSize);
            for (size_t i = 0;; ++i) {
                if (kind.lead && r.readBit() != 1) break;
                const int number = r.readBits(kind.numberBits);
                if (!kind.lead && number == 1023) break;
                // More records in the stream than were expected would index past the vectors, so
                // the test stops here first.
                ASSERT_LT(i, records.size());
                EXPECT_EQ(number, numbers[i]);
                std::vector<uint8_t> out(size_t(kind.size));
                const int result =
                    tlm::net::readDeltaStructBody(r, bases[i].data(), out.data(), kind.size, kind.fields);
                // The expected result is removed for a null record, unchanged when only forced
                // with equal bytes, and changed otherwise.
                const int expected = removed[i] ? tlm::net::kStructRemoved
                                     : records[i] == bases[i] ? tlm::net::kStructUnchanged
                                                              : tlm::net::kStructChanged;
                EXPECT_EQ(result, expected);
                if (!removed[i]) {
                    ASSERT_EQ(out, records[i]) << "record " << i << " round " << round;
                }
                ++cases;
            }
            EXPECT_FALSE(r.overflowed);
        }
    }
    // Across the 120 rounds, more than 1000 records must have been read, so the lists were not
    // mostly empty.
    EXPECT_GT(cases, 1000);
}
