/*
 * Writes and reads a player state record as a delta against an older one, or against an all-zero
 * record when there is none. The stream has fixed sections in order: the table fields up to the
 * last changed one, the six status words, two counter arrays of 64 words, the 16 objective rows,
 * then both HUD arrays. Most sections open with one bit saying whether anything in them changed;
 * the second counter array has none. readDeltaPlayerState consumes the sections in the order
 * writeDeltaPlayerState emits them. It copies the old record first, so sections left out stay
 * unchanged.
 */
#include "net/playerstate_delta.hpp"

#include "net/fieldcode.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"

#include <array>
#include <cmath>
#include <cstring>

namespace tlm::net {

namespace {

using detail::asFloat;
using detail::floatBits;
using detail::loadField;
using detail::storeField;

constexpr int32_t kStatusWords = kPsStatsOffset;
constexpr int32_t kCounters1 = kPsAmmoOffset;
constexpr int32_t kCounters2 = kPsAmmoClipOffset;
constexpr int32_t kCounterBytes = kPsAmmoSlots * 4;
constexpr int32_t kObjectives = kPsObjectivesOffset;
constexpr int kObjectiveRows = kPsObjectives;
constexpr int32_t kHudArray1 = kPsArchivedHudOffset;
constexpr int32_t kHudArray2 = kPsHudOffset;
constexpr int kHudElems = kPsHudElems;
// Both HUD arrays, 2 * 31 * 128 = 7936 bytes from offset 1960, lie back to back, with the second
// starting at 5928. They reach the record's end at 9896, so one comparison covers both.
constexpr int32_t kHudBytes = 2 * kHudElems * kHudElemSize;

const uint8_t* zeroRecord() {
    // Serves as the old state whenever a caller passes a null from.
    static const std::array<uint8_t, kPlayerStateSize> zeros{};
    return zeros.data();
}

bool same(const uint8_t* from, const uint8_t* to, int32_t offset, int32_t length) {
    return std::memcmp(from + offset, to + offset, size_t(length)) == 0;
}

void writeField(Msg& msg, uint32_t value, int bits) {
    // For an angle: a 0 bit for bit pattern 0, else a 1 bit and 16 bits of angle.
    if (bits == -100) {
        if (value == 0) {
            msg.writeBit0();
        } else {
            msg.writeBit1();
            msg.writeAngle16(asFloat(value));
        }
    } else if (bits == 0) {
        const float f = asFloat(value);
        // Whole floats in -4096..4095 go as 13 bits, biased to 0..8191: 5 low bits, then a byte.
        // Example: -1 becomes 4095, written as 31 and 127. Any other value sends all 32 bits after
        // a 1 bit.
        if (std::trunc(f) == f && f >= -4096.0f && f <= 4095.0f) {
            const auto biased = static_cast<uint32_t>(static_cast<int32_t>(f) + 4096);
            msg.writeBit0();
            msg.writeBits(biased, 5);
            msg.writeByte(static_cast<int>(biased >> 5));
        } else {
            msg.writeBit1();
            msg.writeLong(static_cast<int32_t>(value));
        }
    } else {
        detail::writeIntegerBits(msg, value, bits < 0 ? -bits : bits);
    }
}

uint32_t readField(Msg& msg, int bits) {
    if (bits == -100) return floatBits(msg.readBit() == 1 ? msg.readAngle16() : 0.0f);
    if (bits == 0) {
        if (msg.readBit() == 1) return static_cast<uint32_t>(msg.readLong());
        const int32_t low = msg.readBits(5);
        const int32_t high = msg.readByte();
        return floatBits(static_cast<float>((low | (high << 5)) - 4096));
    }
    const int width = bits < 0 ? -bits : bits;
    uint32_t v = detail::readIntegerBits(msg, width);
    // A negative bits value marks a signed field, so the top bit read is copied upward. Example:
    // width 8 and 0xFF give 0xFFFFFFFF, which is -1.
    if (bits < 0 && width < 32 && (v >> (width - 1)) & 1) v |= ~((1u << width) - 1);
    return v;
}

// Four groups of 16 words, 64 bytes each. Each group sends a 0 bit when unchanged; otherwise a 1
// bit, a 16-bit mask of changed words, and the low 16 bits of each changed word in order.
void writeShortGroups(Msg& msg, const uint8_t* from, const uint8_t* to, int32_t offset) {
    for (int group = 0; group < 4; ++group) {
        const int32_t base = offset + group * 64;
        uint32_t mask = 0;
        for (int k = 0; k < 16; ++k) {
            if (!same(from, to, base + 4 * k, 4)) mask |= 1u << k;
        }
        if (mask == 0) {
            msg.writeBit0();
            continue;
        }
        msg.writeBit1();
        msg.writeShort(static_cast<int>(mask));
        for (int k = 0; k < 16; ++k) {
            if (mask & (1u << k)) msg.writeShort(static_cast<int>(loadField(to, base + 4 * k) & 0xFFFF));
        }
    }
}

void readShortGroups(Msg& msg, uint8_t* to, int32_t offset) {
    for (int group = 0; group < 4; ++group) {
        if (msg.readBit() != 1) continue;
        const auto mask = static_cast<uint32_t>(msg.readShort()) & 0xFFFF;
        for (int k = 0; k < 16; ++k) {
            // The stored word is the short sign-extended, so 0xFFFF comes back as 0xFFFFFFFF.
            if (mask & (1u << k)) storeField(to, offset + group * 64 + 4 * k, static_cast<uint32_t>(msg.readShort()));
        }
    }
}

void writeHudElems(Msg& msg, const uint8_t* from, const uint8_t* to) {
    int count = 0;
    while (count < kHudElems && loadField(to, count * kHudElemSize) != 0) ++count;
    msg.writeBits(static_cast<uint32_t>(count), 5);
    for (int i = 0; i < count; ++i) {
        const uint8_t* oldElem = from + i * kHudElemSize;
        const uint8_t* newElem = to + i * kHudElemSize;
        int last = 0;
        // Finds the last changed field, stopping above index 0, so field 0 is always sent. With 32
        // fields the index fits in 5 bits.
        for (int f = int(kHudElemFields.size()) - 1; f > 0; --f) {
            if (!same(oldElem, newElem, kHudElemFields[size_t(f)].offset, 4)) {
                last = f;
                break;
            }
        }
        msg.writeBits(static_cast<uint32_t>(last), 5);
        for (int f = 0; f <= last; ++f) writeDeltaField(msg, oldElem, newElem, kHudElemFields[size_t(f)]);
    }
}

void readHudElems(Msg& msg, const uint8_t* from, uint8_t* to) {
    int count = msg.readBits(5);
    if (count < 0) count = 0;
    if (count > kHudElems) count = kHudElems;
    for (int i = 0; i < count; ++i) {
        int last = msg.readBits(5);
        // Clamped to the table's last index.
        if (last >= int(kHudElemFields.size())) last = int(kHudElemFields.size()) - 1;
        for (int f = 0; f <= last; ++f) {
            readDeltaField(msg, from + i * kHudElemSize, to + i * kHudElemSize, kHudElemFields[size_t(f)]);
        }
    }
    // Elements from count onward are cleared, so those not sent read as empty.
    std::memset(to + count * kHudElemSize, 0, size_t(kHudElems - count) * kHudElemSize);
}

}  // namespace

void writeDeltaPlayerState(Msg& msg, const uint8_t* from, const uint8_t* to) {
    if (!from) from = zeroRecord();

    int last = 0;
    // last is the position after the last changed table field, so it also counts the change bits
    // that follow. Example: if field 9 is the last one that differs, last is 10 and ten change
    // bits follow; later fields are not sent.
    for (size_t i = kPlayerStateFields.size(); i > 0; --i) {
        if (!same(from, to, kPlayerStateFields[i - 1].offset, 4)) {
            last = static_cast<int>(i);
            break;
        }
    }
    msg.writeByte(last);
    for (int i = 0; i < last; ++i) {
        const NetField& f = kPlayerStateFields[size_t(i)];
        if (same(from, to, f.offset, 4)) {
            msg.writeBit0();
        } else {
            msg.writeBit1();
            writeField(msg, loadField(to, f.offset), f.bits);
        }
    }

    // Six status words go behind one mask: word 3 in 6 bits, word 5 as a byte, and the rest as
    // shorts.
    uint32_t statusMask = 0;
    for (int k = 0; k < 6; ++k) {
        if (!same(from, to, kStatusWords + 4 * k, 4)) statusMask |= 1u << k;
    }
    if (statusMask == 0) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        msg.writeBits(statusMask, 6);
        for (int k = 0; k < 6; ++k) {
            if (!(statusMask & (1u << k))) continue;
            const uint32_t word = loadField(to, kStatusWords + 4 * k);
            if (k == 3) {
                msg.writeBits(word, 6);
            } else if (k == 5) {
                msg.writeByte(static_cast<int>(word & 0xFF));
            } else {
                msg.writeShort(static_cast<int>(word & 0xFFFF));
            }
        }
    }

    if (same(from, to, kCounters1, kCounterBytes)) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        writeShortGroups(msg, from, to, kCounters1);
    }
    // The second counter array has no lead bit: its four group bits are always written.
    writeShortGroups(msg, from, to, kCounters2);

    if (same(from, to, kObjectives, kObjectiveRows * kObjectiveSize)) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        for (int row = 0; row < kObjectiveRows; ++row) {
            const int32_t at = kObjectives + row * kObjectiveSize;
            // The first word of each row goes in 3 bits whether or not it changed, then the row
            // follows as a field-list delta.
            msg.writeBits(loadField(to, at), 3);
            writeDeltaFieldList(msg, from + at, to + at, kObjectiveFields, false);
        }
    }

    if (same(from, to, kHudArray1, kHudBytes)) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        // The array at kHudArray2 goes before the archived one, and the reader follows the same
        // order.
        writeHudElems(msg, from + kHudArray2, to + kHudArray2);
        writeHudElems(msg, from + kHudArray1, to + kHudArray1);
    }
}

void readDeltaPlayerState(Msg& msg, const uint8_t* from, uint8_t* to) {
    if (!from) from = zeroRecord();
    // Copying first lets to and from be the same record and keeps every part that is not sent.
    std::memmove(to, from, kPlayerStateSize);  // may decode in place

    int32_t last = msg.readByte();
    if (last < 0) last = 0;
    // Clamped to 0..105, so the loop stays within the table.
    if (last > int32_t(kPlayerStateFields.size())) last = int32_t(kPlayerStateFields.size());
    for (int32_t i = 0; i < last; ++i) {
        const NetField& f = kPlayerStateFields[size_t(i)];
        if (msg.readBit() == 1) storeField(to, f.offset, readField(msg, f.bits));
    }

    if (msg.readBit() == 1) {
        const int32_t mask = msg.readBits(6);
        // A failed mask read (-1) skips all six words.
        for (int k = 0; k < 6 && mask >= 0; ++k) {
            if (!(mask & (1 << k))) continue;
            int32_t word = 0;
            if (k == 3) {
                word = msg.readBits(6);
            } else if (k == 5) {
                word = msg.readByte();
            } else {
                word = msg.readShort();
            }
            storeField(to, kStatusWords + 4 * k, static_cast<uint32_t>(word));
        }
    }

    if (msg.readBit() == 1) readShortGroups(msg, to, kCounters1);
    readShortGroups(msg, to, kCounters2);

    if (msg.readBit() == 1) {
        for (int row = 0; row < kObjectiveRows; ++row) {
            const int32_t at = kObjectives + row * kObjectiveSize;
            // Rows are read against from + at, the old record, which is also the content of to
            // when decoding in place.
            storeField(to, at, static_cast<uint32_t>(msg.readBits(3)));
            readDeltaFieldList(msg, from + at, to + at, kObjectiveFields);
        }
    }

    if (msg.readBit() == 1) {
        readHudElems(msg, from + kHudArray2, to + kHudArray2);
        readHudElems(msg, from + kHudArray1, to + kHudArray1);
    }
}

}  // namespace tlm::net
