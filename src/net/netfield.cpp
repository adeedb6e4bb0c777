#include "net/netfield.hpp"

#include "net/fieldcode.hpp"
#include "net/msg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tlm::net {

namespace {

using detail::asFloat;
using detail::floatBits;
using detail::loadField;
using detail::storeField;

constexpr int kFloat = 0;
constexpr int kScreenFloat = -99;
constexpr int kAngle = -100;

struct FloatShortcut {
    int32_t bias;
    int lowBits;
};

FloatShortcut shortcutOf(int bits) { return bits == kScreenFloat ? FloatShortcut{512, 2} : FloatShortcut{4096, 5}; }

void writeFloat(Msg& msg, uint32_t pattern, FloatShortcut s) {
    const float v = asFloat(pattern);
    if (v == 0.0f) {
        msg.writeBit0();
        return;
    }
    msg.writeBit1();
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

uint32_t readFloat(Msg& msg, FloatShortcut s) {
    if (msg.readBit() != 1) return floatBits(0.0f);
    if (msg.readBit() == 1) return static_cast<uint32_t>(msg.readLong());
    const int32_t low = msg.readBits(s.lowBits);
    const int32_t high = msg.readByte();
    return floatBits(static_cast<float>((low | (high << s.lowBits)) - s.bias));
}

bool changed(const uint8_t* from, const uint8_t* to, const NetField& f) {
    return std::memcmp(from + f.offset, to + f.offset, 4) != 0;
}

// Position (1-based) of the last changed field, 0 when none changed.
int lastChanged(const uint8_t* from, const uint8_t* to, std::span<const NetField> fields) {
    for (size_t i = fields.size(); i > 0; --i) {
        if (changed(from, to, fields[i - 1])) return static_cast<int>(i);
    }
    return 0;
}

}  // namespace

void writeDeltaField(Msg& msg, const uint8_t* from, const uint8_t* to, const NetField& field) {
    if (!changed(from, to, field)) {
        msg.writeBit0();
        return;
    }
    msg.writeBit1();
    const uint32_t value = loadField(to, field.offset);
    switch (field.bits) {
        case kFloat:
        case kScreenFloat:
            writeFloat(msg, value, shortcutOf(field.bits));
            break;
        case kAngle:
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
                detail::writeIntegerBits(msg, value, field.bits < 0 ? -field.bits : field.bits);
            }
            break;
    }
}

void readDeltaField(Msg& msg, const uint8_t* from, uint8_t* to, const NetField& field) {
    if (msg.readBit() != 1) {
        std::memmove(to + field.offset, from + field.offset, 4);
        return;
    }
    uint32_t value = 0;
    switch (field.bits) {
        case kFloat:
        case kScreenFloat:
            value = readFloat(msg, shortcutOf(field.bits));
            break;
        case kAngle:
            value = floatBits(msg.readBit() == 1 ? msg.readAngle16() : 0.0f);
            break;
        default:
            if (msg.readBit() == 1) value = detail::readIntegerBits(msg, field.bits < 0 ? -field.bits : field.bits);
            break;
    }
    storeField(to, field.offset, value);
}

void writeDeltaFieldList(Msg& msg, const uint8_t* from, const uint8_t* to, std::span<const NetField> fields,
                         bool force) {
    if (!force && lastChanged(from, to, fields) == 0) {
        msg.writeBit0();
        return;
    }
    msg.writeBit1();
    for (const auto& f : fields) writeDeltaField(msg, from, to, f);
}

void readDeltaFieldList(Msg& msg, const uint8_t* from, uint8_t* to, std::span<const NetField> fields) {
    if (msg.readBit() == 1) {
        for (const auto& f : fields) readDeltaField(msg, from, to, f);
    } else {
        for (const auto& f : fields) std::memmove(to + f.offset, from + f.offset, 4);
    }
}

void writeDeltaStruct(Msg& msg, const uint8_t* from, const uint8_t* to, bool force, std::span<const NetField> fields,
                      int number, int numberBits, bool leadBit) {
    auto start = [&] {
        if (leadBit) msg.writeBit1();
        msg.writeBits(static_cast<uint32_t>(number), numberBits);
    };
    if (!to) {
        start();
        msg.writeBit1();
        return;
    }
    const int last = lastChanged(from, to, fields);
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
    for (int i = 0; i < last; ++i) {
        const NetField& f = fields[size_t(i)];
        if (changed(from, to, f)) {
            writeDeltaField(msg, from, to, f);
        } else {
            msg.writeBit0();
        }
    }
}

int readDeltaStructBody(Msg& msg, const uint8_t* from, uint8_t* to, int32_t recordSize,
                        std::span<const NetField> fields) {
    if (recordSize > 0) std::memmove(to, from, size_t(recordSize));  // may decode in place
    if (msg.readBit() == 1) return kStructRemoved;
    if (msg.readBit() != 1) return kStructUnchanged;
    const int32_t stored = msg.readByte();
    const size_t count = stored < 0 ? 0 : std::min(size_t(stored), fields.size());
    for (size_t i = 0; i < count; ++i) readDeltaField(msg, from, to, fields[i]);
    return kStructChanged;
}

const NetField& fieldNamed(std::span<const NetField> fields, std::string_view name) {
    for (const NetField& f : fields) {
        if (f.name == name) return f;
    }
    throw std::out_of_range("net field table: no field " + std::string(name));
}

}  // namespace tlm::net
