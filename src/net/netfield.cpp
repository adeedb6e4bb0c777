/*
 * Encodes and decodes records as per-field differences against an older copy, driven by NetField
 * tables. Single fields, whole field lists and numbered list records each start with change bits.
 * The writers pass on to detail::writeDeltaField and detail::writeDeltaStruct. The readers here
 * decode floats, angles and integers, and copy old values for unchanged fields. A reader must walk
 * the same table in the same order as the writer.
 */
#include "net/netfield.hpp"

#include "net/delta_write.hpp"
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

using detail::FloatShortcut;
using detail::shortcutOf;

// A 0 bit means 0.0. After a 1 bit, another 1 means all 32 bits follow. A 0 means a whole number
// sent as s.lowBits low bits and a high byte, with s.bias subtracted.
uint32_t readFloat(Msg& msg, FloatShortcut s) {
    if (msg.readBit() != 1) return floatBits(0.0f);
    if (msg.readBit() == 1) return static_cast<uint32_t>(msg.readLong());
    const int32_t low = msg.readBits(s.lowBits);
    const int32_t high = msg.readByte();
    return floatBits(static_cast<float>((low | (high << s.lowBits)) - s.bias));
}

}  // namespace

void writeDeltaField(Msg& msg, const uint8_t* from, const uint8_t* to, const NetField& field) {
    detail::writeDeltaField(msg, from, to, field);
}

void readDeltaField(Msg& msg, const uint8_t* from, uint8_t* to, const NetField& field) {
    // For an unchanged field the old 4 bytes are copied; memmove allows from and to to be the same
    // record.
    if (msg.readBit() != 1) {
        std::memmove(to + field.offset, from + field.offset, 4);
        return;
    }
    uint32_t value = 0;
    switch (field.bits) {
        case detail::kFloatCoding:
        case detail::kScreenFloatCoding:
            value = readFloat(msg, shortcutOf(field.bits));
            break;
        case detail::kAngleCoding:
            value = floatBits(msg.readBit() == 1 ? msg.readAngle16() : 0.0f);
            break;
        default:
            // After a 0 bit the integer is 0. A negative width is read as its magnitude, with no
            // sign extension.
            if (msg.readBit() == 1) value = detail::readIntegerBits(msg, field.bits < 0 ? -field.bits : field.bits);
            break;
    }
    storeField(to, field.offset, value);
}

void writeDeltaFieldList(Msg& msg, const uint8_t* from, const uint8_t* to, std::span<const NetField> fields,
                         bool force) {
    // When not forced and detail::lastChanged gives 0, the writer sends one 0 bit, and the reader
    // answers it by copying every listed field from the old record.
    if (!force && detail::lastChanged(from, to, fields) == 0) {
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
    detail::writeDeltaStruct(msg, from, to, force, fields, number, numberBits, leadBit);
}

int readDeltaStructBody(Msg& msg, const uint8_t* from, uint8_t* to, int32_t recordSize,
                        std::span<const NetField> fields) {
    // Copying first means fields that are not sent keep their old values.
    if (recordSize > 0) std::memmove(to, from, size_t(recordSize));  // may decode in place
    if (msg.readBit() == 1) return kStructRemoved;
    if (msg.readBit() != 1) return kStructUnchanged;
    const int32_t stored = msg.readByte();
    // The field count comes as a byte and is clamped to the table size; a failed read (-1) decodes
    // no field.
    const size_t count = stored < 0 ? 0 : std::min(size_t(stored), fields.size());
    for (size_t i = 0; i < count; ++i) readDeltaField(msg, from, to, fields[i]);
    return kStructChanged;
}

const NetField& fieldNamed(std::span<const NetField> fields, std::string_view name) {
    // A linear search: the first field with that name wins.
    for (const NetField& f : fields) {
        if (f.name == name) return f;
    }
    throw std::out_of_range("net field table: no field " + std::string(name));
}

}  // namespace tlm::net
