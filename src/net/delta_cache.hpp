#pragma once

// Record deltas of one frame shared by every client that sends the same change. A record's
// coded delta depends on the bit position the message is at, so each change keeps its bytes
// for each of the eight positions within a byte, played from one recording on first use and
// copied after that.

#include "net/server_game.hpp"

#include <array>
#include <cstdint>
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

    // Forgets every delta when the frame moves on.
    void startFrame(int32_t serverTime);

    // Writes what writeDeltaStruct writes for `from` -> `to` (`fromBytes`/`toBytes` their
    // `size` bytes). The list is 0 for entities and 1 for clients.
    void write(Msg& msg, int list, int32_t number, const From& from, const SnapshotRecord& to,
               const uint8_t* fromBytes, const uint8_t* toBytes, int32_t size, bool force,
               std::span<const NetField> fields, int numberBits, bool leadBit);

private:
    // The delta as written from one bit position: `head` joins the byte being filled, `body`
    // bytes follow; `endBit` is the bit cursor after it, counted as if the message had
    // started with that byte (-1: the cursor stayed).
    struct Variant {
        int32_t offset = -1;  // into bytes_; -1 until built
        int32_t length = 0;
        int32_t endBit = -1;
        uint8_t head = 0;
        bool copyable = false;
    };
    struct Entry {
        int32_t number = 0;
        int list = 0;
        bool force = false;
        SnapshotRecord from;  // a copy of the baseline's bytes when fromBaseline
        bool fromBaseline = false;
        SnapshotRecord to;
        // The recorded delta: its bits from tapeWords_[firstWord], its whole bytes from
        // tapeMarks_[firstMark] as bit position << 8 | byte; bitCount -1 until recorded.
        uint32_t firstWord = 0;
        uint32_t firstMark = 0;
        uint32_t markCount = 0;
        int64_t bitCount = -1;
        std::array<Variant, 8> variants;
    };

    void playTape(Msg& msg, const Entry& e) const;
    Entry& find(int list, int32_t number, const From& from, const SnapshotRecord& to, const uint8_t* fromBytes,
                int32_t size, bool force);

    int32_t frameTime_ = 0;
    bool started_ = false;
    std::vector<Entry> entries_;
    std::array<std::vector<std::vector<uint32_t>>, 2> buckets_;  // entry indices by list and number
    std::vector<std::pair<int, int32_t>> usedBuckets_;
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> tapeWords_;
    std::vector<uint32_t> tapeMarks_;
    std::vector<uint8_t> scratch_;
};

}  // namespace tlm::net
