/*
 * Tests parseXAnim on files from the XAnimFile writer and on files built byte by byte. The 9-byte
 * header carries version, frame count, bone count, flags and frame rate. One-byte bit arrays per
 * bone follow, then bone names, then per bone a rotation track and a translation track, optional
 * root-motion tracks and the notes. Rotation keys are packed 16-bit x, y, z, or z alone for
 * yaw-only bones, with w derived and the sign evened out between neighbouring keys. Note frames
 * become fractions of the frame count, and the parser always appends an end note at 1.
 */
#include "assets/xanim.hpp"
#include "assets/model_expect.hpp"
#include "support/bytes.hpp"
#include "support/xanim_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace tlm::assets;
using tlm::test::Bytes;
using tlm::test::expectQuatNear;
using tlm::test::XAnimFile;
using tlm::test::XAnimFileBone;

// Key values: unpack(x, y, z) = (x, y, z, floor(sqrt(32767² - x² - y² - z²) + 0.5)) / 32767,
// e.g. z = 16384 gives w' = 28377 (0.86602374), z = 29490 gives w' = 14283 (0.43589587).

namespace xanim_test {

std::string errorOf(const std::string& bytes) {
    return tlm::test::errorOf([&] { parseXAnim(bytes); });
}

// Each z becomes a key with x and y zero. For yaw-only bones the parser reads one 16-bit value per
// key, as the byte-built frame-list test shows.
XAnimFileBone yawBone(std::string name, std::vector<int16_t> zs, bool negate = false) {
    XAnimFileBone bone;
    bone.name = std::move(name);
    bone.yawOnly = true;
    bone.negate = negate;
    for (int16_t z : zs) bone.rot.keys.push_back({0, 0, z});
    return bone;
}

XAnimFileBone fullBone(std::string name, std::array<int16_t, 3> key, bool negate = false) {
    XAnimFileBone bone;
    bone.name = std::move(name);
    bone.negate = negate;
    bone.rot.keys = {key};
    return bone;
}

// One frame with one key, so the track needs no frame list. at(0) throws if the parser produced no
// key.
Quat firstKey(const XAnimFileBone& bone) {
    XAnimFile f;
    f.frameCount = 1;
    f.bones = {bone};
    return parseXAnim(writeXAnim(f)).bones[0].rot.keys.at(0);
}

TEST(XAnim, ReadsHeaderBonesAndNotes) {
    XAnimFile f;
    f.frameCount = 20;
    f.frameRate = 24;
    XAnimFileBone spine = fullBone("spine", {0, 0, 0});
    spine.trans.keys = {{1, 2, 3}};
    f.bones = {spine, yawBone("Pelvis", {})};
    f.notes = {{"fire", 5}, {"step", 20}};
    const XAnim a = parseXAnim(writeXAnim(f));
    EXPECT_EQ(a.frameCount, 20);
    EXPECT_EQ(a.frameRate, 24);
    // Default flags leave both looping and root motion off, and the delta tracks empty.
    EXPECT_EQ(a.looping, 0);
    EXPECT_EQ(a.hasDelta, 0);
    EXPECT_TRUE(a.deltaRot.keys.empty());
    ASSERT_EQ(a.bones.size(), 2u);
    EXPECT_EQ(a.bones[0].name, "spine");
    EXPECT_EQ(a.bones[1].name, "Pelvis");
    ASSERT_EQ(a.bones[0].trans.keys.size(), 1u);
    EXPECT_EQ(a.bones[0].trans.keys[0], (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(a.bones[1].rot.keys.empty());
    // Two written notes plus the appended end note. Times are frame / frameCount, so frame 5 of 20
    // is 0.25 and frame 20 is 1.
    ASSERT_EQ(a.notes.size(), 3u);
    EXPECT_EQ(a.notes[0].name, "fire");
    EXPECT_EQ(a.notes[0].time, 0.25f);
    EXPECT_EQ(a.notes[1].time, 1.0f);
    EXPECT_EQ(a.notes[2].name, "end");
    EXPECT_EQ(a.notes[2].time, 1.0f);
}

TEST(XAnim, EveryAnimationEndsWithTheEndNote) {
    XAnimFile f;  // no frames, no bones, no notes
    f.notes = {{"start", 3}};
    const XAnim a = parseXAnim(writeXAnim(f));
    EXPECT_TRUE(a.bones.empty());
    ASSERT_EQ(a.notes.size(), 2u);
    // With zero frames, a note at frame 3 gets time 0 rather than a quotient.
    EXPECT_EQ(a.notes[0].time, 0.0f);  // frame count 0
    EXPECT_EQ(a.notes[1].name, "end");
    EXPECT_EQ(a.notes[1].time, 1.0f);
    // Header, bone count 0 without bit arrays or names, then the note count.
    EXPECT_EQ(parseXAnim(Bytes().u16(14).u16(4).u16(0).u8(0).i16(30).u8(0).take()).notes.size(), 1u);
}

TEST(XAnim, FlagsSelectLoopingAndRootMotion) {
    XAnimFile f;
    f.frameCount = 4;
    f.flags = 0x07;  // looping, root motion, and an ignored bit
    f.deltaRot.keys = {{0, 0, 16384}, {0, 0, 0}};
    f.deltaRot.frames = {0, 4};
    f.deltaTrans.keys = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    const XAnim a = parseXAnim(writeXAnim(f));
    EXPECT_EQ(a.looping, 1);
    EXPECT_EQ(a.hasDelta, 1);
    // Looping adds one key slot, so the limit is the 4 frames plus one.
    EXPECT_EQ(keyLimit(a), 5);
    EXPECT_EQ(a.deltaRot.frames, (std::vector<uint16_t>{0, 4}));
    ASSERT_EQ(a.deltaRot.keys.size(), 2u);
    // z is 16384/32767 = 0.50001526, and w is 28377/32767 from the packed formula.
    expectQuatNear(a.deltaRot.keys[0], {0, 0, 0.50001526f, 0.86602374f});
    EXPECT_TRUE(a.deltaTrans.frames.empty());  // five keys: one per frame
    EXPECT_EQ(a.deltaTrans.keys[4], (std::array<float, 3>{40, 0, 0}));
}

TEST(XAnim, FrameListWidthFollowsTheKeyLimit) {
    // Built byte by byte: one yaw-only bone whose rotation track has the given keys. The
    // file must end exactly after the notes, so a wrong width fails as trailing or short.
    const struct {
        uint16_t frameCount;
        uint8_t flags;
        std::vector<uint16_t> frames;  // empty: one key per frame
        size_t keyCount;
        // 0 means no list, 1 a byte per listed frame, 2 a 16-bit value per frame.
        int frameBytes;
    } cases[] = {
        {10, 1, {}, 11, 0},
        {10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}, 10, 1},
        {300, 0, {0, 150, 299}, 3, 2},
        {256, 0, {0, 128, 255}, 3, 1},
        {256, 1, {0, 128, 256}, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameCount << " frames, flags " << int(c.flags));
        Bytes b;
        // Version 14, the frame count, one bone, the flags, frame rate 30, the two one-byte bit
        // arrays for the single bone, its name, then the rotation key count.
        b.u16(14).u16(c.frameCount).u16(1).u8(c.flags).i16(30).u8(0).u8(1).cstr("b");
        b.u16(static_cast<uint16_t>(c.keyCount));
        for (uint16_t frame : c.frames) {
            if (c.frameBytes == 1) {
                b.u8(static_cast<uint8_t>(frame));
            } else {
                b.u16(frame);
            }
        }
        // Yaw-only keys are one 16-bit value each.
        for (size_t k = 0; k < c.keyCount; ++k) b.i16(0);
        // A zero key count for the bone's other track, then a zero note count, so the file ends
        // exactly here.
        b.u16(0).u8(0);
        const XAnim a = parseXAnim(b.str());
        EXPECT_EQ(a.bones[0].rot.frames, c.frames);
        EXPECT_EQ(a.bones[0].rot.keys.size(), c.keyCount);
    }
}

TEST(XAnim, RotationKeysUnpackWithNegation) {
    const struct {
        const char* what;
        XAnimFileBone bone;
        Quat want;
    } cases[] = {
        {"yaw 0", yawBone("b", {0}), {0, 0, 0, 1}},
        {"yaw full", yawBone("b", {32767}), {0, 0, 1, 0}},
        {"yaw negated", yawBone("b", {16384}, true), {0, 0, -0.50001526f, -0.86602374f}},
        {"full zero", fullBone("b", {0, 0, 0}), {0, 0, 0, 1}},
        {"full x", fullBone("b", {32767, 0, 0}), {1, 0, 0, 0}},
        {"squares above the limit", fullBone("b", {30000, 30000, 0}), {0.91555526f, 0.91555526f, 0, 0}},
        {"full negated", fullBone("b", {0, 0, 0}, true), {0, 0, 0, -1}},
    };
    // Negation flips all four components, w included. When x² + y² + z² exceeds 32767², w becomes
    // 0 and x and y are left at 30000/32767 without renormalising.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectQuatNear(firstKey(c.bone), c.want, 1e-7f);
    }
    // Compared exactly: an all-zero key gives w = floor(32767 + 0.5) / 32767 = 1.
    EXPECT_EQ(firstKey(fullBone("b", {0, 0, 0})).w, 1.0f);
}

TEST(XAnim, NeighbouringKeysAreTurnedOntoTheSameSide) {
    XAnimFile f;
    f.frameCount = 3;
    // 29490/32767 = 0.89999, and w is 14283/32767 from the key formula.
    f.bones = {yawBone("b", {29490, -29490, -29490})};
    const XAnim a = parseXAnim(writeXAnim(f));
    const auto& keys = a.bones[0].rot.keys;
    ASSERT_EQ(keys.size(), 3u);
    // (0, 0, -0.9, 0.436) has a negative dot product with (0, 0, 0.9, 0.436) and is negated;
    // the third key is then compared with the adjusted second and negated too.
    expectQuatNear(keys[0], {0, 0, 0.89999084f, 0.43589587f});
    expectQuatNear(keys[1], {0, 0, 0.89999084f, -0.43589587f});
    expectQuatNear(keys[2], {0, 0, 0.89999084f, -0.43589587f});
}

TEST(XAnim, MalformedFilesFailWithTheirMessage) {
    XAnimFile good;
    good.frameCount = 2;
    good.bones = {fullBone("spine", {1, 2, 3})};
    const std::string bytes = writeXAnim(good);
    XAnimFile v13 = good;
    v13.version = 13;
    const size_t nameAt = 9 + 2;  // header, then one byte of each bit array
    // Cuts three characters into "spine", so the name has no terminator before the end.
    const std::string unterminated = bytes.substr(0, nameAt + 3);
    // Both bit arrays are 0, making a full bone whose first track claims 65535 keys with nothing
    // after the count.
    const std::string hugeTrack = Bytes().u16(14).u16(2).u16(1).u8(0).i16(30).u8(0).u8(0).cstr("b").u16(0xFFFF).take();

    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "xanim: truncated"},
        {"\x0e", "xanim: truncated"},
        {writeXAnim(v13), "xanim: version 13"},
        {bytes.substr(0, 3), "xanim: truncated"},
        {bytes.substr(0, 6), "xanim: truncated"},
        {bytes.substr(0, 8), "xanim: truncated"},
        {bytes.substr(0, 10), "xanim: truncated"},
        {unterminated, "xanim: truncated string"},
        {bytes.substr(0, bytes.size() - 3), "xanim: truncated"},
        {bytes.substr(0, bytes.size() - 1), "xanim: truncated"},
        {hugeTrack, "xanim: truncated"},
        {bytes + "x", "xanim: 1 trailing bytes"},
        {bytes.substr(0, bytes.size() - 1) + "\x01" + "nam", "xanim: truncated string"},
    };
    // Version 13 is refused by number. Cuts inside the header, the bit arrays, the keys or before
    // the note count give the plain truncation message. A note whose name runs off the end gives
    // the string message. One extra byte is reported as trailing.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.bytes), c.message) << c.bytes.size() << " bytes";
}

}  // namespace xanim_test
