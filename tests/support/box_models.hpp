#pragma once

// The demo game's bodies: models of coloured boxes on bones (each box also its bone's hit
// box), the soldier of boxes that the players and the level's soldiers share, and the
// animations that swing its limbs.

#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"
#include "support/xmodel_writer.hpp"
#include "support/zip_writer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::test {

using BoxColor = std::array<uint8_t, 4>;

struct DemoBox {
    int16_t bone;
    ModelVec3 lo, hi;
    BoxColor color;
    bool hitBox = true;  // false: drawn only
};

struct DemoModel {
    std::string name;
    std::vector<TestBone> bones;
    std::vector<DemoBox> boxes;  // at most one hit box per bone
    std::string material;
    std::vector<uint8_t> hitClasses;  // hit locations by bone
    std::array<ModelVec3, 2> bounds{ModelVec3{-16, -16, 0}, ModelVec3{16, 16, 72}};
};

// The 12 triangles of a box from `lo` to `hi` in the bone's space.
XSurfsFileSurface boxSurface(int16_t bone, ModelVec3 lo, ModelVec3 hi, BoxColor color);

// "xmodel/<name>", "xmodelparts/<name>_lod0" and "xmodelsurfs/<name>_lod0".
std::vector<ZipMember> boxModelFiles(const DemoModel& m);

// A soldier of boxes, 75 units tall: legs, body, head and arms on the bones the animations
// move (tag_origin, pelvis, j_spine, j_head, j_leg_le, j_leg_ri, j_arm_le, j_arm_ri), the
// body and arms in `cloth`; `extra` bones follow with their boxes.
DemoModel boxSoldier(const std::string& name, const std::string& material, BoxColor cloth,
                     const std::vector<TestBone>& extraBones = {}, const std::vector<DemoBox>& extraBoxes = {});

// A turn of `degrees` about the model's y axis (a swing forward or back), packed.
std::array<int16_t, 3> pitchKey(float degrees);

// How an animation moves the soldier: swings (in degrees) of the legs, the arms and the spine,
// and a drop of the pelvis, reached at a quarter and undone at three quarters of a loop, or
// reached at the end of a one-off. Positive arms swing forward.
struct BodyMotion {
    float legs = 0, arms = 0, spine = 0, drop = 0;
    bool looping = false;
    uint16_t frames = 5;
    int16_t rate = 0;
};

// The motion on the soldier's bones. Loops swing the left and right limbs against each other;
// one-offs move to their pose and keep it. A loop's last key is the frame after its last,
// where it wraps to the first.
XAnimFile bodyMotionAnim(const BodyMotion& m);

}  // namespace tlm::test
