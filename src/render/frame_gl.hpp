#pragma once

// GL steps the frame's passes share.

#include "platform/gpu_resources.hpp"

#include <array>
#include <cstdint>

namespace tlm::render {

void bindTexture(int unit, const tlm::platform::GpuTexture& texture, uint32_t sampler);
// Binds `target`; a target without a depth texture of its own gets `depth` attached.
void bindWithDepth(const tlm::platform::RenderTarget& target, const tlm::platform::GpuTexture& depth);
// Takes the borrowed depth texture off a target that has none of its own.
void detachDepth(const tlm::platform::RenderTarget& target);
// Opens the write masks (a clear writes only through them) and clears the bound target.
void clearBound(const std::array<float, 4>& color, bool depth);
// Keeps `target` at width x height, recreating it when the size changed.
void keepTarget(tlm::platform::RenderTarget& target, unsigned width, unsigned height, bool withDepth, int samples,
                tlm::platform::TextureFormat color = tlm::platform::TextureFormat::Rgba8);
// Copies the colour of `from` into `to`, resolving a multisampled source.
void blitColor(const tlm::platform::RenderTarget& from, const tlm::platform::RenderTarget& to, unsigned width,
               unsigned height);

}  // namespace tlm::render

