#pragma once

// The height textures of the scene's water materials.

#include "platform/gpu_resources.hpp"
#include "render/scene_material.hpp"

#include <cstdint>
#include <vector>

namespace tlm::render {

class Uploader;

// Stages the simulation's 8-bit chain at t seconds into the height texture's levels;
// nothing for a water material without both. The chain is built in `levels`, which keeps its
// storage for the next call.
void uploadWaterMap(Uploader& uploader, const WaterMat& water, float t, std::vector<std::vector<uint8_t>>& levels);

// An R8 texture of the simulation's side with its full mip chain, filled at time 0.
tlm::platform::GpuTexture createWaterHeightMap(Uploader& uploader, const std::shared_ptr<tlm::game::WaterSim>& sim);

}  // namespace tlm::render
