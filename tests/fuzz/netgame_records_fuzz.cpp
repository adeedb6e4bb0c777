// Random snapshots, with records short and long, through the record readers and the
// interpolation of entities between two snapshots.
#include "fuzz.hpp"

#include "net/netfield.hpp"
#include "netgame/records.hpp"
#include "netgame/usercmd_move.hpp"

#include <cstring>

using namespace tlm::netgame;

namespace {

// next reads up to two bytes big-endian and returns fewer bits, or 0, at the end of the input.
// Bytes 0x01 0x02 give 258, and with bound 8 that becomes 2. A bound of 0 leaves the value
// unreduced.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint32_t next(uint32_t bound) {
        uint32_t v = 0;
        for (int i = 0; i < 2 && at < size; ++i) v = v << 8 | data[at++];
        return bound ? v % bound : v;
    }
    // Always returns n bytes, zero-padding past the end of the input. at never moves beyond size.
    Record bytes(size_t n) {
        Record r(n, 0);
        const size_t take = std::min(n, size - at);
        if (take) std::memcpy(r.data(), data + at, take);
        at += take;
        return r;
    }
};

// A few records of a snapshot: number (10 bits) and length up to a little over the full size.
EntityRecords snapshot(Reader& in) {
    // Holds 0 to 7 records numbered 0 to 1023. A repeated number overwrites the earlier record.
    EntityRecords records;
    const uint32_t count = in.next(8);
    for (uint32_t i = 0; i < count; ++i) {
        const int number = int(in.next(1024));
        records[number] = in.bytes(in.next(tlm::net::kEntityStateSize + 16));
    }
    return records;
}

// Writes the count and each number and length as two big-endian bytes to match next. Record i is
// numbered i * 3 and filled with 'A' + i. Doubling the text makes both snapshots the same, and the
// fraction then reads past the end as 0.0f.
std::string seed(uint8_t count, uint16_t length) {
    std::string s;
    s += char(0);
    s += char(count);
    for (int i = 0; i < count; ++i) {
        s += char(0);
        s += char(i * 3);
        s += char(length >> 8);
        s += char(length & 0xFF);
        s += std::string(length, char(0x41 + i));
    }
    return s + s;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() { return {{"full", seed(3, 240)}, {"short", seed(2, 100)}}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const EntityRecords from = snapshot(in);
    const EntityRecords to = snapshot(in);
    // Copies raw bits, so NaN, infinities and out-of-range fractions all reach
    // interpolateEntities.
    float fraction;
    const Record f = in.bytes(4);
    std::memcpy(&fraction, f.data(), 4);
    const auto entities = interpolateEntities(from, to, fraction);
    // Interpolation must give exactly one entity per record of the later snapshot.
    if (entities.size() != to.size()) __builtin_trap();

    for (const auto& [number, record] : to) {
        Trajectory t = readTrajectory(record, positionTrajectoryOffset());
        float out[3];
        evaluateTrajectory(t, int32_t(in.next(0) << 16 | in.next(0)), out);
        t = readTrajectory(record, angleTrajectoryOffset());
        // Reuses the entity number as the evaluation time.
        evaluateTrajectory(t, number, out);
        (void)clientStateName(record);
    }
    // A nonzero selector gives a full-size player state. 0 gives a length from 0 to
    // kPlayerStateSize - 1, which takes two more bytes.
    const Record ps = in.bytes(in.next(2) ? tlm::net::kPlayerStateSize : in.next(tlm::net::kPlayerStateSize));
    const PsFields fields = readPs(ps);
    (void)viewCommand(tlm::net::UserCmd{}, ps);
    // Writes the fields just read back into a copy of the same bytes.
    Record copy = ps;
    writePs(copy, fields);
    return 0;
}
