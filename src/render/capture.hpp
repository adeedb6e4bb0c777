#pragma once

// Frames drawn offscreen and read back: the screenshot, the one-shot view and the capture.

#include "platform/gpu_device.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::render {

class Renderer;
struct Scene;

// Draws the view into an RGBA8 target of width x height and returns its pixels, rows from the
// top. A size of 0 or above the device's largest texture throws "screenshot resources".
std::vector<uint8_t> captureRgba(const tlm::platform::GpuDevice& device, Renderer& renderer, const Scene& scene,
                                 const Camera& camera, unsigned width, unsigned height,
                                 const std::vector<DrawItem>& items, float blur, const std::vector<Quad2D>& quads);

// Captures the view, writes it as a PNG to `path` and prints "wrote " and the path.
void screenshot(const tlm::platform::GpuDevice& device, Renderer& renderer, const Scene& scene, const Camera& camera,
                unsigned width, unsigned height, const std::string& path, const std::vector<DrawItem>& items,
                float blur, const std::vector<Quad2D>& quads);

}  // namespace tlm::render
