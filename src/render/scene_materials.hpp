#pragma once

// Materials and images of a scene. The CPU half turns material bytes into a MatInfo and an
// image into the levels to upload; the GPU half creates the textures through an Uploader.
// Every error is a warning on standard error; results are cached per scene.

#include "assets/zki.hpp"
#include "platform/gpu_device.hpp"
#include "platform/gpu_resources.hpp"
#include "render/scene.hpp"
#include "render/uploader.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::render {

// How a material's images become textures: a 2D image gives a texture index (0 when none),
// a six-face image a cube texture (none when it cannot be had), a water simulation its
// height texture (none when unset).
struct SceneImages {
    std::function<int(const std::string& image)> image;
    std::function<tlm::platform::GpuTexture(const std::string& image)> cube;
    std::function<tlm::platform::GpuTexture(const std::shared_ptr<tlm::game::WaterSim>& sim)> heightMap;
};

// The CPU half of sceneMaterial: the material file, its technique set and the scene's
// caches, with images loaded through `images`.
MatInfo buildMaterial(Scene& scene, const fs::Vfs& vfs, const std::string& name, const SceneImages& images);

MatInfo sceneMaterial(Scene& scene, const tlm::platform::GpuDevice& device, Uploader& uploader, const fs::Vfs& vfs,
                      const std::string& name);
// The texture index of the image "images/<name>.zki"; 0 (white) when it has none.
int sceneImage(Scene& scene, const tlm::platform::GpuDevice& device, Uploader& uploader, const fs::Vfs& vfs,
               const std::string& name);
// The six-face image "images/<name>.zki" as an RGBA8 cube, or none.
tlm::platform::GpuTexture loadCubeImage(const tlm::platform::GpuDevice& device, Uploader& uploader,
                                        const fs::Vfs& vfs, const std::string& name);

// A 2D image's texture and the bytes of each of its levels, largest first.
struct ImageLevels {
    tlm::platform::TextureDesc desc;
    std::vector<std::vector<uint8_t>> levels;
};

// Block-compressed images keep their blocks when `bcTextures` (down to the first level
// whose sides are not multiples of 4), else those levels decoded; others every level as RGBA.
ImageLevels imageLevels(const assets::ZkiImage& image, bool bcTextures);
// The six faces of the first level as RGBA, face f for the cube's layer f.
ImageLevels cubeLevels(const assets::ZkiImage& image);

// Creates the texture and stages its levels (layer by layer for a cube).
tlm::platform::GpuTexture uploadImage(Uploader& uploader, const ImageLevels& image);

}  // namespace tlm::render
