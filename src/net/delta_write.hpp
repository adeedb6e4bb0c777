/*
 * Writes one record's delta against another as bits, for any writer type with the Msg operations:
 * writeDeltaStruct finds the last changed 4-byte field, writes the record number and a two-bit
 * kind, then for each field up to that one a changed bit and the new value in the coding its
 * NetField bits select.
 */
#pragma once

// The writing side of the record delta coding, for any writer with Msg's bit and byte
// operations (writeBit0, writeBit1, writeBits, writeByte, writeLong, writeAngle16), so that a
// delta can be recorded once and written again at another bit position.

#include "net/fieldcode.hpp"
#include "net/netfield.hpp"

#include <cmath>
#include <cstring>
#include <span>

namespace tlm::net::detail {

// Values of NetField::bits that pick float or angle coding; any other value is an integer width
// whose sign is dropped.
constexpr int kFloatCoding = 0;
constexpr int kScreenFloatCoding = -99;
constexpr int kAngleCoding = -100;

struct FloatShortcut {
    int32_t bias;
    int lowBits;
};

// Screen floats keep whole values in [-512, 512) in 2 + 8 bits (1024 values); other floats keep
// [-4096, 4096) in 5 + 8 bits (8192 values).
inline FloatShortcut shortcutOf(int bits) {
    return bits == kScreenFloatCoding ? FloatShortcut{512, 2} : FloatShortcut{4096, 5};
}

// Raw bytes are compared, so 0.0 and -0.0 count as different.
inline bool fieldChanged(const uint8_t* from, const uint8_t* to, const NetField& f) {
    return std::memcmp(from + f.offset, to + f.offset, 4) != 0;
}

// Position (1-based) of the last changed field, 0 when none changed.
inline int lastChanged(const uint8_t* from, const uint8_t* to, std::span<const NetField> fields) {
    for (size_t i = fields.size(); i > 0; --i) {
        if (fieldChanged(from, to, fields[i - 1])) return static_cast<int>(i);
    }
    return 0;
}

template <class Writer>
void writeFloat(Writer& msg, uint32_t pattern, FloatShortcut s) {
    const float v = asFloat(pattern);
    if (v == 0.0f) {
        msg.writeBit0();
        return;
    }
    msg.writeBit1();
    // Example: 3.0 with bias 4096 gives 4099, written as its low 5 bits (3) and then the byte 4099
    // >> 5 = 128; values with a fraction or out of range go out as the full 32-bit pattern.
    if (std::round(v) == v && v + float(s.bias) >= 0.0f && v + float(s.bias) < float(2 * s.bias)) {
        const auto biased = static_cast<uint32_t>(static_cast<int32_t>(v) + s.bias);
        msg.writeBit0();
        msg.writeBits(biased, s.lowBits);
        msg.writeByte(static_cast<int>(biased >> s.lowBits));
    } else {
        msg.writeBit1();
        msg.writeLong(static_cast<int32_t>(pattern));
    }
}

template <class Writer>
void writeDeltaField(Writer& msg, const uint8_t* from, const uint8_t* to, const NetField& field) {
    if (!fieldChanged(from, to, field)) {
        msg.writeBit0();
        return;
    }
    msg.writeBit1();
    const uint32_t value = loadField(to, field.offset);
    switch (field.bits) {
        case kFloatCoding:
        case kScreenFloatCoding:
            writeFloat(msg, value, shortcutOf(field.bits));
            break;
        case kAngleCoding:
            if (asFloat(value) == 0.0f) {
                msg.writeBit0();
            } else {
                msg.writeBit1();
                msg.writeAngle16(asFloat(value));
            }
            break;
        default:
            if (value == 0) {
                msg.writeBit0();
            } else {
                msg.writeBit1();
                writeIntegerBits(msg, value, field.bits < 0 ? -field.bits : field.bits);
            }
            break;
    }
}

template <class Writer>
void writeDeltaStruct(Writer& msg, const uint8_t* from, const uint8_t* to, bool force, std::span<const NetField> fields,
                      int number, int numberBits, bool leadBit) {
    auto start = [&] {
        if (leadBit) msg.writeBit1();
        msg.writeBits(static_cast<uint32_t>(number), numberBits);
    };
    // A null target writes the number and bit 1, with no fields.
    if (!to) {
        start();
        msg.writeBit1();
        return;
    }
    const int last = lastChanged(from, to, fields);
    // Nothing changed: written as number plus bits 0 0 only when forced, otherwise left out
    // entirely.
    if (last == 0) {
        if (force) {
            start();
            msg.writeBit0();
            msg.writeBit0();
        }
        return;
    }
    start();
    msg.writeBit0();
    msg.writeBit1();
    msg.writeByte(last);
    // Fields after the last changed one are not written.
    for (int i = 0; i < last; ++i) writeDeltaField(msg, from, to, fields[size_t(i)]);
}

}  // namespace tlm::net::detail
