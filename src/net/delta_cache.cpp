#include "net/delta_cache.hpp"

#include "net/msg.hpp"
#include "net/netfield.hpp"

#include <cstring>

namespace tlm::net {

namespace {

// Room a delta needs beyond its bytes before its copy is sure to match writing it afresh.
constexpr int32_t kSpare = 8;
constexpr size_t kMaxEntries = 1 << 16;
constexpr size_t kScratchSize = 4096;

}  // namespace

void DeltaCache::startFrame(int32_t serverTime) {
    if (started_ && serverTime == frameTime_ && entries_.size() < kMaxEntries) return;
    started_ = true;
    frameTime_ = serverTime;
    entries_.clear();
    bytes_.clear();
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
    return e;
}

void DeltaCache::write(Msg& msg, int list, int32_t number, const From& from, const SnapshotRecord& to,
                       const uint8_t* fromBytes, const uint8_t* toBytes, int32_t size, bool force,
                       std::span<const NetField> fields, int numberBits, bool leadBit) {
    const int32_t filled = msg.bit & 7;  // bits already in the byte being filled
    const int32_t partial = msg.bit >> 3;
    Entry& e = find(list, number, from, to, fromBytes, size, force);
    Variant& v = e.variants[size_t(filled)];
    if (v.offset < 0) {
        // Written once into a message that starts at the same bit position.
        scratch_.resize(kScratchSize);
        scratch_[0] = 0;
        Msg s = Msg::writer(scratch_.data(), int32_t(scratch_.size()));
        s.bit = filled;
        s.curSize = filled != 0 ? 1 : 0;
        writeDeltaStruct(s, fromBytes, toBytes, force, fields, number, numberBits, leadBit);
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
