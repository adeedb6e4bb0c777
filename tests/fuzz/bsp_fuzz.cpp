// A BSP map: header, lumps, submodel soups, entity text and lightmap blocks.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "support/bsp_writer.hpp"

#include <stdexcept>

using tlm::assets::BspVertex;

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    // The empty writer gets nothing added, while the map seed fills materials, two soups, two
    // submodels, entity text and a light grid lump, giving the fuzzer a small and a fuller
    // starting file.
    tlm::test::BspWriter empty;
    tlm::test::BspWriter map;
    map.addMaterial("wood", 1, 2).addMaterial("metal");
    BspVertex v;
    v.position = {1, 2, 3};
    map.addSoup(0, {v, v, v}, {0, 1, 2});
    map.addSoup(1, {v, v, v, v}, {0, 1, 2, 2, 3, 0});
    map.addSubmodel(0, 2).addSubmodel(1, 1);
    map.setEntities("{\n\"classname\" \"worldspawn\"\n}\n{\n\"origin\" \"1 2 3\"\n\"classname\" \"info_null\"\n}\n");
    map.setLump(tlm::assets::kLumpLightGridPoints, std::string(16, '\0'));
    return {{"empty", empty.build()}, {"map", map.build()}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tlm::assets::D3dBsp bsp(tlm::fuzz::input(data, size));
        for (int i = 0; i < tlm::assets::kBspLumpCount; ++i) bsp.lump(i);
        // Indices -1 to 3 cover one below zero and two past the two submodels that the map seed
        // defines.
        for (int m = -1; m < 4; ++m) bsp.modelSoups(m);
        std::string_view lightmaps = bsp.lump(tlm::assets::kLumpLightmaps);
        // Only whole blocks are split, so a trailing partial block is skipped; two blocks plus
        // five bytes give two calls.
        for (size_t at = 0; at + tlm::assets::kLightmapBlockSize <= lightmaps.size();
             at += tlm::assets::kLightmapBlockSize)
            tlm::assets::splitLightmap(lightmaps.substr(at, tlm::assets::kLightmapBlockSize));
        // entities() parses the entity text, and looking up classname exercises key lookup on each
        // parsed entity.
        for (const auto& entity : bsp.entities()) entity.get("classname");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
