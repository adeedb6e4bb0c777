// The draw list with the real model services: a static crate and a posed character drawn by
// Renderer::draw and checked by structure.

#include "render/capture.hpp"
#include "render/draw_list.hpp"
#include "render/renderer.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/model_files.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace draw_list_gputest {

using namespace tlm::render;
using tlm::platform::liveGpuObjects;

// Two triangles 40 units wide and high, across the bone's y and z axes.
tlm::test::XModelSurfsFile square(int16_t bone) {
    tlm::test::XSurfsFileSurface s;
    s.bone = 0xFFFF;
    s.vertices = {tlm::test::testVertex(bone, {0.0f, -20.0f, -20.0f}), tlm::test::testVertex(bone, {0.0f, 20.0f, -20.0f}),
                  tlm::test::testVertex(bone, {0.0f, 20.0f, 20.0f}), tlm::test::testVertex(bone, {0.0f, -20.0f, 20.0f})};
    s.indices = {0, 1, 2, 0, 2, 3};
    tlm::test::XModelSurfsFile file;
    file.surfaces.push_back(s);
    return file;
}

TEST(DrawListGpu, CrateAndPosedCharacterShowUntilThePoseTurnsTheCharacterAway) {
    const tlm::platform::GpuDevice& device = tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    {
        tlm::test::DrawListWorld w;
        w.folder.add("xmodelsurfs/crate_lod0", tlm::test::writeXModelSurfs(square(0)));
        w.folder.add("xmodelsurfs/character_lod0", tlm::test::writeXModelSurfs(square(1)));
        w.scene = emptyScene(device);
        w.context.device = &device;
        w.context.models = SceneModelServices{};
        w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
        // The crate on the left, the character on the right with its weapon bone at eye height.
        w.spawnModel("xmodel/crate", {150.0f, 50.0f, 0.0f});
        tlm::game::Entity& soldier = w.spawnModel("xmodel/character", {150.0f, -50.0f, -40.0f});
        w.animate(soldier, 0.0f);

        Renderer renderer;
        renderer.init(tlm::test::sharedGpuDevice(), tlm::platform::TextureFormat::Rgba8, 1);
        renderer.fullbright = true;
        tlm::test::TempDir dir;
        auto picture = [&](const std::string& name) {
            const auto items = buildSceneDrawList(w.context, Camera{});
            EXPECT_EQ(items.size(), 2u);
            const std::string path = (dir.path() / name).string();
            testing::internal::CaptureStdout();
            screenshot(device, renderer, w.scene, Camera{}, 160, 120, path, items, 0.0f, {});
            testing::internal::GetCapturedStdout();
            return path;
        };
        const std::string crate = "40,50,12,20";
        const std::string soldier_ = "100,50,6,20";  // the square's near side, left open when it turns
        const std::string clear = "76,5,8,8";
        const auto facing = tlm::test::runPngCheck(
            picture("facing.png"), {"--size", "160x120", "--rect", crate + ":255,255,255:8", "--rect",
                                    soldier_ + ":255,255,255:8", "--differ", clear + ":" + crate + ":40"});
        EXPECT_EQ(facing.exitCode, 0) << facing.err;

        // A quarter turn of the weapon bone turns the character's square to run away from the
        // camera: it narrows to the right and leaves its near side to the clear colour
        // (140,166,199), brightened a little by the glow around the white squares.
        w.animate(soldier, 1.0f);
        const auto turned = tlm::test::runPngCheck(
            picture("turned.png"), {"--rect", crate + ":255,255,255:8", "--rect", soldier_ + ":150,176,209:14",
                                    "--differ", "110,55,4,10:" + soldier_ + ":40"});
        EXPECT_EQ(turned.exitCode, 0) << turned.err;

        // The static crate's buffers were made once; the character keeps its buffers from
        // one skinning to the next.
        const GpuModel& crateModel = *w.scene.models.at("xmodel/crate");
        EXPECT_EQ(crateModel.vertexBuffer.bytes, 4u * sizeof(GpuVertex));
        EXPECT_EQ(crateModel.indexBuffer.bytes, 6u * sizeof(uint32_t));
        ASSERT_EQ(w.scene.skinned.size(), 1u);
        const GpuModel& skinned = w.scene.skinned.begin()->second;
        const uint32_t vertexBuffer = skinned.vertexBuffer.id;
        EXPECT_EQ(skinned.vertexBuffer.bytes, 4u * sizeof(GpuVertex));
        const Scene::CpuModel* model = sceneCpuModel(w.scene, device, w.folder.vfs(), "xmodel/character");
        ASSERT_NE(model, nullptr);
        {
            Uploader uploader(device);
            EXPECT_EQ(skinModel(w.scene, device, uploader, soldier.number, "xmodel/character", *model,
                                tlm::assets::bindPose(model->parts)),
                      &skinned);
        }
        EXPECT_EQ(skinned.vertexBuffer.id, vertexBuffer);
        EXPECT_GT(liveGpuObjects(), before);
        releaseScene(device, w.scene);
        renderer.release();
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace draw_list_gputest
