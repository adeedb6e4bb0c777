#pragma once

// A cursor over a caller's byte buffer that packs whole bytes and single bits into one
// stream. Whole bytes append at `curSize`; the bit stream claims a fresh byte at `curSize`
// whenever `bit` is a multiple of 8 and fills it from the least significant bit upward.
// Multi-byte integers are little-endian. A reader must issue the writer's exact sequence
// of bit and byte operations.
//
// Nothing here throws, and nothing reads or writes outside `data`: an operation that
// would run past the buffer (writing) or past `curSize` (reading) sets `overflowed` and
// does nothing more; callers test `overflowed` and drop the whole message.

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::net {

struct Msg {
    bool overflowed = false;
    uint8_t* data = nullptr;
    int32_t maxSize = 0;    // capacity of data
    int32_t curSize = 0;    // bytes written (writing) or available (reading)
    int32_t readCount = 0;  // next byte to read
    int32_t bit = 0;        // absolute bit cursor: byte bit >> 3, bit bit & 7

    // A message to write into `size` bytes of `buffer`.
    static Msg writer(uint8_t* buffer, int32_t size);
    // A message that reads the `size` received bytes of `buffer`.
    static Msg reader(uint8_t* buffer, int32_t size);

    void writeBits(uint32_t value, int count);
    // Inside a claimed byte a single bit is a shift; the rest goes the long way.
    void writeBit0() {
        if ((bit & 7) != 0 && curSize < maxSize) {
            ++bit;
        } else {
            writeBitSlow(0);
        }
    }
    void writeBit1() {
        if ((bit & 7) != 0 && curSize < maxSize) {
            data[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
            ++bit;
        } else {
            writeBitSlow(1);
        }
    }
    void writeByte(int value);
    void writeShort(int value);
    void writeLong(int32_t value);
    void writeInt64(int64_t value);
    void writeData(const void* bytes, int32_t length);
    void writeString(std::string_view text);
    void writeBigString(std::string_view text);
    void writeStringImpl(std::string_view text, int limit);
    void writeAngle8(float degrees);
    void writeAngle16(float degrees);

    int32_t readBits(int count);
    int32_t readBit();
    int32_t readByte();
    int32_t readShort();
    int32_t readLong();
    int64_t readInt64();
    void readData(void* destination, int32_t length);
    std::string readString();
    std::string readBigString();
    std::string readStringLine();
    std::string readStringImpl(int limit, bool mapPercent, bool stopAtNewline);
    float readAngle16();

private:
    bool roomFor(int32_t bytes);
    bool unread(int32_t bytes);
    void appendLe(uint64_t value, int bytes);
    uint64_t takeLe(int bytes);
    void putBit(uint32_t value);
    void writeBitSlow(uint32_t value);
    int32_t takeBit();
};

}  // namespace tlm::net
