#pragma once

// Root motion: the movement and turn that animations carry in their root delta tracks.
// The free functions work on one animation and two positions, without a world or state.

#include "game/math.hpp"

#include <array>

namespace tlm::assets {
struct XAnim;
}

namespace tlm::game {

// Accumulated root motion: a weight, a translation and the z and w of a turn about the
// vertical axis (a quaternion whose x and y are 0).
struct AnimDelta {
    float weight = 0.0f;
    Vec3 translation{};
    float rotZ = 0.0f;
    float rotW = 0.0f;
};

// Adds, weighted, the root offset of the animation at `time` (fraction 0..1) measured from
// its start. Nothing for an animation without root delta tracks.
void addRootOffset(const assets::XAnim& anim, float time, float weight, AnimDelta& out);

// Adds, weighted, the root movement from `prevTime` to `time` (fractions 0..1), turned into
// the root's facing at `time`, and the turn over the same span. A looping animation whose
// time fell below prevTime wrapped once: the loop's displacement is added. Nothing for an
// animation without root delta tracks.
void addRootStep(const assets::XAnim& anim, float prevTime, float time, float weight, AnimDelta& out);

}  // namespace tlm::game
