#pragma once

// Everything the renderer keeps of one loaded map. The scene owns its GPU handles but its
// destructor never touches the GPU: they are released explicitly by the scene's owner.

#include "assets/xmodel.hpp"
#include "assets/xsurface.hpp"
#include "game/fx/marks.hpp"
#include "game/fx/outdoor_map.hpp"
#include "game/math.hpp"
#include "platform/gpu_resources.hpp"
#include "render/frame_records.hpp"
#include "render/gpu_mesh.hpp"
#include "render/scene_material.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::assets {
class LightGrid;
}
namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class CollisionWorld;
}

namespace tlm::render {

// A number no other scene of the process had: ids of textures and materials held outside a
// scene are kept with its `id`, so that they are never read under another scene.
uint64_t newSceneId();

struct Scene {
    struct Detail {
        int texture = 0;
        uint8_t sampler = 0;
        std::array<float, 2> scale{1.0f, 1.0f};
    };
    // A model kept on the CPU for skinning: its skeleton, its first level's surfaces and one
    // material per material name of that level.
    struct CpuModel {
        tlm::assets::XModelParts parts;
        std::vector<tlm::assets::XSurface> surfaces;
        std::vector<MatInfo> materials;
    };

    tlm::platform::GpuBuffer vertexBuffer;
    tlm::platform::GpuBuffer indexBuffer;
    tlm::platform::GpuBuffer tangentBuffer;
    tlm::platform::GpuTexture lightmapWeights;
    tlm::platform::GpuTexture specularity;
    std::vector<tlm::platform::GpuTexture> textures;  // index 0 is the 1x1 white texture
    std::vector<Detail> details;
    std::vector<std::pair<tlm::platform::GpuTexture, tlm::platform::GpuTexture>> lightmaps;  // coefficients, sun
    tlm::platform::GpuTexture blankCoeffs;
    tlm::platform::GpuTexture blankSun;
    std::vector<Batch> batches;
    tlm::platform::GpuTexture skyCube;
    std::vector<WaterMat> waterMats;
    std::unique_ptr<tlm::game::CollisionWorld> collision;
    tlm::game::MarkSystem marks;
    std::unique_ptr<tlm::assets::LightGrid> lightGrid;
    std::unordered_map<std::string, int> images;
    std::unordered_map<std::string, MatInfo> materials;
    std::map<std::string, int> techniqueSets;
    int materialSerial = 0;
    std::unordered_map<std::string, std::optional<GpuModel>> models;
    std::unordered_map<std::string, std::optional<CpuModel>> cpuModels;  // empty: failed to load
    std::unordered_map<int, std::vector<Batch>> brushBatches;
    std::unordered_map<int, std::array<tlm::game::Vec3, 2>> brushBounds;  // mins, maxs
    std::map<std::pair<int, std::string>, GpuModel> skinned;  // (slot, model or model@tag)
    tlm::game::Vec3 sunDirection{0.0f, 0.0f, 1.0f};
    tlm::game::Vec3 sunColor{1.0f, 1.0f, 1.0f};
    Camera startView{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 80.0f};
    tlm::game::OutdoorMap outdoor;
    std::unordered_map<std::string, bool> outdoorClouds;  // outdoorCloudMaterial's answers by material
    uint64_t id = newSceneId();  // a scene moved from is left with a new one

    Scene();
    ~Scene();
    Scene(Scene&& other) noexcept;
    // Takes every member of `other` and leaves it as a default scene. The GPU objects this
    // scene held must have been released before.
    Scene& operator=(Scene&& other) noexcept;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

// A scene without a map: the white texture, the blank lightmap pair and one-vertex buffers.
Scene emptyScene(const tlm::platform::GpuDevice& device);

// Called with each upload step's name before the step runs.
using SceneUploadStep = std::function<void(const std::string& step)>;

// The scene of "maps/<mapName>.d3dbsp". With `noWorld` brush models stay in the world and
// script models are placed like static models. A failed build releases every GPU object
// it had made before the error reaches the caller.
Scene loadScene(const tlm::platform::GpuDevice& device, const fs::Vfs& vfs, const std::string& mapName, bool noWorld,
                const SceneUploadStep& beforeUpload = {});

// Releases every GPU object the scene holds and leaves it a default scene.
void releaseScene(const tlm::platform::GpuDevice& device, Scene& scene);

}  // namespace tlm::render
