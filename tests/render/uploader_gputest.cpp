// The staging uploader: sizes, growth, the pool and the bytes that reach textures and buffers.

#include "render/uploader.hpp"

#include "support/client/gpu_fixture.hpp"

#include <epoxy/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace uploader_gputest {

using namespace tlm::platform;
using tlm::render::Uploader;

// One mebibyte, 1 << 20 = 1048576 bytes; every size in these tests is a whole multiple of it.
constexpr std::size_t kMiB = std::size_t(1) << 20;

// Reads `bytes` bytes at `offset` back from the GPU buffer through the GL_COPY_READ_BUFFER
// binding, which leaves the array and index bindings untouched, and unbinds it again afterwards.
std::vector<uint8_t> bufferBytes(const GpuBuffer& buffer, std::size_t offset, std::size_t bytes) {
    std::vector<uint8_t> out(bytes);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.id);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(offset), GLsizeiptr(bytes), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

TEST(Uploader, ALevelOfExactlyTheStagingSizeIsAcceptedAndOneByteMoreThrows) {
    auto& gpu = tlm::test::sharedGpuDevice();
    TextureDesc desc;
    desc.width = 4096;
    desc.height = 4096;  // RGBA8: 64 MiB
    GpuTexture texture = createTexture(desc);
    // One byte over the staging size. The first attempt passes all of it, and the second passes
    // only kStagingBytes, which is exactly the 64 MiB of the 4096 x 4096 RGBA8 level.
    std::vector<uint8_t> pixels(Uploader::kStagingBytes + 1, 0x5A);
    {
        Uploader uploader(gpu, true);
        EXPECT_THROW(
            {
                try {
                    uploader.texture(texture, 0, 0, 4096, 4096, pixels.data(), pixels.size());
                } catch (const std::runtime_error& error) {
                    // Rethrown so EXPECT_THROW still sees the exception after its message is
                    // checked.
                    EXPECT_STREQ(error.what(), "texture level too large for staging buffer");
                    throw;
                }
            },
            std::runtime_error);
        // The rejected level leaves no staging buffer behind.
        EXPECT_EQ(uploader.transferBuffer, 0u);
        uploader.texture(texture, 0, 0, 4096, 4096, pixels.data(), Uploader::kStagingBytes);
        // The accepted level fills the staging buffer to its last byte.
        EXPECT_EQ(uploader.used, Uploader::kStagingBytes);
        uploader.flush();
    }
    // Read after the uploader's scope has ended; a last texel byte of 0x5A shows that the whole
    // level arrived.
    glBindTexture(GL_TEXTURE_2D, texture.id);
    std::vector<uint8_t> level(Uploader::kStagingBytes);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    EXPECT_EQ(level.back(), 0x5A);
    releaseTexture(texture);
}

TEST(Uploader, ASecondReservationThatDoesNotFitFlushesAndRestartsInThePooledBuffer) {
    auto& gpu = tlm::test::sharedGpuDevice();
    GpuBuffer first = createBuffer(BufferKind::Vertex, 40 * kMiB);
    GpuBuffer second = createBuffer(BufferKind::Vertex, 40 * kMiB);
    // The marker at 12345 shows the first copy landed at its own offsets, and not just as a
    // uniform fill.
    std::vector<uint8_t> a(40 * kMiB, 0x11), b(40 * kMiB, 0x22);
    a[12345] = 0x99;
    {
        Uploader uploader(gpu, true);
        uploader.buffer(first, 0, a.data(), a.size());
        const uint32_t staging = uploader.transferBuffer;
        ASSERT_NE(staging, 0u);
        // 40 + 40 MiB exceeds the 64 MiB staging buffer, so the first copy is sent before the
        // second is staged.
        uploader.buffer(second, 0, b.data(), b.size());
        EXPECT_EQ(uploader.transferBuffer, staging);  // back from the pool
        EXPECT_EQ(uploader.used, 40 * kMiB);          // staged at offset 0
        // Read before flush: the first buffer already holds its bytes, sent when the second
        // reservation did not fit.
        EXPECT_EQ(bufferBytes(first, 12344, 3), (std::vector<uint8_t>{0x11, 0x99, 0x11}));
        uploader.flush();
        // Flush hands the staging buffer back, which leaves the uploader with none.
        EXPECT_EQ(uploader.transferBuffer, 0u);
    }
    EXPECT_EQ(bufferBytes(second, 40 * kMiB - 2, 2), (std::vector<uint8_t>{0x22, 0x22}));
    EXPECT_GE(Uploader::pooledBuffers(gpu), 1u);
    releaseBuffer(first);
    releaseBuffer(second);
}

TEST(Uploader, ReservationsAreAlignedAndSmallCopiesLandWhereAsked) {
    auto& gpu = tlm::test::sharedGpuDevice();
    Uploader uploader(gpu, true);
    // Offsets start on 256-byte boundaries. 10 bytes at 0 end at 10, so the next boundary is 256;
    // 300 bytes at 256 end at 556, so the next is 768.
    EXPECT_EQ(uploader.reserve(10), 0u);
    EXPECT_EQ(uploader.reserve(300), 256u);
    EXPECT_EQ(uploader.reserve(1), 768u);

    TextureDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.levels = 2;
    GpuTexture texture = createTexture(desc);
    const uint8_t level1[] = {10, 20, 30, 40};
    const uint8_t bgra[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Level 1 of a 2x2 texture is 1x1, so four bytes fill it.
    uploader.texture(texture, 1, 0, 1, 1, level1, sizeof level1);
    uploader.texture(texture, 0, 0, 2, 2, bgra, sizeof bgra, PixelOrder::Bgra);
    GpuBuffer buffer = createBuffer(BufferKind::Index, 16);
    const uint8_t indices[] = {7, 8, 9};
    uploader.buffer(buffer, 5, indices, sizeof indices);
    // Level 0 was already staged whole above, and this further copy into it throws.
    EXPECT_THROW(uploader.texture(texture, 0, 0, 1, 1, level1, sizeof level1), std::runtime_error);
    // Offset 14 plus 3 bytes reaches 17, past the end of the 16-byte buffer.
    EXPECT_THROW(uploader.buffer(buffer, 14, indices, sizeof indices), std::runtime_error);
    uploader.flush();

    std::vector<uint8_t> got(16);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    // Rows come back without padding, so got holds the texels back to back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got[0], 3);  // B, G, R, A in; R first out
    EXPECT_EQ(got[2], 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ((std::vector<uint8_t>(got.begin(), got.begin() + 4)), (std::vector<uint8_t>{10, 20, 30, 40}));
    // Bytes 4 and 8 stay 0, so the three indices land at 5, 6 and 7 only.
    EXPECT_EQ(bufferBytes(buffer, 4, 5), (std::vector<uint8_t>{0, 7, 8, 9, 0}));
    releaseTexture(texture);
    releaseBuffer(buffer);
}

TEST(Uploader, StagingStartsSmallAndGrowsWithWhatIsStagedIntoOnePooledBuffer) {
    auto& gpu = tlm::test::sharedGpuDevice();
    // Empties the pool, so the first reservation has to create a buffer of the start size.
    Uploader::releasePool(gpu);
    GpuBuffer target = createBuffer(BufferKind::Vertex, 4 * kMiB);
    std::vector<uint8_t> bytes(4 * kMiB);
    // Each byte mixes its index with its MiB number, so a copy shifted by a MiB, or taken from the
    // wrong piece, would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / kMiB);
    {
        Uploader uploader(gpu, true);
        uploader.buffer(target, 0, bytes.data(), kMiB);
        // kStagingStartBytes is 1 MiB, and this first piece fills it.
        EXPECT_EQ(uploader.capacity, Uploader::kStagingStartBytes);
        // Outgrows the first buffer: what is staged goes out, the next buffer is twice as big.
        uploader.buffer(target, kMiB, bytes.data() + kMiB, kMiB);
        EXPECT_EQ(uploader.capacity, 2 * kMiB);
        // The second piece sits at offset 0 of the new 2 MiB buffer.
        EXPECT_EQ(uploader.used, kMiB);
        // The first MiB was sent when the buffer was outgrown, so its tail is already in the
        // target.
        EXPECT_EQ(bufferBytes(target, kMiB - 2, 2), (std::vector<uint8_t>(bytes.begin() + kMiB - 2, bytes.begin() + kMiB)));
        // One piece larger than twice the last buffer gets the next power of two.
        uploader.buffer(target, 2 * kMiB - 256, bytes.data() + 2 * kMiB - 256, 2 * kMiB + 256);
        EXPECT_EQ(uploader.capacity, 4 * kMiB);
        uploader.flush();
        // Flush gives the buffer back, so the uploader holds no capacity.
        EXPECT_EQ(uploader.capacity, 0u);
    }
    EXPECT_EQ(bufferBytes(target, 0, 4 * kMiB), bytes);
    // The outgrown buffers were let go; the next uploader reuses the big one.
    EXPECT_EQ(Uploader::pooledBuffers(gpu), 1u);
    Uploader next(gpu, true);
    EXPECT_EQ(next.reserve(10), 0u);
    // The first reservation takes the pooled 4 MiB buffer instead of starting again at 1 MiB.
    EXPECT_EQ(next.capacity, 4 * kMiB);
    next.flush();
    releaseBuffer(target);
}

TEST(Uploader, ASmallUploadTakesTheSmallestPooledBufferThatFits) {
    auto& gpu = tlm::test::sharedGpuDevice();
    Uploader::releasePool(gpu);
    GpuBuffer large = createBuffer(BufferKind::Vertex, 40 * kMiB);
    GpuBuffer small = createBuffer(BufferKind::Vertex, 16);
    const std::vector<uint8_t> bytes(40 * kMiB, 0x33);
    {
        // Both open at once: the pool holds the 64 MiB buffer ahead of the 1 MiB one.
        Uploader big(gpu, true), little(gpu, true);
        // 40 MiB is past the start size, so big's buffer is kStagingBytes, 64 MiB.
        big.buffer(large, 0, bytes.data(), bytes.size());
        little.buffer(small, 0, bytes.data(), 16);
        EXPECT_EQ(big.capacity, Uploader::kStagingBytes);
        EXPECT_EQ(little.capacity, Uploader::kStagingStartBytes);
        big.flush();
        little.flush();
    }
    // Each uploader returned its own buffer: one of 64 MiB and one of 1 MiB.
    ASSERT_EQ(Uploader::pooledBuffers(gpu), 2u);
    Uploader next(gpu, true);
    next.buffer(small, 0, bytes.data(), 16);
    // 16 bytes fit either pooled buffer, and the 1 MiB one is taken.
    EXPECT_EQ(next.capacity, Uploader::kStagingStartBytes);
    next.flush();
    // More than the small one holds: the large one, and the small one stays pooled.
    next.buffer(large, 0, bytes.data(), 2 * kMiB);
    // After the flush the 1 MiB buffer is pooled again; 2 MiB exceeds it, so the 64 MiB one is
    // taken.
    EXPECT_EQ(next.capacity, Uploader::kStagingBytes);
    next.flush();
    // Both buffers are pooled again after the second flush.
    EXPECT_EQ(Uploader::pooledBuffers(gpu), 2u);
    // The first two bytes of the 16-byte upload reached the small target.
    EXPECT_EQ(bufferBytes(small, 0, 2), (std::vector<uint8_t>{0x33, 0x33}));
    releaseBuffer(large);
    releaseBuffer(small);
}

}  // namespace uploader_gputest
