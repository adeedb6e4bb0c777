// The view weapon drawn by Renderer::draw: its own depth range keeps it in front of a wall
// closer than the gun, drawn like the rest of the scene the wall hides it.

#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/view_weapon.hpp"
#include "support/client/view_weapon_world.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace view_weapon_gputest {

using namespace tlm::render;
using tlm::platform::liveGpuObjects;

// Two triangles `half` x 2 units wide and high across the bone's y and z axes, in the colour.
tlm::test::XModelSurfsFile square(float half, std::array<uint8_t, 4> color) {
    tlm::test::XSurfsFileSurface s;
    s.bone = 0xFFFF;
    // All four corners lie at x = 0, so the square faces along the bone's x axis.
    s.vertices = {tlm::test::testVertex(0, {0.0f, -half, -half}, {}, color), tlm::test::testVertex(0, {0.0f, half, -half}, {}, color),
                  tlm::test::testVertex(0, {0.0f, half, half}, {}, color), tlm::test::testVertex(0, {0.0f, -half, half}, {}, color)};
    // The two triangles share the diagonal from vertex 0 to vertex 2 and together cover the
    // square.
    s.indices = {0, 1, 2, 0, 2, 3};
    tlm::test::XModelSurfsFile file;
    file.surfaces.push_back(s);
    return file;
}

TEST(ViewWeaponGpu, OwnDepthRangeKeepsTheGunInFrontOfANearWall) {
    const tlm::platform::GpuDevice& device = tlm::test::sharedGpuDevice();
    // The live GPU object count is compared at the end, so everything made inside the block must
    // be released there.
    const int before = liveGpuObjects();
    {
        tlm::test::ViewWeaponWorld w;
        w.folder.add("xmodelsurfs/crate_lod0", tlm::test::writeXModelSurfs(square(40.0f, {255, 255, 255, 255})));
        w.folder.add("xmodelsurfs/rifle_lod0", tlm::test::writeXModelSurfs(square(4.0f, {255, 0, 0, 255})));
        w.scene = emptyScene(device);
        w.context.device = &device;
        w.context.models = SceneModelServices{};
        // The brush model is hidden so the scene list holds only the crate, as the size check
        // below requires.
        w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
        // The crate is 80 units square at 6 ahead, nearer than the rifle's 8-unit square at 20.
        w.spawnModel("xmodel/crate", {6.0f, 0.0f, 0.0f});  // a wall filling the view

        ViewWeaponSource gun;
        gun.gunModel = "xmodel/rifle";
        gun.offset = {20.0f, 0.0f, 0.0f};
        std::vector<DrawItem> hack = buildSceneDrawList(w.context, Camera{});
        ASSERT_EQ(hack.size(), 1u);
        addViewWeaponItems(w.view, hack, Camera{}, gun, true);
        // The source has no hands model, so only the gun is added.
        ASSERT_EQ(hack.size(), 2u);
        ASSERT_EQ(hack[1].depthRange, 0.2f);
        // The copy differs only in the gun's depth range and near plane.
        std::vector<DrawItem> plain = hack;
        plain[1].depthRange = 1.0f;  // as TLM_NO_DEPTH_HACK draws it
        plain[1].zNear = 4.0f;

        Renderer renderer;
        renderer.init(tlm::test::sharedGpuDevice(), tlm::platform::TextureFormat::Rgba8, 1);
        // Set so the checks can compare against the vertex colours: red for the rifle, white for
        // the crate.
        renderer.fullbright = true;
        tlm::test::TempDir dir;
        auto picture = [&](const std::string& name, const std::vector<DrawItem>& items) {
            const std::string path = (dir.path() / name).string();
            // The screenshot's printed output is captured and dropped so it stays out of the test
            // log.
            testing::internal::CaptureStdout();
            screenshot(device, renderer, w.scene, Camera{}, 160, 120, path, items, 0.0f, {});
            testing::internal::GetCapturedStdout();
            return path;
        };
        // On the 160 x 120 picture the first rectangle covers the middle, where the rifle lies,
        // and the second covers a patch near the corner that only the crate reaches.
        const std::string centre = "72,52,16,16";
        const std::string corner = "5,5,10,10";
        // With its own depth range the red rifle shows in the middle, the corner stays white, and
        // the two patches differ.
        const auto shown = tlm::test::runPngCheck(
            picture("hack.png", hack), {"--size", "160x120", "--rect", centre + ":255,0,0:60", "--rect",
                                        corner + ":255,255,255:20", "--differ", centre + ":" + corner + ":100"});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        // Drawn like the scene, the crate at 6 hides the rifle at 20, so the middle is white as
        // well.
        const auto hidden = tlm::test::runPngCheck(
            picture("plain.png", plain), {"--rect", centre + ":255,255,255:20", "--rect", corner + ":255,255,255:20"});
        EXPECT_EQ(hidden.exitCode, 0) << hidden.err;

        releaseScene(device, w.scene);
        renderer.release();
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace view_weapon_gputest
