#include "render/scene.hpp"

#include "assets/lightgrid.hpp"
#include "game/collision/collision_world.hpp"

namespace tlm::render {

Scene::Scene() = default;
Scene::~Scene() = default;

Scene::Scene(Scene&& other) noexcept { *this = std::move(other); }

Scene& Scene::operator=(Scene&& other) noexcept {
    if (this == &other)
        return *this;
    const Scene empty;
    vertexBuffer = std::exchange(other.vertexBuffer, {});
    indexBuffer = std::exchange(other.indexBuffer, {});
    tangentBuffer = std::exchange(other.tangentBuffer, {});
    lightmapWeights = std::exchange(other.lightmapWeights, {});
    specularity = std::exchange(other.specularity, {});
    textures = std::exchange(other.textures, {});
    details = std::exchange(other.details, {});
    lightmaps = std::exchange(other.lightmaps, {});
    blankCoeffs = std::exchange(other.blankCoeffs, {});
    blankSun = std::exchange(other.blankSun, {});
    batches = std::exchange(other.batches, {});
    skyCube = std::exchange(other.skyCube, {});
    waterMats = std::exchange(other.waterMats, {});
    collision = std::exchange(other.collision, {});
    lightGrid = std::exchange(other.lightGrid, {});
    images = std::exchange(other.images, {});
    materials = std::exchange(other.materials, {});
    techniqueSets = std::exchange(other.techniqueSets, {});
    materialSerial = std::exchange(other.materialSerial, empty.materialSerial);
    models = std::exchange(other.models, {});
    brushBatches = std::exchange(other.brushBatches, {});
    brushBounds = std::exchange(other.brushBounds, {});
    skinned = std::exchange(other.skinned, {});
    sunDirection = std::exchange(other.sunDirection, empty.sunDirection);
    sunColor = std::exchange(other.sunColor, empty.sunColor);
    startView = std::exchange(other.startView, empty.startView);
    return *this;
}

}  // namespace tlm::render
