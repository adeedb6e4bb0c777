/*
 * Keeps a water material's R8 height texture in step with its simulation. createWaterHeightMap
 * sizes the texture with a full mip chain and fills it once at time 0 through uploadWaterMap,
 * which has the simulation write its 8-bit level chain and stages each level through the uploader.
 */
#include "render/water.hpp"

#include "game/fx/watersim.hpp"
#include "render/uploader.hpp"

#include <algorithm>
#include <vector>

namespace tlm::render {

void uploadWaterMap(Uploader& uploader, const WaterMat& water, float t, std::vector<std::vector<uint8_t>>& levels) {
    if (!water.sim || !water.heightMap)
        return;
    water.sim->updateL8(t, levels);
    unsigned side = unsigned(water.sim->params.size);
    for (size_t i = 0; i < levels.size(); ++i) {
        uploader.texture(water.heightMap, unsigned(i), 0, side, side, levels[i].data(), levels[i].size());
        // The side halves per level but never drops below 1, e.g. 8, 4, 2, 1.
        side = std::max(side / 2, 1u);
    }
}

tlm::platform::GpuTexture createWaterHeightMap(Uploader& uploader, const std::shared_ptr<tlm::game::WaterSim>& sim) {
    const int n = sim->params.size;
    // Counts levels down to 1x1: for n = 256 the loop stops when 256 >> 9 is 0, giving 9 levels.
    int levels = 1;
    while ((n >> levels) > 0) ++levels;
    tlm::platform::TextureDesc desc;
    desc.format = tlm::platform::TextureFormat::R8;
    desc.width = desc.height = n;
    desc.levels = levels;
    WaterMat water;
    water.sim = sim;
    water.heightMap = tlm::platform::createTexture(desc);
    // If the first upload throws, the new texture is released before rethrowing, so no texture
    // handle is left behind.
    try {
        std::vector<std::vector<uint8_t>> levels;
        uploadWaterMap(uploader, water, 0.0f, levels);
    } catch (...) {
        tlm::platform::releaseTexture(water.heightMap);
        throw;
    }
    return water.heightMap;
}

}  // namespace tlm::render
