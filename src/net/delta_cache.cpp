#include "net/delta_cache.hpp"

#include "net/delta_write.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"

#include <algorithm>
#include <cstring>

namespace tlm::net {

namespace {

// Room a delta needs beyond its bytes before its copy is sure to match writing it afresh.
constexpr int32_t kSpare = 8;
constexpr size_t kMaxEntries = 1 << 16;
constexpr size_t kScratchSize = 4096;

// Records a delta's bit stream and, by bit position, the whole bytes written into it.
class TapeWriter {
public:
    TapeWriter(std::vector<uint64_t>& words, std::vector<uint32_t>& marks) : words_(words), marks_(marks) {}

    void writeBit0() { writeBits(0, 1); }
    void writeBit1() { writeBits(1, 1); }
    void writeBits(uint32_t value, int count) {
        if (count > 32) count = 32;
        uint64_t v = count < 32 ? value & ((1u << count) - 1) : value;
        while (count > 0) {
            const int used = int(bits_ & 63);
            if (used == 0) words_.push_back(0);
            const int n = std::min(64 - used, count);
            words_.back() |= v << used;
            v >>= n;
            bits_ += n;
            count -= n;
        }
    }
    void writeByte(int value) { marks_.push_back(uint32_t(bits_) << 8 | uint8_t(value)); }
    void writeLong(int32_t value) {
        for (int i = 0; i < 4; ++i) writeByte(int(uint32_t(value) >> (8 * i)));
    }
    void writeAngle16(float degrees) {
        uint8_t pair[2];
        Msg m = Msg::writer(pair, 2);
        m.writeAngle16(degrees);
        writeByte(pair[0]);
        writeByte(pair[1]);
    }

    int64_t bits() const { return bits_; }

private:
    std::vector<uint64_t>& words_;
    std::vector<uint32_t>& marks_;
    int64_t bits_ = 0;
};

// `count` bits (at most 32) of a recorded stream from bit `at`.
uint32_t tapeBits(const uint64_t* words, int64_t at, int count) {
    const int shift = int(at & 63);
    uint64_t v = words[at >> 6] >> shift;
    if (shift + count > 64) v |= words[(at >> 6) + 1] << (64 - shift);
    return uint32_t(count < 32 ? v & ((uint64_t(1) << count) - 1) : v);
}

}  // namespace

void DeltaCache::playTape(Msg& msg, const Entry& e) const {
    const uint64_t* words = tapeWords_.data() + e.firstWord;
    int64_t at = 0;
    const auto bitsUpTo = [&](int64_t end) {
        while (at < end) {
            const int n = int(std::min<int64_t>(32, end - at));
            msg.writeBits(tapeBits(words, at, n), n);
            at += n;
        }
    };
    for (uint32_t k = 0; k < e.markCount; ++k) {
        const uint32_t mark = tapeMarks_[e.firstMark + k];
        bitsUpTo(mark >> 8);
        msg.writeByte(int(mark & 0xFF));
    }
    bitsUpTo(e.bitCount);
}

void DeltaCache::startFrame(int32_t serverTime) {
    if (started_ && serverTime == frameTime_ && entries_.size() < kMaxEntries) return;
    started_ = true;
    frameTime_ = serverTime;
    entries_.clear();
    bytes_.clear();
    tapeWords_.clear();
    tapeMarks_.clear();
    for (const auto& [list, number] : usedBuckets_) buckets_[size_t(list)][size_t(number)].clear();
    usedBuckets_.clear();
}

DeltaCache::Entry& DeltaCache::find(int list, int32_t number, const From& from, const SnapshotRecord& to,
                                    const uint8_t* fromBytes, int32_t size, bool force) {
    auto& numbers = buckets_[size_t(list)];
    if (numbers.size() <= size_t(number)) numbers.resize(size_t(number) + 1);
    std::vector<uint32_t>& bucket = numbers[size_t(number)];
    const bool baseline = from.baseline != nullptr;
    const void* fromRecord = baseline || !from.record ? nullptr : from.record->get();
    for (const uint32_t i : bucket) {
        Entry& e = entries_[i];
        if (e.to != to || e.force != force || e.fromBaseline != baseline) continue;
        if (baseline ? std::memcmp(e.from->data(), fromBytes, size_t(size)) == 0 : e.from.get() == fromRecord) {
            return e;
        }
    }
    if (bucket.empty()) usedBuckets_.emplace_back(list, number);
    bucket.push_back(uint32_t(entries_.size()));
    Entry& e = entries_.emplace_back();
    e.number = number;
    e.list = list;
    e.force = force;
    e.fromBaseline = baseline;
    if (baseline) {
        e.from = makeSnapshotRecord(std::vector<uint8_t>(fromBytes, fromBytes + size));
    } else if (from.record) {
        e.from = *from.record;
    }
    e.to = to;
    e.firstWord = uint32_t(tapeWords_.size());
    e.firstMark = uint32_t(tapeMarks_.size());
    e.bitCount = -1;
    return e;
}

void DeltaCache::write(Msg& msg, int list, int32_t number, const From& from, const SnapshotRecord& to,
                       const uint8_t* fromBytes, const uint8_t* toBytes, int32_t size, bool force,
                       std::span<const NetField> fields, int numberBits, bool leadBit) {
    const int32_t filled = msg.bit & 7;  // bits already in the byte being filled
    const int32_t partial = msg.bit >> 3;
    Entry& e = find(list, number, from, to, fromBytes, size, force);
    Variant& v = e.variants[size_t(filled)];
    if (e.bitCount < 0) {
        // Recorded once, then played at each bit position it is needed at.
        TapeWriter tape(tapeWords_, tapeMarks_);
        detail::writeDeltaStruct(tape, fromBytes, toBytes, force, fields, number, numberBits, leadBit);
        e.bitCount = tape.bits();
        e.markCount = uint32_t(tapeMarks_.size() - e.firstMark);
    }
    if (v.offset < 0) {
        // Played once into a message that starts at the same bit position.
        scratch_.resize(kScratchSize);
        scratch_[0] = 0;
        Msg s = Msg::writer(scratch_.data(), int32_t(scratch_.size()));
        s.bit = filled;
        s.curSize = filled != 0 ? 1 : 0;
        playTape(s, e);
        const int32_t skip = filled != 0 ? 1 : 0;
        v.head = filled != 0 ? scratch_[0] : 0;
        v.offset = int32_t(bytes_.size());
        v.length = s.curSize - skip;
        v.endBit = s.bit != filled ? s.bit : -1;
        bytes_.insert(bytes_.end(), scratch_.begin() + skip, scratch_.begin() + s.curSize);
        v.copyable = !s.overflowed;
    }
    if (!v.copyable || msg.curSize < 0 || partial >= msg.maxSize || int64_t(msg.maxSize) - msg.curSize < int64_t(v.length) + kSpare) {
        writeDeltaStruct(msg, fromBytes, toBytes, force, fields, number, numberBits, leadBit);
        return;
    }
    const int32_t start = msg.curSize;
    if (filled != 0) msg.data[partial] |= v.head;
    if (v.length > 0) std::memcpy(msg.data + start, bytes_.data() + v.offset, size_t(v.length));
    msg.curSize = start + v.length;
    if (v.endBit >= 0) {
        const int32_t byte = v.endBit >> 3;
        const int32_t at = filled != 0 && byte == 0 ? partial : byte - (filled != 0 ? 1 : 0) + start;
        msg.bit = at * 8 + (v.endBit & 7);
    }
}

}  // namespace tlm::net
