// Draws the first picture of the demo map offscreen: the camera on the first spawn point,
// one overlay quad in the bottom right corner, written as a PNG for a person to look at.
// With --hud the picture is 640x480 and carries a HUD frame (a banner and the frame counter)
// over the map; the first quad of each is printed as "banner: L,T,R,B" and "fps: L,T,R,B".
//
//     demo_shot_prog OUT.png [--hud]

#include "fs/vfs.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "platform/gpu_device.hpp"
#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// Prints the first quad of the colour as "NAME: L,T,R,B".
void printFirstQuad(const char* name, const std::vector<tlm::render::Quad2D>& quads, std::array<uint8_t, 4> color) {
    for (const tlm::render::Quad2D& q : quads) {
        if (q.color == color) {
            std::printf("%s: %g,%g,%g,%g\n", name, double(q.left), double(q.top), double(q.right), double(q.bottom));
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool hud = argc == 3 && std::strcmp(argv[2], "--hud") == 0;
    if (argc != 2 && !hud) {
        std::fprintf(stderr, "usage: demo_shot_prog OUT.png [--hud]\n");
        return 2;
    }
    const unsigned width = hud ? 640 : 320;
    const unsigned height = hud ? 480 : 240;
    try {
        tlm::test::TempDir dir;
        tlm::test::writeDemoGame(dir.path());
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(dir.path(), "english");

        tlm::platform::WindowDesc desc;
        desc.width = 64;
        desc.height = 48;
        tlm::platform::GpuDevice device = tlm::platform::createGpuDevice(desc);
        tlm::render::Renderer renderer;
        renderer.init(device, tlm::platform::TextureFormat::Rgba8, tlm::render::readMsaaSetting({}));
        tlm::render::Scene scene = tlm::render::loadScene(device, vfs, "mp/mp_demo", true);

        tlm::render::Camera camera;
        camera.origin = {-400.0f, -400.0f, 16.0f + 60.0f};
        camera.yaw = 45.0f;
        camera.fov = 80.0f;
        std::vector<tlm::render::Quad2D> quads;
        if (hud) {
            tlm::test::HudRig rig;  // its fonts draw with the white texture
            rig.settings["tlm_showFps"] = "1";
            rig.ctx.frameRate = 60;
            rig.ctx.switches.hudText = "TALMORA";
            quads = tlm::hud::drawHud(rig.ctx, float(width), float(height), camera);
            printFirstQuad("banner", quads, {255, 230, 120, 255});
            printFirstQuad("fps", quads, {255, 255, 0, 255});
        }
        tlm::render::Quad2D corner;
        corner.left = float(width) - 24.0f;
        corner.top = float(height) - 24.0f;
        corner.right = float(width);
        corner.bottom = float(height);
        corner.color = {255, 0, 255, 255};
        quads.push_back(corner);

        const auto start = std::chrono::steady_clock::now();
        tlm::render::screenshot(device, renderer, scene, camera, width, height, argv[1], {}, 0.0f, quads);
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("drew %ux%u in %.1f ms\n", width, height, ms);
        // Again, with the driver's shader variants made by the first frame.
        const auto again = std::chrono::steady_clock::now();
        tlm::render::captureRgba(device, renderer, scene, camera, width, height, {}, 0.0f, quads);
        std::printf("drew again in %.1f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - again).count());

        tlm::render::releaseScene(device, scene);
        renderer.release();
        // The device stays open: unloading the GL driver leaves allocations the leak checker
        // cannot place.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_shot_prog: %s\n", e.what());
        return 1;
    }
    return 0;
}
