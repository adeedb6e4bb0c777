// Draws the first picture of the demo map offscreen: the camera on the first spawn point,
// one overlay quad in the bottom right corner, written as a PNG for a person to look at.
//
//     demo_shot_prog OUT.png

#include "fs/vfs.hpp"
#include "platform/gpu_device.hpp"
#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_shot_prog OUT.png\n");
        return 2;
    }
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
        tlm::render::Quad2D corner;
        corner.left = 296.0f;
        corner.top = 216.0f;
        corner.right = 320.0f;
        corner.bottom = 240.0f;
        corner.color = {255, 0, 255, 255};

        const auto start = std::chrono::steady_clock::now();
        tlm::render::screenshot(device, renderer, scene, camera, 320, 240, argv[1], {}, 0.0f, {corner});
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("drew 320x240 in %.1f ms\n", ms);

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
