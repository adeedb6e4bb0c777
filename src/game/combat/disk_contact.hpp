#pragma once

// The shape test of disk triggers, on plain numbers.

namespace tlm::game {

// Whether a box reaches into a vertical disk: the squared horizontal distance between the
// box's centre and the disk's centre is below the square of the box's half x width plus the
// radius.
inline bool triggerDiskContact(float minX, float maxX, float minY, float maxY, float centreX, float centreY,
                               float radius) {
    const float cx = (minX + maxX) / 2.0f;
    const float cy = (minY + maxY) / 2.0f;
    const float reach = ((maxX - cx) + (radius + 64.0f)) - 64.0f;
    const float dx = cx - centreX;
    const float dy = cy - centreY;
    return dx * dx + dy * dy < reach * reach;
}

}  // namespace tlm::game
