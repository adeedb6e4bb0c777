/*
 * Builds the renderer's picture-test map and every file it names. featureMap lays out boxes with
 * MapBuilder and adds a worldspawn and a player start. renderMapFiles pairs the map with materials
 * from writeMaterial and images from zkiFile. Each material names its technique and images by the
 * same strings used for the file names here, so renaming either side breaks the lookup. Images
 * come from colour functions that map a pixel's (x, y) to RGBA.
 */
#include "support/render_map.hpp"

#include "assets/material.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/material_writer.hpp"
#include "support/zki_writer.hpp"

#include <cstdint>

namespace tlm::test {

namespace {

using Rgba = std::array<int, 4>;

// One level of ARGB32 pixels (bytes B, G, R, A), one face after another; flags 2 (one level)
// and 4 (a cube of six faces).
template <typename F>
std::string image(int side, bool cube, F color) {
    // Pixels go face after face and row after row, so the six faces of a cube are identical copies
    // of one colour function.
    std::string pixels;
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const Rgba c = color(x, y);
                pixels += {char(c[2]), char(c[1]), char(c[0]), char(c[3])};
            }
    return zkiFile(1, uint8_t(cube ? 2 | 4 : 2), int16_t(side), int16_t(side), pixels);
}

// A 4 x 4 image of one colour, for materials that need no pattern.
std::string flat(Rgba color, bool cube = false) {
    return image(4, cube, [color](int, int) { return color; });
}

// Only a texture named colorMap gets the colour-map semantic; every other name gets 3.
assets::MaterialTexture texture(const std::string& name, const std::string& image) {
    return {name, 0, name == "colorMap" ? assets::kSemanticColorMap : uint8_t(3), image, {}};
}

std::string material(const std::string& technique, std::vector<assets::MaterialTexture> textures,
                     std::vector<assets::MaterialConstant> constants = {}) {
    assets::Material m;
    m.techniqueSet = technique;
    m.textures = std::move(textures);
    m.constants = std::move(constants);
    return writeMaterial(m);
}

// The walls, floor and sky close the yard on every side and above. Its inside runs from x -64 to
// 640 and from y -320 to 320, which gives the 704 x 640 units of the header.
std::string featureMap() {
    MapBuilder map;
    const int floor = map.material("render/floor", 1);
    const int brick = map.material("render/brick", 1);
    const int detail = map.material("render/detail", 1);
    const int fence = map.material("render/fence", 1);
    const int water = map.material("render/water", 0x20);
    // Outside the outdoor map's trace mask, as a sky is.
    const int sky = map.material("render/sky", 4);
    map.box({-80, -336, -16}, {656, 336, 0}, floor);
    map.box({-80, -336, kRenderMapSkyZ}, {656, 336, kRenderMapSkyZ + 1}, sky);
    map.box({640, -336, 0}, {656, 336, kRenderMapSkyZ}, brick);
    map.box({-80, -336, 0}, {-64, 336, kRenderMapSkyZ}, brick);
    map.box({-64, 320, 0}, {640, 336, kRenderMapSkyZ}, brick);
    map.box({-64, -336, 0}, {640, -320, kRenderMapSkyZ}, brick);
    // The detail wall stands in front of the far brick wall and covers only its y < 0 half.
    map.box({600, -320, 0}, {640, 0, kRenderMapSkyZ}, detail);
    map.box({64, 0, 200}, {640, 320, 216}, brick);  // the roof over the left half
    // The fence is 4 units thick, 160 units wide along y (40 to 200) and 160 tall, and it stands
    // in the roofed +y half.
    map.box({300, 40, 0}, {304, 200, 160}, fence);
    // The water box sinks to the floor's underside and rises 4 units above the floor's top, on the
    // -y side.
    map.box({120, -240, -16}, {440, -40, 4}, water);
    map.drawableFaces();
    map.entities(entityText({{{"classname", "worldspawn"}, {"sundirection", "-50 40 0"}, {"suncolor", "1 0.95 0.85"}},
                             {{"classname", "info_player_start"}, {"origin", "0 0 -12"}, {"angles", "0 0 0"}}}));
    return map.build();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> renderMapFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("maps/" + std::string(kRenderMapName) + ".d3dbsp", featureMap());

    files.emplace_back("materials/render/floor", material("l_render", {texture("colorMap", "render_checker")}));
    // Surfaces of this technique take dynamic lights.
    files.emplace_back("materials/techniquesets/l_render.techset", "\"pointlight no fog\"\n");
    // A 64-pixel checker of 32-pixel squares. For example, pixel (40, 10) gives 1 + 0, which is
    // odd, so it is 150; pixel (10, 10) gives 0, so it is 110.
    files.emplace_back("images/render_checker.zki", image(64, false, [](int x, int y) {
                           const int g = (x / 32 + y / 32) % 2 ? 150 : 110;
                           return Rgba{g, g, g, 255};
                       }));
    files.emplace_back("materials/render/brick", material("l_render", {texture("colorMap", "render_brick")}));
    files.emplace_back("images/render_brick.zki", flat({170, 80, 60, 255}));

    // Bars 32 units apart and 16 wide; the gaps between them are clear.
    files.emplace_back("materials/render/fence", material("l_alphatest", {texture("colorMap", "render_bars")}));
    // Each 64-pixel row holds two opaque yellow runs of 16 pixels and two runs with alpha 0.
    files.emplace_back("images/render_bars.zki", image(64, false, [](int x, int) {
                           return x % 32 < 16 ? Rgba{230, 200, 40, 255} : Rgba{0, 0, 0, 0};
                       }));

    // A flat grey under black and white stripes 32 units wide.
    files.emplace_back("materials/render/detail",
                       material("phong_detail",
                                {texture("colorMap", "render_grey"), texture("detailMap", "render_stripes")},
                                {{"detailScale", {0.25f, 0.25f, 0.0f, 0.0f}}}));
    files.emplace_back("images/render_grey.zki", flat({128, 128, 128, 255}));
    // Stripes switch every 8 pixels: 255 while x % 16 is below 8, 0 otherwise.
    files.emplace_back("images/render_stripes.zki", image(64, false, [](int x, int) {
                           const int g = x % 16 < 8 ? 255 : 0;
                           return Rgba{g, g, g, 255};
                       }));

    // This texture names no image; it carries only the numbers in its last field.
    const assets::MaterialTexture waves{
        "waterMap", 0, assets::kSemanticWater, "", {16, {256.0f, 256.0f, 4.0f, 30.0f, 1.0f, 0.5f}}};
    files.emplace_back("materials/render/water", material("water", {texture("cubicEnvMap", "render_env"), waves},
                                                          {{"waterColor", {0.0f, 0.25f, 0.5f, 1.0f}}}));
    // A cube image gives the environment map six faces of one colour.
    files.emplace_back("images/render_env.zki", flat({40, 200, 90, 255}, true));

    std::string skyMaterial = material("sky", {texture("colorMap", "render_sky")});
    // Overwrites one byte at a fixed offset of writeMaterial's output, so a change to that
    // writer's layout changes what this byte is.
    skyMaterial[12] = char(8);  // left out of the outdoor map's bounds
    files.emplace_back("materials/render/sky", skyMaterial);
    files.emplace_back("images/render_sky.zki", flat({70, 130, 230, 255}, true));

    // Pulls the picture along the sprite's first axis.
    files.emplace_back("materials/render/distort", material("distortion", {texture("colorMap", "render_push")},
                                                            {{"distortionScale", {1.0f, 1.0f, 0.0f, 0.0f}}}));
    files.emplace_back("images/render_push.zki", flat({255, 128, 0, 255}));
    files.emplace_back("materials/render/feather",
                       material("effect_zfeather_outdoor", {texture("colorMap", "render_orange")},
                                {{"featherParms", {0.05f, 0.0f, 0.0f, 0.0f}}}));
    files.emplace_back("images/render_orange.zki", flat({255, 140, 0, 255}));
    return files;
}

}  // namespace tlm::test
