// Effect sprites drawn on the demo map: a world effect event pumped by the draw list becomes
// the fx model's item and shows in the picture.

#include "assets/material.hpp"
#include "fs/vfs.hpp"
#include "game/world/world.hpp"
#include "render/capture.hpp"
#include "render/draw_list.hpp"
#include "render/fx_events.hpp"
#include "render/fx_geometry.hpp"
#include "render/renderer.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/demo_game.hpp"
#include "support/material_writer.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace fx_geometry_gputest {

using namespace tlm::render;
using tlm::platform::liveGpuObjects;

TEST(FxGeometryGpu, PumpedSpriteIsTheLastItemAndShowsInThePicture) {
    const tlm::platform::GpuDevice& device = tlm::test::sharedGpuDevice();
    // Counted before the block and compared after it, so every GPU object made inside must be
    // released by the end of the block.
    const int before = liveGpuObjects();
    {
        tlm::test::TempDir game;
        tlm::test::writeDemoGame(game.path());
        tlm::assets::Material additive;
        additive.name = "fx/white_add";
        additive.techniqueSet = "effect_add";
        std::filesystem::create_directories(game / "materials/fx");
        // The effect_add technique set is what gives the sprite's batch the additive kind checked
        // below.
        tlm::test::writeFile(game / "materials/fx/white_add", tlm::test::writeMaterial(additive));
        std::filesystem::create_directories(game / "fx");
        // A long life and a constant size of 12 keep the sprite alive and the same size at the
        // capture time.
        tlm::test::writeFile(game / "fx/glow.efx", "Particle\n{\n life 100000\n shaders\n [\n fx/white_add\n ]\n"
                                                   " size\n {\n  curve\n  [\n  0 12\n  ]\n }\n}\n");
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(game.path(), "english");
        // Captures the scene loader's output so it doesn't reach the test log.
        testing::internal::CaptureStdout();
        Scene scene = loadScene(device, vfs, "mp/mp_demo", false);
        testing::internal::GetCapturedStdout();

        Camera camera;
        camera.origin = {-400.0f, -400.0f, 76.0f};
        camera.yaw = 45.0f;
        camera.fov = 80.0f;

        tlm::test::DrawListWorld w;  // the entities; the scene and the files are the demo map's
        // Hiding the brush model keeps the map's entities out of the draw list, so the first frame
        // is empty and the sprite is the only item.
        w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
        w.world->levelTime = 2000;
        uint32_t seed = 1;
        tlm::game::FxSystem fx;
        fx.seed = &seed;
        EffectCache cache;
        cache.vfs = &vfs;
        // The loader captures cache by reference, so the cache must outlive every frame built
        // here.
        fx.effectLoader = [&](const std::string& name) { return loadEffect(cache, name); };
        SceneDrawContext& context = w.context;
        context.scene = &scene;
        context.device = &device;
        context.vfs = &vfs;
        context.models = SceneModelServices{};
        context.effects = &fx;
        // buildSceneDrawList calls this hook, so queued events are pumped while the list is built.
        context.effectEvents = [&] { pumpEffectEvents(context, cache); };
        // Sprites face the camera along these two axes. Up is right × forward.
        context.viewRight = camera.right();
        context.viewUp = tlm::game::cross(camera.right(), camera.forward());

        Renderer renderer;
        renderer.init(tlm::test::sharedGpuDevice(), tlm::platform::TextureFormat::Rgba8, 1);
        // Fullbright keeps the additive white at full strength for the pixel check.
        renderer.fullbright = true;

        // A frame without sprites adds no item and makes no model.
        EXPECT_TRUE(buildSceneDrawList(context, camera).empty());
        // The fx model is looked up by its slot and name in the scene's skinned models, and it
        // doesn't exist yet.
        EXPECT_EQ(scene.skinned.count({kFxModelSlot, kFxModelName}), 0u);

        tlm::game::FxEvent glow;
        glow.name = "fx/glow.efx";
        // The glow is placed 100 units straight ahead, at the centre of the view.
        glow.origin = tlm::game::add(camera.origin, tlm::game::scale(camera.forward(), 100.0f));
        w.world->outbox.fxEvents.push_back(glow);
        const std::vector<DrawItem> items = buildSceneDrawList(context, camera);
        ASSERT_EQ(items.size(), 1u);
        const GpuModel& model = scene.skinned.at({kFxModelSlot, kFxModelName});
        EXPECT_EQ(items.back().model, &model);
        EXPECT_EQ(items.back().flags, 1);
        EXPECT_EQ(items.back().ambient, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.0f}));
        // One sprite takes the smallest room: 4096 vertices and the quads' 6144 indices.
        EXPECT_EQ(model.vertexBuffer.bytes, 4096u * sizeof(GpuVertex));
        EXPECT_EQ(model.indexBuffer.bytes, 6144u * sizeof(uint32_t));
        ASSERT_EQ(model.batches.size(), 1u);
        EXPECT_EQ(model.batches[0].kind, kKindAdditive);
        // Six indices make one quad, the single sprite.
        EXPECT_EQ(model.batches[0].indexCount, 6u);

        tlm::test::TempDir out;
        const std::string path = (out / "glow.png").string();
        testing::internal::CaptureStdout();
        screenshot(device, renderer, scene, camera, 160, 120, path, items, 0.0f, {});
        testing::internal::GetCapturedStdout();
        // The white square, 12 units each way at 100 units, saturates the middle of the view.
        const auto check = tlm::test::runPngCheck(
            path, {"--size", "160x120", "--rect", "74,54,12,12:255,255,255:6", "--differ", "74,54,12,12:74,10,12,12:40"});
        EXPECT_EQ(check.exitCode, 0) << check.err;

        // The next frame reuses the model; without sprites it adds no item again.
        fx.clear();
        EXPECT_TRUE(buildSceneDrawList(context, camera).empty());
        // The fx model stays in the scene for reuse; only the item is left out.
        EXPECT_EQ(scene.skinned.size(), 1u);

        releaseScene(device, scene);
        renderer.release();
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace fx_geometry_gputest
