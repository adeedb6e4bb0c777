// An impact mark on the demo map's floor: a due decal of the effect system becomes the marks
// model's item and shows in the picture.

#include "assets/material.hpp"
#include "fs/vfs.hpp"
#include "game/world/world.hpp"
#include "render/capture.hpp"
#include "render/draw_list.hpp"
#include "render/draw_list_effects.hpp"
#include "render/renderer.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/demo_game.hpp"
#include "support/material_writer.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace draw_list_effects_gputest {

using namespace tlm::render;
using tlm::platform::liveGpuObjects;

TEST(DrawListEffectsGpu, ADecalOnTheFloorShowsInThePicture) {
    const tlm::platform::GpuDevice& device = tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    {
        tlm::test::TempDir game;
        tlm::test::writeDemoGame(game.path());
        tlm::assets::Material mark;
        mark.name = "fx/mark";
        mark.techniqueSet = "effect_blend";
        std::filesystem::create_directories(game / "materials/fx");
        std::string markFile = tlm::test::writeMaterial(mark);
        markFile[48] = 0x10;  // drawn with polygon offset 1, as decals are
        tlm::test::writeFile(game / "materials/fx/mark", markFile);
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(game.path(), "english");
        testing::internal::CaptureStdout();
        Scene scene = loadScene(device, vfs, "mp/mp_demo", false);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(scene.marks.surfaces.empty());

        Camera camera;
        camera.origin = {-200.0f, 0.0f, 300.0f};
        camera.pitch = 89.0f;  // looking down at the floor
        camera.fov = 80.0f;

        tlm::test::DrawListWorld w;  // the entities; the scene and the files are the demo map's
        w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
        w.world->levelTime = 2000;
        uint32_t seed = 1;
        tlm::game::FxSystem fx;
        fx.seed = &seed;
        SceneDrawContext& context = w.context;
        context.scene = &scene;
        context.device = &device;
        context.vfs = &vfs;
        context.models = SceneModelServices{};
        context.effects = &fx;

        Renderer renderer;
        renderer.init(tlm::test::sharedGpuDevice(), tlm::platform::TextureFormat::Rgba8, 1);
        renderer.fullbright = true;

        // Without marks there is no item and no model.
        EXPECT_TRUE(buildSceneDrawList(context, camera).empty());
        EXPECT_EQ(scene.skinned.count({kMarksModelSlot, kMarksModelName}), 0u);

        tlm::game::FxDecal decal;
        decal.time = 1000;
        decal.material = "fx/mark";
        decal.origin = {-200.0f, 0.0f, 0.0f};
        decal.normal = {0.0f, 0.0f, 1.0f};
        decal.color = {0.0f, 1.0f, 0.0f, 1.0f};
        decal.size = 40.0f;
        fx.decals.push_back(decal);
        const std::vector<DrawItem> items = buildSceneDrawList(context, camera);
        EXPECT_TRUE(fx.decals.empty());
        ASSERT_EQ(items.size(), 1u);
        const GpuModel& model = scene.skinned.at({kMarksModelSlot, kMarksModelName});
        EXPECT_EQ(items[0].model, &model);
        EXPECT_EQ(items[0].flags, 0);
        EXPECT_EQ(model.vertexBuffer.bytes, 811008u);
        EXPECT_EQ(model.indexBuffer.bytes, 27642u * 4u);
        ASSERT_EQ(model.batches.size(), 1u);
        EXPECT_EQ(model.batches[0].kind, kKindBlended);
        ASSERT_FALSE(scene.marks.marks.empty());
        EXPECT_EQ(scene.marks.marks[0].time, 2000);  // stamped with the view time

        tlm::test::TempDir out;
        const std::string path = (out / "mark.png").string();
        testing::internal::CaptureStdout();
        screenshot(device, renderer, scene, camera, 160, 120, path, items, 0.0f, {});
        testing::internal::GetCapturedStdout();
        // The green square, 80 units across at 300 units, covers the middle of the view.
        const auto check = tlm::test::runPngCheck(
            path, {"--size", "160x120", "--rect", "74,54,12,12:0,255,0:40", "--differ", "74,54,12,12:4,4,12,12:60"});
        EXPECT_EQ(check.exitCode, 0) << check.err;

        // The marks stay: the next frame draws them again into the same model.
        w.world->levelTime = 2050;
        EXPECT_EQ(buildSceneDrawList(context, camera).size(), 1u);
        EXPECT_EQ(scene.skinned.size(), 1u);
        EXPECT_EQ(scene.marks.marks[0].time, 2050);

        releaseScene(device, scene);
        renderer.release();
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace draw_list_effects_gputest
