// Scene models without a GPU: loading, geometry, skinning, bone maps, attachment poses and
// drawn tags.

#include "render/scene_models.hpp"

#include "assets/material.hpp"
#include "support/client/memory_models.hpp"
#include "support/game_folder.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace scene_models_test {

using namespace tlm::render;
using tlm::assets::Quat;
using tlm::assets::XPose;
using tlm::test::TestBone;

// "tag_origin", "tag_weapon_right" 10 up and turned 90 degrees in yaw, "tag_flash" 20 ahead of it.
std::vector<TestBone> characterBones() {
    return {{"tag_origin", -1, {}, {}},
            {"tag_weapon_right", 0, {0.0f, 0.0f, 10.0f}, tlm::test::packedRotation(tlm::assets::anglesQuat(0.0f, 90.0f, 0.0f))},
            {"tag_flash", 1, {20.0f, 0.0f, 0.0f}, {}}};
}

std::string materialFile(const std::string& technique) {
    tlm::assets::Material m;
    m.techniqueSet = technique;
    return tlm::test::writeMaterial(m);
}

// A folder with the character (two surfaces, materials "mc/skin" and "mc/gear") and models
// for the edge cases.
struct ModelFolder {
    tlm::test::GameFolder folder;
    ModelFolder() {
        folder.add("materials/mc/skin", materialFile("phong_skin"));
        folder.add("materials/mc/gear", materialFile("l_flag_wave"));
        folder.add("materials/mc/sky", materialFile("sky"));
        folder.add("materials/mc/tools", materialFile("tools_clip"));
        auto surfaces = tlm::test::testTriangles({0, 1});
        // The first surface's last corner is shared half and half with the weapon bone.
        surfaces[0].vertices[2].influences = {{1, {0.0f, 4.0f, 0.0f}, 32768}};
        surfaces[1].vertices[0].color = {10, 20, 30, 51};
        tlm::test::addSkinnedTestModel(folder, "character", characterBones(), surfaces, {"mc/skin", "mc/gear"});
        tlm::test::addSkinnedTestModel(folder, "skyonly", characterBones(), tlm::test::testTriangles({0, 1}),
                                       {"mc/sky", "mc/tools"});
        tlm::test::addSkinnedTestModel(folder, "short", characterBones(), tlm::test::testTriangles({0, 1, 2}),
                                       {"mc/skin"});
        tlm::test::addTestModel(folder, "nosurfs", characterBones());
    }
    const tlm::fs::Vfs& vfs() const { return folder.vfs(); }
};

struct Services {
    ModelFolder files;
    tlm::test::MemoryModels memory;
    SceneModelServices s = memory.services();
    Scene scene;
    tlm::platform::GpuDevice device;

    const GpuModel* model(const std::string& path) { return s.model(scene, device, files.vfs(), path); }
    const Scene::CpuModel* cpu(const std::string& path) { return s.cpuModel(scene, device, files.vfs(), path); }
    const GpuModel* skin(const std::string& key, const Scene::CpuModel& m, const XPose& pose, int32_t slot = 7) {
        Uploader uploader(device);
        return s.skin(scene, device, uploader, slot, key, m, pose);
    }
};

TEST(SceneModels, FailedModelsWarnOnceAndStayMissing) {
    Services f;
    struct Case {
        const char* path;
        bool cpu;
        const char* warning;
    };
    const Case cases[] = {
        {"xmodel/absent", false, "warning: model xmodel/absent: missing\n"},
        {"xmodel/absent", true, "warning: model xmodel/absent: missing\n"},
        {"xmodel/nosurfs", false, "warning: model xmodel/nosurfs: missing parts or surfs\n"},
        {"xmodel/skyonly", false, "warning: model xmodel/skyonly: no drawable surfaces\n"},
        {"xmodel/bad\x1b[2J", true, "warning: model xmodel/bad\\x1B[2J: missing\n"},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            testing::internal::CaptureStderr();
            const bool found = c.cpu ? f.cpu(c.path) != nullptr : f.model(c.path) != nullptr;
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(found) << c.path;
            EXPECT_EQ(err, round == 0 ? c.warning : "") << c.path << " round " << round;
        }
    }
    // The file that could not be drawn as a static model still loads for skinning, and
    // skins into nothing.
    const Scene::CpuModel* sky = f.cpu("xmodel/skyonly");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(f.skin("xmodel/skyonly", *sky, tlm::assets::bindPose(sky->parts)), nullptr);
}

TEST(SceneModels, StaticGeometryFollowsTheFileSurfaceBySurface) {
    Services f;
    const Scene::CpuModel* m = f.cpu("xmodel/character");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->materials.size(), 2u);
    const ModelGeometry g = modelGeometry(m->surfaces, m->materials, nullptr);
    ASSERT_EQ(g.vertices.size(), 6u);
    // The second surface's indices follow the first surface's three vertices.
    EXPECT_EQ(g.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(g.batches.size(), 2u);
    EXPECT_EQ(g.batches[1].firstIndex, 3u);
    EXPECT_EQ(g.batches[1].indexCount, 3u);
    for (const Batch& b : g.batches) {
        EXPECT_EQ(b.lightmap, kItemLit);
        EXPECT_EQ(b.specNormalMap, -1);
        EXPECT_EQ(b.specularMap, -1);
    }
    EXPECT_EQ(g.batches[0].materialId, m->materials[0].materialId);
    EXPECT_EQ(g.batches[1].materialId, m->materials[1].materialId);
    // Bind-pose values, full light, no wave on a plain material.
    EXPECT_EQ(g.vertices[1].position, (std::array<float, 3>{8.0f, 0.0f, 0.0f}));
    EXPECT_EQ(g.vertices[1].light, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(g.vertices[1].wave, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(g.vertices[1].lmUv, (std::array<float, 2>{0.0f, 0.0f}));
    // The flag material swaps green and blue, makes alpha opaque and waves by the old alpha.
    EXPECT_TRUE(m->materials[1].isFlag);
    EXPECT_EQ(g.vertices[3].color, (std::array<uint8_t, 4>{10, 30, 20, 255}));
    EXPECT_FLOAT_EQ(g.vertices[3].wave[0], 0.2f);
    EXPECT_FLOAT_EQ(g.vertices[3].wave[1], 1.0f);
}

TEST(SceneModels, SurfacesPastTheMaterialsAndSkyOrToolSurfaces) {
    Services f;
    const Scene::CpuModel* m = f.cpu("xmodel/short");
    ASSERT_NE(m, nullptr);
    const ModelGeometry g = modelGeometry(m->surfaces, m->materials, nullptr);
    ASSERT_EQ(g.batches.size(), 3u);
    const MatInfo white;
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(g.batches[k].kind, kKindOpaque);
        EXPECT_EQ(g.batches[k].colorMap, 0);
        EXPECT_EQ(g.batches[k].cull, 0);
        EXPECT_EQ(g.batches[k].polygonOffset, 0);
        EXPECT_FALSE(g.batches[k].scroll);
        EXPECT_EQ(g.batches[k].alphaTest, 0);
        EXPECT_EQ(g.batches[k].normalMap, -1);
        EXPECT_EQ(g.batches[k].detail, -1);
        EXPECT_EQ(g.batches[k].materialId, white.materialId);
    }
    // A surface of each kind left out: its vertices and indices are gone, the rest follow on.
    MatInfo sky, tools, plain;
    sky.kind = kKindSky;
    tools.kind = kKindNotDrawn;
    const ModelGeometry mixed = modelGeometry(m->surfaces, {sky, plain, tools}, nullptr);
    ASSERT_EQ(mixed.batches.size(), 1u);
    EXPECT_EQ(mixed.vertices.size(), 3u);
    EXPECT_EQ(mixed.indices, (std::vector<uint32_t>{0, 1, 2}));
}

// A pose of the skeleton with every bone moved and turned at random.
XPose randomPose(const tlm::assets::XModelParts& parts, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    XPose pose = tlm::assets::bindPose(parts);
    for (size_t b = 0; b < pose.positions.size(); ++b) {
        pose.positions[b] = {d(rng) * 50.0f, d(rng) * 50.0f, d(rng) * 50.0f};
        pose.rotations[b] = tlm::assets::anglesQuat(d(rng) * 180.0f, d(rng) * 180.0f, d(rng) * 180.0f);
    }
    return pose;
}

void expectNear(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* what,
                float tolerance = 1e-5f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << what << " axis " << a;
}

TEST(SceneModels, SkinningMatchesTheVertexSkinnerAndKeepsTheBuffersOfAKey) {
    Services f;
    const Scene::CpuModel* m = f.cpu("xmodel/character");
    ASSERT_NE(m, nullptr);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const XPose pose = randomPose(m->parts, seed);
        const GpuModel* skinned = f.skin("xmodel/character", *m, pose);
        ASSERT_NE(skinned, nullptr);
        EXPECT_EQ(f.scene.skinned.size(), 1u);
        const auto& vertices = f.memory.skinned.at({7, "xmodel/character"});
        ASSERT_EQ(vertices.size(), 6u);
        size_t k = 0;
        for (const auto& surface : m->surfaces) {
            for (const auto& v : surface.vertices) {
                std::array<float, 3> p{}, n{}, t{}, b{};
                tlm::assets::skinVertex(v, pose, p, n);
                tlm::assets::skinTangents(v, pose, t, b);
                expectNear(vertices[k].position, p, "position");
                expectNear(vertices[k].normal, n, "normal");
                expectNear(vertices[k].tangent, t, "tangent");
                expectNear(vertices[k].binormal, b, "binormal");
                EXPECT_EQ(vertices[k].light, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
                ++k;
            }
        }
    }
    // A pose without bones: positions sum no bone, normals stay in model space, as the
    // vertex skinner has them.
    std::vector<GpuVertex> out;
    skinnedVertices(m->surfaces, m->materials, XPose{}, out);
    ASSERT_EQ(out.size(), 6u);
    std::array<float, 3> p{}, n{};
    tlm::assets::skinVertex(m->surfaces[0].vertices[1], XPose{}, p, n);
    EXPECT_EQ(out[1].position, p);
    EXPECT_EQ(out[1].normal, n);
}

TEST(SceneModels, AddBonesKeepsTheFirstValueOfAName) {
    Services f;
    const Scene::CpuModel* m = f.cpu("xmodel/character");
    ASSERT_NE(m, nullptr);
    const XPose first = randomPose(m->parts, 4);
    const XPose second = randomPose(m->parts, 5);
    BoneMap bones;
    addBones(bones, m->parts, first);
    addBones(bones, m->parts, second);
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_EQ(bones.at("tag_weapon_right").position, first.positions[1]);
    EXPECT_EQ(bones.at("tag_flash").rotation.w, first.rotations[2].w);
}

TEST(SceneModels, AttachmentPoseHangsTheRootOnTheTag) {
    Services f;
    const Scene::CpuModel* m = f.cpu("xmodel/character");
    ASSERT_NE(m, nullptr);
    const auto& parts = m->parts;
    BoneMap host;
    host["tag_hand"] = {{100.0f, 0.0f, 50.0f}, tlm::assets::anglesQuat(0.0f, 180.0f, 0.0f)};
    host["tag_weapon_right"] = {{-5.0f, -5.0f, -5.0f}, Quat{}};

    // On a tag: the root takes the tag's place, the children chain from it.
    const XPose on = attachmentPose(host, parts, "TAG_Hand", nullptr);
    expectNear(on.positions[0], {100.0f, 0.0f, 50.0f}, "root", 2e-3f);
    expectNear(on.positions[1], {100.0f, 0.0f, 60.0f}, "child", 2e-3f);
    // tag_weapon_right faces -y after the tag's half turn, so tag_flash lies 20 along -y.
    expectNear(on.positions[2], {100.0f, -20.0f, 60.0f}, "grandchild", 2e-3f);

    // A missing tag leaves the root in its bind place; the others still chain from it.
    const XPose missing = attachmentPose(host, parts, "tag_none", nullptr);
    const XPose bind = tlm::assets::bindPose(parts);
    for (size_t b = 0; b < 3; ++b) expectNear(missing.positions[b], bind.positions[b], "bind", 2e-3f);

    // No tag: bones found by name take their place, the others chain.
    const XPose named = attachmentPose(host, parts, "", nullptr);
    expectNear(named.positions[0], bind.positions[0], "root by name", 2e-3f);
    expectNear(named.positions[1], {-5.0f, -5.0f, -5.0f}, "named bone", 2e-3f);
    expectNear(named.positions[2], {15.0f, -5.0f, -5.0f}, "child of the named bone", 2e-3f);

    // With an own pose the model keeps its animation relative to its root.
    XPose own = bind;
    own.positions[0] = {7.0f, 7.0f, 7.0f};  // the root's own place is dropped
    own.positions[1] = {7.0f, 7.0f, 12.0f};
    own.rotations[1] = Quat{};
    own.positions[2] = {7.0f, 10.0f, 12.0f};
    const XPose animated = attachmentPose(host, parts, "tag_hand", &own);
    expectNear(animated.positions[1], {100.0f, 0.0f, 55.0f}, "own child", 2e-3f);
    expectNear(animated.positions[2], {100.0f, -3.0f, 55.0f}, "own grandchild", 2e-3f);
    // An own pose of another skeleton is ignored.
    XPose wrong;
    wrong.positions.resize(1);
    wrong.rotations.resize(1);
    const XPose fallback = attachmentPose(host, parts, "tag_hand", &wrong);
    for (size_t b = 0; b < 3; ++b) expectNear(fallback.positions[b], on.positions[b], "ignored own pose", 2e-3f);
}

TEST(SceneModels, DrawnTagsFollowTheEntityAndKeepMissingOnes) {
    DrawnTagRegistry registry;
    registry.bolted[4] = {"TAG_Light", "tag_gone"};
    DrawnTag old;
    old.frame = 3;
    old.origin = {1.0f, 2.0f, 3.0f};
    old.valid = true;
    registry.drawn[{4, "tag_gone"}] = old;
    BoneMap bones;
    bones["tag_flash"] = {{10.0f, 0.0f, 0.0f}, Quat{}};
    bones["tag_light"] = {{0.0f, 5.0f, 2.0f}, tlm::assets::anglesQuat(0.0f, 90.0f, 0.0f)};
    bones["tag_brass"] = {{0.0f, 0.0f, 0.0f}, Quat{}};
    recordDrawnTags(registry, 9, 4, bones, {100.0f, 0.0f, 0.0f}, {0.0f, 90.0f, 0.0f});

    ASSERT_EQ(registry.drawn.size(), 4u);
    const DrawnTag& flash = registry.drawn.at({4, "tag_flash"});
    EXPECT_TRUE(flash.valid);
    EXPECT_EQ(flash.frame, 9);
    // Yaw 90: the entity's forward is +y, its left -x.
    expectNear(flash.origin, {100.0f, 10.0f, 0.0f}, "flash");
    const DrawnTag& lamp = registry.drawn.at({4, "TAG_Light"});  // kept under its registered name
    expectNear(lamp.origin, {95.0f, 0.0f, 2.0f}, "light");
    expectNear(lamp.axis[0], {-1.0f, 0.0f, 0.0f}, "light forward");
    expectNear(lamp.axis[1], {0.0f, -1.0f, 0.0f}, "light left");
    expectNear(lamp.axis[2], {0.0f, 0.0f, 1.0f}, "light up");
    // The registered tag missing from the skeleton keeps its old record and frame.
    EXPECT_EQ(registry.drawn.at({4, "tag_gone"}).frame, 3);
    EXPECT_EQ(registry.drawn.at({4, "tag_gone"}).origin, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(registry.drawn.count({5, "tag_flash"}), 0u);
}

}  // namespace scene_models_test
