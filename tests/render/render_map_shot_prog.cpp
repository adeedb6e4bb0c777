// Draws the renderer's feature map (support/render_map.hpp) offscreen, 320 x 240, into one
// PNG per view in OUTDIR, each printed as "wrote OUTDIR/NAME.png":
//   plain       from the eye along +x: fence, water, detail wall, brick, roof, checker floor
//   plain4      the same with four samples
//   fog_linear  linear fog, red, from 0 to 600 units
//   fog_exp     exponential fog, blue, density 0.004
//   dlight      a red dynamic light of radius 200 over the floor left of the pool
//   distort     a distortion sprite over the fence's right end, pulling from the detail wall
//   feather     an orange outdoor-feathered sprite across the view, half under the roof
//   sky_near    looking up from half a unit under the sky brush, nearer than the near plane
//   sky_far     looking up from 128 units under it
//
//     render_map_shot_prog OUTDIR

#include "fs/vfs.hpp"
#include "platform/gpu_device.hpp"
#include "render/capture.hpp"
#include "render/draw_list_weather.hpp"
#include "render/fx_geometry.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "render/scene_materials.hpp"
#include "render/uploader.hpp"
#include "support/game_folder.hpp"
#include "support/render_map.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace tlm::render;

constexpr unsigned kWidth = 320, kHeight = 240;

Camera eye() {
    Camera camera;
    camera.origin = tlm::test::kRenderMapEye;
    return camera;
}

Camera lookingUp(float below) {
    Camera camera;
    camera.origin = {400.0f, -200.0f, tlm::test::kRenderMapSkyZ - below};
    camera.pitch = -89.0f;  // straight up the camera has no right vector
    return camera;
}

tlm::game::FxSprite sprite(const std::string& material, tlm::game::Vec3 pos, float size, float height) {
    tlm::game::FxSprite s;
    s.material = material;
    s.pos = pos;
    s.size = size;
    s.height = height;
    s.color = {1.0f, 1.0f, 1.0f, 1.0f};
    return s;
}

// The sprite's item, as the draw list makes it, facing the eye's view.
std::vector<DrawItem> spriteItems(const tlm::platform::GpuDevice& device, Scene& scene, const tlm::fs::Vfs& vfs,
                                  const tlm::game::FxSprite& s) {
    Uploader uploader(device);
    const auto material = [&](const std::string& name) { return sceneMaterial(scene, device, uploader, vfs, name); };
    const FxGeometry geometry = fxSpriteGeometry({s}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, material);
    std::vector<DrawItem> items;
    addFxSpriteItem(scene, uploader, geometry, items);
    uploader.flush();
    return items;
}

void resetSettings(Renderer& r) {
    r.fogOn = false;
    r.fogExponential = false;
    r.dlights.clear();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_map_shot_prog OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        tlm::test::GameFolder folder;
        for (const auto& [name, bytes] : tlm::test::renderMapFiles())
            folder.add(name, bytes);

        tlm::platform::WindowDesc desc;
        desc.width = 64;
        desc.height = 48;
        tlm::platform::GpuDevice device = tlm::platform::createGpuDevice(desc);
        Renderer single, multi;
        single.init(device, tlm::platform::TextureFormat::Rgba8, 1);
        multi.init(device, tlm::platform::TextureFormat::Rgba8, 4);
        Scene scene = loadScene(device, folder.vfs(), tlm::test::kRenderMapName, true);
        // The outdoor map as the draw list builds it for an outdoor sprite.
        prepareOutdoorMap(scene.outdoor, *scene.collision, true);

        auto shot = [&](Renderer& r, const std::string& name, const Camera& camera,
                        const std::vector<DrawItem>& items) {
            screenshot(device, r, scene, camera, kWidth, kHeight, out + "/" + name + ".png", items, 0.0f, {});
            resetSettings(r);
        };
        shot(single, "plain", eye(), {});
        shot(multi, "plain4", eye(), {});

        single.fogOn = true;
        single.fogScale = -1.0f / 600.0f;
        single.fogShift = 1.0f;
        single.fogColor = {0.9f, 0.3f, 0.3f};
        shot(single, "fog_linear", eye(), {});
        single.fogOn = true;
        single.fogExponential = true;
        single.fogDensity = -0.004f;
        single.fogColor = {0.3f, 0.3f, 0.9f};
        shot(single, "fog_exp", eye(), {});

        single.dlights = {{160.0f, 60.0f, 16.0f, 200.0f, 1.0f, 0.0f, 0.0f}};
        shot(single, "dlight", eye(), {});

        shot(single, "distort", eye(),
             spriteItems(device, scene, folder.vfs(), sprite("render/distort", {200, 10, 80}, 24, 24)));
        shot(single, "feather", eye(),
             spriteItems(device, scene, folder.vfs(), sprite("render/feather", {250, 0, 100}, 120, 30)));

        shot(single, "sky_near", lookingUp(0.5f), {});
        shot(single, "sky_far", lookingUp(128.0f), {});

        releaseScene(device, scene);
        single.release();
        multi.release();
        // The device stays open: unloading the GL driver leaves allocations the leak checker
        // cannot place.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render_map_shot_prog: %s\n", e.what());
        return 1;
    }
    return 0;
}
