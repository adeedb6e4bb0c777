/*
 * Stages texture and buffer uploads through mapped GL buffers taken from a process-wide pool keyed
 * by device context. reserve hands out aligned offsets in the open staging buffer; it opens one
 * when none is mapped and flushes first when the bytes would run past its end. texture and buffer
 * copy into the mapping and record Copy entries. flush unmaps the buffer, runs every recorded copy
 * out of it, optionally waits on a fence, and returns the buffer to the pool for a later open.
 */
#include "render/uploader.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace tlm::render {

using tlm::platform::gpuFail;

namespace {

struct PooledBuffer {
    const void* context = nullptr;  // the device (its GL context) the buffer belongs to
    uint32_t buffer = 0;
    std::size_t bytes = 0;
};

// Staging buffers not in use.
std::vector<PooledBuffer>& stagingPool() {
    // A function-local static shared by every Uploader and every device; entries are told apart
    // only by their context.
    static std::vector<PooledBuffer> pool;
    return pool;
}

// The staging size for `len` bytes when the last buffer held `previous`: a power of two of
// at least 1 MiB, twice the previous one, at most 64 MiB.
std::size_t stagingSize(std::size_t len, std::size_t previous) {
    // Example: previous 4 MiB and len 10 MiB start at 8 MiB and double to 16 MiB; a first buffer
    // for 3 MiB goes 1, 2, 4 MiB. The cap of 64 MiB is never below len, because reserve refuses
    // anything larger.
    std::size_t bytes = std::max(Uploader::kStagingStartBytes, previous * 2);
    while (bytes < len) bytes *= 2;
    return std::min(bytes, Uploader::kStagingBytes);
}

// The smallest pooled buffer of the device with at least `bytes` (the first of equals); else
// a new one of `bytes`, which replaces a smaller pooled one, so outgrown buffers do not pile up.
PooledBuffer takeStagingBuffer(const tlm::platform::GpuDevice& gpu, std::size_t bytes) {
    auto& pool = stagingPool();
    const auto mine = [&](const PooledBuffer& entry) { return entry.context == gpu.context; };
    // Picks this device's smallest buffer that fits; the strict < keeps the first of equal sizes.
    auto found = pool.end();
    for (auto it = pool.begin(); it != pool.end(); ++it)
        if (mine(*it) && it->bytes >= bytes && (found == pool.end() || it->bytes < found->bytes))
            found = it;
    if (found != pool.end()) {
        const PooledBuffer taken = *found;
        pool.erase(found);
        return taken;
    }
    // Clears any pending error, so the check after glBufferData sees only errors from this
    // allocation.
    glGetError();
    // Only the first pooled buffer of this device is deleted; since none fitted, it is smaller
    // than bytes.
    const auto smaller = std::find_if(pool.begin(), pool.end(), mine);
    if (smaller != pool.end()) {
        glDeleteBuffers(1, &smaller->buffer);
        pool.erase(smaller);
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        // The new buffer is deleted before the failure is reported, so a refused allocation leaves
        // no buffer behind.
        glDeleteBuffers(1, &buffer);
        gpuFail("SDL_CreateGPUTransferBuffer", "the driver refused a staging buffer");
    }
    return {gpu.context, buffer, bytes};
}

}  // namespace

Uploader::~Uploader() {
    // An exception leaving a destructor would end the program, so errors from flush are swallowed
    // here.
    try {
        flush();
    } catch (const std::exception&) {
        // The copies are lost; the staging buffer is not returned to the pool.
    }
}

void Uploader::open(std::size_t bytes) {
    // A pooled buffer can be larger than requested; capacity takes its real size so reserve can
    // use all of it.
    const PooledBuffer taken = takeStagingBuffer(*device, bytes);
    transferBuffer = taken.buffer;
    capacity = taken.bytes;
    glBindBuffer(GL_COPY_WRITE_BUFFER, transferBuffer);
    // Invalidating lets the driver hand out fresh storage while earlier copies still read.
    mapped = static_cast<uint8_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(capacity),
                                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // On a failed map the buffer goes back to the pool and the uploader is left closed.
    if (!mapped) {
        stagingPool().push_back(taken);
        transferBuffer = 0;
        capacity = 0;
        gpuFail("SDL_MapGPUTransferBuffer");
    }
    used = 0;
}

std::size_t Uploader::reserve(std::size_t len) {
    if (len > kStagingBytes)
        throw std::runtime_error("staging reservation of " + std::to_string(len) + " bytes is larger than the staging buffer");
    // Rounds used up to the next multiple of 256: with 300 bytes used, the next offset is 512.
    std::size_t offset = (used + kAlignment - 1) / kAlignment * kAlignment;
    std::size_t previous = 0;
    // previous remembers the outgrown size, so the next buffer is at least twice as large.
    if (transferBuffer && offset + len > capacity) {
        previous = capacity;
        // flush sets transferBuffer to 0, so the branch below opens a new buffer.
        flush();
        offset = 0;
    }
    if (!transferBuffer) {
        open(stagingSize(len, previous));
        offset = 0;
    }
    // used ends at the unaligned end; the next reserve aligns it.
    used = offset + len;
    return offset;
}

void Uploader::texture(const tlm::platform::GpuTexture& target, unsigned level, unsigned layer, unsigned width,
                       unsigned height, const void* pixels, std::size_t len, tlm::platform::PixelOrder order) {
    if (len > kStagingBytes)
        throw std::runtime_error("texture level too large for staging buffer");
    const tlm::platform::TextureDesc& desc = target.desc;
    // A missing target, a multisampled texture and an out-of-range level or layer are refused
    // before anything is staged.
    if (!target || desc.samples > 1 || level >= unsigned(desc.levels) || layer >= unsigned(desc.layers))
        throw std::runtime_error("texture upload: no such level or layer");
    // Level sizes halve down to 1: a 256x64 texture at level 7 expects 2x1.
    if (width != unsigned(std::max(1, desc.width >> level)) || height != unsigned(std::max(1, desc.height >> level)) ||
        len != tlm::platform::textureLevelBytes(desc, int(level)))
        throw std::runtime_error("texture upload: " + std::to_string(width) + "x" + std::to_string(height) + " in " +
                                 std::to_string(len) + " bytes does not match the level");
    // The pixels are copied now and read by the GPU only at flush, so the caller's memory is not
    // needed after this returns.
    const std::size_t offset = reserve(len);
    std::memcpy(mapped + offset, pixels, len);
    Copy copy;
    copy.texture = target;
    copy.level = int(level);
    copy.layer = int(layer);
    copy.order = order;
    copy.stagingOffset = offset;
    copy.bytes = len;
    copies.push_back(copy);
}

void Uploader::buffer(const tlm::platform::GpuBuffer& target, std::size_t offset, const void* data, std::size_t len) {
    // The offset is checked before computing bytes - offset, so offset + len is never formed and
    // cannot wrap.
    if (!target || offset > target.bytes || len > target.bytes - offset)
        throw std::runtime_error("buffer upload: range outside the buffer");
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t done = 0; done < len;) {
        // A 150 MiB upload becomes pieces of 64, 64 and 22 MiB; each of the first two fills a
        // whole 64 MiB buffer, so the next piece flushes first.
        const std::size_t piece = std::min(len - done, kStagingBytes);
        const std::size_t at = reserve(piece);
        std::memcpy(mapped + at, bytes + done, piece);
        Copy copy;
        copy.buffer = target;
        copy.targetOffset = offset + done;
        copy.stagingOffset = at;
        copy.bytes = piece;
        copies.push_back(copy);
        done += piece;
    }
}

void Uploader::runCopies() {
    // Texture uploads read through the unpack binding and buffer copies through copy-read, both
    // aimed at the staging buffer for the whole loop.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, transferBuffer);
    glBindBuffer(GL_COPY_READ_BUFFER, transferBuffer);
    try {
        for (const Copy& copy : copies) {
            if (copy.texture) {
                // With an unpack buffer bound the data pointer is an offset into it.
                tlm::platform::uploadTexture(copy.texture, copy.level, copy.layer,
                                             reinterpret_cast<const void*>(copy.stagingOffset), copy.bytes, copy.order);
            } else {
                glBindBuffer(GL_COPY_WRITE_BUFFER, copy.buffer.id);
                glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(copy.stagingOffset),
                                    GLintptr(copy.targetOffset), GLsizeiptr(copy.bytes));
            }
        }
    } catch (...) {
        // Bindings are reset on failure too, so a throw leaves none of the three targets bound.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        throw;
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Uploader::flush() {
    if (!transferBuffer)
        return;
    const uint32_t staging = transferBuffer;
    glBindBuffer(GL_COPY_WRITE_BUFFER, staging);
    // GL_FALSE from glUnmapBuffer means the mapped contents were lost, so the recorded copies
    // cannot run.
    const bool kept = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // mapped and used are cleared before anything can throw, so even a failed flush leaves no
    // pointer into unmapped memory.
    mapped = nullptr;
    used = 0;
    try {
        if (!kept)
            gpuFail("SDL_UnmapGPUTransferBuffer", "the driver lost the staging memory");
        runCopies();
    } catch (...) {
        // On failure the recorded copies are dropped, and the staging buffer still returns to the
        // pool with its capacity.
        copies.clear();
        transferBuffer = 0;
        stagingPool().push_back({device->context, staging, capacity});
        capacity = 0;
        throw;
    }
    copies.clear();
    transferBuffer = 0;
    const PooledBuffer pooled{device->context, staging, capacity};
    capacity = 0;
    // Blocking waits in one-second slices until the fence signals, flushing commands so that it
    // can signal; only then is the buffer pooled.
    if (blocking) {
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(fence);
    }
    stagingPool().push_back(pooled);
}

void Uploader::releasePool(const tlm::platform::GpuDevice& gpu) {
    auto& pool = stagingPool();
    for (auto it = pool.begin(); it != pool.end();) {
        // Only buffers of the given context are deleted; entries of other devices stay in the
        // pool.
        if (it->context == gpu.context) {
            glDeleteBuffers(1, &it->buffer);
            it = pool.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t Uploader::pooledBuffers(const tlm::platform::GpuDevice& gpu) {
    const auto& pool = stagingPool();
    return std::size_t(std::count_if(pool.begin(), pool.end(), [&](const PooledBuffer& entry) { return entry.context == gpu.context; }));
}

}  // namespace tlm::render
