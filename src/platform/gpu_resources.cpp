/*
 * Creates, fills and releases GL textures, buffers and framebuffers behind plain handle records,
 * and copies rendered frames to the window or back into memory. Each texture, buffer or
 * framebuffer that is created raises a file-wide count, and releasing a non-empty handle lowers
 * it, so liveGpuObjects returns to its earlier value once everything is released. Pending GL
 * errors are cleared before a group of calls and checked after it, and failures throw through
 * gpuFail. Every function assumes the device's context is current.
 */
#include "platform/gpu_resources.hpp"

#include <epoxy/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tlm::platform {

namespace {

// Counts textures, buffers and framebuffers; a render target adds one for each of its textures
// plus one for its framebuffer.
int liveObjects = 0;

// format and type describe the client-side layout of uncompressed uploads; compressed formats
// leave them 0 and use blockBytes instead of pixelBytes.
struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    int blockBytes;  // bytes of one 4x4 block; 0 for an uncompressed format
    int pixelBytes;
};

// The return after the switch is reached only for a value outside the enum, and it falls back to
// RGBA8.
GlFormat glFormat(TextureFormat format) {
    switch (format) {
    case TextureFormat::Rgba8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, 4};
    case TextureFormat::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0, 1};
    case TextureFormat::R32F: return {GL_R32F, GL_RED, GL_FLOAT, 0, 4};
    case TextureFormat::D32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 0, 4};
    case TextureFormat::Bc1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, 0};
    case TextureFormat::Bc2: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, 0};
    case TextureFormat::Bc3: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, 0};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, 4};
}

// Multisampling overrides kind; createTexture allows samples above 1 only for a Tex2D.
GLenum glTarget(const TextureDesc& desc) {
    if (desc.samples > 1)
        return GL_TEXTURE_2D_MULTISAMPLE;
    switch (desc.kind) {
    case TextureKind::Array2D: return GL_TEXTURE_2D_ARRAY;
    case TextureKind::Cube: return GL_TEXTURE_CUBE_MAP;
    case TextureKind::Tex2D: break;
    }
    return GL_TEXTURE_2D;
}

// Each level halves with flooring and stops at 1. A width of 100 gives 100, 50, 25, 12, 6, 3 and 1
// for levels 0 to 6, and a 1 x 256 texture stays 1 wide.
int levelSize(int size, int level) { return std::max(1, size >> level); }

// Bytes of one layer of one level.
std::size_t levelBytes(const GlFormat& format, int width, int height) {
    // Compressed sizes round up to whole 4x4 blocks: a 10 x 6 Bc1 level is 3 x 2 blocks x 8 = 48
    // bytes, and a 1 x 1 level still takes one block.
    if (format.blockBytes)
        return std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4) * std::size_t(format.blockBytes);
    return std::size_t(width) * std::size_t(height) * std::size_t(format.pixelBytes);
}

// Reads only the first pending flag. Callers clear the flags with glGetError() before the calls
// being checked, so older errors are not blamed on those calls.
void checkGl(const char* what) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        gpuFail(what, glErrorName(error));
}

const char* framebufferStatusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "incomplete framebuffer";
    }
}

// Binds on the active texture unit, with the target that matches the texture's kind and sample
// count.
void bindTexture(const GpuTexture& texture) { glBindTexture(glTarget(texture.desc), texture.id); }

// Rows of a GL read (from the bottom) put in order from the top.
void flipRows(std::vector<uint8_t>& pixels, int width, int height) {
    // Four bytes per pixel, matching readBound's RGBA. The middle row of an odd height stays in
    // place.
    const std::size_t row = std::size_t(width) * 4;
    std::vector<uint8_t> swap(row);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* top = pixels.data() + std::size_t(y) * row;
        uint8_t* bottom = pixels.data() + std::size_t(height - 1 - y) * row;
        std::memcpy(swap.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, swap.data(), row);
    }
}

// Reads from the framebuffer bound for reading, bottom row first, then flips. Pack alignment 1
// keeps rows tight whatever alignment was set before; at 8, a 3-pixel, 12-byte row would be padded
// to 16.
std::vector<uint8_t> readBound(int width, int height) {
    std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    checkGl("readbackRgba");
    flipRows(pixels, width, height);
    return pixels;
}

}  // namespace

// Uses the same sizes that createTexture allocates and uploadTexture expects.
std::size_t textureLevelBytes(const TextureDesc& desc, int level) {
    return levelBytes(glFormat(desc.format), levelSize(desc.width, level), levelSize(desc.height, level));
}

// A cube needs exactly 6 layers, a Tex2D exactly 1, and multisampling only a one-level Tex2D; an
// Array2D takes any layer count of at least 1. Every level is allocated without data, so the
// contents are undefined until uploadTexture fills them. The texture is still bound to its target
// on return.
GpuTexture createTexture(const TextureDesc& desc) {
    const bool cube = desc.kind == TextureKind::Cube;
    if (desc.width < 1 || desc.height < 1 || desc.levels < 1 || desc.layers < 1 || desc.samples < 1 ||
        (cube && desc.layers != 6) || (desc.kind == TextureKind::Tex2D && desc.layers != 1) ||
        (desc.samples > 1 && (desc.kind != TextureKind::Tex2D || desc.levels != 1)))
        gpuFail("createTexture", "bad texture description");
    const GlFormat format = glFormat(desc.format);
    if (format.blockBytes && desc.samples > 1)
        gpuFail("createTexture", "a block-compressed texture cannot be multisampled");

    GpuTexture texture;
    texture.desc = desc;
    // Clears pending flags so that the one check after allocation sees only errors from this
    // texture.
    glGetError();
    glGenTextures(1, &texture.id);
    const GLenum target = glTarget(desc);
    glBindTexture(target, texture.id);
    if (desc.samples > 1) {
        glTexImage2DMultisample(target, desc.samples, format.internal, desc.width, desc.height, GL_TRUE);
    } else {
        for (int level = 0; level < desc.levels; ++level) {
            const int w = levelSize(desc.width, level), h = levelSize(desc.height, level);
            const auto bytes = GLsizei(levelBytes(format, w, h));
            // For an array, bytes * layers is the size of every layer of this level together,
            // which is what glCompressedTexImage3D takes.
            if (desc.kind == TextureKind::Array2D) {
                if (format.blockBytes)
                    glCompressedTexImage3D(target, level, format.internal, w, h, desc.layers, 0, bytes * desc.layers, nullptr);
                else
                    glTexImage3D(target, level, GLint(format.internal), w, h, desc.layers, 0, format.format, format.type, nullptr);
                continue;
            }
            // Cube faces are allocated one by one with POSITIVE_X + 0 to 5, in GL's face order of
            // +X, -X, +Y, -Y, +Z, -Z.
            for (int face = 0; face < (cube ? 6 : 1); ++face) {
                const GLenum faceTarget = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target;
                if (format.blockBytes)
                    glCompressedTexImage2D(faceTarget, level, format.internal, w, h, 0, bytes, nullptr);
                else
                    glTexImage2D(faceTarget, level, GLint(format.internal), w, h, 0, format.format, format.type, nullptr);
            }
        }
        // GL_TEXTURE_MAX_LEVEL defaults to 1000. Capping it at levels - 1 makes the texture
        // complete with only the allocated levels, so mipmapped sampling works. Multisample
        // textures take no such parameters, which is why this sits in the else branch.
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, desc.levels - 1);
    }
    // An allocation error, such as a size above maxTextureSize, deletes the name and throws;
    // liveObjects is raised only for a texture that succeeded.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture.id);
        gpuFail("createTexture", "the driver refused the texture");
    }
    ++liveObjects;
    return texture;
}

// layer is an array layer or, for a cube, a face index 0 to 5 in GL face order; a Tex2D takes only
// layer 0. bytes must equal the level's exact size: a 4 x 4 RGBA8 texture at level 1 needs 2 x 2 x
// 4 = 16.
void uploadTexture(const GpuTexture& texture, int level, int layer, const void* data, std::size_t bytes, PixelOrder order) {
    const TextureDesc& desc = texture.desc;
    if (!texture || desc.samples > 1 || level < 0 || level >= desc.levels || layer < 0 || layer >= desc.layers)
        gpuFail("uploadTexture", "no such level or layer");
    const GlFormat format = glFormat(desc.format);
    const int w = levelSize(desc.width, level), h = levelSize(desc.height, level);
    if (bytes != levelBytes(format, w, h))
        gpuFail("uploadTexture", "expected " + std::to_string(levelBytes(format, w, h)) + " bytes, got " + std::to_string(bytes));
    GLenum pixelFormat = format.format;
    // GL_BGRA swaps the channels during the upload, so BGRA is accepted only for RGBA8.
    if (order == PixelOrder::Bgra) {
        if (desc.format != TextureFormat::Rgba8)
            gpuFail("uploadTexture", "BGRA data needs an RGBA8 texture");
        pixelFormat = GL_BGRA;
    }
    glGetError();
    bindTexture(texture);
    // Alignment 1 and row length 0 make GL read tightly packed rows of exactly w pixels, whatever
    // earlier code set.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // GL rows run from the bottom: rows from the top are stored as they come and read back
    // in the same order, so texture coordinate v = 0 is the first row given.
    if (desc.kind == TextureKind::Array2D) {
        if (format.blockBytes)
            glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, layer, w, h, 1, format.internal, GLsizei(bytes), data);
        else
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, layer, w, h, 1, pixelFormat, format.type, data);
    } else {
        const GLenum target = desc.kind == TextureKind::Cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer) : GL_TEXTURE_2D;
        if (format.blockBytes)
            glCompressedTexSubImage2D(target, level, 0, 0, w, h, format.internal, GLsizei(bytes), data);
        else
            glTexSubImage2D(target, level, 0, 0, w, h, pixelFormat, format.type, data);
    }
    // The texture stays bound afterwards.
    checkGl("uploadTexture");
}

void releaseTexture(GpuTexture& texture) {
    if (!texture)
        return;
    glDeleteTextures(1, &texture.id);
    --liveObjects;
    texture = GpuTexture{};
}

// With null data GL allocates the storage without filling it. kind is only stored in the record;
// nothing in this function depends on it.
GpuBuffer createBuffer(BufferKind kind, std::size_t bytes, const void* data) {
    GpuBuffer buffer;
    buffer.kind = kind;
    buffer.bytes = bytes;
    glGetError();
    glGenBuffers(1, &buffer.id);
    // Filled through the copy target, which no vertex array or draw state holds.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.id);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer.id);
        gpuFail("createBuffer", "the driver refused " + std::to_string(bytes) + " bytes");
    }
    ++liveObjects;
    return buffer;
}

// offset is checked first, and the test is then written as bytes > size - offset, so offset +
// bytes is never computed and cannot overflow. With size 100, offset 90 and bytes 20, the call
// fails because 20 > 10.
void uploadBuffer(const GpuBuffer& buffer, std::size_t offset, const void* data, std::size_t bytes) {
    if (!buffer || offset > buffer.bytes || bytes > buffer.bytes - offset)
        gpuFail("uploadBuffer", "range outside the buffer");
    glGetError();
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.id);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    checkGl("uploadBuffer");
}

void releaseBuffer(GpuBuffer& buffer) {
    if (!buffer)
        return;
    glDeleteBuffers(1, &buffer.id);
    --liveObjects;
    buffer = GpuBuffer{};
}

int liveGpuObjects() { return liveObjects; }

// The depth texture, when asked for, is D32F with the same size and sample count. If it fails, the
// colour texture is released before the rethrow; an incomplete framebuffer releases everything
// through releaseRenderTarget.
RenderTarget createRenderTarget(int width, int height, bool withDepth, int samples, TextureFormat color) {
    RenderTarget target;
    target.width = width;
    target.height = height;
    TextureDesc desc;
    desc.format = color;
    desc.width = width;
    desc.height = height;
    desc.samples = samples;
    target.color = createTexture(desc);
    if (withDepth) {
        desc.format = TextureFormat::D32F;
        try {
            target.depth = createTexture(desc);
        } catch (...) {
            releaseTexture(target.color);
            throw;
        }
    }
    // The attachment target must match how the textures were created, so multisampled textures
    // attach as GL_TEXTURE_2D_MULTISAMPLE.
    const GLenum textureTarget = samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glGenFramebuffers(1, &target.framebuffer);
    // Counted at once, so the decrement in releaseRenderTarget on the incomplete path stays
    // balanced.
    ++liveObjects;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, target.color.id, 0);
    if (target.depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, textureTarget, target.depth.id, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        releaseRenderTarget(target);
        gpuFail("createRenderTarget", framebufferStatusName(status));
    }
    return target;
}

// Each part is released only if present, so a partly built or already released target passes
// through. The framebuffer goes before the textures attached to it.
void releaseRenderTarget(RenderTarget& target) {
    if (target.framebuffer) {
        glDeleteFramebuffers(1, &target.framebuffer);
        --liveObjects;
    }
    releaseTexture(target.color);
    releaseTexture(target.depth);
    target = RenderTarget{};
}

// The viewport is set here because GL keeps it across framebuffer binds; otherwise drawing after a
// target of another size would be clipped or misplaced.
void bindRenderTarget(const RenderTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
}

namespace {

// A single-sampled copy of a multisampled target; the caller releases it.
RenderTarget resolved(const RenderTarget& target) {
    // GL requires equal rectangles when it resolves a multisample blit, so the copy has the
    // target's exact size. Both framebuffers stay bound to the read and draw points afterwards.
    RenderTarget copy = createRenderTarget(target.width, target.height, false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return copy;
}

}  // namespace

// A multisampled target recurses once, on a resolved copy that is single-sampled and so takes the
// direct path. The copy is released whether the read succeeds or throws.
std::vector<uint8_t> readbackRgba(const RenderTarget& target) {
    if (!target)
        gpuFail("readbackRgba", "no render target");
    glGetError();
    if (target.color.desc.samples > 1) {
        RenderTarget copy = resolved(target);
        std::vector<uint8_t> pixels;
        try {
            pixels = readbackRgba(copy);
        } catch (...) {
            releaseRenderTarget(copy);
            throw;
        }
        releaseRenderTarget(copy);
        return pixels;
    }
    // Attachment 0 is the colour texture; glReadBuffer selects it on the bound read framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    std::vector<uint8_t> pixels = readBound(target.width, target.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

// A multisampled target is resolved first, because a multisample blit cannot scale. Scaling uses
// linear filtering, while at equal sizes nearest gives an exact copy. When no resolve happened,
// releaseRenderTarget on the default copy does nothing.
void blitToWindow(const GpuDevice& device, const RenderTarget& target) {
    if (!target)
        gpuFail("present", "no render target");
    glGetError();
    RenderTarget copy;
    const RenderTarget* source = &target;
    if (target.color.desc.samples > 1) {
        copy = resolved(target);
        source = &copy;
    }
    const PixelSize size = drawableSize(device);
    const bool scaled = size.width != source->width || size.height != source->height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer is the draw buffer because the swap in present shows the back buffer.
    glDrawBuffer(GL_BACK);
    glBlitFramebuffer(0, 0, source->width, source->height, 0, 0, size.width, size.height, GL_COLOR_BUFFER_BIT,
                      scaled ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    releaseRenderTarget(copy);
    checkGl("present");
}

void present(const GpuDevice& device, const RenderTarget& target) {
    blitToWindow(device, target);
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(device.window));
}

// Reads the back buffer, which holds what blitToWindow drew, so it belongs between blitToWindow
// and the swap; GL leaves the back buffer's contents undefined after a swap.
std::vector<uint8_t> readbackWindow(const GpuDevice& device) {
    const PixelSize size = drawableSize(device);
    glGetError();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return readBound(size.width, size.height);
}

}  // namespace tlm::platform
