/*
 * Codes a client's user command as a bit-level delta against the previous one, and builds a base
 * command from a raw player-state record. Each changed field is XORed with a key-derived mask. The
 * writer and the reader must take the same steps in the same order: the time, an unchanged flag, a
 * small/full flag, the low button bit, pitch, yaw and the move class, then, only in the full form,
 * roll, the upper buttons and both weapons. Movement travels only as a 4-bit class, so once any
 * field changes, a decoded stick value is ±127 or 0.
 */
#include "net/usercmd.hpp"

#include "net/msg.hpp"
#include "util/le.hpp"

#include <cmath>

namespace tlm::net {

namespace {

// Player-state offsets that imply the base command.
constexpr size_t kPmFlags = 12;
constexpr size_t kLeanFraction = 76;
constexpr size_t kDeltaAngles = 84;
constexpr size_t kEFlags = 160;
constexpr size_t kOffhandWeapon = 208;
constexpr size_t kWeapon = 212;
constexpr size_t kWeaponPositionFraction = 220;
// usercmdBase reads pitch and yaw as two floats starting here, so the record must reach at least
// this offset plus 8 bytes.
constexpr size_t kViewAngles = 232;

// Only the low 16 bits are compared and sent. A changed angle costs one set bit and 16 masked
// bits; an unchanged angle costs one clear bit.
void writeAngle(Msg& msg, int32_t from, int32_t to, uint32_t mask) {
    if ((uint32_t(from) & 0xFFFF) == (uint32_t(to) & 0xFFFF)) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        msg.writeShort(static_cast<int>((mask ^ uint32_t(to)) & 0xFFFF));
    }
}

int32_t readAngle(Msg& msg, int32_t from, uint32_t mask) {
    // XOR with the same mask restores the written low 16 bits. An unchanged angle keeps the
    // previous angle's low 16 bits.
    if (msg.readBit() == 1) return static_cast<int32_t>((mask ^ uint32_t(msg.readShort())) & 0xFFFF);
    return from & 0xFFFF;
}

void writeMasked(Msg& msg, bool same, uint32_t value, int bits) {
    if (same) {
        msg.writeBit0();
    } else {
        msg.writeBit1();
        msg.writeBits(value, bits);
    }
}

// Whole units of a view angle in degrees; values beyond 64 bits and NaN give 0.
int64_t angleUnits(float degrees) {
    // Truncates toward zero: 90.0 gives 16384, and -0.5 gives -91. The range test is false for NaN
    // and for values too large for int64, so both give 0.
    const float scaled = std::trunc(degrees * 182.04445f);
    return std::fabs(scaled) < 9.2e18f ? static_cast<int64_t>(scaled) : 0;
}

}  // namespace

// Each axis needs a magnitude above 10. For example, forward 50 and right -20 give 1|8 = 9.
int moveClass(int forwardMove, int rightMove) {
    int c = 0;
    if (forwardMove > 10) c |= 1;
    if (forwardMove < -10) c |= 2;
    if (rightMove > 10) c |= 4;
    if (rightMove < -10) c |= 8;
    return c;
}

void moveFromClass(int moveClass, int8_t& forwardMove, int8_t& rightMove) {
    // When both bits of an axis are set, forward wins over back and right wins over left. Each set
    // direction decodes to full stick.
    forwardMove = (moveClass & 1) ? 127 : (moveClass & 2) ? -127 : 0;
    rightMove = (moveClass & 4) ? 127 : (moveClass & 8) ? -127 : 0;
}

void writeDeltaUsercmd(Msg& msg, uint32_t key, const UserCmd& from, const UserCmd& to) {
    // The unsigned difference sends small forward steps as one byte. From 1000 to 1050 sends 1
    // then 50. A backward step, such as 1000 to 990, wraps to a huge value and sends the full
    // time.
    const uint32_t step = uint32_t(to.serverTime) - uint32_t(from.serverTime);
    if (step <= 255) {
        msg.writeBit1();
        msg.writeByte(static_cast<int>(step));
    } else {
        msg.writeBit0();
        msg.writeLong(to.serverTime);
    }

    // The flag bits are compared with the key's low bit rather than with fixed values, so their
    // meaning flips with the key.
    const uint32_t keyBit = key & 1;
    // s depends on the new command time, so the reader must decode the time before it can unmask
    // roll, the upper buttons and the weapons.
    const uint32_t s = key ^ uint32_t(to.serverTime);
    const int moveTo = moveClass(to.forwardMove, to.rightMove);
    const int moveFrom = moveClass(from.forwardMove, from.rightMove);
    const bool sameKeep = to.weapon == from.weapon && to.offhandWeapon == from.offhandWeapon &&
                          to.angles[2] == from.angles[2];
    if (sameKeep && to.buttons == from.buttons && to.angles[0] == from.angles[0] &&
        to.angles[1] == from.angles[1] && moveTo == moveFrom) {
        msg.writeBits(keyBit, 1);
        return;
    }
    // The small form applies when the weapons and roll are unchanged and the buttons differ at
    // most in bit 0.
    const bool small = sameKeep && ((uint32_t(to.buttons) ^ uint32_t(from.buttons)) & ~1u) == 0;
    const uint32_t e = small ? s : key;
    msg.writeBits(keyBit ^ 1, 1);
    msg.writeBits(small ? keyBit : keyBit ^ 1, 1);
    msg.writeBits(e ^ uint32_t(to.buttons), 1);
    writeAngle(msg, from.angles[0], to.angles[0], e);
    writeAngle(msg, from.angles[1], to.angles[1], e);
    writeMasked(msg, moveTo == moveFrom, e ^ uint32_t(moveTo), 4);
    if (small) return;

    writeAngle(msg, from.angles[2], to.angles[2], s);
    // Buttons bits 1 to 18 travel here, so with bit 0 above, 19 button bits are carried in all.
    writeMasked(msg, (to.buttons >> 1) == (from.buttons >> 1), s ^ uint32_t(to.buttons >> 1), 18);
    writeMasked(msg, to.weapon == from.weapon, s ^ to.weapon, 7);
    writeMasked(msg, to.offhandWeapon == from.offhandWeapon, s ^ to.offhandWeapon, 7);
}

void readDeltaUsercmd(Msg& msg, uint32_t key, const UserCmd& from, UserCmd& to) {
    // Starting from a copy of `from` keeps every field the stream leaves out.
    to = from;
    if (msg.readBit() == 1) {
        to.serverTime = static_cast<int32_t>(uint32_t(from.serverTime) + uint32_t(msg.readByte()));
    } else {
        to.serverTime = msg.readLong();
    }

    const int32_t keyBit = static_cast<int32_t>(key & 1);
    const uint32_t s = key ^ uint32_t(to.serverTime);
    // An unchanged command returns here with `from`'s raw movement values, not the normalised
    // ±127/0 ones.
    if (msg.readBit() == keyBit) return;  // unchanged

    uint32_t buttons = uint32_t(to.buttons) & ~1u;
    const bool small = msg.readBit() == keyBit;
    const uint32_t e = small ? s : key;
    buttons |= (e ^ uint32_t(msg.readBit())) & 1;
    to.angles[0] = readAngle(msg, from.angles[0], e);
    to.angles[1] = readAngle(msg, from.angles[1], e);
    // Movement is always rebuilt through moveFromClass, even when the class bit says unchanged.
    const int move = msg.readBit() == 1 ? static_cast<int>(e ^ uint32_t(msg.readBits(4)))
                                        : moveClass(from.forwardMove, from.rightMove);
    moveFromClass(move, to.forwardMove, to.rightMove);
    if (!small) {
        to.angles[2] = readAngle(msg, from.angles[2], s);
        if (msg.readBit() == 1) {
            // Unmasks the 18 bits and shifts them back above the low bit that was decoded earlier.
            buttons = (((s & 0x3FFFF) ^ uint32_t(msg.readBits(18))) << 1) | (buttons & 1);
        } else {
            buttons = (uint32_t(from.buttons) & ~1u) | (buttons & 1);
        }
        if (msg.readBit() == 1) to.weapon = static_cast<uint8_t>((s & 0x7F) ^ uint32_t(msg.readBits(7)));
        if (msg.readBit() == 1) to.offhandWeapon = static_cast<uint8_t>((s & 0x7F) ^ uint32_t(msg.readBits(7)));
    }
    to.buttons = static_cast<int32_t>(buttons);
}

// Roll stays 0. Pitch and yaw are the view angle in units minus the record's delta angle, in 16
// bits. For example, 90.0 degrees with a delta of 100 gives 16384 - 100 = 16284. A negative angle
// wraps within the mask.
UserCmd usercmdBase(const uint8_t* ps) {
    using util::loadF32;
    using util::loadI32;
    UserCmd cmd;
    cmd.weapon = ps[kWeapon];
    cmd.offhandWeapon = ps[kOffhandWeapon];
    for (size_t i = 0; i < 2; ++i) {
        const int64_t units = angleUnits(loadF32(ps + kViewAngles + 4 * i));
        const auto delta = uint32_t(loadI32(ps + kDeltaAngles + 4 * i));
        cmd.angles[i] = static_cast<int32_t>((uint32_t(uint64_t(units)) - delta) & 0xFFFF);
    }
    uint32_t buttons = 0;
    // The eFlags buttons are set only when bit 23 of the pm flags is set, and bit 8 wins over bit
    // 4. The lean and weapon-position bits are then added independently; a NaN lean adds neither
    // lean bit.
    if (loadI32(ps + kPmFlags) & (1 << 23)) {
        const int32_t eFlags = loadI32(ps + kEFlags);
        if (eFlags & 8) {
            buttons = 0x100;
        } else if (eFlags & 4) {
            buttons = 0x200;
        }
    }
    const float lean = loadF32(ps + kLeanFraction);
    if (lean > 0) buttons += 0x80;
    if (lean < 0) buttons += 0x40;
    if (loadF32(ps + kWeaponPositionFraction) != 0) buttons += 0x1000;
    cmd.buttons = static_cast<int32_t>(buttons);
    return cmd;
}

}  // namespace tlm::net
