/*
 * Implements Msg, a cursor that writes or reads a mixed stream of whole bytes and single bits in a
 * caller's buffer. Each public write checks for room with roomFor, and each read checks the bytes
 * left with unread. Both set overflowed instead of going past their limits, and appendLe and
 * takeLe then move bytes without further checks. Bit writes claim their byte through claimBitByte,
 * and bit reads mirror this in takeBit. The two ends therefore meet the same bytes only when they
 * issue the same calls in the same order. Strings and angles are built on the byte writers and
 * readers.
 */
#include "net/msg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tlm::net {

namespace {

// Strings of this many bytes or more are sent as empty. Readers keep at most one fewer character:
// 1023 for ordinary strings and 8191 for big ones.
constexpr int kStringLimit = 1024;
constexpr int kBigStringLimit = 8192;

// At a byte boundary the bit stream claims a fresh zero byte at curSize; false (and
// overflowed) when there is none.
bool claimBitByte(Msg& m) {
    if ((m.bit & 7) != 0) return true;
    // A negative curSize also counts as overflow, so this path never indexes data with it.
    if (m.curSize >= m.maxSize || m.curSize < 0) {
        m.overflowed = true;
        return false;
    }
    // Example: with curSize 5, the bit cursor jumps to 40 and byte 5 is zeroed. curSize becomes 6,
    // so whole bytes written next land after it, while the next 7 bits still fill byte 5.
    m.bit = m.curSize * 8;
    m.data[m.curSize++] = 0;
    return true;
}

// Rounds to the nearest integer, halves away from zero, keeping the low 32 bits; values
// too large for 64 bits and NaN give 0.
uint32_t roundLow32(float value) {
    const float r = std::round(value);
    // The bound keeps the conversion to int64_t defined, and the negated comparison also sends NaN
    // to 0. Example: 255.4 rounds to 255, and -1.0 wraps to 0xFFFFFFFF, whose low byte 0xFF is
    // what a one-byte write keeps.
    if (!(std::fabs(r) < 9.2e18f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(r));
}

}  // namespace

Msg Msg::writer(uint8_t* buffer, int32_t size) {
    Msg m;
    m.data = buffer;
    m.maxSize = size;
    return m;
}

Msg Msg::reader(uint8_t* buffer, int32_t size) {
    Msg m;
    m.data = buffer;
    m.maxSize = size;
    // A reader sees all size bytes as already present; readCount walks up to them.
    m.curSize = size;
    return m;
}

bool Msg::roomFor(int32_t bytes) {
    // Widening to int64_t keeps the subtraction from overflowing for any pair of sizes. A negative
    // request is always refused.
    if (bytes < 0 || int64_t(maxSize) - curSize < bytes) {
        overflowed = true;
        return false;
    }
    return true;
}

bool Msg::unread(int32_t bytes) {
    // The same test, against the bytes left between readCount and curSize; a negative readCount is
    // refused as well.
    if (bytes < 0 || int64_t(curSize) - readCount < bytes || readCount < 0) {
        overflowed = true;
        return false;
    }
    return true;
}

// There are no bounds checks here: each caller runs roomFor for the same byte count first.
// Example: 0x1234 with bytes 2 appends 0x34, then 0x12.
void Msg::appendLe(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data[curSize++] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Msg::takeLe(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(data[readCount++]) << (8 * i);
    return value;
}

void Msg::putBit(uint32_t value) {
    if (!claimBitByte(*this)) return;
    data[bit >> 3] |= static_cast<uint8_t>((value & 1) << (bit & 7));
    ++bit;
}

int32_t Msg::takeBit() {
    // Mirrors claimBitByte: at a byte boundary, the next unread byte becomes the bit byte and
    // readCount moves past it, so byte reads that follow skip it. Returns -1 when no byte is left.
    if ((bit & 7) == 0) {
        if (!unread(1)) return -1;
        bit = readCount * 8;
        ++readCount;
    }
    const int32_t value = (data[bit >> 3] >> (bit & 7)) & 1;
    ++bit;
    return value;
}

void Msg::writeBits(uint32_t value, int count) {
    // Asks for 4 free bytes whatever the count, then clamps counts above 32 to 32. A refused room
    // check writes nothing.
    if (!roomFor(4)) return;
    if (count > 32) count = 32;
    // Byte by byte: the same bits as one putBit each, lowest first.
    while (count > 0 && !overflowed) {
        if (!claimBitByte(*this)) return;
        // Fills what is left of the current byte in one step. Example: with the bit cursor at 3 in
        // its byte and count 7, five bits go into bits 3 to 7, and the next claimed byte takes the
        // other two.
        const int n = std::min(8 - (bit & 7), count);
        data[bit >> 3] |= static_cast<uint8_t>((value & ((1u << n) - 1)) << (bit & 7));
        bit += n;
        value >>= n;
        count -= n;
    }
}

void Msg::writeBitSlow(uint32_t value) {
    if (roomFor(1)) putBit(value);
}

void Msg::writeByte(int value) {
    if (roomFor(1)) appendLe(static_cast<uint32_t>(value), 1);
}

void Msg::writeShort(int value) {
    if (roomFor(2)) appendLe(static_cast<uint32_t>(value), 2);
}

void Msg::writeLong(int32_t value) {
    if (roomFor(4)) appendLe(static_cast<uint32_t>(value), 4);
}

void Msg::writeInt64(int64_t value) {
    if (roomFor(8)) appendLe(static_cast<uint64_t>(value), 8);
}

void Msg::writeData(const void* bytes, int32_t length) {
    if (!roomFor(length) || length == 0) return;
    std::memcpy(data + curSize, bytes, size_t(length));
    curSize += length;
}

void Msg::writeString(std::string_view text) { writeStringImpl(text, kStringLimit); }

void Msg::writeBigString(std::string_view text) { writeStringImpl(text, kBigStringLimit); }

void Msg::writeStringImpl(std::string_view text, int limit) {
    // A negative limit counts as 0, so every string then goes as empty.
    if (text.size() >= size_t(limit < 0 ? 0 : limit)) {
        writeByte(0);  // too long: goes as an empty string
        return;
    }
    // The room covers the text and its terminating 0 byte.
    if (!roomFor(static_cast<int32_t>(text.size()) + 1)) return;
    // Each byte 0x92 is stored as 0x27. An embedded 0 byte is copied, but a reader stops at it.
    for (char c : text) data[curSize++] = static_cast<uint8_t>(c) == 0x92 ? 0x27 : static_cast<uint8_t>(c);
    data[curSize++] = 0;
}

void Msg::writeAngle8(float degrees) {
    // Degrees scale so that 360 spans 256 steps: 90 gives 64, and 360 gives 256, whose low byte 0
    // equals 0 degrees.
    if (roomFor(1)) appendLe(roundLow32(degrees * 256.0f / 360.0f), 1);
}

void Msg::writeAngle16(float degrees) {
    // The factor is about 65536 / 360, so 90 degrees gives 16384. Negative angles keep their low
    // 16 bits, so -90 gives 49152.
    if (roomFor(2)) appendLe(roundLow32(degrees * 182.04445f), 2);
}

int32_t Msg::readBits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t b = takeBit();
        if (b < 0) return -1;
        // Bits past the 32nd are still consumed but not kept. A failed bit makes the whole result
        // -1.
        if (i < 32) value |= uint32_t(b) << i;
    }
    return static_cast<int32_t>(value);
}

int32_t Msg::readBit() { return takeBit(); }

int32_t Msg::readByte() { return unread(1) ? static_cast<int32_t>(takeLe(1)) : -1; }

// The two bytes are sign-extended, so 0xFFFF reads as -1.
int32_t Msg::readShort() { return unread(2) ? static_cast<int16_t>(takeLe(2)) : -1; }

int32_t Msg::readLong() { return unread(4) ? static_cast<int32_t>(takeLe(4)) : -1; }

// A failed read gives 0 here, not -1.
int64_t Msg::readInt64() { return unread(8) ? static_cast<int64_t>(takeLe(8)) : 0; }

void Msg::readData(void* destination, int32_t length) {
    if (length <= 0) {
        if (length < 0) overflowed = true;
        return;
    }
    if (!unread(length)) {
        // On a short buffer the destination is filled with 0xFF bytes and unread sets overflowed;
        // readCount stays put.
        std::memset(destination, 0xFF, size_t(length));
        return;
    }
    std::memcpy(destination, data + readCount, size_t(length));
    readCount += length;
}

std::string Msg::readString() { return readStringImpl(kStringLimit, false, false); }

std::string Msg::readBigString() { return readStringImpl(kBigStringLimit, true, false); }

std::string Msg::readStringLine() { return readStringImpl(kStringLimit, true, true); }

std::string Msg::readStringImpl(int limit, bool mapPercent, bool stopAtNewline) {
    std::string text;
    for (;;) {
        const int32_t c = readByte();
        // A failed read (-1) ends the string just as its 0 terminator does. The terminator or line
        // feed is consumed but not kept.
        if (c <= 0 || (stopAtNewline && c == '\n')) break;
        // Characters past limit - 1 are still read up to the terminator, so the cursor ends after
        // the whole string. With limit 1024, at most 1023 are kept.
        if (int64_t(text.size()) + 1 >= limit) continue;  // past the limit: consumed, dropped
        char ch = static_cast<char>(c == 0x92 ? 0x27 : c);
        if (mapPercent && ch == '%') ch = '.';
        text.push_back(ch);
    }
    return text;
}

// The short is sign-extended: 16384 reads as 90 degrees and 0xC000 as -90.
float Msg::readAngle16() { return static_cast<float>(readShort()) * (360.0f / 65536.0f); }

}  // namespace tlm::net
