/*
 * Reads a version-14 animation file front to back with one byte cursor. The order is: header,
 * optional root-motion tracks, per-bone negate and yaw-only bit sets, bone names, per-bone
 * rotation and translation tracks, then notes. The key limit from the header decides whether a
 * track stores a frame list and how wide its frame numbers are, so it is set before any track is
 * read. Truncation, a version mismatch or leftover bytes throw, and a parsed animation always ends
 * with a note named "end".
 */
#include "assets/xanim.hpp"

#include "assets/xreader.hpp"
#include "util/le.hpp"

#include <stdexcept>
#include <string>

namespace tlm::assets {

namespace {

constexpr uint16_t kAnimVersion = 14;
constexpr uint8_t kFlagLooping = 1;
constexpr uint8_t kFlagDelta = 2;
// When the key limit is above this value, frame numbers take two bytes each; otherwise they take
// one.
constexpr int32_t kByteFrameLimit = 256;

class AnimReader {
public:
    explicit AnimReader(std::string_view bytes) : c_(bytes, "xanim: truncated") {}

    XAnim read() {
        if (!c_.has(2)) c_.fail();
        const uint16_t version = c_.u16();
        if (version != kAnimVersion) {
            throw std::runtime_error("xanim: version " + std::to_string(version));
        }
        XAnim anim;
        // Header order after the version: frame count, bone count, one flag byte, then a signed
        // frame rate.
        anim.frameCount = c_.u16();
        const uint16_t boneCount = c_.u16();
        const uint8_t flags = c_.u8();
        anim.frameRate = c_.i16();
        anim.looping = (flags & kFlagLooping) ? 1 : 0;
        anim.hasDelta = (flags & kFlagDelta) ? 1 : 0;
        // Must come before any track is read, since readFrames consults it.
        keyLimit_ = keyLimit(anim);

        if (anim.hasDelta) {
            // The root-motion rotation is read as yaw-only and is never negated.
            anim.deltaRot = readRotTrack(true, false);
            anim.deltaTrans = readTransTrack();
        }

        std::string_view negate, yawOnly;
        if (boneCount > 0) {
            // One bit per bone, rounded up to whole bytes; for example, 10 bones take 2 bytes per
            // set. The negate set comes first in the file.
            const size_t bitBytes = (boneCount + 7u) / 8u;
            negate = c_.bytes(bitBytes);
            yawOnly = c_.bytes(bitBytes);
        }
        // All names come before any track, so names and tracks are read in two passes.
        anim.bones.resize(boneCount);
        for (XAnimBone& bone : anim.bones) bone.name = readName();
        for (size_t i = 0; i < anim.bones.size(); ++i) {
            anim.bones[i].rot = readRotTrack(bit(yawOnly, i), bit(negate, i));
            anim.bones[i].trans = readTransTrack();
        }

        const uint8_t noteCount = c_.u8();
        for (int i = 0; i < noteCount; ++i) {
            XAnimNote note;
            note.name = readName();
            const uint16_t frame = c_.u16();
            // A note's time is its frame divided by the frame count, so frame 15 of 30 gives 0.5.
            // A zero frame count gives 0 instead of dividing by zero.
            note.time = anim.frameCount == 0 ? 0.0f
                                             : static_cast<float>(frame) / static_cast<float>(anim.frameCount);
            anim.notes.push_back(std::move(note));
        }
        // The closing note is added after the file's own notes, so the list is never empty.
        anim.notes.push_back({"end", 1.0f});

        if (c_.remaining() > 0) {
            throw std::runtime_error("xanim: " + std::to_string(c_.remaining()) + " trailing bytes");
        }
        return anim;
    }

private:
    static bool bit(std::string_view bits, size_t i) {
        // Bit i is bit i % 8 of byte i / 8, counting from the low bit.
        return (static_cast<unsigned char>(bits[i / 8]) >> (i % 8)) & 1u;
    }

    std::string readName() {
        // Any failure while reading the zero-terminated name is reported as a truncated string.
        try {
            return std::string(c_.cstr());
        } catch (const std::runtime_error&) {
            throw std::runtime_error("xanim: truncated string");
        }
    }

    // Reads the frame list of a track of count keys (count >= 2).
    std::vector<uint16_t> readFrames(uint16_t count) {
        std::vector<uint16_t> frames;
        // A track with at least as many keys as the limit has one key per frame and stores no
        // frame list; for example, 31 keys in a looping 30-frame animation.
        if (count >= keyLimit_) return frames;
        const bool wide = keyLimit_ > kByteFrameLimit;
        // Checks the whole list before sizing the vector, so a count the file cannot back fails
        // instead of allocating. Example: a non-looping 300-frame animation has limit 300 and
        // reads 2-byte frame numbers.
        if (!c_.has(count * (wide ? 2u : 1u))) c_.fail();
        frames.resize(count);
        for (uint16_t& frame : frames) frame = wide ? c_.u16() : c_.u8();
        return frames;
    }

    XAnimRotTrack readRotTrack(bool yawOnly, bool negate) {
        XAnimRotTrack track;
        const uint16_t count = c_.u16();
        // Zero keys give an empty track; a single key is read without a frame list.
        if (count == 0) return track;
        if (count >= 2) track.frames = readFrames(count);
        // A yaw-only key is one 16-bit value, passed as the third argument with the first two
        // zero. A full key is three values.
        if (!c_.has(count * (yawOnly ? 2u : 6u))) c_.fail();
        track.keys.resize(count);
        for (Quat& key : track.keys) {
            if (yawOnly) {
                key = unpackRotation(0, 0, c_.i16());
            } else {
                const int16_t x = c_.i16();
                const int16_t y = c_.i16();
                const int16_t z = c_.i16();
                key = unpackRotation(x, y, z);
            }
            // q and -q stand for the same rotation, so this only changes signs.
            if (negate) key = {-key.x, -key.y, -key.z, -key.w};
        }
        // Each key is flipped if needed so its dot product with the previous key is not negative.
        // Neighbouring keys then lie in one hemisphere, and blending between them takes the
        // shorter way. This runs after negate, so later keys follow the first key's sign.
        for (size_t k = 1; k < track.keys.size(); ++k) {
            const Quat& a = track.keys[k - 1];
            Quat& b = track.keys[k];
            if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
        }
        return track;
    }

    XAnimTransTrack readTransTrack() {
        XAnimTransTrack track;
        const uint16_t count = c_.u16();
        if (count == 0) return track;
        if (count >= 2) track.frames = readFrames(count);
        // Each translation key is three floats, 12 bytes in all.
        if (!c_.has(count * 12u)) c_.fail();
        track.keys.resize(count);
        for (auto& key : track.keys) {
            const float x = c_.f32();
            const float y = c_.f32();
            const float z = c_.f32();
            key = {x, y, z};
        }
        return track;
    }

    util::ByteCursor c_;
    // Set by read for each file; it is zero before that.
    int32_t keyLimit_ = 0;
};

}  // namespace

XAnim parseXAnim(std::string_view bytes) { return AnimReader(bytes).read(); }

}  // namespace tlm::assets
