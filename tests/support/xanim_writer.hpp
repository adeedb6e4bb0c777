#pragma once

// Writer of animation files for test fixtures. Fields are written as given; a track's
// frame list is written exactly when the file format stores one (two or more keys, fewer
// than the key limit), one byte per frame up to a key limit of 256.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

struct XAnimFileRot {
    std::vector<uint16_t> frames;
    std::vector<std::array<int16_t, 3>> keys;  // packed x, y, z; the yaw-only form writes z alone
};

struct XAnimFileTrans {
    std::vector<uint16_t> frames;
    std::vector<std::array<float, 3>> keys;
};

struct XAnimFileBone {
    std::string name;
    bool yawOnly = false;
    bool negate = false;
    XAnimFileRot rot;
    XAnimFileTrans trans;
};

struct XAnimFile {
    uint16_t version = 14;
    uint16_t frameCount = 0;
    uint8_t flags = 0;  // 1: looping, 2: root-motion tracks
    int16_t frameRate = 30;
    XAnimFileRot deltaRot;  // yaw-only form; written with flag 2
    XAnimFileTrans deltaTrans;
    std::vector<XAnimFileBone> bones;
    std::vector<std::pair<std::string, uint16_t>> notes;
    std::string tail;
};

std::string writeXAnim(const XAnimFile& file);

// A root-motion animation of `frames` frames at 20 per second moving `step` units along x
// per frame; with `turnAtFrame1` its root is turned 90 degrees about z from frame 1 on.
std::string rootMotionXAnim(uint16_t frames, bool looping, float step, bool turnAtFrame1 = false);

}  // namespace tlm::test
