/*
 * Tests how World turns an entity's model, attachments and animations into bones in world space.
 * skeleton() loads each xmodel's bone parts once and caches them, failures included.
 * entityModels() builds one HitBoxModel per loaded model, with the attachments hung from the main
 * model's bones. entityBones() and the tag queries then turn and move those positions by the
 * entity's angles and origin. The fixture writes four test models into a game folder, and
 * soldier() spawns a script_model on the soldier skeleton so that each test can check bone
 * positions worked out by hand from the listed offsets.
 */
#include "support/model_files.hpp"

#include "assets/model_expect.hpp"
#include "assets/xmodel.hpp"
#include "game/anim/animstate.hpp"
#include "game/world/world.hpp"
#include "support/errors.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::addTestModel;
using tlm::test::expectVecNear;
using tlm::test::GameFolder;

namespace entity_models_test {

// Int16 rotation key component for the pelvis key of the lean animation; that test expects it to
// pitch the pelvis 90 degrees down.
constexpr int16_t kSin45 = 23170;

// Tolerance for positions and axes; the angle checks use a looser 0.05 degrees.
constexpr float kTolerance = 1e-3f;

// soldier: tag_origin > pelvis (0 0 40) > tag_weapon_right (10 0 10), head (0 0 20)
// rifle:   tag_weapon > tag_flash (30 0 0)
// helmet:  head > tag_plume (0 0 5)
class EntityModelsTest : public ::testing::Test {
protected:
    EntityModelsTest() {
        folder.addEntityMap("m", {});
        addTestModel(folder, "soldier",
                     {{"tag_origin"},
                      {"Pelvis", 0, {0, 0, 40}},
                      {"tag_weapon_right", 1, {10, 0, 10}},
                      {"head", 1, {0, 0, 20}}});
        addTestModel(folder, "rifle", {{"tag_weapon"}, {"tag_flash", 0, {30, 0, 0}}});
        addTestModel(folder, "helmet", {{"head"}, {"tag_plume", 0, {0, 0, 5}}});
        // noparts is written so that skeleton() returns null for it while its collision surface,
        // bone box and bounds caches still fill.
        addTestModel(folder, "noparts", {{"a"}}, {{{}, {0, 0, 0}, {1, 1, 1}, 0, 1, 2}}, false);
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }

    // Each call spawns a new entity. Origin and angles default to zero, so the bones sit at their
    // bind offsets.
    Entity& soldier(Vec3 origin = {0, 0, 0}, Vec3 angles = {0, 0, 0}) {
        Entity* e = world->spawnEntity("script_model");
        e->object->set("model", Value("xmodel/soldier"));
        e->object->set("origin", Value(origin));
        e->object->set("angles", Value(angles));
        return *e;
    }

    GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(EntityModelsTest, SkeletonsAreLoadedOnceAndFailuresRemembered) {
    const tlm::assets::XModelParts* parts = world->skeleton("xmodel/soldier");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->bones.size(), 4u);
    // The same pointer comes back, which shows the parts are cached and not read again.
    EXPECT_EQ(world->skeleton("xmodel/soldier"), parts);

    // A failed load is cached as an empty optional, so adding the file afterwards still gives
    // null.
    EXPECT_EQ(world->skeleton("xmodel/late"), nullptr);
    addTestModel(folder, "late", {{"a"}});
    EXPECT_EQ(world->skeleton("xmodel/late"), nullptr);  // not read again
    ASSERT_EQ(world->models.skeletons.count("xmodel/late"), 1u);
    EXPECT_FALSE(world->models.skeletons.at("xmodel/late").has_value());

    folder.add("xmodel/garbage", "not a model");
    EXPECT_EQ(world->skeleton("xmodel/garbage"), nullptr);
}

TEST_F(EntityModelsTest, AModelThatDoesNotLoadIsReportedOnce) {
    std::vector<std::string> printed;
    world->hooks.print = [&](const std::string& text) { printed.push_back(text); };
    folder.add("xmodel/garbage", "not a model");
    // The second call hits the cached failure and prints nothing more. An absent file returns null
    // without a message, so exactly one warning is expected, and it carries the parser's own
    // message.
    EXPECT_EQ(world->skeleton("xmodel/garbage"), nullptr);
    EXPECT_EQ(world->skeleton("xmodel/garbage"), nullptr);
    EXPECT_EQ(world->skeleton("xmodel/absent"), nullptr);  // a missing file is no fault
    const std::string error = tlm::test::errorOf([] { tlm::assets::parseXModel("not a model"); });
    ASSERT_NE(error, "(no error)");
    EXPECT_EQ(printed, (std::vector<std::string>{"^3WARNING: cannot load model xmodel/garbage: " + error}));
}

TEST_F(EntityModelsTest, AModelWithoutItsSkeletonStillFillsTheCaches) {
    EXPECT_EQ(world->skeleton("xmodel/noparts"), nullptr);
    ASSERT_EQ(world->models.xmodelCollSurfs.at("xmodel/noparts").size(), 1u);
    EXPECT_EQ(world->models.xmodelCollSurfs.at("xmodel/noparts")[0].surfaceFlags, 2u);
    EXPECT_EQ(world->models.xmodelBoneBoxes.at("xmodel/noparts").size(), 1u);
    expectVecNear(world->models.xmodelBounds.at("xmodel/noparts").second, {1, 2, 3}, kTolerance);
}

TEST_F(EntityModelsTest, AttachmentsHangFromTheirTags) {
    Entity& e = soldier();
    // Attachment tags match regardless of case, so TAG_WEAPON_RIGHT finds bone 2.
    e.attachments = {{"xmodel/rifle", "TAG_WEAPON_RIGHT"},
                     {"xmodel/helmet", ""},
                     {"xmodel/missing", "head"},
                     {"xmodel/rifle", "tag_nowhere"},
                     {"xmodel/helmet", "tag_flash"}};  // a bone of an earlier attachment
    // Models follow the main model in attachment order, with the missing one dropped: index 1 is
    // the rifle, 2 the helmet, 3 the second rifle and 4 the second helmet.
    const std::vector<HitBoxModel> models = world->entityModels(e);
    ASSERT_EQ(models.size(), 5u);  // the missing model is skipped

    // The main model hangs from nothing and points at the same cached parts, surfaces and bone
    // boxes that world->models holds.
    EXPECT_EQ(models[0].attachBone, -1);
    EXPECT_EQ(models[0].parts, world->skeleton("xmodel/soldier"));
    EXPECT_EQ(models[0].collSurfs, &world->models.xmodelCollSurfs.at("xmodel/soldier"));
    EXPECT_EQ(models[0].boneBoxes, &world->models.xmodelBoneBoxes.at("xmodel/soldier"));
    // tag_weapon_right is pelvis (0, 0, 40) plus (10, 0, 10), which gives (10, 0, 50).
    expectVecNear(models[0].positions[2], {10, 0, 50}, kTolerance);

    // The rifle's root sits on tag_weapon_right, bone 2 of the main model.
    EXPECT_EQ(models[1].attachBone, 2);
    // The flash adds the rifle's (30, 0, 0), so (10, 0, 50) becomes (40, 0, 50).
    expectVecNear(models[1].positions[0], {10, 0, 50}, kTolerance);
    expectVecNear(models[1].positions[1], {40, 0, 50}, kTolerance);

    // Without a tag the helmet follows the main model's head; its own bones compose on it.
    EXPECT_EQ(models[2].attachBone, -1);
    expectVecNear(models[2].positions[0], {0, 0, 60}, kTolerance);
    expectVecNear(models[2].positions[1], {0, 0, 65}, kTolerance);

    // A tag that is no bone leaves the model at its bind place.
    EXPECT_EQ(models[3].attachBone, -1);
    expectVecNear(models[3].positions[0], {0, 0, 0}, kTolerance);
    expectVecNear(models[3].positions[1], {30, 0, 0}, kTolerance);

    // The first rifle's tag_flash carries the second helmet; it is no bone of the main model.
    EXPECT_EQ(models[4].attachBone, -1);
    // The helmet's head bone sits on the first rifle's flash at (40, 0, 50), even though
    // attachBone stays -1.
    expectVecNear(models[4].positions[0], {40, 0, 50}, kTolerance);
    for (const HitBoxModel& m : models) EXPECT_FALSE(m.hidden);
}

TEST_F(EntityModelsTest, NoModelNoBones) {
    Entity& e = soldier();
    struct Case {
        const char* name;
        Value model;
        bool withOrigin;
        bool expectBones;
    };
    const Case cases[] = {
        {"a model", Value("xmodel/soldier"), true, true},
        {"a missing model", Value("xmodel/missing"), true, false},
        {"a model key that is not a string", Value(3), true, false},
        {"no vector origin", Value("xmodel/soldier"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One entity is reused, so each case overwrites the model and origin left by the previous
        // one.
        e.object->set("model", c.model);
        e.object->set("origin", c.withOrigin ? Value(Vec3{1, 2, 3}) : Value("1 2 3"));
        // Bones need both a string model that loads and a vector origin; an origin given as a
        // string is not parsed.
        EXPECT_EQ(!world->entityBones(e).empty(), c.expectBones);
    }
    // A non-string model also gives no models at all.
    e.object->set("model", Value(3));
    EXPECT_TRUE(world->entityModels(e).empty());
}

TEST_F(EntityModelsTest, BonesAreTurnedAndMovedIntoTheWorld) {
    Entity& e = soldier({100, 0, 0}, {0, 90, 0});
    e.attachments = {{"xmodel/rifle", "tag_weapon_right"}, {"xmodel/helmet", ""}};
    // Yaw 90 sends +x to +y, so tag_weapon_right at (10, 0, 50) becomes (0, 10, 50), and the
    // origin then adds 100 to x.
    const auto bones = world->entityBones(e);
    expectVecNear(bones.at("pelvis").position, {100, 0, 40}, kTolerance);  // keys are lower case
    expectVecNear(bones.at("tag_weapon_right").position, {100, 10, 50}, kTolerance);
    expectVecNear(bones.at("tag_flash").position, {100, 40, 50}, kTolerance);
    expectVecNear(bones.at("tag_plume").position, {100, 0, 65}, kTolerance);
    EXPECT_EQ(bones.count("Pelvis"), 0u);
    // The forward of a tag follows the entity's yaw.
    expectVecNear(tlm::assets::rotate(bones.at("tag_flash").rotation, {1, 0, 0}), {0, 1, 0}, kTolerance);

    std::array<float, 3> position{};
    EXPECT_TRUE(world->entityTagPosition(e.number, "tag_flash", position));
    expectVecNear(position, {100, 40, 50}, kTolerance);
    // Unlike attachment tags, these lookups are case-sensitive against the lower-case keys. An
    // unknown entity number also fails.
    EXPECT_FALSE(world->entityTagPosition(e.number, "TAG_FLASH", position));
    EXPECT_FALSE(world->entityTagPosition(999, "tag_flash", position));
}

TEST_F(EntityModelsTest, TagOrientationGivesTheAxisRows) {
    Entity& e = soldier({0, 0, 0}, {0, 90, 0});
    std::array<float, 3> position{};
    std::array<std::array<float, 3>, 3> axis{};
    bool filled = true;
    // On failure, filled is set to false rather than left as it was.
    EXPECT_FALSE(world->entityTagOrientation(e.number, "nothere", position, axis, filled));
    EXPECT_FALSE(filled);
    ASSERT_TRUE(world->entityTagOrientation(e.number, "head", position, axis, filled));
    EXPECT_TRUE(filled);
    expectVecNear(position, {0, 0, 60}, kTolerance);
    // The rows are forward, left and up. With yaw 90, forward is +y and left is -x.
    expectVecNear(axis[0], {0, 1, 0}, kTolerance);
    expectVecNear(axis[1], {-1, 0, 0}, kTolerance);
    expectVecNear(axis[2], {0, 0, 1}, kTolerance);
}

TEST_F(EntityModelsTest, ScriptTagFrameGivesTheTagsAngles) {
    struct Case {
        const char* tag;
        Vec3 entityAngles;
        std::array<float, 3> angles;
    };
    // The head bone has no turn of its own, so the tag angles equal the entity angles. Negative
    // pitch and yaw come back between 0 and 360, so -30 reads as 330 and -90 as 270, while the
    // roll of -20 is kept as it is.
    const Case cases[] = {
        {"head", {0, 0, 0}, {0, 0, 0}},
        {"head", {0, 90, 0}, {0, 90, 0}},
        {"head", {30, 45, 10}, {30, 45, 10}},
        {"head", {-30, -90, -20}, {330, 270, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag + std::string(" ") + std::to_string(c.entityAngles[1]));
        Entity& e = soldier({5, 6, 7}, c.entityAngles);
        std::array<float, 3> origin{}, angles{};
        ASSERT_TRUE(world->scriptTagFrame(e, c.tag, origin, angles));
        expectVecNear(angles, c.angles, 0.05f);
    }
    Entity& e = soldier();
    std::array<float, 3> origin{9, 9, 9}, angles{9, 9, 9};
    // Tag names are case-sensitive here, and on failure the outputs are left untouched.
    EXPECT_FALSE(world->scriptTagFrame(e, "HEAD", origin, angles));
    expectVecNear(origin, {9, 9, 9}, kTolerance);
}

TEST_F(EntityModelsTest, ScriptTagFrameOfABonePointingStraightUp) {
    // A skeleton made in place: its one bone turned so that forward is exactly +z and left
    // exactly -x.
    tlm::assets::XModelParts parts;
    parts.rootCount = 1;
    parts.bones.resize(1);
    parts.bones[0].name = "tag_up";
    parts.bones[0].baseRotation = {0.5f, -0.5f, 0.5f, 0.5f};
    // Writing the cache entry directly skips loading from a file, so skeleton() returns these
    // parts.
    world->models.skeletons["xmodel/up"] = parts;
    Entity& e = soldier();
    e.object->set("model", Value("xmodel/up"));
    std::array<float, 3> origin{}, angles{};
    ASSERT_TRUE(world->scriptTagFrame(e, "tag_up", origin, angles));
    // With forward pointing straight up, pitch is 270, and the expected angles put yaw at 0 and
    // the rest of the turn into a roll of 90.
    expectVecNear(angles, {270, 0, 90}, 0.05f);
}

TEST_F(EntityModelsTest, AnAnimatedEntityIsPosedByItsAnimations) {
    tlm::test::XAnimFile lean;
    lean.frameCount = 2;
    lean.frameRate = 20;
    tlm::test::XAnimFileBone pelvis;
    pelvis.name = "pelvis";
    pelvis.rot.keys = {{0, kSin45, 0}};  // pitched 90° down: its children point forward
    lean.bones.push_back(pelvis);
    folder.add("xanim/lean", tlm::test::writeXAnim(lean));
    // The tree lists lean, the animation written just above.
    folder.add("animtrees/body.atr", "lean");

    Entity& e = soldier();
    world->useAnimTree(e, "body");
    // Before any animation is set, the head sits at its bind place: pelvis 40 plus head 20.
    expectVecNear(world->entityBones(e).at("head").position, {0, 0, 60}, kTolerance);
    AnimState::SetArgs args;
    args.blendTime = 0;
    // With no blend time the lean applies at once. Pitching the pelvis down turns the head's (0,
    // 0, 20) offset into (20, 0, 0), so the head moves from (0, 0, 60) to (20, 0, 40).
    e.animState->set(1, args);
    expectVecNear(world->entityBones(e).at("head").position, {20, 0, 40}, kTolerance);
}

TEST_F(EntityModelsTest, EyePositionByStance) {
    struct Case {
        Value pose;
        Value origin;
        std::array<float, 3> eye;
    };
    // Eye height above the origin is 60 standing, 40 crouched and 12 prone. An undefined or
    // non-string pose counts as standing, and a missing origin is taken as (0, 0, 0).
    const Case cases[] = {
        {Value(), Value(Vec3{1, 2, 3}), {1, 2, 63}},
        {Value("stand"), Value(Vec3{1, 2, 3}), {1, 2, 63}},
        {Value("crouch"), Value(Vec3{1, 2, 3}), {1, 2, 43}},
        {Value("prone"), Value(Vec3{1, 2, 3}), {1, 2, 15}},
        {Value(7), Value(Vec3{1, 2, 3}), {1, 2, 63}},
        {Value("crouch"), Value(), {0, 0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pose.toString());
        Entity* e = world->spawnEntity("actor");
        e->object->set("anim_pose", c.pose);
        e->object->set("origin", c.origin);
        expectVecNear(world->eyePosition(*e), c.eye, kTolerance);
    }
}

}  // namespace entity_models_test
