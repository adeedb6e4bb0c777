/*
 * Tests the GPU resource layer on the shared device. The device's capabilities are read and
 * checked. Textures of every kind and format, buffers and render targets are created, filled, read
 * back and released. A balance of `liveGpuObjects` before and after shows that each create is
 * matched by a release. Failures are expected to throw a `std::runtime_error` whose text starts
 * with the function's name. `gpuFail` is shown to consume the pending GL error.
 */
#include "platform/gpu_resources.hpp"

#include "support/client/gpu_fixture.hpp"

#include <epoxy/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gpu_resources_gputest {

using namespace tlm::platform;
using ::testing::HasSubstr;

TEST(GpuDevice, ReadsItsCapabilitiesOnce) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    EXPECT_GE(device.caps.glVersion, 33) << device.caps.version;
    // The version string must contain the major version and a dot. For example, a `glVersion` of
    // 45 gives 45 / 10 = 4, so "4." must appear.
    EXPECT_THAT(device.caps.version, HasSubstr(std::to_string(device.caps.glVersion / 10) + "."));
    EXPECT_FALSE(device.caps.renderer.empty());
    EXPECT_GE(device.caps.maxTextureSize, 2048);
    EXPECT_GE(device.caps.maxArrayLayers, 256);
    EXPECT_GE(device.caps.maxSamples, 4);
    EXPECT_TRUE(device.caps.bcTextures);
    // Anisotropy is only pinned to 1.0 on a renderer the name check classes as software; hardware
    // values are left free.
    if (softwareRasterizer(device.caps.renderer)) EXPECT_EQ(device.caps.maxAnisotropy, 1.0f);
}

TEST(GpuDevice, MesasSoftwareRasterizersAreKnownByName) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"", false},
    };
    // The classification uses only the renderer string, so an empty name counts as hardware.
    for (const auto& c : cases) EXPECT_EQ(softwareRasterizer(c.renderer), c.software) << c.renderer;
}

TEST(GpuResources, EveryKindAndFormatIsCreatedAndReleased) {
    tlm::test::sharedGpuDevice();
    struct Case {
        TextureKind kind;
        TextureFormat format;
        int width, height, layers, levels, samples;
    };
    // Every case is a valid description. Level counts reach the full chain: 64 wide gives 64, 32,
    // 16, 8, 4, 2, 1, which is 7 levels. A cube needs exactly 6 layers.
    const Case cases[] = {
        {TextureKind::Tex2D, TextureFormat::Rgba8, 64, 48, 1, 7, 1},
        {TextureKind::Tex2D, TextureFormat::R8, 64, 64, 1, 7, 1},
        {TextureKind::Tex2D, TextureFormat::R32F, 32, 256, 1, 1, 1},
        {TextureKind::Tex2D, TextureFormat::D32F, 64, 48, 1, 1, 4},
        {TextureKind::Tex2D, TextureFormat::Bc1, 64, 48, 1, 3, 1},
        {TextureKind::Tex2D, TextureFormat::Bc2, 16, 16, 1, 1, 1},
        {TextureKind::Tex2D, TextureFormat::Bc3, 8, 4, 1, 2, 1},
        {TextureKind::Array2D, TextureFormat::Rgba8, 1, 1, 3, 1, 1},
        {TextureKind::Array2D, TextureFormat::Bc1, 8, 8, 2, 1, 1},
        {TextureKind::Cube, TextureFormat::Rgba8, 16, 16, 6, 1, 1},
    };
    const int before = liveGpuObjects();
    std::vector<GpuTexture> textures;
    for (const Case& c : cases) {
        const TextureDesc desc{c.kind, c.format, c.width, c.height, c.layers, c.levels, c.samples};
        textures.push_back(createTexture(desc));
        // An empty handle tests false, so each create must return a live texture.
        EXPECT_TRUE(textures.back()) << int(c.kind) << " " << int(c.format);
    }
    // Each texture counts as exactly one live GPU object.
    EXPECT_EQ(liveGpuObjects(), before + int(textures.size()));
    for (GpuTexture& t : textures) {
        releaseTexture(t);
        // Releasing a texture also empties the handle.
        EXPECT_FALSE(t);
    }
    EXPECT_EQ(liveGpuObjects(), before);
}

TEST(GpuResources, UploadsLandAsRgba) {
    tlm::test::sharedGpuDevice();
    RenderTarget target = createRenderTarget(4, 1, false);
    const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 10, 20, 30, 40};
    uint8_t bgra[16];
    // Each BGRA pixel swaps bytes 0 and 2 of the RGBA pixel. The first pixel 255,0,0,255 becomes
    // 0,0,255,255, while alpha (128, 40) keeps its place.
    for (int i = 0; i < 4; ++i) {
        bgra[i * 4 + 0] = rgba[i * 4 + 2];
        bgra[i * 4 + 1] = rgba[i * 4 + 1];
        bgra[i * 4 + 2] = rgba[i * 4 + 0];
        bgra[i * 4 + 3] = rgba[i * 4 + 3];
    }
    for (PixelOrder order : {PixelOrder::Rgba, PixelOrder::Bgra}) {
        uploadTexture(target.color, 0, 0, order == PixelOrder::Rgba ? rgba : bgra, 16, order);
        // Both orders must read back as the same RGBA bytes, so the BGRA upload path does the
        // swap.
        EXPECT_EQ(readbackRgba(target), std::vector<uint8_t>(rgba, rgba + 16)) << int(order);
    }
    releaseRenderTarget(target);
}

TEST(GpuResources, WindowShowsTheTargetScaledAndUpright) {
    GpuDevice& device = tlm::test::sharedGpuDevice();
    RenderTarget target = createRenderTarget(2, 2, false);
    const uint8_t colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    uploadTexture(target.color, 0, 0, colors, 16);
    // The target is read back before it is released, so the window can be compared against what
    // the target actually holds.
    const std::vector<uint8_t> small = readbackRgba(target);
    blitToWindow(device, target);
    const std::vector<uint8_t> window = readbackWindow(device);
    releaseRenderTarget(target);
    const PixelSize size = drawableSize(device);
    ASSERT_EQ(window.size(), std::size_t(size.width * size.height * 4));
    // The centre of each quarter of the window shows the target's pixel of that quarter
    // (scaling filters the colours a little towards the neighbours).
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // This picks the centre of each quarter. On a 64x48 drawable, x is 16 or 48 and y is
            // 12 or 36.
            const int x = size.width / 4 + qx * size.width / 2, y = size.height / 4 + qy * size.height / 2;
            const std::size_t at = (std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4;
            // The target's pixels are in row-major order from the top, so quarter (1,0) compares
            // with pixel 1. Matching like this proves the window image is upright.
            const std::size_t from = std::size_t(qy * 2 + qx) * 4;
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(window[at + c], small[from + c], 12) << qx << "," << qy << " channel " << c;
        }
}

TEST(GpuResources, GpuFailNamesThePendingGlError) {
    tlm::test::sharedGpuDevice();
    // A framebuffer name that was never generated is an invalid operation in a core context.
    glBindFramebuffer(GL_FRAMEBUFFER, 0xFFFF);
    try {
        gpuFail("bind");
        FAIL() << "gpuFail returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bind: GL_INVALID_OPERATION");
    }
    // After `gpuFail` has thrown, the GL error queue is empty, which shows it read and consumed
    // the error.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the error is taken";
}

TEST(GpuResources, BuffersAreFilledAndReleased) {
    tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    GpuBuffer index = createBuffer(BufferKind::Index, sizeof indices, indices);
    GpuBuffer vertex = createBuffer(BufferKind::Vertex, 256);
    // `bytes` records the size given at creation; here it is 6 × 4 = 24.
    EXPECT_EQ(index.bytes, sizeof indices);
    EXPECT_EQ(liveGpuObjects(), before + 2);
    // Writing 24 bytes at offset 128 fits inside 256. At offset 250 the write would end at 274, so
    // the out-of-range upload throws.
    uploadBuffer(vertex, 128, indices, sizeof indices);
    EXPECT_THROW(uploadBuffer(vertex, 250, indices, sizeof indices), std::runtime_error);
    releaseBuffer(index);
    releaseBuffer(vertex);
    releaseBuffer(vertex);  // a released handle is empty: releasing it again does nothing
    EXPECT_EQ(liveGpuObjects(), before);
}

TEST(GpuResources, FaultsNameTheStep) {
    tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* message;
    };
    // This 4x4 R8 texture has one level and one layer, so its only upload is exactly 16 bytes. The
    // 64-byte buffer leaves room for the short and long upload cases.
    GpuTexture r8 = createTexture({TextureKind::Tex2D, TextureFormat::R8, 4, 4, 1, 1, 1});
    const std::vector<uint8_t> bytes(64);
    const Case cases[] = {
        {"zero width", [] { createTexture({TextureKind::Tex2D, TextureFormat::Rgba8, 0, 4, 1, 1, 1}); },
         "createTexture: bad texture description"},
        {"cube of 5 layers", [] { createTexture({TextureKind::Cube, TextureFormat::Rgba8, 4, 4, 5, 1, 1}); },
         "createTexture: bad texture description"},
        {"multisampled BC1", [] { createTexture({TextureKind::Tex2D, TextureFormat::Bc1, 4, 4, 1, 1, 4}); },
         "createTexture: a block-compressed texture cannot be multisampled"},
        {"too large", [] { createTexture({TextureKind::Tex2D, TextureFormat::Rgba8, 1 << 20, 4, 1, 1, 1}); },
         "createTexture: the driver refused the texture"},
        {"wrong byte count", [&] { uploadTexture(r8, 0, 0, bytes.data(), 12); }, "uploadTexture: expected 16 bytes, got 12"},
        {"missing level", [&] { uploadTexture(r8, 1, 0, bytes.data(), 4); }, "uploadTexture: no such level or layer"},
        {"BGRA into R8", [&] { uploadTexture(r8, 0, 0, bytes.data(), 16, PixelOrder::Bgra); },
         "uploadTexture: BGRA data needs an RGBA8 texture"},
        {"read no target", [] { readbackRgba(RenderTarget{}); }, "readbackRgba: no render target"},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
    releaseTexture(r8);
    // The throwing cases must leave nothing behind, so only the release of `r8` brings the count
    // back to where it started.
    EXPECT_EQ(liveGpuObjects(), before);
}

}  // namespace gpu_resources_gputest
