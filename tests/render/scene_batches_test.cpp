/*
 * Checks how scene geometry is built from a BSP written in memory and a test game folder. The
 * Fixture serves materials through a loader that logs each image name. It also captures the stdout
 * summary that buildSceneGeometry prints. Tests cover batching of soups by material, brush
 * submodels and sky, the rules for lightmaps and specular maps, batch key ordering, placing and
 * lighting static models, reading the sun and start view from entities, and small parsing helpers.
 */
#include "render/scene_batches.hpp"

#include "render/scene_materials.hpp"
#include "support/bsp_writer.hpp"
#include "assets/lightgrid.hpp"
#include "support/game_folder.hpp"
#include "support/lightgrid_writer.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"
#include "support/xmodel_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace scene_batches_test {

using namespace tlm::render;
using tlm::assets::BspVertex;
using tlm::test::BspWriter;
using tlm::test::GameFolder;

// An empty colour yields a material with no textures. Otherwise the material gets a single
// colorMap texture with semantic 2.
std::string materialFile(const std::string& technique, const std::string& color = "") {
    tlm::assets::Material m;
    m.techniqueSet = technique;
    if (!color.empty()) {
        tlm::assets::MaterialTexture t;
        t.name = "colorMap";
        t.semantic = 2;
        t.image = color;
        m.textures.push_back(t);
    }
    return tlm::test::writeMaterial(m);
}

// uv copies x and y, so each vertex's texture coordinate mirrors its position. The fixed colour 1,
// 2, 3, 4 lets tests check that colours pass through unchanged.
BspVertex vertex(float x, float y, float z) {
    BspVertex v;
    v.position = {x, y, z};
    v.normal = {0, 0, 1};
    v.color = {1, 2, 3, 4};
    v.uv = {x, y};
    v.tangent = {1, 0, 0};
    v.binormal = {0, 1, 0};
    return v;
}

// The fourth vertex alone has z = 2. That makes it easy to spot in the output and to show which
// vertices a bounds calculation skips.
std::vector<BspVertex> quad(float at) {
    return {vertex(at, 0, 0), vertex(at + 1, 0, 0), vertex(at + 1, 1, 0), vertex(at, 1, 2)};
}

// A folder with its materials; the images are numbered from 1 in the order asked.
struct Fixture {
    GameFolder folder;
    Scene scene;
    std::vector<std::string> images;
    std::string bytes;

    // Each call of the image loader appends the name and returns the new size. So the first image
    // asked for gets 1, the second gets 2, and batch colorMap values can be matched against
    // `images`. Cube maps come back as empty textures.
    MaterialSource materials() {
        return [this](const std::string& name) {
            SceneImages loaders;
            loaders.image = [this](const std::string& image) {
                images.push_back(image);
                return int(images.size());
            };
            loaders.cube = [](const std::string&) { return tlm::platform::GpuTexture{}; };
            return buildMaterial(scene, folder.vfs(), name, loaders);
        };
    }
    // stdout is captured around buildSceneGeometry so that tests can compare its placement
    // summary, which is stored in `lines`.
    SceneGeometry build(const BspWriter& map, bool noWorld = false) {
        bytes = map.build();
        const tlm::assets::D3dBsp bsp(bytes);
        testing::internal::CaptureStdout();
        SceneGeometry g = buildSceneGeometry(scene, folder.vfs(), bsp, noWorld, materials());
        lines = testing::internal::GetCapturedStdout();
        return g;
    }
    std::string lines;
};

TEST(SceneBatches, SoupsOfOneMaterialShareABatchInSoupOrder) {
    Fixture f;
    f.folder.add("materials/wall", materialFile("phong_wall", "brick"));
    f.folder.add("materials/floor", materialFile("phong_floor", "checker"));
    BspWriter map;
    map.addMaterial("floor").addMaterial("wall");
    // Each soup adds four vertices, so the third soup's vertices start at 8. Its indices {2, 1, 0}
    // become 10, 9, 8 and are appended after the first wall soup's six. This shows that indices
    // are rebased by the soup's first vertex and grouped by material.
    map.addSoup(1, quad(0), {0, 1, 2, 0, 2, 3});
    map.addSoup(0, quad(10), {0, 1, 2});
    map.addSoup(1, quad(20), {2, 1, 0});
    const SceneGeometry g = f.build(map);

    // Soup order fixes the material order: wall first.
    EXPECT_EQ(f.images, (std::vector<std::string>{"brick", "checker"}));
    // The wall batch holds 6 + 3 = 9 indices, so the floor batch starts at index 9.
    ASSERT_EQ(f.scene.batches.size(), 2u);
    const Batch& wall = f.scene.batches[0];
    EXPECT_EQ(wall.colorMap, 1);
    EXPECT_EQ(wall.firstIndex, 0u);
    ASSERT_EQ(wall.indexCount, 9u);
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin(), g.indices.begin() + 9),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 10, 9, 8}));
    EXPECT_EQ(f.scene.batches[1].colorMap, 2);
    EXPECT_EQ(f.scene.batches[1].firstIndex, 9u);
    EXPECT_EQ(f.scene.batches[1].lightmap, kNoLightmap);  // the map has no lightmaps

    // Three quads of four vertices give 12. Vertex 3 is the z = 2 corner of the first quad.
    ASSERT_EQ(g.vertices.size(), 12u);
    EXPECT_EQ(g.vertices[3].position, (std::array<float, 3>{0, 1, 2}));
    EXPECT_EQ(g.vertices[3].color, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(g.vertices[3].light, (std::array<float, 3>{0, 0, 0}));
    ASSERT_EQ(g.tangents.size(), 12u);
    EXPECT_EQ(g.tangents[3].binormal, (std::array<float, 3>{0, 1, 0}));
    // The summary line is printed even when the map places no models.
    EXPECT_EQ(f.lines, "placed 0 static models (0 unique)\n");
}

TEST(SceneBatches, SkyAndBrushSubmodels) {
    Fixture f;
    f.folder.add("materials/sky", materialFile("sky"));
    f.folder.add("materials/door", materialFile("phong_door"));
    f.folder.add("materials/clip", materialFile("tools_clip"));
    BspWriter map;
    map.addMaterial("sky").addMaterial("door").addMaterial("clip");
    map.addSoup(0, quad(0), {0, 1, 2});   // world sky: kept
    map.addSoup(2, quad(0), {0, 1, 2});   // tools: never drawn
    map.addSoup(1, quad(5), {0, 1, 2});   // submodel 1
    map.addSoup(0, quad(9), {0, 1, 2});   // sky in submodel 1: dropped
    // The soup comments show the arguments as first soup and count. Submodel 0 takes soups 0 and
    // 1, and submodel 1 takes soups 2 and 3.
    map.addSubmodel(0, 2).addSubmodel(2, 2);
    // The script_brushmodel's "*1" ties submodel 1 to an entity, which moves its soups out of the
    // world batches.
    map.setEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n}\n");

    SceneGeometry g = f.build(map);
    ASSERT_EQ(f.scene.batches.size(), 1u);
    EXPECT_EQ(f.scene.batches[0].kind, kKindSky);
    ASSERT_EQ(f.scene.brushBatches.size(), 1u);
    const std::vector<Batch>& door = f.scene.brushBatches.at(1);
    ASSERT_EQ(door.size(), 1u);
    // The world sky takes indices 0 to 2, so the door starts at 3. The door's vertices are 8 to 10
    // because the tools soup still uses vertices 4 to 7 even though it is never drawn.
    EXPECT_EQ(door[0].firstIndex, 3u);
    EXPECT_EQ(door[0].indexCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin() + 3, g.indices.end()), (std::vector<uint32_t>{8, 9, 10}));
    const auto& bounds = f.scene.brushBounds.at(1);
    // Only the indexed vertices (5,0,0), (6,0,0) and (6,1,0) count toward the bounds. The quad's
    // unindexed z = 2 corner is not included, so the top of the box is 0.
    EXPECT_EQ(bounds[0], (tlm::game::Vec3{5, 0, 0}));
    EXPECT_EQ(bounds[1], (tlm::game::Vec3{6, 1, 0}));

    // Without a world the brush model stays in the world batches, sky included.
    Fixture viewer;
    viewer.folder.add("materials/sky", materialFile("sky"));
    viewer.folder.add("materials/door", materialFile("phong_door"));
    viewer.folder.add("materials/clip", materialFile("tools_clip"));
    // With noWorld true, the world batches hold two batches, sky and door, and no brush batches
    // are built.
    viewer.build(map, true);
    EXPECT_EQ(viewer.scene.batches.size(), 2u);
    EXPECT_TRUE(viewer.scene.brushBatches.empty());
}

// The distinct values 3 to 6 show which specular field ends up in which batch field.
MatInfo specularMaterial() {
    MatInfo m;
    m.specNormalMap = 3;
    m.specularMap = 4;
    m.specNormalSampler = 5;
    m.specMapSampler = 6;
    return m;
}

// The fourth argument of addSoup gives the two soups lightmaps 1 and 2. With 2 lightmaps, lightmap
// 2 is out of range. It becomes -1 with no specular maps and sorts ahead of lightmap 1. With 0
// lightmaps, both soups become -1 and merge into one batch. noSpecular and the additive kind keep
// the lightmaps but drop specular.
TEST(SceneBatches, LightmapBeyondTheLightmapsIsNeverSpecular) {
    BspWriter map;
    map.addMaterial("m");
    map.addSoup(0, quad(0), {0, 1, 2}, 1);
    map.addSoup(0, quad(0), {0, 1, 2}, 2);
    const std::string bytes = map.build();
    const tlm::assets::D3dBsp bsp(bytes);
    struct Case {
        int lightmaps;
        bool noSpecular;
        int kind;
        std::vector<std::array<int, 3>> batches;  // lightmap, specNormalMap, specularMap
    };
    const std::vector<Case> cases = {
        {2, false, kKindOpaque, {{-1, -1, -1}, {1, 3, 4}}},
        {3, false, kKindOpaque, {{1, 3, 4}, {2, 3, 4}}},
        {3, true, kKindOpaque, {{1, -1, -1}, {2, -1, -1}}},
        {3, false, kKindAdditive, {{1, -1, -1}, {2, -1, -1}}},
        {0, false, kKindOpaque, {{-1, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lightmaps << " lightmaps, kind " << c.kind);
        MatInfo m = specularMaterial();
        m.kind = c.kind;
        BatchGroups groups;
        std::unordered_map<int, std::array<tlm::game::Vec3, 2>> bounds;
        groupSoups(bsp, {m}, {0, 0}, c.lightmaps, c.noSpecular, groups, bounds);
        std::vector<uint32_t> indices;
        std::vector<Batch> batches;
        std::unordered_map<int, std::vector<Batch>> brush;
        emitBatches(groups, indices, batches, brush);
        ASSERT_EQ(batches.size(), c.batches.size());
        for (size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].lightmap, c.batches[i][0]);
            EXPECT_EQ(batches[i].specNormalMap, c.batches[i][1]);
            EXPECT_EQ(batches[i].specularMap, c.batches[i][2]);
            // The sampler is expected to be 0 whenever no specular maps are set, and 5, the
            // material's value, otherwise.
            EXPECT_EQ(batches[i].specNormalSampler, c.batches[i][1] < 0 ? 0 : 5);
        }
    }
}

// The child process sets TLM_NO_SPEC, reads the switch, unsets the variable and reads it again.
// Exit code 3 means the second read still returned true, so the value is cached after the first
// read. The "threadsafe" style runs the child as a fresh process, so the cache starts empty and
// does not leak into other tests.
TEST(SceneBatches, NoSpecSwitchIsReadOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process for the child
    EXPECT_EXIT(
        {
            setenv("TLM_NO_SPEC", "", 1);
            const bool first = noSpecularSwitch();
            unsetenv("TLM_NO_SPEC");
            std::exit(first && noSpecularSwitch() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

TEST(SceneBatches, KeyOrderSortsBatchesAndBatchesHoldTheirKey) {
    MatInfo a;
    a.kind = kKindBlended;
    a.colorMap = 7;
    a.alphaOne = true;
    a.isEffectMultiply = true;
    a.normalMap = 9;
    a.normalSampler = 4;
    a.detail = 2;
    MatInfo b = a;
    b.kind = kKindOpaque;
    // The two materials differ only in kind, and the opaque key sorts before the blended one.
    EXPECT_LT(worldBatchKey(b, 0, false), worldBatchKey(a, 0, false));
    const BatchKey key = worldBatchKey(a, 3, false);
    // batchFromKey adds the first index and count to the fields from the key. isEffect stays false
    // even though isEffectMultiply is true, so the two flags are carried separately.
    const Batch batch = batchFromKey(key, 6, 12);
    EXPECT_EQ(batch.kind, kKindBlended);
    EXPECT_EQ(batch.colorMap, 7);
    EXPECT_EQ(batch.lightmap, 3);
    EXPECT_EQ(batch.detail, 2);
    EXPECT_TRUE(batch.alphaOne);
    EXPECT_TRUE(batch.isEffectMultiply);
    EXPECT_FALSE(batch.isEffect);
    EXPECT_EQ(batch.normalMap, 9);
    EXPECT_EQ(batch.normalSampler, 4);
    EXPECT_EQ(batch.firstIndex, 6u);
    EXPECT_EQ(batch.indexCount, 12u);
    EXPECT_FALSE(batch.scroll);
    // A static model key gives a vertex-lit batch with no detail map and no specular map, even
    // from the same material.
    const Batch model = batchFromKey(staticModelBatchKey(a), 0, 0);
    EXPECT_EQ(model.lightmap, kVertexLit);
    EXPECT_EQ(model.detail, -1);
    EXPECT_EQ(model.specularMap, -1);
}

// A model of one bone whose first level has the given surfaces and materials.
void addModel(GameFolder& folder, const std::string& name, const std::vector<std::string>& materials, int surfaces,
              bool withSurfaces = true) {
    // Each surface is one triangle whose vertex offsets run along x as 0, 1, 2 at z = 1. The
    // colour alpha of 51 is checked later in the vertex wave values.
    tlm::test::XModelFile model;
    model.slots[0].name = name + "_lod0";
    model.materialLists.push_back({int16_t(materials.size()), materials});
    model.boneBoxes.push_back({{-1, -1, -1}, {1, 1, 1}});
    folder.add("xmodel/" + name, tlm::test::writeXModel(model));
    folder.add("xmodelparts/" + name + "_lod0", tlm::test::testSkeleton({{"root"}}));
    tlm::test::XModelSurfsFile surfs;
    for (int s = 0; s < surfaces; ++s) {
        tlm::test::XSurfsFileSurface surface;
        for (int i = 0; i < 3; ++i) {
            tlm::test::XSurfsFileVertex v;
            v.normal = {1, 0, 0};
            v.tangent = {0, 2, 0};
            v.color = {10, 20, 30, 51};
            v.texCoord = {float(i), 0.5f};
            v.offset = {float(i), 0, 1};
            surface.vertices.push_back(v);
        }
        surface.indices = {0, 1, 2};
        surfs.surfaces.push_back(surface);
    }
    // Leaving out the surfs file makes a broken model. The build must warn about it and skip it.
    if (withSurfaces)
        folder.add("xmodelsurfs/" + name + "_lod0", tlm::test::writeXModelSurfs(surfs));
}

TEST(SceneBatches, StaticModelsArePlacedScaledAndLit) {
    Fixture f;
    f.folder.add("materials/flag", materialFile("mc_flag", "cloth"));
    // "broken" is placed twice, yet the expected stderr holds a single warning line. The banner
    // has two surfaces, both using the flag material, which gives 6 vertices.
    addModel(f.folder, "banner", {"flag", "flag"}, 2);
    addModel(f.folder, "broken", {"flag"}, 1, false);
    BspWriter map;
    map.setEntities(
        "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"0 180 0\"\n\"suncolor\" \"1 1 1\"\n}\n"
        "{\n\"classname\" \"misc_model\"\n\"model\" \"xmodel/banner\"\n\"origin\" \"100 0 0\"\n\"angles\" \"0 90 0\"\n"
        "\"modelscale\" \"2\"\n}\n"
        "{\n\"classname\" \"misc_model\"\n\"model\" \"xmodel/broken\"\n}\n"
        "{\n\"classname\" \"misc_model\"\n\"model\" \"xmodel/broken\"\n}\n"
        "{\n\"classname\" \"script_model\"\n\"model\" \"xmodel/banner\"\n}\n");
    testing::internal::CaptureStderr();
    const SceneGeometry g = f.build(map);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "warning: xmodel/broken: missing parts or surfs\n");
    EXPECT_EQ(f.lines, "placed 1 static models (2 unique)\n");

    ASSERT_EQ(g.vertices.size(), 6u);
    // Vertex 2 has offset (2, 0, 1). Scaling by 2 gives (4, 0, 2). Turning 90 degrees about z
    // gives (0, 4, 2), and adding the origin gives (100, 4, 2). The normal (1, 0, 0) turns to (0,
    // 1, 0), and the tangent (0, 2, 0) turns to (-2, 0, 0), which is then normalised to -1.
    const GpuVertex& v = g.vertices[2];
    // Offset (2, 0, 1) scaled by 2 and turned 90 degrees about z.
    EXPECT_NEAR(v.position[0], 100.0f, 1e-4f);
    EXPECT_NEAR(v.position[1], 4.0f, 1e-4f);
    EXPECT_NEAR(v.position[2], 2.0f, 1e-4f);
    EXPECT_NEAR(v.normal[1], 1.0f, 1e-6f);
    EXPECT_NEAR(v.tangent[0], -1.0f, 1e-6f);  // normalised
    EXPECT_EQ(v.wave, (std::array<float, 2>{51.0f / 255.0f, 2.0f}));
    // For this material the colour comes out with its middle channels swapped and alpha set to
    // 255. The rock test below keeps 10, 20, 30, 51 and a zero wave.
    EXPECT_EQ(v.color, (std::array<uint8_t, 4>{10, 30, 20, 255}));
    EXPECT_EQ(v.uv, (std::array<float, 2>{2, 0.5f}));
    // No light grid: 0.45 plus nothing from the sun, whose visibility the empty grid zeroes.
    EXPECT_EQ(v.light, (std::array<float, 3>{0.45f, 0.45f, 0.45f}));
    // The separate tangent stream stays zero for model vertices. The model's tangent goes into the
    // vertex itself.
    EXPECT_EQ(g.tangents[2].tangent, (std::array<float, 3>{0, 0, 0}));

    ASSERT_EQ(f.scene.batches.size(), 1u);
    // Model batches are vertex lit, and their indices are rebased to run 0 to 5 across the two
    // surfaces.
    EXPECT_EQ(f.scene.batches[0].lightmap, kVertexLit);
    EXPECT_EQ(f.scene.batches[0].indexCount, 6u);
    EXPECT_EQ(g.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SceneBatches, StaticModelLightComesFromTheGridAndTheSun) {
    Fixture f;
    addModel(f.folder, "rock", {}, 1);
    // Eight flagged points of full light around (100, 0, 4).
    std::vector<tlm::test::LightGridPoint> points;
    for (int i = 0; i < 8; ++i) points.push_back({4099 + (i & 1), 4096 + ((i >> 1) & 1), 2048 + (i >> 2), true, 0});
    std::array<uint8_t, 24> full;
    full.fill(255);
    BspWriter map;
    map.setLump(tlm::assets::kLumpLightGridPoints, tlm::test::lightGridPointLump(points));
    map.setLump(tlm::assets::kLumpLightGridCoeffs, tlm::test::lightGridCoeffLump({full}));
    map.setEntities(
        "{\n\"classname\" \"worldspawn\"\n\"sundirection\" \"0 0 0\"\n\"suncolor\" \"1 1 1\"\n}\n"
        "{\n\"classname\" \"misc_model\"\n\"model\" \"xmodel/rock\"\n\"origin\" \"100 0 0\"\n}\n");
    const SceneGeometry g = f.build(map);
    ASSERT_EQ(g.vertices.size(), 3u);
    tlm::assets::LightGridCoeffs ones;
    for (auto& channel : ones) channel.fill(1.0f);
    // The expected light is the grid evaluated with all-ones coefficients toward (1, 0, 0), plus
    // 0.5.
    const auto grid = tlm::assets::LightGrid::evaluate(ones, {1, 0, 0});
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(g.vertices[0].light[size_t(a)], grid[size_t(a)] + 0.5f, 1e-5f);
    EXPECT_EQ(g.vertices[0].wave, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(g.vertices[0].color, (std::array<uint8_t, 4>{10, 20, 30, 51}));
}

TEST(SceneBatches, SurfacesBeyondTheMaterialNamesDrawWhiteWithoutAlphaTest) {
    Fixture f;
    f.folder.add("materials/leaf", materialFile("mc_alphatest", "leaf"));
    addModel(f.folder, "tree", {"leaf"}, 2);
    BspWriter map;
    map.setEntities("{\n\"classname\" \"script_model\"\n\"model\" \"xmodel/tree\"\n}\n");
    // Here noWorld is true, and the summary counts the script_model as placed.
    f.build(map, true);
    // The second surface has no material name. It draws as an opaque batch with colorMap 0 and no
    // alpha test, and it sorts ahead of the leaf batch at index 0.
    ASSERT_EQ(f.scene.batches.size(), 2u);
    EXPECT_EQ(f.scene.batches[0].colorMap, 0);
    EXPECT_EQ(f.scene.batches[0].alphaTest, 0);
    EXPECT_EQ(f.scene.batches[0].kind, kKindOpaque);
    EXPECT_EQ(f.scene.batches[0].firstIndex, 0u);
    EXPECT_EQ(f.scene.batches[1].colorMap, 1);
    EXPECT_EQ(f.scene.batches[1].alphaTest, 1);
    EXPECT_EQ(f.lines, "placed 1 static models (1 unique)\n");
}

TEST(SceneBatches, SunFromWorldspawn) {
    const auto entities = tlm::assets::parseEntities(
        "{\n\"classname\" \"worldspawn\"\n\"sunlight\" \"2\"\n\"ambient\" \"0.5\"\n\"suncolor\" \"1 0.5 0\"\n"
        "\"sundirection\" \"90 0 0\"\n}\n");
    tlm::game::Vec3 direction{0, 0, 1}, color{1, 1, 1};
    // The expected colour scales suncolor 1, 0.5, 0 to 0.75, 0.375, 0. A sundirection pitch of 90
    // gives a direction of (0, 0, -1).
    applySun(entities, direction, color);
    EXPECT_FLOAT_EQ(color[0], 0.75f);
    EXPECT_FLOAT_EQ(color[1], 0.375f);
    EXPECT_FLOAT_EQ(color[2], 0.0f);
    EXPECT_NEAR(direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(direction[1], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(direction[2], -1.0f);

    tlm::game::Vec3 d{0, 0, 1}, c{1, 1, 1};
    // With suncolor 0 0 0 and no sundirection, the colour is zeroed and the direction is left as
    // passed in.
    applySun(tlm::assets::parseEntities("{\n\"classname\" \"worldspawn\"\n\"suncolor\" \"0 0 0\"\n}\n"), d, c);
    EXPECT_EQ(c, (tlm::game::Vec3{0, 0, 0}));
    EXPECT_EQ(d, (tlm::game::Vec3{0, 0, 1}));
}

TEST(SceneBatches, StartViewIsTheFirstPlayerStartAwayFromTheOrigin) {
    // The start at (0, 0, 8) is close to the origin and is skipped. The second start is chosen
    // over the third, its z rises from 0 to 60, and its yaw comes from "angles". fov is 80, and
    // with no entities the origin is zero.
    const auto view = startViewOf(tlm::assets::parseEntities(
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 8\"\n\"angle\" \"30\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"100 200 0\"\n\"angles\" \"0 45 0\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"300 0 0\"\n\"angles\" \"0 10 0\"\n}\n"));
    EXPECT_EQ(view.origin, (tlm::game::Vec3{100, 200, 60}));
    EXPECT_EQ(view.yaw, 45.0f);
    EXPECT_EQ(view.pitch, 0.0f);
    EXPECT_EQ(view.fov, 80.0f);
    const auto none = startViewOf({});
    EXPECT_EQ(none.origin, (tlm::game::Vec3{0, 0, 0}));
}

TEST(SceneBatches, ParseVec3AndLightmapBlocks) {
    // A fourth number is ignored. Reading stops at the first non-number, which leaves the
    // remaining components 0, and an empty string gives all zeros.
    EXPECT_EQ(parseVec3(" 1.5\t-2 3e1 9"), (tlm::game::Vec3{1.5f, -2, 30}));
    EXPECT_EQ(parseVec3("4 x 5"), (tlm::game::Vec3{4, 0, 0}));
    EXPECT_EQ(parseVec3(""), (tlm::game::Vec3{0, 0, 0}));
    // Only whole blocks are counted: 10 MiB gives 2 and just under 4 MiB gives 0.
    EXPECT_EQ(lightmapBlockCount(10u << 20), 2u);
    EXPECT_EQ(lightmapBlockCount((4u << 20) - 1), 0u);
}

}  // namespace scene_batches_test
