/*
 * Exercises scene loading and teardown against a real GPU context. Each test takes the shared
 * device, records liveGpuObjects() first, and checks the count returns to that value after
 * releaseScene. Scenes come from emptyScene, from small game folders built with MapBuilder,
 * BspWriter and the material and image writers, or from the demo game written to disk. Texture
 * contents are read back through texelsOf so byte order and layer layout can be checked. Loader
 * output on stdout is captured and compared word for word, and failing loads are driven through
 * the step hook that loadScene accepts.
 */
#include "render/scene.hpp"

#include "render/scene_materials.hpp"
#include "fs/vfs.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/demo_game.hpp"
#include "support/errors.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/material_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_writer.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace scene_gputest {

using namespace tlm::platform;
using tlm::render::Scene;

// Scene's destructor, including after a move, must not free the handles it holds: the count stays
// two higher until the test releases both objects itself.
TEST(Scene, DestructorLeavesTheGpuObjectsToTheirOwner) {
    // Called only so that a GPU context exists before any GL call; the returned device is not
    // needed here.
    tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    GpuTexture white = createTexture({});
    GpuBuffer vertices = createBuffer(BufferKind::Vertex, 64);
    {
        Scene scene;
        scene.textures.push_back(white);
        scene.vertexBuffer = vertices;
        // The move leaves two Scene objects to destruct at the closing brace, so neither the
        // moved-from nor the moved-to destructor may free the texture or the buffer.
        Scene moved = std::move(scene);
    }
    EXPECT_EQ(liveGpuObjects(), before + 2);
    EXPECT_TRUE(glIsTexture(white.id));
    EXPECT_TRUE(glIsBuffer(vertices.id));
    releaseTexture(white);
    releaseBuffer(vertices);
    EXPECT_EQ(liveGpuObjects(), before);
}

// Reads level 0 of the texture back as unsigned bytes. The bytes argument must cover the whole
// image, including every layer for an array target, because glGetTexImage writes that much into
// out.
std::vector<uint8_t> texelsOf(const GpuTexture& texture, GLenum target, GLenum format, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    glBindTexture(target, texture.id);
    // Alignment 1 keeps rows unpadded, so a narrow single-channel read lands byte for byte in out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(target, 0);
    return out;
}

TEST(Scene, EmptySceneHoldsFiveObjectsAndReleasesThemOnce) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    Scene scene = tlm::render::emptyScene(device);
    // emptyScene creates exactly five GPU objects, and textures[0] is a single white RGBA texel.
    EXPECT_EQ(liveGpuObjects(), before + 5);
    ASSERT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(texelsOf(scene.textures[0], GL_TEXTURE_2D, GL_RGBA, 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(scene.blankCoeffs.desc.layers, 3);
    // 88 bytes is one vertex and 4 bytes one index, the same per-element sizes the loaded-scene
    // test multiplies by.
    EXPECT_EQ(scene.vertexBuffer.bytes, 88u);
    EXPECT_EQ(scene.indexBuffer.bytes, 4u);
    EXPECT_FALSE(scene.tangentBuffer);
    // The second releaseScene below must do nothing: the first one empties textures and clears
    // handles such as blankSun, so nothing is freed twice.
    tlm::render::releaseScene(device, scene);
    EXPECT_EQ(liveGpuObjects(), before);
    EXPECT_TRUE(scene.textures.empty());
    EXPECT_FALSE(scene.blankSun);
    tlm::render::releaseScene(device, scene);
    EXPECT_EQ(liveGpuObjects(), before);
}

// A 64 x 48 DXT1 image with every level.
std::string dxt1Image() {
    std::string payload;
    // Sizes grow from 1 x 1 by doubling, each side capped at 64 x 48, so the levels are 1, 2, 4,
    // 8, 16 and 32 square and then 64 x 48, written smallest first. Each level holds ceil(w/4) *
    // ceil(h/4) eight-byte blocks of one filler byte; 64 x 48, for example, takes 16 * 12 * 8 =
    // 1536 bytes.
    for (int w = 1, h = 1;; w = std::min(64, w * 2), h = std::min(48, h * 2)) {
        payload += std::string(size_t((w + 3) / 4) * size_t((h + 3) / 4) * 8, '\x11');
        if (w == 64 && h == 48) break;
        // Once the width is capped, the height is set to its cap, so the break above fires on the
        // next pass.
        if (w == 64) h = 48;
    }
    return tlm::test::zkiFile(11, 0, 64, 48, payload);
}

tlm::assets::MaterialTexture colorMap(const std::string& image) {
    tlm::assets::MaterialTexture t;
    t.name = "colorMap";
    t.semantic = 2;
    t.image = image;
    return t;
}

// Serializes a material with a single colorMap entry naming image. The technique set then decides
// how the loader batches surfaces that use it.
std::string materialFile(const std::string& technique, const std::string& image) {
    tlm::assets::Material m;
    m.techniqueSet = technique;
    m.textures.push_back(colorMap(image));
    return tlm::test::writeMaterial(m);
}

// A room whose floor is a quad of material "mc/floor", with a sky quad above.
struct SceneFolder {
    tlm::test::GameFolder folder;
    SceneFolder() {
        tlm::test::MapBuilder builder;
        builder.room({-64, -64, 0}, {64, 64, 64}, 8);
        builder.entities(
            "{\n\"classname\" \"worldspawn\"\n\"suncolor\" \"1 1 1\"\n}\n"
            "{\n\"classname\" \"info_player_start\"\n\"origin\" \"8 8 0\"\n\"angle\" \"90\"\n}\n");
        tlm::test::BspWriter w = builder.writer();
        w.addMaterial("mc/floor").addMaterial("mc/sky");
        tlm::assets::BspVertex v;
        // Only two corners are moved, so quad[0] and quad[3] keep the default position; the tests
        // depend on counts, not shape.
        std::vector<tlm::assets::BspVertex> quad(4, v);
        quad[1].position = {1, 0, 0};
        quad[2].position = {1, 1, 0};
        // Floor soup under material index 1: four vertices and two triangles.
        w.addSoup(1, quad, {0, 1, 2, 0, 2, 3});
        // The sky soup reuses the four vertices with one triangle, which gives the scene 8
        // vertices, 9 indices and 3 triangles.
        w.addSoup(2, quad, {0, 2, 1});
        folder.addMap("room", w.build());
        folder.add("materials/mc/floor", materialFile("phong_floor", "checker"));
        folder.add("materials/mc/sky", materialFile("sky", "skybox"));
        folder.add("images/checker.zki", dxt1Image());
        std::string faces;
        // Face f starts with byte f * 40, so the six faces differ and face 3 holds 120.
        for (int f = 0; f < 6; ++f) faces += std::string{char(f * 40), 0, 0, char(0xFF)};
        // A 1 x 1 image with flags 2 | 4; the materials tests show that cubeLevels rejects such an
        // image when the 4 bit is missing.
        folder.add("images/skybox.zki", tlm::test::zkiFile(1, 2 | 4, 1, 1, faces));
    }
};

TEST(Scene, LoadSceneBuildsBatchesTexturesAndTheSkyCube) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    SceneFolder f;
    const int before = liveGpuObjects();
    testing::internal::CaptureStdout();
    Scene scene = tlm::render::loadScene(device, f.folder.vfs(), "room", false);
    const std::string out = testing::internal::GetCapturedStdout();
    // Log pinned verbatim: 2 batches for floor and sky, 3 triangles (two plus one), and 2
    // textures, the default white plus checker.
    EXPECT_EQ(out, "placed 0 static models (0 unique)\nloaded room: 2 batches, 3 triangles, 2 textures, 0 lightmaps\n");
    ASSERT_EQ(scene.textures.size(), 2u);
    EXPECT_EQ(scene.textures[1].desc.levels, 3);
    // The checker keeps three of the file's levels. Its format follows device.caps.bcTextures and
    // falls back to Rgba8 when block compression is unavailable.
    EXPECT_EQ(scene.textures[1].desc.format, device.caps.bcTextures ? TextureFormat::Bc1 : TextureFormat::Rgba8);
    ASSERT_TRUE(scene.skyCube);
    EXPECT_EQ(scene.skyCube.desc.kind, TextureKind::Cube);
    std::vector<uint8_t> face(4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, scene.skyCube.id);
    // POSITIVE_X + 3 selects the fourth face in GL's cube order (negative Y), which holds face 3's
    // bytes. The file's 120 arrives in the blue channel because the data is stored B, G, R, A.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, face.data());
    EXPECT_EQ(face, (std::vector<uint8_t>{0, 0, 120, 255}));  // stored B, G, R, A
    // 88 bytes per vertex, 4 per index and 24 per tangent, over the 8 vertices and 9 indices of
    // the two soups.
    EXPECT_EQ(scene.vertexBuffer.bytes, 8u * 88);
    EXPECT_EQ(scene.indexBuffer.bytes, 9u * 4);
    EXPECT_EQ(scene.tangentBuffer.bytes, 8u * 24);
    EXPECT_EQ(scene.specularity.desc.height, 256);
    EXPECT_EQ(scene.lightmapWeights.desc.width, 32);
    EXPECT_TRUE(scene.collision);
    EXPECT_EQ(scene.startView.origin, (tlm::game::Vec3{8, 8, 60}));
    EXPECT_EQ(scene.sunColor, (tlm::game::Vec3{0.5f, 0.5f, 0.5f}));
    // Ten objects: three buffers, two textures, the sky, two blanks, two tables.
    EXPECT_EQ(liveGpuObjects(), before + 10);
    tlm::render::releaseScene(device, scene);
    EXPECT_EQ(liveGpuObjects(), before);
}

// The demo game is written to a temporary directory and mounted under "english". The log pins four
// batches, 248 triangles and four textures.
TEST(Scene, DemoMapLoadsWithBatchesTexturesAndASkyCube) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir.path());
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "english");
    const int before = liveGpuObjects();
    testing::internal::CaptureStdout();
    Scene scene = tlm::render::loadScene(device, vfs, "mp/mp_demo", false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "placed 0 static models (0 unique)\nloaded mp/mp_demo: 4 batches, 248 triangles, 4 textures, 0 lightmaps\n");
    ASSERT_EQ(scene.batches.size(), 4u);
    // Floor, bricks and crates in material order with their own textures, the sky last.
    EXPECT_EQ(scene.batches[0].colorMap, 1);
    EXPECT_EQ(scene.batches[1].colorMap, 2);
    EXPECT_EQ(scene.batches[2].colorMap, 3);
    EXPECT_EQ(scene.batches[3].kind, tlm::render::kKindSky);
    EXPECT_EQ(scene.textures[1].desc.levels, 5);  // 64 down to 4
    EXPECT_EQ(scene.textures[2].desc.format, TextureFormat::Rgba8);
    ASSERT_TRUE(scene.skyCube);
    EXPECT_EQ(scene.skyCube.desc.width, 32);
    // Only the z component is bounded here, not an exact direction.
    EXPECT_GT(scene.sunDirection[2], 0.5f);
    tlm::render::releaseScene(device, scene);
    EXPECT_EQ(liveGpuObjects(), before);
}

TEST(Scene, LightmapBlocksBecomeCoefficientAndSunTextures) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    tlm::test::GameFolder folder;
    tlm::test::BspWriter w = tlm::test::MapBuilder().writer();
    // Two zeroed lightmap blocks with data only in block 1, so reading the wrong block would
    // return zeros.
    std::string lump(2 * tlm::assets::kLightmapBlockSize, '\0');
    lump.replace(tlm::assets::kLightmapBlockSize, 4, "\x01\x02\x03\x04");                   // block 1, layer 0, texel 0
    lump[tlm::assets::kLightmapBlockSize + 3 * tlm::assets::kLightmapImageSize] = '\x7f';  // block 1, sun texel 0
    w.setLump(tlm::assets::kLumpLightmaps, lump);
    // The final argument 1 ties the triangle to lightmap block 1, which the batch's lightmap field
    // must echo.
    w.addSoup(0, std::vector<tlm::assets::BspVertex>(3), {0, 1, 2}, 1);
    folder.addMap("lit", w.build());
    testing::internal::CaptureStdout();
    Scene scene = tlm::render::loadScene(device, folder.vfs(), "lit", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "placed 0 static models (0 unique)\nloaded lit: 1 batches, 1 triangles, 1 textures, 2 lightmaps\n");
    ASSERT_EQ(scene.lightmaps.size(), 2u);
    ASSERT_EQ(scene.batches.size(), 1u);
    EXPECT_EQ(scene.batches[0].lightmap, 1);
    // lightmaps[1] pairs a three-layer 512 x 512 RGBA array of coefficients with a 1024 x 1024
    // single-channel sun texture. texelsOf is sized for all layers.
    const auto coefficients = texelsOf(scene.lightmaps[1].first, GL_TEXTURE_2D_ARRAY, GL_RGBA, 512 * 512 * 3 * 4);
    // The block bytes 1, 2, 3, 4 read back as 3, 2, 1, 4: the first and third bytes swap on
    // upload, as with the sky faces.
    EXPECT_EQ(std::vector<uint8_t>(coefficients.begin(), coefficients.begin() + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    // The byte at 3 * kLightmapImageSize inside block 1 becomes the first texel of the sun
    // texture.
    EXPECT_EQ(texelsOf(scene.lightmaps[1].second, GL_TEXTURE_2D, GL_RED, 1024 * 1024)[0], 0x7f);
    tlm::render::releaseScene(device, scene);
}

TEST(Scene, FailedLoadReleasesWhatItMade) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    SceneFolder f;
    const int before = liveGpuObjects();
    testing::internal::CaptureStdout();
    const std::string error = tlm::test::errorOf([&] {
        // The hook receives a name for each loading step. Throwing at the weights table aborts the
        // load partway, after earlier objects already exist, yet the count must still return to
        // before.
        tlm::render::loadScene(device, f.folder.vfs(), "room", false, [](const std::string& step) {
            if (step == "lightmap weights table")
                throw std::runtime_error("injected: " + step);
        });
    });
    // Ends the capture started above so that later output is not swallowed.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "injected: lightmap weights table");
    EXPECT_EQ(liveGpuObjects(), before);

    const std::string missing =
        tlm::test::errorOf([&] { tlm::render::loadScene(device, f.folder.vfs(), "no\x1b[2Jmap", false); });
    EXPECT_EQ(missing, "map not found: maps/no\\x1B[2Jmap.d3dbsp");
    EXPECT_EQ(liveGpuObjects(), before);
}

TEST(Scene, BlackImageIsOpaqueBlackAndCachedOnce) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    tlm::test::GameFolder folder;
    Scene scene = tlm::render::emptyScene(device);
    {
        tlm::render::Uploader uploader(device, true);
        // "$black" is created once as texture 1 and comes from the cache on the second call. An
        // unknown image returns 0, the white default, and adds no texture.
        EXPECT_EQ(tlm::render::sceneImage(scene, device, uploader, folder.vfs(), "$black"), 1);
        EXPECT_EQ(tlm::render::sceneImage(scene, device, uploader, folder.vfs(), "$black"), 1);
        EXPECT_EQ(tlm::render::sceneImage(scene, device, uploader, folder.vfs(), "missing"), 0);
    }
    // The uploader's block has already ended by the time the textures are inspected.
    ASSERT_EQ(scene.textures.size(), 2u);
    EXPECT_EQ(texelsOf(scene.textures[1], GL_TEXTURE_2D, GL_RGBA, 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    tlm::render::releaseScene(device, scene);
}

}  // namespace scene_gputest
