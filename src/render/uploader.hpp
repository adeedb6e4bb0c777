#pragma once

// The staging path of every texture and buffer upload: bytes are copied into a mapped
// staging buffer at 256-byte aligned offsets and the copies recorded; flush() unmaps the
// buffer, copies into the GPU objects and returns the buffer to a per-device pool. Staging
// buffers start at 1 MiB and double, up to 64 MiB, when what is staged outgrows them.
// Main thread only.

#include "platform/gpu_device.hpp"
#include "platform/gpu_resources.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlm::render {

class Uploader {
public:
    static constexpr std::size_t kStagingBytes = std::size_t(64) << 20;  // the largest staging buffer
    static constexpr std::size_t kStagingStartBytes = std::size_t(1) << 20;
    static constexpr std::size_t kAlignment = 256;

    explicit Uploader(const tlm::platform::GpuDevice& gpu, bool wait = false) : device(&gpu), blocking(wait) {}
    // Flushes what is still recorded.
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // The offset of `len` bytes in the mapped staging memory; flushes first when they do not
    // fit behind what is recorded.
    std::size_t reserve(std::size_t len);
    // Stages one level of one layer (rows from the top) and records its upload.
    void texture(const tlm::platform::GpuTexture& target, unsigned level, unsigned layer, unsigned width,
                 unsigned height, const void* pixels, std::size_t len,
                 tlm::platform::PixelOrder order = tlm::platform::PixelOrder::Rgba);
    // Stages `len` bytes for `target` at `offset`, in pieces of at most 64 MiB.
    void buffer(const tlm::platform::GpuBuffer& target, std::size_t offset, const void* data, std::size_t len);
    // Carries out the recorded copies; with `blocking` waits until the GPU has done them.
    void flush();
    // Deletes the pooled staging buffers of a device (before the device goes away).
    static void releasePool(const tlm::platform::GpuDevice& gpu);
    static std::size_t pooledBuffers(const tlm::platform::GpuDevice& gpu);

    const tlm::platform::GpuDevice* device = nullptr;
    bool blocking = false;
    uint32_t transferBuffer = 0;  // the staging buffer while a copy is open
    std::size_t capacity = 0;     // its bytes
    uint8_t* mapped = nullptr;
    std::size_t used = 0;

private:
    struct Copy {
        tlm::platform::GpuTexture texture;  // a texture copy when set, else a buffer copy
        int level = 0;
        int layer = 0;
        tlm::platform::PixelOrder order = tlm::platform::PixelOrder::Rgba;
        tlm::platform::GpuBuffer buffer;
        std::size_t targetOffset = 0;
        std::size_t stagingOffset = 0;
        std::size_t bytes = 0;
    };
    std::vector<Copy> copies;

    void open(std::size_t bytes);
    void runCopies();
};

}  // namespace tlm::render
