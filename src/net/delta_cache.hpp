#pragma once

// Record deltas of one frame shared by every client that sends the same change. A record's
// coded delta depends on the bit position the message is at, so each change is recorded once
// and keeps its bytes for each of the eight positions within a byte, played from the
// recording on first use and copied after that.

#include "net/server_game.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tlm::net {

struct Msg;
struct NetField;

class DeltaCache {
public:
    // What the record's delta is taken from: a shared record (null: zeros) or a baseline.
    struct From {
        const SnapshotRecord* record = nullptr;
        const std::vector<uint8_t>* baseline = nullptr;
    };
    // How a list's records are coded; shorter records count as padded with zeros.
    struct Coding {
        std::span<const NetField> fields;
        int32_t size = 0;
        const uint8_t* zero = nullptr;  // `size` zero bytes
        int numberBits = 0;
        bool leadBit = false;
    };

    // Writes a whole list of records: `walk` writes it into the message it gets and answers
    // whether it took a record from a baseline. A list walked from the same base records to the
    // same current ones at the same bit position is copied instead, unless baselines went in.
    void writeList(Msg& msg, int list, const SnapshotRecords* base, const SnapshotRecords& current,
                   const std::function<bool(Msg&)>& walk);

    // Forgets every delta when the frame moves on.
    void startFrame(int32_t serverTime);

    // Writes what writeDeltaStruct writes for `from` -> `to`. The list is 0 for entities and
    // 1 for clients.
    void write(Msg& msg, int list, int32_t number, const From& from, const SnapshotRecord& to, bool force,
               const Coding& coding);

private:
    // The delta as written from one bit position: `head` joins the byte being filled, `body`
    // bytes follow; `endBit` is the bit cursor after it, counted as if the message had
    // started with that byte (-1: the cursor stayed).
    struct Variant {
        int32_t offset = -1;  // into bytes_; -1 until built
        int32_t length = 0;
        int32_t endBit = -1;
        uint8_t head = 0;
    };
    struct Entry {
        bool force = false;
        bool fromBaseline = false;
        bool copyable = false;  // false: too long to keep, always written afresh
        SnapshotRecord from;    // a copy of the baseline's bytes when fromBaseline
        SnapshotRecord to;
        // The recorded delta: its bits from tapeWords_[firstWord], its whole bytes from
        // tapeMarks_[firstMark] as bit position << 8 | byte.
        uint32_t firstWord = 0;
        uint32_t firstMark = 0;
        uint32_t markCount = 0;
        int64_t bitCount = 0;
        std::array<Variant, 8> variants;
    };

    // A walked list with its records, by the bit position it started at.
    struct Section {
        int list = 0;
        SnapshotRecords base;
        SnapshotRecords current;
        bool keep = true;  // false once a baseline went in
        std::array<Variant, 8> variants;
    };

    // Keeps what a scratch message holds after writing from bit position `filled`.
    Variant keepVariant(const Msg& scratch, int32_t filled);
    // Copies a kept variant into the message; false (nothing written) when the message lacks room.
    bool paste(Msg& msg, const Variant& v) const;
    static const uint8_t* fullBytes(const std::vector<uint8_t>* bytes, const Coding& coding,
                                    std::vector<uint8_t>& scratch);
    Entry& find(int list, int32_t number, const From& from, const SnapshotRecord& to, bool force,
                const Coding& coding);
    void playTape(const Entry& e, int32_t filled, Variant& v);

    int32_t frameTime_ = 0;
    bool started_ = false;
    std::vector<Entry> entries_;
    std::array<std::vector<std::vector<uint32_t>>, 2> buckets_;  // entry indices by list and number
    std::vector<std::pair<int, int32_t>> usedBuckets_;
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> tapeWords_;
    std::vector<uint32_t> tapeMarks_;
    std::vector<uint8_t> scratch_ = std::vector<uint8_t>(4096);
    std::vector<Section> sections_;
    std::vector<uint8_t> listScratch_;
    std::vector<uint8_t> fromScratch_;
    std::vector<uint8_t> toScratch_;
};

}  // namespace tlm::net
