/*
 * Tests how user commands are delta-coded against a previous command under a key. Most cases write
 * into a 64-byte Msg and read back from the same bytes, with the same key or another one, then
 * compare the bit cost, the decoded command and the overflow flags. Other cases cover the
 * move-class mapping, fields cut to the bits that travel, chains of random commands and reads from
 * truncated buffers. The last test builds a base command from a raw player-state byte buffer.
 */
#include "net/usercmd.hpp"

#include "net/msg.hpp"
#include "net_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using tlm::net::Msg;
using tlm::test::bitCost;
using tlm::net::UserCmd;

namespace usercmd_test {


// The result of one coding pass: the bits the writer used, what the reader produced, and whether
// either side ran out of room.
struct Coded {
    int bits;
    UserCmd decoded;
    bool overflowed;
};

// The reader is limited to the bytes the writer filled, so a decoder that reads too far sets
// r.overflowed instead of reading leftover zeros. Writer and reader get the same previous command,
// and readKey may differ from key so key mismatches can be tested.
Coded code(const UserCmd& from, const UserCmd& to, uint32_t key, uint32_t readKey) {
    std::vector<uint8_t> buf(64);
    Msg w = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaUsercmd(w, key, from, to);
    Msg r = Msg::reader(buf.data(), w.curSize);
    Coded c{bitCost(w), {}, false};
    tlm::net::readDeltaUsercmd(r, readKey, from, c.decoded);
    c.overflowed = w.overflowed || r.overflowed;
    return c;
}

// The usual case, where both sides share one key.
Coded code(const UserCmd& from, const UserCmd& to, uint32_t key = 0x1234567) { return code(from, to, key, key); }

// In the MoveClasses table, forward 127 falls in class 1 and right -127 in class 8, so this
// command sits in class 9.
UserCmd base() {
    UserCmd c;
    c.serverTime = 5000;
    c.buttons = 0x11;
    c.weapon = 3;
    c.offhandWeapon = 1;
    c.angles = {100, 2000, 300};
    c.forwardMove = 127;
    c.rightMove = -127;
    return c;
}

// Movements with a magnitude above 10 set a class bit: 1 for forward, 2 for back, 4 for right, 8
// for left. Decoding a class gives ±127 or 0. For example, {127, -128} gives 1|8 = 9, which
// decodes to 127 and -127, not -128.
TEST(UserCmd, MoveClasses) {
    struct Case {
        int forward, right, cls;
        int8_t decodedForward, decodedRight;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},       {10, -10, 0, 0, 0},   {11, 0, 1, 127, 0},   {-11, 0, 2, -127, 0},
        {0, 11, 4, 0, 127},    {0, -11, 8, 0, -127}, {127, -128, 9, 127, -127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlm::net::moveClass(c.forward, c.right), c.cls) << c.forward << "," << c.right;
        // Both outputs start at 5, so each case shows that moveFromClass writes both of them.
        int8_t f = 5, r = 5;
        tlm::net::moveFromClass(c.cls, f, r);
        EXPECT_EQ(f, c.decodedForward);
        EXPECT_EQ(r, c.decodedRight);
    }
}

TEST(UserCmd, KindsOfChangeAndTheirBitCosts) {
    // Time: 1 + 8 bits for a step of at most 255 ms, 1 + 32 otherwise. Then one bit for an
    // unchanged command; two kind bits, a button bit, two angle bits and a move bit for a
    // small one; a full one adds an angle bit and three bits for buttons and weapons.
    struct Case {
        const char* name;
        void (*change)(UserCmd&);
        int bits;
    };
    const Case cases[] = {
        {"8 ms later", [](UserCmd& c) { c.serverTime += 8; }, 10},
        {"255 ms later", [](UserCmd& c) { c.serverTime += 255; }, 10},
        {"256 ms later", [](UserCmd& c) { c.serverTime += 256; }, 34},
        {"time going back", [](UserCmd& c) { c.serverTime -= 1; }, 34},
        {"button bit 0", [](UserCmd& c) { c.buttons ^= 1; }, 9 + 6},
        {"view turned", [](UserCmd& c) { c.angles[0] += 5; c.angles[1] -= 5; }, 9 + 6 + 32},
        {"move class", [](UserCmd& c) { c.forwardMove = 0; }, 9 + 6 + 4},
        {"move within its class", [](UserCmd& c) { c.forwardMove = 50; }, 9 + 1},
        {"roll", [](UserCmd& c) { c.angles[2] = 7; }, 9 + 6 + 4 + 16},
        {"button bit 1", [](UserCmd& c) { c.buttons ^= 2; }, 9 + 6 + 4 + 18},
        {"weapon", [](UserCmd& c) { c.weapon = 9; }, 9 + 6 + 4 + 7},
        {"offhand weapon", [](UserCmd& c) { c.offhandWeapon = 2; }, 9 + 6 + 4 + 7},
        {"angle above 16 bits", [](UserCmd& c) { c.angles[0] += 65536; }, 9 + 6},
    };
    for (const auto& c : cases) {
        UserCmd to = base();
        c.change(to);
        const auto coded = code(base(), to);
        EXPECT_EQ(coded.bits, c.bits) << c.name;
        EXPECT_FALSE(coded.overflowed) << c.name;
        UserCmd expected = to;
        // Only the low 16 bits of an angle arrive. The other base angles are already below 65536.
        expected.angles[0] &= 0xFFFF;
        // Forward 50 is in class 1, the same class as the base's 127, so only the class travels
        // and the reader keeps 127. This also explains why it costs 9 + 1, like an unchanged
        // command.
        if (std::string(c.name) == "move within its class") expected.forwardMove = 127;  // unchanged: kept
        EXPECT_EQ(coded.decoded, expected) << c.name;
    }
}

// Each field arrives cut to its travelling width. Weapon 130 keeps its low 7 bits (2), offhand 255
// becomes 127, and buttons keep the low 19 bits (0x40001). Angles keep 16 bits: -1 becomes 65535,
// 70000 becomes 4464 and -65538 becomes 65534. Moves arrive as their class values.
TEST(UserCmd, OnlyTheTravellingBitsArrive) {
    UserCmd from = base();
    UserCmd to = base();
    to.weapon = 130;
    to.offhandWeapon = 255;
    to.buttons = int32_t(0xFFF80000u | 0x40001);
    to.angles = {-1, 70000, -65536 - 2};
    to.forwardMove = 10;
    to.rightMove = 11;
    const auto coded = code(from, to);
    EXPECT_EQ(coded.decoded.weapon, 2);
    EXPECT_EQ(coded.decoded.offhandWeapon, 127);
    EXPECT_EQ(coded.decoded.buttons, 0x40001);
    EXPECT_EQ(coded.decoded.angles, (std::array<int32_t, 3>{65535, 70000 - 65536, 65534}));
    EXPECT_EQ(coded.decoded.forwardMove, 0);
    EXPECT_EQ(coded.decoded.rightMove, 127);
}

TEST(UserCmd, TheKeyMasksEverythingButTheUnchangedMarker) {
    const uint32_t key = 0xA5A5F00F;
    UserCmd same = base();
    // Only the time changes, so the command travels as the unchanged marker, which the key does
    // not mask.
    same.serverTime += 50;
    // A key that differs only above bit 0 still recognises an unchanged command.
    EXPECT_EQ(code(base(), same, key, key ^ 0x102).decoded, same);

    UserCmd changed = base();
    changed.serverTime += 50;
    changed.angles = {400, 500, 600};
    changed.buttons = 0x222;
    changed.weapon = 17;
    changed.offhandWeapon = 4;
    EXPECT_EQ(code(base(), changed, key).decoded, changed);
    // Mask 0x102 flips bits 1 and 8 of the key, so every masked field decodes differently.
    const auto wrong = code(base(), changed, key, key ^ 0x102).decoded;
    EXPECT_NE(wrong.angles, changed.angles);
    EXPECT_NE(wrong.buttons, changed.buttons);
    EXPECT_NE(wrong.weapon, changed.weapon);
    // The same change under two keys gives different bytes.
    std::vector<uint8_t> a(64), b(64);
    Msg wa = Msg::writer(a.data(), 64), wb = Msg::writer(b.data(), 64);
    tlm::net::writeDeltaUsercmd(wa, key, base(), changed);
    tlm::net::writeDeltaUsercmd(wb, key ^ 0x102, base(), changed);
    EXPECT_NE(a, b);
}

TEST(UserCmd, RandomCommandSequencesRoundTrip) {
    // A fixed seed makes every run see the same sequence.
    std::mt19937 rng(105);
    std::vector<uint8_t> buf(4096);
    for (int round = 0; round < 50; ++round) {
        const uint32_t key = rng();
        std::vector<UserCmd> sent;
        UserCmd cmd;
        Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
        UserCmd prev;
        for (int i = 0; i < 40; ++i) {
            // One step in four adds a full random 32-bit amount, wrapping through uint32_t, so the
            // 32-bit time form is used, including for backward steps. The other steps add under 60
            // ms.
            cmd.serverTime = int32_t(uint32_t(cmd.serverTime) + (rng() % 4 == 0 ? rng() : rng() % 60));
            const int what = int(rng() % 6);
            if (what == 1) cmd.buttons ^= 1;
            if (what == 2) cmd.angles[rng() % 2] = int32_t(rng() & 0xFFFF);
            // Picks -127, 0 or 127, the only values that a move class decodes to.
            if (what == 3) cmd.forwardMove = int8_t(int(rng() % 3) * 127 - 127);
            if (what == 4) {
                // Values are masked to their travelling widths, so a round trip must return each
                // command exactly.
                cmd.buttons = int32_t(rng() & 0x7FFFF);
                cmd.weapon = uint8_t(rng() & 0x7F);
                cmd.offhandWeapon = uint8_t(rng() & 0x7F);
                cmd.angles[2] = int32_t(rng() & 0xFFFF);
                cmd.rightMove = int8_t(int(rng() % 3) * 127 - 127);
            }
            // Each command is coded against the one sent before it. The reader below mirrors this
            // by using its own last decoded command as the base, and both chains start from a
            // default UserCmd.
            tlm::net::writeDeltaUsercmd(w, key, prev, cmd);
            sent.push_back(cmd);
            prev = cmd;
        }
        ASSERT_FALSE(w.overflowed);
        Msg r = Msg::reader(buf.data(), w.curSize);
        UserCmd got;
        for (const auto& expected : sent) {
            UserCmd next;
            tlm::net::readDeltaUsercmd(r, key, got, next);
            ASSERT_EQ(next, expected) << "round " << round;
            got = next;
        }
        EXPECT_FALSE(r.overflowed);
    }
}

TEST(UserCmd, ReadingPastTheEndSetsOverflowed) {
    UserCmd to = base();
    to.weapon = 9;
    std::vector<uint8_t> buf(64);
    Msg w = Msg::writer(buf.data(), 64);
    tlm::net::writeDeltaUsercmd(w, 77, base(), to);
    // Every prefix shorter than the written message, including an empty one, must set overflowed.
    for (int32_t size = 0; size < w.curSize; ++size) {
        Msg r = Msg::reader(buf.data(), size);
        UserCmd got;
        tlm::net::readDeltaUsercmd(r, 77, base(), got);
        EXPECT_TRUE(r.overflowed) << size;
    }
}

TEST(UserCmd, BaseCommandOfAPlayerState) {
    auto putF = [](std::vector<uint8_t>& ps, size_t at, float v) { std::memcpy(&ps[at], &v, 4); };
    auto putI = [](std::vector<uint8_t>& ps, size_t at, int32_t v) { std::memcpy(&ps[at], &v, 4); };
    struct Case {
        int32_t pmFlags, eFlags;
        float lean, weaponPosition;
        int32_t buttons;
    };
    const Case cases[] = {
        {1 << 23, 8 | 4, 0.5f, 0.25f, 0x100 | 0x80 | 0x1000},
        {1 << 23, 4, -0.1f, 0.0f, 0x200 | 0x40},
        {1 << 22, 8, 0.0f, -1.0f, 0x1000},  // without the flag, no stance button
    };
    for (const auto& c : cases) {
        // A zeroed buffer means any field the test does not write reads as 0.
        std::vector<uint8_t> ps(9896, 0);
        ps[212] = 5;
        ps[208] = 3;
        putF(ps, 232, 90.0f);    // 16384 units
        putF(ps, 236, -45.0f);   // -8192 units
        putF(ps, 240, 33.0f);    // roll does not travel in the base
        putI(ps, 84, 100);
        putI(ps, 88, -2);
        putI(ps, 12, c.pmFlags);
        putI(ps, 160, c.eFlags);
        putF(ps, 76, c.lean);
        putF(ps, 220, c.weaponPosition);
        ps[0] = 9;  // the command time is not the base's server time
        const UserCmd cmd = tlm::net::usercmdBase(ps.data());
        EXPECT_EQ(cmd.serverTime, 0);
        EXPECT_EQ(cmd.weapon, 5);
        EXPECT_EQ(cmd.offhandWeapon, 3);
        // The angle fields are converted to 16-bit units and the ints at offsets 84 and 88 are
        // applied to them. Pitch becomes 16384 - 100 = 16284, and yaw becomes -8192 + 2 = -8190,
        // wrapped to 65536 - 8192 + 2.
        EXPECT_EQ(cmd.angles, (std::array<int32_t, 3>{16284, 65536 - 8192 + 2, 0}));
        // The expected button bits change with the flags, the sign of lean and the weapon
        // position. The third case lacks bit 23 of pmFlags.
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.forwardMove, 0);
        EXPECT_EQ(cmd.rightMove, 0);
    }
    std::vector<uint8_t> ps(9896, 0);
    putF(ps, 232, 1e30f);  // beyond any integer: no crash
    // An angle too large for any integer still yields 0.
    EXPECT_EQ(tlm::net::usercmdBase(ps.data()).angles[0], 0);
}

}  // namespace usercmd_test
