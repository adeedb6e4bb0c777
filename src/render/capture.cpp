/*
 * Renders a view offscreen and returns or saves its pixels. captureRgba checks the size against
 * the device, makes an RGBA render target, draws into it through the Renderer, reads it back and
 * releases it whether drawing succeeds or throws. screenshot builds on captureRgba and writes the
 * result as a PNG.
 */
#include "render/capture.hpp"

#include "platform/gpu_resources.hpp"
#include "render/renderer.hpp"
#include "util/png.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tlm::render {

std::vector<uint8_t> captureRgba(const tlm::platform::GpuDevice& device, Renderer& renderer, const Scene& scene,
                                 const Camera& camera, unsigned width, unsigned height,
                                 const std::vector<DrawItem>& items, float blur, const std::vector<Quad2D>& quads) {
    // A negative limit becomes 0 before the unsigned cast, so it cannot wrap into a huge size;
    // every size is then refused.
    const unsigned largest = unsigned(std::max(device.caps.maxTextureSize, 0));
    if (width == 0 || height == 0 || width > largest || height > largest)
        tlm::platform::gpuFail("screenshot resources",
                               "size " + std::to_string(width) + "x" + std::to_string(height) + " outside 1.." +
                                   std::to_string(largest));
    tlm::platform::RenderTarget target;
    // Creation errors are rethrown through gpuFail under the same label as the size check.
    try {
        target = tlm::platform::createRenderTarget(int(width), int(height), false);
    } catch (const std::exception& e) {
        tlm::platform::gpuFail("screenshot resources", e.what());
    }
    // Release happens on both the success and the failure path, so the target never outlives this
    // call; the pixels are read back before the release.
    try {
        renderer.draw(target, width, height, scene, camera, items, quads, blur);
        std::vector<uint8_t> pixels = tlm::platform::readbackRgba(target);
        tlm::platform::releaseRenderTarget(target);
        return pixels;
    } catch (...) {
        tlm::platform::releaseRenderTarget(target);
        throw;
    }
}

void screenshot(const tlm::platform::GpuDevice& device, Renderer& renderer, const Scene& scene, const Camera& camera,
                unsigned width, unsigned height, const std::string& path, const std::vector<DrawItem>& items,
                float blur, const std::vector<Quad2D>& quads) {
    const std::vector<uint8_t> pixels = captureRgba(device, renderer, scene, camera, width, height, items, blur, quads);
    // A write failure propagates before anything is printed.
    tlm::util::writePngRgba(path, pixels, int(width), int(height));
    std::printf("wrote %s\n", path.c_str());
    std::fflush(stdout);
}

}  // namespace tlm::render
