#pragma once

// GPU textures, buffers and render targets as handle records. Their owner releases them
// explicitly; copies share the handle and no destructor frees it.

#include "platform/gpu_device.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlm::platform {

enum class TextureKind { Tex2D, Array2D, Cube };
enum class TextureFormat { Rgba8, R8, R32F, D32F, Bc1, Bc2, Bc3 };

struct TextureDesc {
    TextureKind kind = TextureKind::Tex2D;
    TextureFormat format = TextureFormat::Rgba8;
    int width = 1;
    int height = 1;
    int layers = 1;  // array layers; a cube has 6
    int levels = 1;
    int samples = 1;  // above 1: a multisampled 2D texture (colour or depth only, one level)
};

struct GpuTexture {
    uint32_t id = 0;  // 0: no texture
    TextureDesc desc;
    explicit operator bool() const { return id != 0; }
};

// Byte order of uploaded RGBA8 data; BGRA data lands in an RGBA8 texture as R, G, B, A.
enum class PixelOrder { Rgba, Bgra };

GpuTexture createTexture(const TextureDesc& desc);
// Bytes of one layer of one level: tightly packed rows, or the level's 4x4 blocks.
std::size_t textureLevelBytes(const TextureDesc& desc, int level);
// Fills one level of one layer (a cube face is a layer) with tightly packed rows from the
// top; block-compressed formats take the level's blocks.
void uploadTexture(const GpuTexture& texture, int level, int layer, const void* data, std::size_t bytes,
                   PixelOrder order = PixelOrder::Rgba);
void releaseTexture(GpuTexture& texture);

enum class BufferKind { Vertex, Index };

struct GpuBuffer {
    uint32_t id = 0;  // 0: no buffer
    BufferKind kind = BufferKind::Vertex;
    std::size_t bytes = 0;
    explicit operator bool() const { return id != 0; }
};

// A buffer of `bytes` bytes, filled from `data` when it is given.
GpuBuffer createBuffer(BufferKind kind, std::size_t bytes, const void* data = nullptr);
void uploadBuffer(const GpuBuffer& buffer, std::size_t offset, const void* data, std::size_t bytes);
void releaseBuffer(GpuBuffer& buffer);

// Textures, buffers and framebuffers created and not yet released, for leak tests.
int liveGpuObjects();

// A framebuffer over a colour texture (RGBA8 unless asked otherwise) and an optional D32F
// depth texture.
struct RenderTarget {
    uint32_t framebuffer = 0;
    GpuTexture color;
    GpuTexture depth;
    int width = 0;
    int height = 0;
    explicit operator bool() const { return framebuffer != 0; }
};

RenderTarget createRenderTarget(int width, int height, bool withDepth, int samples = 1,
                                TextureFormat color = TextureFormat::Rgba8);
void releaseRenderTarget(RenderTarget& target);
// Draws go to the target from here on, over its whole size.
void bindRenderTarget(const RenderTarget& target);

// The target's pixels: rows from the top, bytes R, G, B, A. A multisampled target is
// resolved first.
std::vector<uint8_t> readbackRgba(const RenderTarget& target);

// Blits the target over the window's drawable, scaled when the sizes differ.
void blitToWindow(const GpuDevice& device, const RenderTarget& target);
// Blits the target to the window and swaps: the window, the one-shot view and the capture
// all show their frames this way.
void present(const GpuDevice& device, const RenderTarget& target);
// The window's pixels that the next swap shows, read as readbackRgba reads a target.
std::vector<uint8_t> readbackWindow(const GpuDevice& device);

}  // namespace tlm::platform
