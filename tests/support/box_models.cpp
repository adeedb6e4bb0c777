/*
 * Turns a DemoModel into three zip members: an xmodel with bounds, one material entry per box and
 * a hit box per bone; a skeleton part file; and a surfaces file with one eight-vertex box surface
 * per box. boxSoldier assembles the bones, boxes and hit classes that boxModelFiles consumes.
 * bodyMotionAnim builds swings on those bone names as packed keys from pitchKey.
 */
#include "support/box_models.hpp"

#include <cmath>

namespace tlm::test {

XSurfsFileSurface boxSurface(int16_t bone, ModelVec3 lo, ModelVec3 hi, BoxColor color) {
    XSurfsFileSurface s;
    s.bone = 0xFFFF;
    for (int corner = 0; corner < 8; ++corner) {
        // Corner bits choose hi over lo per axis: corner 5 is hi x, lo y, hi z.
        const ModelVec3 p{corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
        XSurfsFileVertex v = testVertex(bone, p, {}, color);
        // Texture coordinates come from the x and y bits, so corner 3 gets (1, 1).
        v.texCoord = {float(corner & 1), float((corner >> 1) & 1)};
        s.vertices.push_back(v);
    }
    // Two triangles per face, corners by their bits (x = 1, y = 2, z = 4), outward winding.
    s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return s;
}

std::vector<ZipMember> boxModelFiles(const DemoModel& m) {
    XModelFile model;
    model.slots[0].name = m.name + "_lod0";
    model.mins = m.bounds[0];
    model.maxs = m.bounds[1];
    // One list, sized by box count with the material repeated, to match one surface per box.
    model.materialLists.push_back({int16_t(m.boxes.size()), std::vector<std::string>(m.boxes.size(), m.material)});
    // Every bone starts with an empty hit box. A box's bone must index this list, and a later hit
    // box on the same bone replaces an earlier one.
    model.boneBoxes.assign(m.bones.size(), {});
    XModelSurfsFile surfs;
    for (const DemoBox& box : m.boxes) {
        if (box.hitBox) model.boneBoxes[size_t(box.bone)] = {box.lo, box.hi};
        surfs.surfaces.push_back(boxSurface(box.bone, box.lo, box.hi, box.color));
    }
    return {{"xmodel/" + m.name, writeXModel(model)},
            {"xmodelparts/" + m.name + "_lod0", testSkeleton(m.bones, m.hitClasses)},
            {"xmodelsurfs/" + m.name + "_lod0", writeXModelSurfs(surfs)}};
}

DemoModel boxSoldier(const std::string& name, const std::string& material, BoxColor cloth,
                     const std::vector<TestBone>& extraBones, const std::vector<DemoBox>& extraBoxes) {
    // Skin dark enough that the level's light leaves it short of white, where the glow takes it.
    const BoxColor skin{130, 100, 80, 255}, dark{50, 50, 40, 255};
    // Heights: pelvis at 36, spine at 44, head at 66 with its box reaching 75; leg boxes run from
    // 36 down to 0.
    DemoModel m{name,
                {{"tag_origin", -1, {}, {}},
                 {"pelvis", 0, {0, 0, 36}, {}},
                 {"j_spine", 1, {0, 0, 8}, {}},
                 {"j_head", 2, {0, 0, 22}, {}},
                 {"j_leg_le", 1, {0, 5, 0}, {}},
                 {"j_leg_ri", 1, {0, -5, 0}, {}},
                 {"j_arm_le", 2, {0, 10, 18}, {}},
                 {"j_arm_ri", 2, {0, -10, 18}, {}}},
                {{2, {-5, -9, -10}, {5, 9, 22}, cloth},
                 {3, {-4, -4, 0}, {4, 4, 9}, skin},
                 {4, {-3, -3, -36}, {3, 3, 0}, dark},
                 {5, {-3, -3, -36}, {3, 3, 0}, dark},
                 {6, {-2, 0, -18}, {2, 4, 0}, cloth},
                 {7, {-2, -4, -18}, {2, 0, 0}, cloth}},
                material,
                // none, torso_lower, torso_upper, head, the legs and the arms
                {0, 5, 4, 2, 13, 12, 7, 6}};
    m.bones.insert(m.bones.end(), extraBones.begin(), extraBones.end());
    m.boxes.insert(m.boxes.end(), extraBoxes.begin(), extraBoxes.end());
    // Extra bones get hit class 0.
    m.hitClasses.resize(m.bones.size(), 0);
    return m;
}

std::array<int16_t, 3> pitchKey(float degrees) {
    // Sine of half the angle scaled to 32767 in the y slot, the y part of a unit quaternion for a
    // turn about y. For 90 degrees, sin 45° × 32767 gives 23170.
    return {0, int16_t(std::lround(std::sin(degrees * 3.14159265f / 360.0f) * 32767.0f)), 0};
}

XAnimFile bodyMotionAnim(const BodyMotion& m) {
    // A 5-frame loop has keys at frames 0, 1, 2, 3, 5. A 5-frame one-off has keys at frames 0 and
    // 4.
    const uint16_t last = m.looping ? m.frames : uint16_t(m.frames - 1), q = uint16_t(last / 4);
    XAnimFile anim;
    anim.frameCount = m.frames;
    anim.frameRate = m.rate;
    anim.flags = m.looping ? 1 : 0;
    auto swing = [&](const char* bone, float degrees) {
        // A zero swing adds no track for that bone.
        if (degrees == 0) return;
        XAnimFileBone b;
        b.name = bone;
        if (m.looping) {
            b.rot.frames = {0, q, uint16_t(2 * q), uint16_t(3 * q), last};
            b.rot.keys = {pitchKey(0), pitchKey(degrees), pitchKey(0), pitchKey(-degrees), pitchKey(0)};
        } else {
            b.rot.frames = {0, last};
            b.rot.keys = {pitchKey(0), pitchKey(degrees)};
        }
        anim.bones.push_back(b);
    };
    swing("j_leg_le", m.legs);
    // Loops swing the right leg against the left; one-offs move both legs the same way. Arms
    // follow the same pattern, with the left arm given the opposite sign.
    swing("j_leg_ri", m.looping ? -m.legs : m.legs);
    swing("j_arm_le", -m.arms);
    swing("j_arm_ri", m.looping ? m.arms : -m.arms);
    swing("j_spine", m.spine);
    if (m.drop != 0) {
        XAnimFileBone pelvis;
        pelvis.name = "pelvis";
        // The pelvis drop runs from 0 to -drop between the first and last key, in loops as well as
        // one-offs.
        pelvis.trans.frames = {0, last};
        pelvis.trans.keys = {{0, 0, 0}, {0, 0, -m.drop}};
        anim.bones.push_back(pelvis);
    }
    return anim;
}

}  // namespace tlm::test
