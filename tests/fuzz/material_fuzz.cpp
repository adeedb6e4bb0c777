// A material file.
#include "fuzz.hpp"

#include "assets/material.hpp"
#include "support/material_writer.hpp"

#include <stdexcept>

using tlm::assets::Material;
using tlm::assets::MaterialTexture;

// The seeds are written by writeMaterial: a plain material with two textures and one constant, a
// water material whose texture carries water data, and a default Material.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    Material plain;
    plain.name = "wc/wood";
    plain.techniqueSet = "mc_l_sm_r0c0";
    plain.textures.push_back({"colorMap", 0x62, tlm::assets::kSemanticColorMap, "wood_col", {}});
    plain.textures.push_back({"normalMap", 0x62, 3, "wood_nml", {}});
    plain.constants.push_back({"envMapParms", {0.5f, 1.0f, 2.0f, 0.0f}});
    Material water;
    water.name = "wc/water";
    water.secondName = "water2";
    water.techniqueSet = "wc_water";
    // The water texture has an empty image name; its water field is filled in on the next line.
    MaterialTexture wave{"waterMap", 0x40, tlm::assets::kSemanticWater, "", {}};
    wave.water = {64, {1, 2, 3, 4, 5, 6}};
    water.textures.push_back(wave);
    return {{"plain", tlm::test::writeMaterial(plain)}, {"water", tlm::test::writeMaterial(water)},
            {"empty", tlm::test::writeMaterial(Material{})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parses the input and asks the result for its colour image; failures surfacing as
    // std::runtime_error are expected and ignored.
    try {
        tlm::assets::parseMaterial(tlm::fuzz::input(data, size)).colorImage();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
