#pragma once

// Fixed-layout byte records that travel as differences from an older copy, one 4-byte
// field at a time, by tables that list each record's fields in transmission order.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tlm::net {

struct Msg;

// One field of a record: 4 bytes at `offset`, coded by `bits`: 0 a float (whole values
// -4096..4095 short), -99 a screen float (whole values -512..511 short), -100 an angle in
// degrees (16 bits), another n an integer of |n| bits (negative n: signed, player state only).
struct NetField {
    std::string_view name;
    int32_t offset;
    int32_t bits;
};

constexpr int32_t kEntityStateSize = 240;
constexpr int32_t kClientStateSize = 92;
constexpr int32_t kPlayerStateSize = 9896;
constexpr int32_t kObjectiveSize = 28;
constexpr int32_t kHudElemSize = 128;

// Regions of the player state beyond its field table.
constexpr int32_t kPsStatsOffset = 300;  // six status words
constexpr int kPsStatsWords = 6;
constexpr int32_t kPsAmmoOffset = 324;  // 64 reserve counters by ammunition slot
constexpr int32_t kPsAmmoClipOffset = 836;  // 64 clip counters by clip slot
constexpr int kPsAmmoSlots = 64;
constexpr int32_t kPsObjectivesOffset = 1508;
constexpr int kPsObjectives = 16;
constexpr int32_t kPsArchivedHudOffset = 1960;  // the archived HUD elements
constexpr int32_t kPsHudOffset = 5928;  // the other HUD elements
constexpr int kPsHudElems = 31;  // per array

extern const std::array<NetField, 59> kEntityStateFields;
extern const std::array<NetField, 22> kClientStateFields;
extern const std::array<NetField, 105> kPlayerStateFields;
extern const std::array<NetField, 6> kObjectiveFields;
extern const std::array<NetField, 32> kHudElemFields;

// The field of a table by name; throws std::out_of_range naming it when the table lacks it.
const NetField& fieldNamed(std::span<const NetField> fields, std::string_view name);

// Results of readDeltaStructBody.
constexpr int kStructRemoved = 0;
constexpr int kStructUnchanged = 1;
constexpr int kStructChanged = 2;

// A 0 bit when the field is unchanged; else a 1 bit and the new value's coding.
void writeDeltaField(Msg& msg, const uint8_t* from, const uint8_t* to, const NetField& field);
// Copies the old value after a 0 bit, else decodes the new one into `to`.
void readDeltaField(Msg& msg, const uint8_t* from, uint8_t* to, const NetField& field);

// A single 0 bit when nothing changed (and not forced); else a 1 bit and every field.
void writeDeltaFieldList(Msg& msg, const uint8_t* from, const uint8_t* to, std::span<const NetField> fields,
                         bool force);
void readDeltaFieldList(Msg& msg, const uint8_t* from, uint8_t* to, std::span<const NetField> fields);

// One numbered record of a list: [a 1 bit when leadBit] and the number, then a 1 bit when
// `to` is null (removed), or 0 1, the last changed position and the fields up to it, or,
// when nothing changed, 0 0 if forced and nothing at all otherwise.
void writeDeltaStruct(Msg& msg, const uint8_t* from, const uint8_t* to, bool force, std::span<const NetField> fields,
                      int number, int numberBits, bool leadBit);
// Reads what follows the number: copies `recordSize` bytes of `from` into `to`, then
// applies the delta. Returns kStructRemoved, kStructUnchanged or kStructChanged.
int readDeltaStructBody(Msg& msg, const uint8_t* from, uint8_t* to, int32_t recordSize,
                        std::span<const NetField> fields);

}  // namespace tlm::net
