#pragma once

// The height textures of the scene's water materials.

#include "platform/gpu_resources.hpp"
#include "render/scene_material.hpp"

namespace tlm::render {

class Uploader;

// Stages the simulation's 8-bit chain at t seconds into the height texture's levels;
// nothing for a water material without both.
void uploadWaterMap(Uploader& uploader, const WaterMat& water, float t);

// An R8 texture of the simulation's side with its full mip chain, filled at time 0.
tlm::platform::GpuTexture createWaterHeightMap(Uploader& uploader, const std::shared_ptr<tlm::game::WaterSim>& sim);

}  // namespace tlm::render
