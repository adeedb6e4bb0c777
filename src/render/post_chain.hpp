#pragma once

// The numbers of the post chain that need no GL, and the switches it reads once per run.

#include "render/renderer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlm::render {

// TLM_NO_GLOW and TLM_NO_POSTSUN: set when the variable exists; read once.
bool glowDisabled();
bool postSunDisabled();

// The overlay's vertex and index buffers with room for at least `quads` quads (at most
// kMaxOverlayQuads): made on first use, remade larger when a frame needs more.
inline constexpr std::size_t kMaxOverlayQuads = 8192;
void ensureOverlayBuffers(Renderer& r, std::size_t quads);

// A target the scene can be drawn into in place of the scene colour target: one sample,
// RGBA8, exactly the frame's size.
bool holdsWholeFrame(const tlm::platform::RenderTarget& target, unsigned width, unsigned height);

// A side of the glow and blur targets: a quarter of the frame's, 1 for sides up to 7.
int quarterSide(unsigned side);
// The screen blur's weight: min(1, blur * height / 1440), 0 without blur.
float blurAlphaOf(float blur, unsigned height);
// The trail's alpha: 255 * min(0.99, 0.01^(frameMs / blendMs)) while 0 <= frameMs < blendMs, else 0.
uint8_t feedbackAlpha(int frameMs, int feedbackBlendMs);
// The feedback quad buffer's 12 vertices: three full-screen quads of the trail's alpha.
std::array<GpuVertex, 12> feedbackQuadVertices(int frameMs, int feedbackBlendMs);
// The glow-apply block: the sky bleed and the view directions over the screen (v runs up).
GlowUniforms glowApplyBlock(const Camera& camera, unsigned width, unsigned height, float skyBleed);

}  // namespace tlm::render
