// Map bytes, a material file and an image into the CPU half of building a scene: every
// material of the map is the one file, every image the one image. The input starts with the
// map's and the material's lengths (4 bytes each, little-endian); the image is the rest.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "render/scene_batches.hpp"
#include "render/scene_materials.hpp"
#include "support/bsp_writer.hpp"
#include "support/game_folder.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"
#include "support/zki_writer.hpp"

#include <iostream>
#include <stdexcept>

namespace {

// Built once. It holds the model that the seed map's misc_model names, with one material list
// naming "m", a skeleton with a root bone and one triangle surface. Each run then overwrites
// "materials/m" and the image.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool ready = [] {
        tlm::test::XModelFile model;
        model.slots[0].name = "box_lod0";
        model.materialLists.push_back({1, {"m"}});
        model.boneBoxes.push_back({{-1, -1, -1}, {1, 1, 1}});
        f.add("xmodel/box", tlm::test::writeXModel(model));
        f.add("xmodelparts/box_lod0", tlm::test::testSkeleton({{"root"}}));
        tlm::test::XModelSurfsFile surfs;
        surfs.surfaces.push_back({0, std::vector<tlm::test::XSurfsFileVertex>(3), {0, 1, 2}});
        f.add("xmodelsurfs/box_lod0", tlm::test::writeXModelSurfs(surfs));
        return true;
    }();
    (void)ready;
    return f;
}

// Two materials, a soup of three vertices for each, two submodels and entity text: worldspawn with
// sun values, a brush model using submodel 1, a scaled and rotated misc_model of the box, and a
// player start.
std::string seedMap() {
    tlm::test::BspWriter w;
    w.addMaterial("m").addMaterial("other");
    tlm::assets::BspVertex v;
    v.position = {1, 2, 3};
    w.addSoup(0, {v, v, v}, {0, 1, 2});
    w.addSoup(1, {v, v, v}, {2, 1, 0}, 3);
    w.addSubmodel(0, 1).addSubmodel(1, 1);
    w.setEntities(
        "{\n\"classname\" \"worldspawn\"\n\"suncolor\" \"1 0.5 0\"\n\"sundirection\" \"-45 30 0\"\n}\n"
        "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n}\n"
        "{\n\"classname\" \"misc_model\"\n\"model\" \"xmodel/box\"\n\"modelscale\" \"2\"\n\"angles\" \"10 20 30\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"1 2 3\"\n}\n");
    return w.build();
}

// Writes the map and material lengths as 4 bytes each, low byte first, then the three parts. For
// example, a 258-byte map gives 02 01 00 00.
std::string framed(const std::string& map, const std::string& material, const std::string& image) {
    std::string out;
    for (const size_t n : {map.size(), material.size()})
        for (int b = 0; b < 4; ++b) out += char((n >> (8 * b)) & 0xFF);
    return out + map + material + image;
}

// The three parts; lengths beyond the input are cut to what is there.
std::array<std::string_view, 3> unframed(std::string_view in) {
    // With fewer than 8 bytes, both lengths cannot be read, so all three parts are empty.
    if (in.size() < 8)
        return {"", "", ""};
    size_t lengths[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b) lengths[k] |= size_t(uint8_t(in[size_t(4 * k + b)])) << (8 * b);
    in.remove_prefix(8);
    // substr cuts an oversized length to what remains. For example, lengths 100 and 50 with 120
    // bytes after the header give a 100-byte map, a 20-byte material and an empty image.
    const std::string_view map = in.substr(0, lengths[0]);
    in.remove_prefix(map.size());
    const std::string_view material = in.substr(0, lengths[1]);
    in.remove_prefix(material.size());
    return {map, material, in};
}

}  // namespace

// Both seeds share the map and the image and differ only in the material. Every texture names
// image "i", the one image file the folder holds.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::assets::Material m;
    m.techniqueSet = "phong_spec_detail_flag";
    m.textures.push_back({"colorMap", 1, 2, "i", {}});
    m.textures.push_back({"normalMap", 2, 3, "i", {}});
    m.textures.push_back({"specularMap", 3, 4, "i", {}});
    m.textures.push_back({"detailMap", 4, 2, "i", {}});
    m.constants.push_back({"detailScale", {2, 3, 0, 0}});
    tlm::assets::Material water;
    water.techniqueSet = "water";
    water.textures.push_back({"cubicEnvMap", 1, 2, "i", {}});
    const std::string image = tlm::test::zkiFile(11, 0, 8, 8, std::string(8 + 8 + 32, '\x55'));
    const std::string map = seedMap();
    return {{"phong", framed(map, tlm::test::writeMaterial(m), image)},
            {"water", framed(map, tlm::test::writeMaterial(water), image)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The map is parsed straight from its part; the material and the image go through the folder,
    // where every lookup of them finds this input.
    const auto parts = unframed(tlm::fuzz::input(data, size));
    tlm::test::GameFolder& f = folder();
    f.add("materials/m", parts[1]);
    f.add("images/i.zki", parts[2]);
    // Setting failbit silences both streams while building; they are cleared after the try,
    // including after a caught runtime_error.
    std::cerr.setstate(std::ios::failbit);  // warnings are expected
    std::cout.setstate(std::ios::failbit);
    try {
        const tlm::assets::D3dBsp map(parts[0]);
        tlm::render::Scene scene;
        tlm::render::SceneImages images;
        // Any image name reads "images/<name>.zki". A missing file gives 0; otherwise the image is
        // parsed and its levels are built with both flag values, giving 1.
        images.image = [&](const std::string& name) {
            const auto bytes = f.vfs().read("images/" + name + ".zki");
            if (!bytes)
                return 0;
            const auto image = tlm::assets::parseZki({bytes->data(), bytes->size()});
            tlm::render::imageLevels(image, true);
            tlm::render::imageLevels(image, false);
            return 1;
        };
        // Only the cube parsing and its levels are exercised; an empty GpuTexture is always
        // returned.
        images.cube = [&](const std::string& name) {
            const auto bytes = f.vfs().read("images/" + name + ".zki");
            if (bytes)
                tlm::render::cubeLevels(tlm::assets::parseZki({bytes->data(), bytes->size()}));
            return tlm::platform::GpuTexture{};
        };
        // Each material name in the map is built through buildMaterial with the same image
        // callbacks, so every material of the map comes from the one fuzzed file.
        tlm::render::buildSceneGeometry(scene, f.vfs(), map, false, [&](const std::string& name) {
            return tlm::render::buildMaterial(scene, f.vfs(), name, images);
        });
    } catch (const std::runtime_error&) {
    }
    std::cerr.clear();
    std::cout.clear();
    return 0;
}
