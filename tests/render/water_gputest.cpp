/*
 * Checks that a water material with a supported grid size gets a simulation and an R8 height
 * texture with a full mip chain, and that the texels follow the simulation's updateL8 output. It
 * also checks that an unsupported size only warns and gets no height map. The test writes two
 * materials into a temporary game folder and loads them through sceneMaterial while an Uploader is
 * alive. It reads the mip levels back with glGetTexImage, then calls uploadWaterMap for later
 * times and compares each level with a fresh updateL8 chain. Those later calls refill the caller's
 * level vectors in place.
 */
#include "render/water.hpp"

#include "game/fx/watersim.hpp"
#include "render/scene.hpp"
#include "render/scene_materials.hpp"
#include "render/uploader.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/game_folder.hpp"
#include "support/material_writer.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace water_gputest {

using namespace tlm::platform;
using namespace tlm::render;

// Serializes a material named "sea" with one water-semantic texture; only gridSize varies between
// calls, so both test materials share the name and simulation params and differ only in size.
std::string waterMaterial(uint32_t size) {
    tlm::assets::Material m;
    m.name = "sea";
    m.techniqueSet = "water";
    tlm::assets::MaterialTexture t;
    t.name = "waterMap";
    t.semantic = tlm::assets::kSemanticWater;
    t.water.gridSize = size;
    t.water.params = {64.0f, 64.0f, 40.0f, 30.0f, 1.0f, 0.5f};
    m.textures.push_back(t);
    return tlm::test::writeMaterial(m);
}

// The buffer holds side*side bytes, so side must equal the width of that level. Pack alignment 1
// stops rows of width 2 or 1 from being padded to 4 bytes, which would write past the buffer.
std::vector<uint8_t> levelTexels(const GpuTexture& texture, int level, int side) {
    std::vector<uint8_t> out(size_t(side) * size_t(side));
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

int levelWidth(const GpuTexture& texture, int level) {
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// A 64 grid gives levels of 64, 32, 16, 8, 4, 2 and 1 texels, which is seven in all. The 48
// material is loaded alongside it to check the rejection path.
TEST(WaterMap, GridOf64GetsASevenLevelHeightTextureFollowingTheSimulation) {
    const GpuDevice& device = tlm::test::sharedGpuDevice();
    tlm::test::GameFolder folder;
    folder.add("materials/sea", waterMaterial(64)).add("materials/odd", waterMaterial(48));
    Scene scene = emptyScene(device);
    // Snapshot so the later check can show that only the accepted material created a GPU object.
    const int before = liveGpuObjects();
    MatInfo sea, odd;
    testing::internal::CaptureStderr();
    {
        // The uploader exists only inside this block, so the checks below run after it has been
        // destroyed.
        Uploader uploader(device, true);
        sea = sceneMaterial(scene, device, uploader, folder.vfs(), "sea");
        odd = sceneMaterial(scene, device, uploader, folder.vfs(), "odd");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: material odd: water grid size 48 unsupported\n");
    // One new object, the sea height texture; the rejected odd material adds nothing.
    EXPECT_EQ(liveGpuObjects(), before + 1);
    ASSERT_EQ(scene.waterMats.size(), 2u);
    // For water materials the MatInfo colorMap field is used as the index into scene.waterMats.
    EXPECT_FALSE(scene.waterMats[size_t(odd.colorMap)].heightMap);
    const WaterMat& water = scene.waterMats[size_t(sea.colorMap)];
    ASSERT_TRUE(water.sim);
    ASSERT_TRUE(water.heightMap);
    EXPECT_EQ(water.heightMap.desc.format, TextureFormat::R8);
    EXPECT_EQ(water.heightMap.desc.levels, 7);
    EXPECT_EQ(levelWidth(water.heightMap, 0), 64);
    EXPECT_EQ(levelWidth(water.heightMap, 6), 1);

    std::vector<std::vector<uint8_t>> expected;
    water.sim->updateL8(0.0f, expected);
    ASSERT_EQ(expected.size(), 7u);
    // Guards against a vacuous match: an all-zero readback would equal an all-zero chain.
    EXPECT_TRUE(std::any_of(expected[0].begin(), expected[0].end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(levelTexels(water.heightMap, 0, 64), expected[0]);
    EXPECT_EQ(levelTexels(water.heightMap, 6, 1), expected[6]);

    std::vector<std::vector<uint8_t>> levels;
    {
        Uploader uploader(device, true);
        // Uploads the simulation state at time 2.5; recomputing updateL8 at the same time must
        // reproduce what was uploaded.
        uploadWaterMap(uploader, water, 2.5f, levels);
    }
    water.sim->updateL8(2.5f, expected);
    EXPECT_EQ(levelTexels(water.heightMap, 0, 64), expected[0]);
    EXPECT_EQ(levelTexels(water.heightMap, 3, 8), expected[3]);

    // The next frame's chain is built in the same storage.
    ASSERT_EQ(levels.size(), 7u);
    // Records each level's buffer address so the next upload can be shown to refill the same
    // vectors rather than reallocate them.
    std::vector<const uint8_t*> storage;
    for (const std::vector<uint8_t>& level : levels) storage.push_back(level.data());
    {
        Uploader uploader(device, true);
        uploadWaterMap(uploader, water, 3.0f, levels);
    }
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i].data(), storage[i]) << "level " << i;
    water.sim->updateL8(3.0f, expected);
    // The caller's levels are the exact chain that was uploaded, matching a fresh updateL8 at time
    // 3.0.
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(levelTexels(water.heightMap, 0, 64), expected[0]);
    EXPECT_EQ(levelTexels(water.heightMap, 5, 2), expected[5]);
    // Frees the scene's GPU objects, including the height texture counted above.
    releaseScene(device, scene);
}

}  // namespace water_gputest
