#include "net/delta_cache.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using tlm::net::DeltaCache;
using tlm::net::Msg;
using tlm::net::SnapshotRecord;

namespace delta_cache_test {

constexpr int32_t kSize = tlm::net::kEntityStateSize;
const std::vector<uint8_t> kZeros(static_cast<size_t>(kSize));

DeltaCache::Coding coding(int numberBits) {
    return {tlm::net::kEntityStateFields, kSize, kZeros.data(), numberBits, false};
}

SnapshotRecord randomRecord(std::mt19937& rng, const SnapshotRecord& like, int changeOneIn) {
    std::vector<uint8_t> bytes = like ? *like : std::vector<uint8_t>(size_t(kSize));
    for (const tlm::net::NetField& f : tlm::net::kEntityStateFields) {
        if (rng() % uint32_t(changeOneIn) == 0) tlm::test::putU32(bytes.data(), f.offset, tlm::test::codableValue(rng, f.bits));
    }
    return tlm::net::makeSnapshotRecord(std::move(bytes));
}

// A message state before a record: `bits` bits, then `wholeBytes` whole bytes, so the byte
// being filled may lie before the last whole byte.
struct Lead {
    int bits;
    int wholeBytes;
};

Msg leadIn(std::vector<uint8_t>& buffer, const Lead& lead) {
    Msg m = Msg::writer(buffer.data(), int32_t(buffer.size()));
    for (int i = 0; i < lead.bits; ++i) m.writeBits(uint32_t(i * 5 + 1), 1);
    for (int i = 0; i < lead.wholeBytes; ++i) m.writeByte(0xA0 + i);
    return m;
}

struct Written {
    std::vector<uint8_t> bytes;
    int32_t bit;
    bool overflowed;
};

Written finish(Msg& m) {
    m.writeBits(0x2D, 7);  // what follows must land where it would have
    m.writeByte(0x5A);
    return {std::vector<uint8_t>(m.data, m.data + m.curSize), m.bit, m.overflowed};
}

}  // namespace delta_cache_test

using namespace delta_cache_test;

// Every bit position, with and without whole bytes after the byte being filled, a fresh and a
// copied delta: the same bytes and cursor as writing the delta afresh.
TEST(DeltaCacheTest, CopiedDeltasMatchFreshOnesAtEveryBitPosition) {
    std::mt19937 rng(43);
    const SnapshotRecord from = randomRecord(rng, nullptr, 1);
    const SnapshotRecord to = randomRecord(rng, from, 10);
    const SnapshotRecord same = tlm::net::makeSnapshotRecord(*from);
    const std::vector<uint8_t> baseline = *randomRecord(rng, nullptr, 2);
    // A record shorter than the layout counts as padded with zeros.
    const SnapshotRecord cut = tlm::net::makeSnapshotRecord(std::vector<uint8_t>(to->begin(), to->begin() + 100));
    std::vector<uint8_t> cutPadded = *cut;
    cutPadded.resize(size_t(kSize), 0);
    struct Delta {
        DeltaCache::From source;
        const uint8_t* fromBytes;
        const SnapshotRecord* to;
        bool force;
        int numberBits;
        const uint8_t* toBytes = nullptr;  // when not (*to)->data()
    };
    const SnapshotRecord none;
    const std::vector<Delta> deltas = {
        {{&from, nullptr}, from->data(), &to, false, 10},      // changed fields
        {{&from, nullptr}, from->data(), &same, false, 10},    // equal bytes: nothing at all
        {{&from, nullptr}, from->data(), &same, true, 0},      // two bits only
        {{nullptr, &baseline}, baseline.data(), &to, true, 10},  // from a baseline
        {{&none, nullptr}, kZeros.data(), &to, true, 10},        // from zeros
        {{&from, nullptr}, from->data(), &cut, false, 10, cutPadded.data()},
    };
    DeltaCache cache;
    cache.startFrame(50);
    for (int bits = 0; bits < 16; ++bits) {
        for (const int wholeBytes : {0, 2}) {
            for (size_t d = 0; d < deltas.size(); ++d) {
                SCOPED_TRACE(testing::Message() << "bits " << bits << " whole " << wholeBytes << " delta " << d);
                const Delta& k = deltas[d];
                std::vector<uint8_t> direct(512), cached(512);
                Msg want = leadIn(direct, {bits, wholeBytes});
                tlm::net::writeDeltaStruct(want, k.fromBytes, k.toBytes ? k.toBytes : (*k.to)->data(), k.force,
                                           tlm::net::kEntityStateFields,
                                           int32_t(70 + d), k.numberBits, false);
                const Written expected = finish(want);
                for (int pass = 0; pass < 2; ++pass) {
                    Msg got = leadIn(cached, {bits, wholeBytes});
                    cache.write(got, 0, int32_t(70 + d), k.source, *k.to, k.force, coding(k.numberBits));
                    const Written written = finish(got);
                    EXPECT_EQ(written.bytes, expected.bytes);
                    EXPECT_EQ(written.bit, expected.bit);
                    EXPECT_FALSE(written.overflowed);
                }
            }
        }
    }
}

// A baseline is matched by its bytes, so a changed baseline at the same address gets its own
// delta; near the end of the buffer the delta is written afresh and overflows the same way.
TEST(DeltaCacheTest, ChangedBaselinesAndFullMessagesAreWrittenAfresh) {
    std::mt19937 rng(44);
    const SnapshotRecord to = randomRecord(rng, nullptr, 1);
    std::vector<uint8_t> baseline = *randomRecord(rng, nullptr, 1);
    DeltaCache cache;
    cache.startFrame(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> direct(256), cached(256);
        Msg want = Msg::writer(direct.data(), 256);
        tlm::net::writeDeltaStruct(want, baseline.data(), to->data(), true, tlm::net::kEntityStateFields, 3, 10, false);
        Msg got = Msg::writer(cached.data(), 256);
        cache.write(got, 0, 3, {nullptr, &baseline}, to, true, coding(10));
        EXPECT_EQ(std::vector<uint8_t>(cached.begin(), cached.begin() + got.curSize),
                  std::vector<uint8_t>(direct.begin(), direct.begin() + want.curSize));
        baseline[size_t(tlm::net::kEntityStateFields[0].offset)] ^= 0x11;  // a field's byte
    }
    // Too little room: both overflow alike.
    for (const int32_t room : {4, 20, 40}) {
        SCOPED_TRACE(room);
        std::vector<uint8_t> direct(static_cast<size_t>(room)), cached(static_cast<size_t>(room));
        Msg want = Msg::writer(direct.data(), room);
        tlm::net::writeDeltaStruct(want, baseline.data(), to->data(), true, tlm::net::kEntityStateFields, 3, 10, false);
        Msg got = Msg::writer(cached.data(), room);
        cache.write(got, 0, 3, {nullptr, &baseline}, to, true, coding(10));
        EXPECT_TRUE(want.overflowed);
        EXPECT_EQ(got.overflowed, want.overflowed);
        EXPECT_EQ(got.curSize, want.curSize);
        EXPECT_EQ(cached, direct);
    }
}

// A list walked again from the same records at the same bit position is copied; one that took
// a baseline is walked every time. Either way the bytes match walking it afresh.
TEST(DeltaCacheTest, ListsAreCopiedUnlessABaselineWentIn) {
    std::mt19937 rng(45);
    tlm::net::SnapshotRecords base, current;
    for (int32_t n = 0; n < 6; ++n) {
        base.emplace_back(n, randomRecord(rng, nullptr, 1));
        current.emplace_back(n, randomRecord(rng, base.back().second, 5));
    }
    for (const bool baseline : {false, true}) {
        SCOPED_TRACE(baseline);
        DeltaCache cache;
        cache.startFrame(0);
        int walks = 0;
        const auto walk = [&](Msg& m) {
            ++walks;
            for (size_t i = 0; i < current.size(); ++i) {
                cache.write(m, 0, current[i].first, {&base[i].second, nullptr}, current[i].second, false, coding(10));
            }
            return baseline;
        };
        for (int pass = 0; pass < 2; ++pass) {
            for (int bits = 0; bits < 8; ++bits) {
                std::vector<uint8_t> direct(2048), copied(2048);
                Msg want = leadIn(direct, {bits, 1});
                walk(want);
                const Written expected = finish(want);
                Msg got = leadIn(copied, {bits, 1});
                cache.writeList(got, 0, &base, current, walk);
                const Written written = finish(got);
                EXPECT_EQ(written.bytes, expected.bytes) << bits;
                EXPECT_EQ(written.bit, expected.bit) << bits;
            }
        }
        // Every message written afresh walks once; kept lists are walked once per bit position,
        // the others every time, plus the first walk that found the baseline.
        EXPECT_EQ(walks, baseline ? 2 * 8 + 2 * 8 + 1 : 2 * 8 + 8);
    }
}
