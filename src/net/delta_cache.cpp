/*
 * Caches the delta coding of snapshot records for one server frame, so a delta wanted by several
 * messages is encoded once. find keys an entry by list, record number, force flag, target record
 * pointer and base, where the base is a record pointer or baseline bytes. A new entry's delta is
 * written once to a tape of packed bits plus whole-byte marks. The tape is replayed for each
 * starting bit offset 0 to 7 into a variant kept in bytes_, which paste copies into a message.
 * writeList caches whole lists the same way in sections. startFrame empties all of this when a new
 * frame starts.
 */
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
// Reaching this many entries makes the next startFrame clear them, even for the same server time.
constexpr size_t kMaxEntries = 1 << 16;
constexpr size_t kScratchSize = 4096;

// Records a delta's bit stream and, by bit position, the whole bytes written into it.
class TapeWriter {
public:
    TapeWriter(std::vector<uint64_t>& words, std::vector<uint32_t>& marks) : words_(words), marks_(marks) {}

    void writeBit0() { writeBits(0, 1); }
    void writeBit1() { writeBits(1, 1); }
    // Bits are packed low bit first into 64-bit words, and a new word is started at each multiple
    // of 64. From bit 62, writing 5 bits puts 2 into the current word and 3 into a new one.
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
    // A mark is the bit position shifted left by 8, plus the byte. The bit count does not advance,
    // because whole bytes sit apart from the bits in the message.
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
    // A read can span two words: from bit 60, 8 bits take 4 from word 0 and 4 from word 1.
    const int shift = int(at & 63);
    uint64_t v = words[at >> 6] >> shift;
    if (shift + count > 64) v |= words[(at >> 6) + 1] << (64 - shift);
    return uint32_t(count < 32 ? v & ((uint64_t(1) << count) - 1) : v);
}

}  // namespace

void DeltaCache::playTape(const Entry& e, int32_t filled, Variant& v) {
    // The message's own rule: a bit at a byte boundary claims a fresh byte at the end, whole
    // bytes append; the message starts with `filled` bits of a claimed byte.
    uint8_t* out = scratch_.data();
    int32_t size = 0;
    int64_t bit = filled;
    // With bits already filled, out[0] stands for the message's partial byte, and the bits first
    // top it up.
    if (filled != 0) out[size++] = 0;
    const uint64_t* words = tapeWords_.data() + e.firstWord;
    int64_t at = 0;
    const auto bitsUpTo = [&](int64_t end) {
        // With filled 3, the first 5 bits go into the partial byte, at bit positions 3 to 7.
        if (at < end && (bit & 7) != 0) {
            const int n = int(std::min<int64_t>(8 - (bit & 7), end - at));
            out[bit >> 3] |= uint8_t(tapeBits(words, at, n) << (bit & 7));
            bit += n;
            at += n;
        }
        if (at >= end) return;
        // The rest claims fresh bytes one after another.
        const int64_t first = size;
        const int64_t count = end - at;
        for (; end - at >= 32; at += 32) {
            const uint32_t v = tapeBits(words, at, 32);
            for (int b = 0; b < 4; ++b) out[size++] = uint8_t(v >> (8 * b));
        }
        for (; at < end; at += 8) out[size++] = uint8_t(tapeBits(words, at, int(std::min<int64_t>(8, end - at))));
        at = end;
        // The bit position ends after the new bits, which began at byte `first`.
        bit = first * 8 + count;
    };
    for (uint32_t k = 0; k < e.markCount; ++k) {
        const uint32_t mark = tapeMarks_[e.firstMark + k];
        bitsUpTo(mark >> 8);
        // Each mark's byte is appended at the end of the output, not at its bit position.
        out[size++] = uint8_t(mark & 0xFF);
    }
    bitsUpTo(e.bitCount);
    Msg played = Msg::writer(out, int32_t(scratch_.size()));
    played.curSize = size;
    played.bit = int32_t(bit);
    v = keepVariant(played, filled);
}

void DeltaCache::startFrame(int32_t serverTime) {
    // Within the same frame the entries are kept, unless the cap was reached.
    if (started_ && serverTime == frameTime_ && entries_.size() < kMaxEntries) return;
    started_ = true;
    frameTime_ = serverTime;
    entries_.clear();
    bytes_.clear();
    tapeWords_.clear();
    tapeMarks_.clear();
    sections_.clear();
    // Only the buckets that were used get cleared, and they keep their storage.
    for (const auto& [list, number] : usedBuckets_) buckets_[size_t(list)][size_t(number)].clear();
    usedBuckets_.clear();
}

const uint8_t* DeltaCache::fullBytes(const std::vector<uint8_t>* bytes, const Coding& coding,
                                     std::vector<uint8_t>& scratch) {
    if (!bytes) return coding.zero;
    // A record shorter than the coding is padded with zeros up to coding.size.
    if (bytes->size() >= size_t(coding.size)) return bytes->data();
    scratch.assign(size_t(coding.size), 0);
    std::copy(bytes->begin(), bytes->end(), scratch.begin());
    return scratch.data();
}

DeltaCache::Entry& DeltaCache::find(int list, int32_t number, const From& from, const SnapshotRecord& to, bool force,
                                    const Coding& coding) {
    auto& numbers = buckets_[size_t(list)];
    if (numbers.size() <= size_t(number)) numbers.resize(size_t(number) + 1);
    std::vector<uint32_t>& bucket = numbers[size_t(number)];
    const bool baseline = from.baseline != nullptr;
    const void* fromRecord = baseline || !from.record ? nullptr : from.record->get();
    const uint8_t* baselineBytes = baseline ? fullBytes(from.baseline, coding, fromScratch_) : nullptr;
    for (const uint32_t i : bucket) {
        Entry& e = entries_[i];
        // Baseline entries match by byte content; all other entries match by the identity of the
        // base record.
        if (e.to != to || e.force != force || e.fromBaseline != baseline) continue;
        if (baseline ? std::memcmp(e.from->data(), baselineBytes, size_t(coding.size)) == 0
                     : e.from.get() == fromRecord) {
            return e;
        }
    }
    if (bucket.empty()) usedBuckets_.emplace_back(list, number);
    bucket.push_back(uint32_t(entries_.size()));
    Entry& e = entries_.emplace_back();
    e.force = force;
    e.fromBaseline = baseline;
    if (baseline) {
        e.from = makeSnapshotRecord(std::vector<uint8_t>(baselineBytes, baselineBytes + coding.size));
    } else if (from.record) {
        e.from = *from.record;
    }
    e.to = to;
    // Recorded once, then played at each bit position it is needed at.
    e.firstWord = uint32_t(tapeWords_.size());
    e.firstMark = uint32_t(tapeMarks_.size());
    TapeWriter tape(tapeWords_, tapeMarks_);
    detail::writeDeltaStruct(tape, fullBytes(e.from.get(), coding, fromScratch_), fullBytes(to.get(), coding, toScratch_),
                             force, coding.fields, number, coding.numberBits, coding.leadBit);
    e.bitCount = tape.bits();
    e.markCount = uint32_t(tapeMarks_.size() - e.firstMark);
    // Only a delta whose estimated bytes, plus 2, fit the scratch buffer is ever replayed and
    // pasted.
    e.copyable = e.bitCount / 8 + int64_t(e.markCount) + 2 <= int64_t(kScratchSize);
    return e;
}

void DeltaCache::write(Msg& msg, int list, int32_t number, const From& from, const SnapshotRecord& to, bool force,
                       const Coding& coding) {
    // The bits already used in the current byte choose which of the 8 variants is used.
    const int32_t filled = msg.bit & 7;  // bits already in the byte being filled
    Entry& e = find(list, number, from, to, force, coding);
    Variant& v = e.variants[size_t(filled)];
    if (e.copyable && v.offset < 0) playTape(e, filled, v);
    // When the paste does not fit near the end of the buffer, the delta is written directly
    // instead.
    if (e.copyable && paste(msg, v)) return;
    // Near the end of the buffer: written afresh, to overflow where it would.
    detail::writeDeltaStruct(msg, fullBytes(e.from.get(), coding, fromScratch_), fullBytes(to.get(), coding, toScratch_),
                             force, coding.fields, number, coding.numberBits, coding.leadBit);
}

bool DeltaCache::paste(Msg& msg, const Variant& v) const {
    const int32_t filled = msg.bit & 7;
    const int32_t partial = msg.bit >> 3;
    if (v.offset < 0 || msg.curSize < 0 || partial >= msg.maxSize ||
        int64_t(msg.maxSize) - msg.curSize < int64_t(v.length) + kSpare) {
        return false;
    }
    const int32_t start = msg.curSize;
    // The head byte is ORed into the message's partial byte.
    if (filled != 0) msg.data[partial] |= v.head;
    if (v.length > 0) std::memcpy(msg.data + start, bytes_.data() + v.offset, size_t(v.length));
    msg.curSize = start + v.length;
    if (v.endBit >= 0) {
        const int32_t byte = v.endBit >> 3;
        // Byte 0 of a variant that starts with a head is the partial byte; later bytes move by
        // start minus the skipped head. With filled 3, partial 10, start 11 and endBit 21: byte 2
        // gives at = 2 - 1 + 11 = 12, so bit = 12 * 8 + 5 = 101.
        const int32_t at = filled != 0 && byte == 0 ? partial : byte - (filled != 0 ? 1 : 0) + start;
        msg.bit = at * 8 + (v.endBit & 7);
    }
    return true;
}

DeltaCache::Variant DeltaCache::keepVariant(const Msg& scratch, int32_t filled) {
    const int32_t skip = filled != 0 ? 1 : 0;
    Variant v;
    v.head = filled != 0 ? scratch.data[0] : 0;
    v.offset = int32_t(bytes_.size());
    v.length = scratch.curSize - skip;
    // endBit is -1 when the bit position did not move, and paste then leaves msg.bit as it was.
    v.endBit = scratch.bit != filled ? scratch.bit : -1;
    bytes_.insert(bytes_.end(), scratch.data + skip, scratch.data + scratch.curSize);
    return v;
}

namespace {

bool sameRecords(const SnapshotRecords& a, const SnapshotRecords& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Entries are compared by number and record pointer only, not by their bytes.
        if (a[i].first != b[i].first || a[i].second.get() != b[i].second.get()) return false;
    }
    return true;
}

constexpr size_t kMaxSections = 16;

}  // namespace

void DeltaCache::writeList(Msg& msg, int list, const SnapshotRecords* base, const SnapshotRecords& current,
                           const std::function<bool(Msg&)>& walk) {
    static const SnapshotRecords kNone;
    const SnapshotRecords& from = base ? *base : kNone;
    Section* section = nullptr;
    for (Section& s : sections_) {
        if (s.list == list && sameRecords(s.current, current) && sameRecords(s.base, from)) {
            section = &s;
            break;
        }
    }
    if (!section && sections_.size() < kMaxSections) {
        section = &sections_.emplace_back();
        section->list = list;
        section->base = from;
        section->current = current;
    }
    // With the section table full, or a section marked as not kept, the list is walked straight
    // into the message.
    if (!section || !section->keep) {
        walk(msg);
        return;
    }
    const int32_t filled = msg.bit & 7;
    Variant& v = section->variants[size_t(filled)];
    if (v.offset < 0) {
        // Walked once into a message that starts at the same bit position.
        if (listScratch_.size() < size_t(std::max(msg.maxSize, 1))) listScratch_.resize(size_t(std::max(msg.maxSize, 1)));
        listScratch_[0] = 0;
        Msg s = Msg::writer(listScratch_.data(), int32_t(listScratch_.size()));
        s.bit = filled;
        s.curSize = filled != 0 ? 1 : 0;
        const bool usedBaseline = walk(s);
        // A walk that used a baseline or overflowed is not kept; the section is marked so later
        // calls walk directly.
        if (usedBaseline || s.overflowed) {
            section->keep = false;
            walk(msg);
            return;
        }
        v = keepVariant(s, filled);
    }
    // When the cached list does not fit, the walk writes it afresh.
    if (!paste(msg, v)) walk(msg);
}

}  // namespace tlm::net
