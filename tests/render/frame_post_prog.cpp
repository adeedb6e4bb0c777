// Draws small frames in a process of its own, so the renderer's once-read switches
// (TLM_NO_GLOW, TLM_NO_POSTSUN) take the environment the test gives it.
//
//     frame_post_prog wall|sprite|distort|outdoor|lit|unblended SAMPLES OUT.png [SAMPLES OUT.png]...
//
// wall: a grey wall ahead and a green quad in the top left corner. sprite: the same wall with
// a red feathered sprite one unit in front of its left half. distort: the wall with a
// distortion sprite halfway to it over the left half of the view, pulling the picture from
// the right. outdoor: a red outdoor-feathered sprite halfway to the wall over the whole view,
// under an outdoor map roofed over the view's left half. lit: the wall under a dynamic light.
// unblended: the wall with an unblended effect surface halfway to it over the view's left
// half. Each pair draws the scene with a renderer of its own: prints "wrote OUT.png", then
// whether the frame made the post targets and the post-sun copy.

#include "platform/gpu_device.hpp"
#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tlm::render;
using namespace tlm::platform;

GpuVertex vertex(float x, float y, float z, std::array<uint8_t, 4> color) {
    GpuVertex v;
    v.position = {x, y, z};
    v.normal = {-1.0f, 0.0f, 0.0f};
    v.color = color;
    return v;
}

// One quad at x = distance over y in [left, right] (+y is the view's left) and z in -40..40;
// a distortion quad carries its first half-axis in the normal.
void fillQuad(GpuBuffer& vertices, GpuBuffer& indices, float distance, float left, float right,
              std::array<uint8_t, 4> color, std::optional<std::array<float, 3>> axis = std::nullopt) {
    std::vector<GpuVertex> corners = {vertex(distance, left, 40, color), vertex(distance, right, 40, color),
                                      vertex(distance, right, -40, color), vertex(distance, left, -40, color)};
    for (GpuVertex& corner : corners)
        if (axis)
            corner.normal = *axis;
    const std::vector<uint32_t> quad = {0, 1, 2, 0, 2, 3};
    vertices = createBuffer(BufferKind::Vertex, corners.size() * sizeof(GpuVertex), corners.data());
    indices = createBuffer(BufferKind::Index, quad.size() * 4, quad.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: frame_post_prog wall|sprite|distort|outdoor|lit|unblended SAMPLES OUT.png "
                             "[SAMPLES OUT.png]...\n");
        return 2;
    }
    const std::string kind = argv[1];
    try {
        WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        GpuDevice device = createGpuDevice(desc);

        Scene scene = emptyScene(device);
        releaseBuffer(scene.vertexBuffer);
        releaseBuffer(scene.indexBuffer);
        fillQuad(scene.vertexBuffer, scene.indexBuffer, 100.0f, 40.0f, -40.0f, {128, 128, 128, 255});
        Batch wall;
        wall.indexCount = 6;
        scene.batches.push_back(wall);
        if (kind == "unblended") {
            // The front quad's four vertices follow the wall's in one buffer.
            std::vector<GpuVertex> corners;
            for (const auto& [x, left, right, color] :
                 {std::tuple{100.0f, 40.0f, -40.0f, std::array<uint8_t, 4>{128, 128, 128, 255}},
                  std::tuple{50.0f, 40.0f, 0.0f, std::array<uint8_t, 4>{0, 0, 255, 255}}})
                for (const auto& [y, z] : {std::pair{left, 40.0f}, {right, 40.0f}, {right, -40.0f}, {left, -40.0f}})
                    corners.push_back(vertex(x, y, z, color));
            const std::vector<uint32_t> quads = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
            releaseBuffer(scene.vertexBuffer);
            releaseBuffer(scene.indexBuffer);
            scene.vertexBuffer = createBuffer(BufferKind::Vertex, corners.size() * sizeof(GpuVertex), corners.data());
            scene.indexBuffer = createBuffer(BufferKind::Index, quads.size() * 4, quads.data());
            Batch front = wall;
            front.firstIndex = 6;
            front.isEffect = true;
            scene.batches.push_back(front);
        }

        GpuModel sprite;
        std::vector<DrawItem> items;
        if (kind == "sprite" || kind == "distort" || kind == "outdoor") {
            Batch surface;
            surface.kind = kKindBlended;
            surface.indexCount = 6;
            if (kind == "sprite") {
                fillQuad(sprite.vertexBuffer, sprite.indexBuffer, 99.0f, 40.0f, 0.0f, {255, 0, 0, 255});
                surface.screenEffect = 1;
                surface.effectParam = {0.05f, 0.0f};
            } else if (kind == "outdoor") {
                fillQuad(sprite.vertexBuffer, sprite.indexBuffer, 50.0f, 40.0f, -40.0f, {255, 0, 0, 255});
                surface.screenEffect = 3;
                surface.effectParam = {0.05f, 0.0f};
                // Rows of y > 0 (the view's left) are roofed at the top of the box.
                const int side = tlm::game::OutdoorMap::kSide;
                scene.outdoor.setBounds({-200.0f, -200.0f, -100.0f}, {200.0f, 200.0f, 100.0f});
                scene.outdoor.grid.assign(std::size_t(side * side), 0);
                std::fill(scene.outdoor.grid.begin() + side * side / 2, scene.outdoor.grid.end(), uint8_t{255});
            } else {
                // The white distortion map moves each sample along the first axis, to the right.
                fillQuad(sprite.vertexBuffer, sprite.indexBuffer, 50.0f, 40.0f, 0.0f, {255, 255, 255, 255},
                         std::array<float, 3>{0.0f, -20.0f, 0.0f});
                surface.screenEffect = 2;
                surface.effectParam = {1.0f, 1.0f};
            }
            sprite.batches.push_back(surface);
            DrawItem item;
            item.model = &sprite;
            items.push_back(item);
        }
        Quad2D corner;
        corner.right = 8.0f;
        corner.bottom = 8.0f;
        corner.color = {0, 255, 0, 255};

        for (int i = 2; i + 1 < argc; i += 2) {
            Renderer renderer;
            renderer.init(device, TextureFormat::Rgba8, std::atoi(argv[i]));
            renderer.fullbright = true;
            if (kind == "lit")
                renderer.dlights = {{50.0f, 0.0f, 0.0f, 200.0f, 1.0f, 1.0f, 1.0f}};
            screenshot(device, renderer, scene, Camera{}, 64, 64, argv[i + 1], items, 0.0f, {corner});
            std::printf("post targets: %s\n", renderer.blurTarget ? "yes" : "no");
            std::printf("post-sun copy: %s\n", renderer.postSunTarget ? "yes" : "no");
            renderer.release();
        }

        releaseBuffer(sprite.vertexBuffer);
        releaseBuffer(sprite.indexBuffer);
        releaseScene(device, scene);
        // The device stays open: unloading the GL driver leaves allocations the leak checker
        // cannot place.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_post_prog: %s\n", e.what());
        return 1;
    }
    return 0;
}
