/*
 * Checks traceHitBoxes, which follows a segment through the bone boxes of posed models and picks
 * one bone by hit priority first and distance second. The Model helper owns the bone records and
 * boxes and points its HitBoxModel at them, so a Model must outlive every trace and every copy of
 * its posed member. Bones of class 3 take their location from their parent, or from the bone an
 * attached model hangs on, which the tests probe with bad parents and shared names.
 */
#include "game/combat/hit_boxes.hpp"

#include "assets/xmodel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::assets::XBoneBox;
using tlm::assets::XModelParts;

namespace hit_boxes_test {

// Priorities: the rifle table ranks the head above the torso; the ordinary one ranks every
// body location alike. Neck (3) inherits in both.
HitPriorities rifleTable() {
    // Index is the hit location and value its priority; the unhittable test shows a priority of 0
    // keeps a location from being hit.
    HitPriorities p{};
    p.fill(2);
    p[0] = 0;
    p[1] = 9;
    p[2] = 9;
    p[3] = 1;
    p[4] = 8;
    return p;
}
HitPriorities ordinaryTable() {
    HitPriorities p{};
    p.fill(2);
    p[0] = 0;
    p[3] = 1;
    return p;
}

// A cube of half size `h` around the bone.
XBoneBox cube(float h) {
    XBoneBox b;
    b.mins = {-h, -h, -h};
    b.maxs = {h, h, h};
    // The squared distance from centre to corner, 3h².
    b.radiusSq = 3 * h * h;
    return b;
}

struct Bone {
    std::string name;
    int32_t parent;
    uint8_t cls;
    Vec3 position;
    float half;  // 0: no box
};

// One model's records, kept alive for the HitBoxModel that points at them.
struct Model {
    XModelParts parts;
    std::vector<XBoneBox> boxes;
    HitBoxModel posed;

    // roots is the count of root bones; attachBone indexes a bone of the first traced model, -1
    // meaning none.
    Model(const std::vector<Bone>& bones, int32_t roots, int32_t attachBone = -1) {
        parts.rootCount = roots;
        for (const Bone& b : bones) {
            tlm::assets::XBone bone;
            bone.name = b.name;
            bone.parent = b.parent;
            parts.bones.push_back(bone);
            parts.hitClasses.push_back(b.cls);
            // A zero half size stores a default-constructed box.
            boxes.push_back(b.half > 0 ? cube(b.half) : XBoneBox{});
            posed.positions.push_back(b.position);
            posed.rotations.push_back({});
        }
        // posed points into this object's own members, so it is valid only while this Model lives
        // at its address.
        posed.parts = &parts;
        posed.boneBoxes = &boxes;
        posed.attachBone = attachBone;
    }
};

// Torso box from x 10 to 20, head box from 30 to 40, a neck box (inheriting) from 55 to 65.
Model body(int32_t neckParent = 2) {
    // Classes: torso 4, head 2, and the neck 3, which inherits from its parent.
    return Model({{"tag_origin", -1, 0, {0, 0, 0}, 0},
                  {"torso", 0, 4, {15, 0, 0}, 5},
                  {"head", 1, 2, {35, 0, 0}, 5},
                  {"neck", neckParent, 3, {60, 0, 0}, 5}},
                 1);
}

}  // namespace hit_boxes_test

using hit_boxes_test::body;
using hit_boxes_test::Model;
using hit_boxes_test::ordinaryTable;
using hit_boxes_test::rifleTable;

TEST(HitBoxesTest, PriorityThenDistance) {
    const Model m = body();
    // Along x a trace from 0 to 100 meets the torso at 10 (fraction 0.1) and the head at 30 (0.3);
    // the rifle table ranks the head 9 over the torso 8, so the farther head wins, the ordinary
    // table ties them at 2, so the nearer torso wins, and a maxFraction of 0.2 puts the head out
    // of reach.
    const struct {
        const char* what;
        HitPriorities table;
        Vec3 start, end;
        float maxFraction;
        bool hit;
        int32_t bone, location;
        float fraction;
        Vec3 normal;
    } cases[] = {
        {"rifle: the head behind the torso", rifleTable(), {0, 0, 0}, {100, 0, 0}, 1, true, 2, 2, 0.3f, {-1, 0, 0}},
        {"ordinary: the nearer torso", ordinaryTable(), {0, 0, 0}, {100, 0, 0}, 1, true, 1, 4, 0.1f, {-1, 0, 0}},
        {"the head beyond the limit", rifleTable(), {0, 0, 0}, {100, 0, 0}, 0.2f, true, 1, 4, 0.1f, {-1, 0, 0}},
        {"the neck takes its parent's location", rifleTable(), {45, 0, 0}, {100, 0, 0}, 1, true, 3, 2, 10 / 55.0f,
         {-1, 0, 0}},
        {"from above", ordinaryTable(), {15, 0, 50}, {15, 0, -50}, 1, true, 1, 4, 0.45f, {0, 0, 1}},
        {"leaving a box it starts in", ordinaryTable(), {15, 0, 0}, {15, 0, 100}, 1, false, -1, 0, 1, {}},
        {"inside, toward the axis", ordinaryTable(), {17, 0, 0}, {13, 0, 0}, 1, true, 1, 4, 0, {1, 0, 0}},
        {"inside, away from the axis", ordinaryTable(), {13, 0, 0}, {17, 0, 0}, 1, false, -1, 0, 1, {}},
        {"inside, straight down", ordinaryTable(), {15, 0, 2}, {15, 0, -2}, 1, true, 1, 4, 0, {0, 0, 1}},
        {"inside, straight up", ordinaryTable(), {15, 0, -2}, {15, 0, 2}, 1, true, 1, 4, 0, {0, 0, -1}},
        {"a miss", rifleTable(), {0, 20, 0}, {100, 20, 0}, 1, false, -1, 0, 1, {}},
        {"no length", rifleTable(), {15, 0, 0}, {15, 0, 0}, 1, false, -1, 0, 1, {}},
    };
    // From x 45 the neck box at 55 is first, fraction 10/55, reporting its parent's location 2. A
    // trace starting inside a box hits at fraction 0 only when moving toward the bone's centre,
    // with the normal against the motion; moving away, or a zero-length segment, misses.
    for (const auto& c : cases) {
        const HitBoxTraceResult r = traceHitBoxes({&m.posed, 1}, c.start, c.end, c.table, c.maxFraction);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        EXPECT_EQ(r.bone, c.bone) << c.what;
        EXPECT_EQ(r.location, c.location) << c.what;
        EXPECT_NEAR(r.fraction, c.fraction, 1e-6f) << c.what;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(r.normal[a], c.normal[a], 1e-6f) << c.what;
    }
}

TEST(HitBoxesTest, UnhittableAndHiddenBoxes) {
    Model m = body();
    HitPriorities table = rifleTable();
    table[2] = 0;  // the head cannot be hit, and the neck inherits that
    // From x 25 only the head and neck lie ahead, and both end up at priority 0.
    HitBoxTraceResult r = traceHitBoxes({&m.posed, 1}, {25, 0, 0}, {100, 0, 0}, table, 1);
    EXPECT_FALSE(r.hit);
    // A hidden model is skipped entirely and the fraction stays 1.
    m.posed.hidden = true;
    r = traceHitBoxes({&m.posed, 1}, {0, 0, 0}, {100, 0, 0}, rifleTable(), 1);
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.fraction, 1.0f);
}

TEST(HitBoxesTest, BadParentsAndAttachBonesCountAsRoots) {
    // A neck whose parent is itself or later, or out of range, is a root of an unattached
    // model: location none, never hit.
    for (int32_t parent : {3, 7, 1000, -5}) {
        // 3 is the neck itself, 7 and 1000 lie past the four bones, and -5 is negative; each makes
        // the neck a root with nothing to inherit.
        const Model m = body(parent);
        const HitBoxTraceResult r = traceHitBoxes({&m.posed, 1}, {45, 0, 0}, {100, 0, 0}, rifleTable(), 1);
        EXPECT_FALSE(r.hit) << parent;
        EXPECT_EQ(r.location, 0) << parent;
    }
}

TEST(HitBoxesTest, AttachedModelsInheritFromTheirBoneOrASharedName) {
    const Model main = body();
    const struct {
        const char* what;
        std::string name;
        int32_t attach;
        int32_t location;
    } cases[] = {
        {"a root inherits the bone it hangs from", "tag_helmet", 2, 2},
        {"an attach bone out of range is no bone", "tag_helmet", 99, 0},
        {"an unattached model shares a bone's name", "TORSO", -1, 4},
        {"an unattached model without a shared name", "tag_other", -1, 0},
    };
    // The name TORSO finds the main model's torso without regard to case.
    for (const auto& c : cases) {
        // The attachment's one bone inherits (class 3) and sits at x 80.
        const Model extra({{c.name, -1, 3, {80, 0, 0}, 5}}, 1, c.attach);
        const HitBoxModel models[] = {main.posed, extra.posed};
        const HitBoxTraceResult r = traceHitBoxes(models, {70, 0, 0}, {100, 0, 0}, rifleTable(), 1);
        EXPECT_EQ(r.hit, c.location != 0) << c.what;
        EXPECT_EQ(r.location, c.location) << c.what;
        if (r.hit) EXPECT_EQ(r.model, 1) << c.what;
    }
}

TEST(HitBoxesTest, RotatedBonesGiveRotatedNormals) {
    Model m = body();
    // The torso turned 90 degrees about z: its -x face now faces -y.
    m.posed.rotations[1] = tlm::assets::anglesQuat(0, 90, 0);
    // Along y the trace meets the turned face at y -5, fraction 45/100, with the normal facing -y.
    const HitBoxTraceResult r = traceHitBoxes({&m.posed, 1}, {15, -50, 0}, {15, 50, 0}, ordinaryTable(), 1);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.bone, 1);
    EXPECT_NEAR(r.fraction, 0.45f, 1e-5f);
    EXPECT_NEAR(r.normal[0], 0, 1e-5f);
    EXPECT_NEAR(r.normal[1], -1, 1e-5f);
}
