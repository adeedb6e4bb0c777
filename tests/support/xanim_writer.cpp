/*
 * Serializes an XAnimFile field by field into an animation file image. The order is a header, the
 * optional root-motion tracks, per-bone flag bitmasks, bone names, each bone's rotation and
 * translation tracks, then notes and the raw tail. AnimWriter holds the output buffer and a key
 * limit that decides whether and how frame lists are written. rootMotionXAnim builds a file with
 * only root tracks and passes it through the same writer.
 */
#include "support/xanim_writer.hpp"

#include "support/bytes.hpp"

namespace tlm::test {

namespace {

class AnimWriter {
public:
    // The key limit is frameCount, plus one when flag 1 (looping) is set, so 10 looping frames
    // give a limit of 11.
    explicit AnimWriter(const XAnimFile& file) : file_(file), keyLimit_(file.frameCount + ((file.flags & 1) ? 1 : 0)) {}

    std::string write() {
        const size_t n = file_.bones.size();
        b_.u16(file_.version).u16(file_.frameCount).u16(static_cast<uint16_t>(n)).u8(file_.flags).i16(file_.frameRate);
        // Root-motion tracks come right after the header; their rotation is always written
        // yaw-only.
        if (file_.flags & 2) {
            rot(file_.deltaRot, true);
            trans(file_.deltaTrans);
        }
        // With no bones, both bitmasks are omitted entirely.
        if (n > 0) {
            bits([](const XAnimFileBone& bone) { return bone.negate; });
            bits([](const XAnimFileBone& bone) { return bone.yawOnly; });
        }
        for (const XAnimFileBone& bone : file_.bones) b_.cstr(bone.name);
        for (const XAnimFileBone& bone : file_.bones) {
            rot(bone.rot, bone.yawOnly);
            trans(bone.trans);
        }
        b_.u8(static_cast<uint8_t>(file_.notes.size()));
        for (const auto& [name, frame] : file_.notes) b_.cstr(name).u16(frame);
        b_.raw(file_.tail);
        return b_.take();
    }

private:
    template <typename Flag>
    void bits(Flag flag) {
        const size_t n = file_.bones.size();
        // Each bone takes one bit, bone i at bit i % 8 of byte i / 8; 9 bones take two bytes, and
        // the second byte holds only bit 0.
        for (size_t byte = 0; byte < (n + 7) / 8; ++byte) {
            uint8_t v = 0;
            for (size_t k = 0; k < 8 && byte * 8 + k < n; ++k) {
                if (flag(file_.bones[byte * 8 + k])) v = static_cast<uint8_t>(v | (1u << k));
            }
            b_.u8(v);
        }
    }

    void frames(const std::vector<uint16_t>& frames, size_t count) {
        // No frame list is written for 0 or 1 key, or when the keys reach the limit. With a limit
        // of 11, 5 keys write 5 frames and 11 keys write none.
        if (count < 2 || static_cast<int>(count) >= keyLimit_) return;
        for (uint16_t frame : frames) {
            // Frame numbers take two bytes only when the limit exceeds 256; otherwise each is
            // truncated to one byte.
            if (keyLimit_ > 256) {
                b_.u16(frame);
            } else {
                b_.u8(static_cast<uint8_t>(frame));
            }
        }
    }

    void rot(const XAnimFileRot& track, bool yawOnly) {
        b_.u16(static_cast<uint16_t>(track.keys.size()));
        frames(track.frames, track.keys.size());
        for (const auto& key : track.keys) {
            // The yaw-only form stores just the z component of each key.
            if (yawOnly) {
                b_.i16(key[2]);
            } else {
                b_.i16(key[0]).i16(key[1]).i16(key[2]);
            }
        }
    }

    void trans(const XAnimFileTrans& track) {
        b_.u16(static_cast<uint16_t>(track.keys.size()));
        frames(track.frames, track.keys.size());
        for (const auto& key : track.keys) b_.f32(key[0]).f32(key[1]).f32(key[2]);
    }

    const XAnimFile& file_;
    int keyLimit_;
    Bytes b_;
};

}  // namespace

std::string writeXAnim(const XAnimFile& file) { return AnimWriter(file).write(); }

std::string rootMotionXAnim(uint16_t frames, bool looping, float step, bool turnAtFrame1) {
    constexpr int16_t kSin45 = 23170;  // packed sin 45 degrees: a 90 degree turn about z
    XAnimFile file;
    file.frameCount = frames;
    file.frameRate = 20;
    file.flags = static_cast<uint8_t>((looping ? 1 : 0) | 2);
    // Keys run up to the key limit (one extra when looping), so the count reaches keyLimit_ and no
    // frame list is written.
    const int keys = frames + (looping ? 1 : 0);
    // Key i sits at step * i along x; a step of 2 gives x = 0, 2, 4 and so on.
    for (int i = 0; i < keys; ++i) file.deltaTrans.keys.push_back({step * static_cast<float>(i), 0.0f, 0.0f});
    if (turnAtFrame1) {
        // Frame 0 stays unrotated and every later key holds the same turn in z.
        for (int i = 0; i < keys; ++i) file.deltaRot.keys.push_back({0, 0, static_cast<int16_t>(i == 0 ? 0 : kSin45)});
    }
    return writeXAnim(file);
}

}  // namespace tlm::test
