/*
 * Tests material building and image preparation without drawing anything. buildMaterial reads a
 * material file from a GameFolder, sorts it into a kind, state bits and texture slots, and records
 * shared results in the Scene: a cache by name, a serial, technique set numbers, detail entries,
 * water materials and the sky cube. Image and cube loading go through SceneImages callbacks, which
 * FakeImages replaces with counters, so the returned numbers show which images were requested and
 * in what order. imageLevels and cubeLevels are called directly on parsed image files to check
 * which mip levels are kept, decoded or reordered.
 */
#include "render/scene_materials.hpp"

#include "game/fx/watersim.hpp"

#include "support/game_folder.hpp"
#include "support/material_writer.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace scene_materials_test {

using namespace tlm::render;
using tlm::assets::Material;
using tlm::assets::MaterialConstant;
using tlm::assets::MaterialTexture;
using tlm::test::GameFolder;

// Builds one texture entry; the sampler byte defaults to 0 for tests that do not check it.
MaterialTexture entry(std::string name, uint8_t semantic, std::string image, uint8_t sampler = 0) {
    MaterialTexture t;
    t.name = std::move(name);
    t.semantic = semantic;
    t.image = std::move(image);
    t.samplerState = sampler;
    return t;
}

// A material file with the technique set, entries and constants; `pokes` overwrite bytes.
std::string materialFile(const std::string& technique, std::vector<MaterialTexture> textures = {},
                         std::vector<MaterialConstant> constants = {}, std::map<size_t, uint8_t> pokes = {}) {
    Material m;
    m.name = "m";
    m.techniqueSet = technique;
    m.textures = std::move(textures);
    m.constants = std::move(constants);
    std::string bytes = tlm::test::writeMaterial(m);
    // Pokes are applied after serializing, so a test can set single header bytes such as 13, 44,
    // 45 and 48 that the Material fields do not expose.
    for (const auto& [at, value] : pokes) bytes[at] = char(value);
    return bytes;
}

// Images as numbers from 10 up in the order asked; cubes as texture ids from 100 up.
struct FakeImages {
    std::vector<std::string> asked;
    std::vector<std::string> cubes;
    SceneImages images() {
        SceneImages out;
        // Returns 9 plus the number of names asked for so far, so the first image is 10 and the
        // second 11. A repeated name still gets a new number.
        out.image = [this](const std::string& name) {
            asked.push_back(name);
            return 9 + int(asked.size());
        };
        // Cube ids start at 100 the same way. asked and cubes record the call order the tests
        // compare against.
        out.cube = [this](const std::string& name) {
            cubes.push_back(name);
            tlm::platform::GpuTexture t;
            t.id = 99 + uint32_t(cubes.size());
            return t;
        };
        return out;
    }
};

struct Fixture {
    GameFolder folder;
    Scene scene;
    FakeImages fake;
    // Each call makes fresh callbacks, but they share fake's counters, so numbering carries on
    // across builds within one Fixture.
    MatInfo build(const std::string& name) { return buildMaterial(scene, folder.vfs(), name, fake.images()); }
};

TEST(SceneMaterial, MissingFileGivesTheDefaultsAndIsReadOnce) {
    Fixture f;
    // With no file, the defaults are kind opaque, colorMap 0 and -1 for each optional slot, and no
    // serial is spent.
    const MatInfo m = f.build("mc/none");
    EXPECT_EQ(m.kind, kKindOpaque);
    EXPECT_EQ(m.colorMap, 0);
    EXPECT_EQ(m.normalMap, -1);
    EXPECT_EQ(m.detail, -1);
    EXPECT_EQ(m.specNormalMap, -1);
    EXPECT_EQ(m.specularMap, -1);
    EXPECT_EQ(f.scene.materialSerial, 0);
    // The file added afterwards is never read: "mc/none" is cached by name, so the kind stays
    // opaque and no image is requested.
    f.folder.add("materials/mc/none", materialFile("effect_add", {entry("colorMap", 2, "fire")}));
    EXPECT_EQ(f.build("mc/none").kind, kKindOpaque);
    EXPECT_TRUE(f.fake.asked.empty());
}

struct KindCase {
    const char* technique;
    std::map<size_t, uint8_t> pokes;
    int kind;
    int screenEffect;
};

TEST(SceneMaterial, KindAndScreenEffectFollowTheTechniqueSetAndBlendBytes) {
    // Each row gives a technique set, optional byte pokes, and the expected kind and screen
    // effect. The alpha-tested row with pokes shows that the blend bytes do not override an
    // alpha-tested set.
    const std::vector<KindCase> cases = {
        {"sky", {}, kKindSky, 0},
        {"water", {}, kKindWater, 0},
        {"tools_clip", {}, kKindNotDrawn, 0},
        {"objective", {}, kKindObjective, 0},
        {"distortion", {}, kKindNotDrawn, 2},
        {"effect_add", {}, kKindAdditive, 0},
        {"effect_zfeather_add", {}, kKindAdditive, 1},
        {"effect_zfeather_outdoor", {}, kKindBlended, 3},
        {"effect_multiply", {}, kKindMultiplicative, 0},
        {"mc_blend", {}, kKindBlended, 0},
        {"effect", {}, kKindBlended, 0},
        {"mc_alphatest", {}, kKindAlphaTested, 0},
        {"phong_plain", {}, kKindOpaque, 0},
        // Blending on (byte 45 bits 0-2) lets byte 44 pick the class of a blended material.
        {"mc_blend", {{44, 0x22}, {45, 0x01}}, kKindAdditive, 0},
        {"mc_blend", {{44, 0x31}, {45, 0x01}}, kKindMultiplicative, 0},
        {"effect_add", {{44, 0x10}, {45, 0x01}}, kKindBlended, 0},
        {"mc_blend", {{44, 0x22}}, kKindBlended, 0},
        {"mc_alphatest", {{44, 0x22}, {45, 0x01}}, kKindAlphaTested, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.technique);
        // A fresh fixture per row keeps the name cache from returning an earlier row's result for
        // "m".
        Fixture f;
        f.folder.add("materials/m", materialFile(c.technique, {}, {}, c.pokes));
        const MatInfo m = f.build("m");
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.screenEffect, c.screenEffect);
        // isEffect follows the "effect" prefix alone, whatever kind the row gets.
        EXPECT_EQ(m.isEffect, std::string(c.technique).starts_with("effect"));
    }
}

TEST(SceneMaterial, StateBitsComeFromBytes45And48) {
    struct Case {
        uint8_t b45, b48;
        int polygonOffset, cull, alphaTest;
        bool blend;
    };
    // Pinned rows: all-zero bytes give alphaTest 1 with no offset or culling. 0x80 and 0xC0 in
    // byte 45 give cull 1 and 2, and 0x44 turns blending on. Bytes 0x08 and 0x30 give offset 3 and
    // alphaTest 0.
    const std::vector<Case> cases = {
        {0x00, 0x00, 0, 0, 1, false}, {0x08, 0x30, 3, 0, 0, false}, {0x10, 0x10, 1, 0, 2, false},
        {0x20, 0x20, 2, 0, 3, false}, {0x30, 0x00, 0, 0, 1, false}, {0x80, 0x00, 0, 1, 1, false},
        {0xC0, 0x00, 0, 2, 1, false}, {0x44, 0x00, 0, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 45 " << int(c.b45) << ", byte 48 " << int(c.b48));
        Fixture f;
        f.folder.add("materials/m", materialFile("phong_x", {}, {}, {{45, c.b45}, {48, c.b48}}));
        const MatInfo m = f.build("m");
        EXPECT_EQ(m.polygonOffset, c.polygonOffset);
        EXPECT_EQ(m.cull, c.cull);
        EXPECT_EQ(m.alphaTest, c.alphaTest);
        EXPECT_EQ(m.blendEnabled, c.blend);
    }
}

TEST(SceneMaterial, ScreenEffectParametersAndFlagsFromTheFile) {
    Fixture f;
    // Two featherParms constants and a poke of 9 at byte 13; the color entry uses sampler 7.
    f.folder.add("materials/feather", materialFile("effect_zfeather_add", {entry("colorMap", 2, "smoke", 7)},
                                                   {{"featherParms", {1, 2, 3, 4}}, {"featherParms", {5, 6, 0, 0}}},
                                                   {{13, 9}}));
    f.folder.add("materials/warp", materialFile("distortion", {entry("colorMap", 2, "heat")},
                                                {{"distortionScale", {0.5f, 0.25f, 0, 0}}}));
    f.folder.add("materials/belt", materialFile("mc_l_scroll", {entry("colorMap", 2, "belt")}));
    f.folder.add("materials/lamp", materialFile("mc_lamp"));
    // The techset file supplies the point-light flags. Here the quoted phrase sets pointLightNoFog
    // and "l_point_blend" sets pointLightBlend, while the unquoted phrase in the next file leaves
    // pointLightNoFog off.
    f.folder.add("materials/techniquesets/mc_lamp.techset", "x \"pointlight no fog\" l_point_blend");
    f.folder.add("materials/techniquesets/effect_zfeather_add.techset", "pointlight no fog");

    const MatInfo feather = f.build("feather");
    EXPECT_EQ(feather.effectParam, (std::array<float, 2>{5, 6}));  // the last constant of the name
    // Byte 13 becomes the sort value.
    EXPECT_EQ(feather.sort, 9);
    EXPECT_EQ(feather.colorSampler, 7);
    EXPECT_EQ(feather.colorMap, 10);
    EXPECT_FALSE(feather.pointLightNoFog);
    const MatInfo warp = f.build("warp");
    EXPECT_EQ(warp.effectParam, (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(warp.colorMap, 11);  // a distortion's image is loaded although it is kind 6
    EXPECT_TRUE(f.build("belt").scroll);
    const MatInfo lamp = f.build("lamp");
    EXPECT_TRUE(lamp.pointLightNoFog);
    EXPECT_TRUE(lamp.pointLightBlend);
    EXPECT_FALSE(lamp.scroll);
    // lamp has no texture entries, so three images are requested, one for each of the other
    // materials, in build order.
    EXPECT_EQ(f.fake.asked, (std::vector<std::string>{"smoke", "heat", "belt"}));
}

TEST(SceneMaterial, MaterialIdsNumberTechniqueSetsAndMaterialsInBuildOrder) {
    Fixture f;
    f.folder.add("materials/a", materialFile("phong_a"));
    f.folder.add("materials/b", materialFile("phong_b"));
    f.folder.add("materials/c", materialFile("phong_a"));
    // a and c share "phong_a", which gets technique number 0; "phong_b" gets 1.
    const MatInfo a = f.build("a"), b = f.build("b"), c = f.build("c");
    EXPECT_EQ(a.materialId, 0);
    // materialId is the technique number times 65536 plus the build serial: b is 1 * 65536 + 1,
    // and c is 0 * 65536 + 2.
    EXPECT_EQ(b.materialId, 65536 + 1);
    EXPECT_EQ(c.materialId, 2);
    EXPECT_EQ(f.build("a").materialId, 0);  // cached, no new serial
    // Three serials are spent; the cached rebuild of a adds none.
    EXPECT_EQ(f.scene.materialSerial, 3);
    EXPECT_EQ(f.scene.techniqueSets.at("phong_b"), 1);
}

TEST(SceneMaterial, DollarImagesAreNotReadExceptBlack) {
    Fixture f;
    f.folder.add("materials/white", materialFile("phong_a", {entry("colorMap", 2, "$white")}));
    f.folder.add("materials/black", materialFile("phong_a", {entry("colorMap", 2, "$black")}));
    f.folder.add("materials/tool", materialFile("tools_x", {entry("colorMap", 2, "toolimage")}));
    f.folder.add("materials/none", materialFile("phong_a", {entry("specularMap", 4, "shine")}));
    // A "$white" name, a "tools_" technique set and a material with no colorMap entry all leave
    // colorMap at 0 and request no image.
    EXPECT_EQ(f.build("white").colorMap, 0);
    EXPECT_EQ(f.build("tool").colorMap, 0);
    EXPECT_EQ(f.build("none").colorMap, 0);
    EXPECT_TRUE(f.fake.asked.empty());
    // "$black" is the one dollar name passed to the image callback, and as the first request it
    // gets 10.
    EXPECT_EQ(f.build("black").colorMap, 10);
    EXPECT_EQ(f.fake.asked, (std::vector<std::string>{"$black"}));
}

TEST(SceneMaterial, PhongVariantsLoadNormalSpecularAndDetailMaps) {
    Fixture f;
    f.folder.add("materials/wall",
                 materialFile("phong_spec_detail",
                              {entry("colorMap", 2, "wall", 1), entry("normalMap", 3, "wall_n", 2),
                               entry("specularMap", 4, "wall_s", 3), entry("detailMap", 2, "grain", 4),
                               entry("normalMap", 3, "$identitynormalmap", 5)},
                              {{"detailScale", {8, 4, 0, 0}}}));
    f.folder.add("materials/plain", materialFile("phong_plain",
                                                 {entry("colorMap", 2, "p"), entry("normalMap", 3, "p_n", 6),
                                                  entry("specularMap", 4, "p_s"), entry("detailMap", 2, "g")}));
    const MatInfo wall = f.build("wall");
    // "$identitynormalmap" is never requested, and the second normalMap entry does not replace the
    // first.
    EXPECT_EQ(f.fake.asked, (std::vector<std::string>{"wall", "wall_n", "wall_s", "grain"}));
    EXPECT_EQ(wall.colorMap, 10);
    EXPECT_EQ(wall.normalMap, 11);
    EXPECT_EQ(wall.normalSampler, 2);
    // The spec slot reuses the normal map's image and sampler instead of requesting it again.
    EXPECT_EQ(wall.specNormalMap, 11);
    EXPECT_EQ(wall.specNormalSampler, 2);
    EXPECT_EQ(wall.specularMap, 12);
    EXPECT_EQ(wall.specMapSampler, 3);
    // detail is an index into scene.details, whose entry holds image 13, sampler 4 and the first
    // two detailScale values.
    EXPECT_EQ(wall.detail, 0);
    ASSERT_EQ(f.scene.details.size(), 1u);
    EXPECT_EQ(f.scene.details[0].texture, 13);
    EXPECT_EQ(f.scene.details[0].sampler, 4);
    EXPECT_EQ(f.scene.details[0].scale, (std::array<float, 2>{8, 4}));
    EXPECT_TRUE(wall.alphaOne);

    const MatInfo plain = f.build("plain");
    // With "phong_plain", p and p_n become 14 and 15 and only the normal slot is filled; specular
    // and detail stay -1.
    EXPECT_EQ(plain.normalMap, 15);
    EXPECT_EQ(plain.normalSampler, 6);
    EXPECT_EQ(plain.specNormalMap, -1);
    EXPECT_EQ(plain.specularMap, -1);
    EXPECT_EQ(plain.detail, -1);
}

TEST(SceneMaterial, SkyLoadsTheFirstCubeOnly) {
    Fixture f;
    f.folder.add("materials/sky1", materialFile("sky", {entry("colorMap", 2, "cube1")}));
    f.folder.add("materials/sky2", materialFile("sky", {entry("colorMap", 2, "cube2")}));
    // The sky's colorMap stays 0, and its image goes to the cube callback rather than the image
    // callback.
    EXPECT_EQ(f.build("sky1").colorMap, 0);
    f.build("sky2");
    // The second sky finds skyCube already set, so cube2 is never requested.
    EXPECT_EQ(f.scene.skyCube.id, 100u);
    EXPECT_EQ(f.fake.cubes, (std::vector<std::string>{"cube1"}));
    EXPECT_TRUE(f.fake.asked.empty());
}

TEST(SceneMaterial, WaterGetsItsWaterMat) {
    Fixture f;
    // The entry has an empty image name; the water settings ride on the entry itself.
    MaterialTexture surface = entry("waterMap", 5, "");
    surface.water.gridSize = 64;
    // Poke 0x01 at byte 45 turns blendEnabled on for the pond's water material; waterColor keeps
    // only its first three components.
    f.folder.add("materials/pond",
                 materialFile("water", {entry("cubicEnvMap", 2, "env1"), surface, entry("cubicEnvMap", 2, "env2")},
                              {{"waterColor", {0.1f, 0.2f, 0.3f, 1}}}, {{45, 0x01}}));
    f.folder.add("materials/puddle", materialFile("water"));
    const MatInfo pond = f.build("pond");
    const MatInfo puddle = f.build("puddle");
    EXPECT_EQ(pond.kind, kKindWater);
    // For these two water materials, colorMap matches the position in waterMats: pond 0, puddle 1.
    EXPECT_EQ(pond.colorMap, 0);
    EXPECT_EQ(puddle.colorMap, 1);
    ASSERT_EQ(f.scene.waterMats.size(), 2u);
    // Of the two cubicEnvMap entries, only env2 reaches the cube callback.
    EXPECT_EQ(f.fake.cubes, (std::vector<std::string>{"env2"}));
    EXPECT_EQ(f.scene.waterMats[0].envCube.id, 100u);
    EXPECT_EQ(f.scene.waterMats[0].waterColor, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_TRUE(f.scene.waterMats[0].blendEnabled);
    // The fixture's callbacks set no heightMap, and the height map stays empty despite the grid
    // size of 64.
    EXPECT_FALSE(f.scene.waterMats[0].heightMap);
    EXPECT_FALSE(f.scene.waterMats[1].envCube);
    EXPECT_EQ(f.scene.waterMats[1].waterColor, (std::array<float, 3>{0, 0, 0}));
}

MaterialTexture waterEntry(uint32_t size) {
    MaterialTexture t = entry("waterMap", 5, "");
    t.water.gridSize = size;
    // Six parameters; the checks below show that the second becomes patchY and the sixth windY.
    t.water.params = {64.0f, 48.0f, 2.0f, 30.0f, 1.0f, 0.5f};
    return t;
}

TEST(SceneMaterial, WaterSimulatesOnlySupportedGridSizes) {
    struct Case {
        std::vector<uint32_t> sizes;
        int simulated;  // the simulation's size, -1 for none
        int warnings;
    };
    // Sizes 0 and 1 are skipped without warning, 2 and 1024 are simulated, and 6, 2048 and 65535
    // warn. With two entries a later supported size wins ({8, 16} gives 16). An unsupported later
    // size warns and keeps the earlier one ({8, 6} gives 8), and {3, 5} warns twice with nothing
    // simulated.
    const Case cases[] = {{{0}, -1, 0},     {{1}, -1, 0},    {{2}, 2, 0},        {{6}, -1, 1},
                          {{1024}, 1024, 0}, {{2048}, -1, 1}, {{65535}, -1, 1}, {{8, 16}, 16, 0},
                          {{8, 6}, 8, 1},    {{3, 5}, -1, 2}};
    for (const Case& c : cases) {
        Fixture f;
        std::vector<MaterialTexture> entries;
        for (const uint32_t n : c.sizes) entries.push_back(waterEntry(n));
        // The \x01 byte in the name checks that warnings print it escaped.
        f.folder.add("materials/sea\x01", materialFile("water", entries));
        std::vector<int> heightMaps;
        SceneImages images = f.fake.images();
        // Records the size of each simulation handed over for a height map and returns a fake
        // texture with id 500.
        images.heightMap = [&](const std::shared_ptr<tlm::game::WaterSim>& sim) {
            heightMaps.push_back(sim->params.size);
            tlm::platform::GpuTexture t;
            t.id = 500;
            return t;
        };
        testing::internal::CaptureStderr();
        const MatInfo m = buildMaterial(f.scene, f.folder.vfs(), "sea\x01", images);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string what = std::to_string(c.sizes.back());
        ASSERT_EQ(f.scene.waterMats.size(), 1u) << what;
        EXPECT_EQ(m.kind, kKindWater) << what;
        const WaterMat& water = f.scene.waterMats[0];
        if (c.simulated < 0) {
            EXPECT_FALSE(water.sim) << what;
            EXPECT_FALSE(water.heightMap) << what;
            EXPECT_TRUE(heightMaps.empty()) << what;
        } else {
            ASSERT_TRUE(water.sim) << what;
            EXPECT_EQ(water.sim->params.size, c.simulated);
            EXPECT_EQ(water.sim->params.patchY, 48.0f);
            EXPECT_EQ(water.sim->params.windY, 0.5f);
            // Gravity is 800 in every simulated case rather than coming from the params.
            EXPECT_EQ(water.sim->params.gravity, 800.0f);
            EXPECT_EQ(heightMaps, std::vector<int>{c.simulated});
            EXPECT_EQ(water.heightMap.id, 500u);
        }
        int warnings = 0;
        // Counts every occurrence of "warning:" in the captured stderr.
        for (size_t at = err.find("warning:"); at != std::string::npos; at = err.find("warning:", at + 1)) ++warnings;
        EXPECT_EQ(warnings, c.warnings) << err;
        // The message names the offending size: 6 for the {8, 6} row, otherwise the first size.
        // The name appears escaped as sea\x01.
        if (c.warnings > 0)
            EXPECT_NE(err.find("warning: material sea\\x01: water grid size " +
                               std::to_string(c.sizes.back() == 6 ? 6 : c.sizes[0]) + " unsupported\n"),
                      std::string::npos)
                << err;
    }
}

TEST(SceneMaterial, BrokenFileWarnsAndKeepsWhatWasFilled) {
    Fixture f;
    std::string bytes = materialFile("phong_a", {}, {}, {{45, 0x80}});
    // Cutting the file leaves byte 45 intact but drops the later tables.
    bytes.resize(60);  // the technique set's offset and the tables are cut off
    f.folder.add("materials/bad\x1b", bytes);
    testing::internal::CaptureStderr();
    const MatInfo m = f.build("bad\x1b");
    f.build("bad\x1b");
    const std::string err = testing::internal::GetCapturedStderr();
    // The cull value from byte 45 = 0x80 is kept even though parsing failed, and the kind stays
    // the default opaque.
    EXPECT_EQ(m.kind, kKindOpaque);
    EXPECT_EQ(m.cull, 1);
    EXPECT_EQ(err.find("warning: material bad"), 0u) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    // The second build hits the cache, so the file is neither read again nor warned about again.
    EXPECT_EQ(err.find("warning:", 1), std::string::npos);  // warned once
}

// A DXT1 image with every level down to 1 x 1, blocks numbered so levels can be told apart.
std::string dxt1Image(int16_t width, int16_t height) {
    std::string payload;
    std::vector<std::pair<int, int>> sides;
    // Sides halve from the full size, each held at 1 or more, down to 1 x 1. For 64 x 48 this
    // gives 64x48, 32x24, 16x12, 8x6, 4x3, 2x1 and 1x1.
    for (int w = width, h = height;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        sides.emplace_back(w, h);
        if (w == 1 && h == 1) break;
    }
    // Levels are written smallest first, and each level's blocks are filled with its width, so 16
    // x 12 gives 4 * 3 blocks of byte 16.
    for (auto side = sides.rbegin(); side != sides.rend(); ++side) {
        const int blocks = ((side->first + 3) / 4) * ((side->second + 3) / 4);
        payload += std::string(size_t(blocks) * 8, char(side->first));
    }
    return tlm::test::zkiFile(11, 0, width, height, payload);
}

TEST(SceneImage, Dxt1KeepsTheLevelsWhoseSidesAreMultiplesOfFour) {
    const std::string file = dxt1Image(64, 48);
    const auto image = tlm::assets::parseZki(tlm::test::byteSpan(file));
    // With block compression allowed, only levels whose sides are both multiples of four are kept:
    // 64x48, 32x24 and 16x12, since 8x6 ends the run. Levels come out largest first.
    const ImageLevels bc = imageLevels(image, true);
    EXPECT_EQ(bc.desc.format, tlm::platform::TextureFormat::Bc1);
    EXPECT_EQ(bc.desc.width, 64);
    EXPECT_EQ(bc.desc.height, 48);
    ASSERT_EQ(bc.desc.levels, 3);
    ASSERT_EQ(bc.levels.size(), 3u);
    EXPECT_EQ(bc.levels[0], std::vector<uint8_t>(16 * 12 * 8, 64));
    EXPECT_EQ(bc.levels[2], std::vector<uint8_t>(4 * 3 * 8, 16));

    // Without compression the same three levels are decoded, and 16 x 12 becomes 16 * 12 * 4 RGBA
    // bytes.
    const ImageLevels decoded = imageLevels(image, false);
    EXPECT_EQ(decoded.desc.format, tlm::platform::TextureFormat::Rgba8);
    ASSERT_EQ(decoded.levels.size(), 3u);
    EXPECT_EQ(decoded.levels[2].size(), 16u * 12 * 4);

    const std::string odd = dxt1Image(6, 8);  // not block-sized: every level decoded
    const ImageLevels all = imageLevels(tlm::assets::parseZki(tlm::test::byteSpan(odd)), true);
    EXPECT_EQ(all.desc.format, tlm::platform::TextureFormat::Rgba8);
    // The four levels are 6x8, 3x4, 1x2 and 1x1.
    EXPECT_EQ(all.desc.levels, 4);
}

TEST(SceneImage, ArgbLevelsAreDecodedToRgba) {
    // The payload is written smallest level first, as in the image builders above.
    std::string payload = std::string("\x03\x02\x01\x04", 4);                      // 1 x 1
    for (int i = 0; i < 2; ++i) payload += std::string("\x30\x20\x10\x40", 4);  // 2 x 1
    const std::string file = tlm::test::zkiFile(1, 0, 2, 1, payload);
    const ImageLevels out = imageLevels(tlm::assets::parseZki(tlm::test::byteSpan(file)), true);
    ASSERT_EQ(out.levels.size(), 2u);
    // The 2 x 1 level comes first, and each texel's first and third bytes swap: 30 20 10 40
    // becomes 10 20 30 40.
    EXPECT_EQ(out.levels[0], (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(out.levels[1], (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(SceneImage, CubeLevelsTakeSixFacesOfTheFirstLevel) {
    std::string payload;
    for (int f = 0; f < 6; ++f) payload += std::string{char(f), 0, 0, char(0xFF)};
    const std::string file = tlm::test::zkiFile(1, 2 | 4, 1, 1, payload);
    // Each of the six 1 x 1 faces becomes its own entry in levels, one per layer.
    const ImageLevels cube = cubeLevels(tlm::assets::parseZki(tlm::test::byteSpan(file)));
    EXPECT_EQ(cube.desc.kind, tlm::platform::TextureKind::Cube);
    EXPECT_EQ(cube.desc.layers, 6);
    ASSERT_EQ(cube.levels.size(), 6u);
    // Face 5's stored 05 00 00 FF comes out as 00 00 05 FF, the same byte swap.
    EXPECT_EQ(cube.levels[5], (std::vector<uint8_t>{0, 0, 5, 0xFF}));
    // With flags 2 but without the 4 bit, cubeLevels throws runtime_error.
    const std::string flat = tlm::test::zkiFile(1, 2, 1, 1, payload.substr(0, 4));
    EXPECT_THROW(cubeLevels(tlm::assets::parseZki(tlm::test::byteSpan(flat))), std::runtime_error);
}

}  // namespace scene_materials_test
