/*
 * Builds, moves and tears down the GPU side of a Scene. loadScene reads a map through the Vfs,
 * builds geometry and materials, and sends textures and buffers through one Uploader. emptyScene
 * makes the same fallback objects without a map. Both release everything made so far through
 * releaseScene if a step throws. The move assignment hands handles over so that only one Scene
 * holds each of them.
 */
#include "render/scene.hpp"

#include "assets/d3dbsp.hpp"
#include "assets/lightgrid.hpp"
#include "fs/vfs.hpp"
#include "game/collision/collision_world.hpp"
#include "render/scene_batches.hpp"
#include "render/scene_materials.hpp"
#include "render/uploader.hpp"
#include "util/ascii.hpp"

#include <atomic>
#include <iostream>
#include <stdexcept>

namespace tlm::render {

using namespace tlm::platform;

uint64_t newSceneId() {
    // Starts at 1 and is atomic, so scenes built on different threads still get distinct ids.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

Scene::Scene() = default;
Scene::~Scene() = default;

// The member initializers run first, so this draws a fresh id that the assignment then overwrites.
Scene::Scene(Scene&& other) noexcept { *this = std::move(other); }

Scene& Scene::operator=(Scene&& other) noexcept {
    if (this == &other)
        return *this;
    // A default scene supplies reset values for members whose defaults are not empty. Building it
    // draws a fresh id, which is how `other` ends up with a new one.
    const Scene empty;
    // Each exchange leaves the moved-from member empty, so releasing `other` afterwards touches no
    // object now owned here.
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
    marks = std::exchange(other.marks, {});
    lightGrid = std::exchange(other.lightGrid, {});
    images = std::exchange(other.images, {});
    materials = std::exchange(other.materials, {});
    techniqueSets = std::exchange(other.techniqueSets, {});
    materialSerial = std::exchange(other.materialSerial, empty.materialSerial);
    models = std::exchange(other.models, {});
    cpuModels = std::exchange(other.cpuModels, {});
    brushBatches = std::exchange(other.brushBatches, {});
    brushBounds = std::exchange(other.brushBounds, {});
    skinned = std::exchange(other.skinned, {});
    sunDirection = std::exchange(other.sunDirection, empty.sunDirection);
    sunColor = std::exchange(other.sunColor, empty.sunColor);
    startView = std::exchange(other.startView, empty.startView);
    outdoor = std::exchange(other.outdoor, {});
    outdoorClouds = std::exchange(other.outdoorClouds, {});
    id = std::exchange(other.id, empty.id);
    return *this;
}

namespace {

// 64 << 20 bytes, the largest piece fillBuffer hands to the uploader at once.
constexpr std::size_t kUploadPiece = std::size_t(64) << 20;

// One level of one layer, uploaded as given.
ImageLevels solidTexture(TextureKind kind, TextureFormat format, int layers, std::vector<uint8_t> texel) {
    ImageLevels image;
    image.desc.kind = kind;
    image.desc.format = format;
    image.desc.layers = layers;
    image.levels.push_back(std::move(texel));
    return image;
}

GpuTexture layeredBlank(Uploader& uploader) {
    TextureDesc desc{TextureKind::Array2D, TextureFormat::Rgba8, 1, 1, 3, 1, 1};
    GpuTexture texture = createTexture(desc);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    // The texture is not yet in any scene, so it is released here if an upload throws.
    try {
        for (unsigned layer = 0; layer < 3; ++layer) uploader.texture(texture, 0, layer, 1, 1, zeros, 4);
    } catch (...) {
        releaseTexture(texture);
        throw;
    }
    return texture;
}

// Fills a buffer through the staging memory, at most 64 MiB at a time.
void fillBuffer(Uploader& uploader, const GpuBuffer& buffer, const void* data, std::size_t bytes) {
    const auto* from = static_cast<const uint8_t*>(data);
    // Example: 150 MiB goes as pieces of 64, 64 and 22 MiB at offsets 0, 64 and 128 MiB; zero
    // bytes makes no call.
    for (std::size_t offset = 0; offset < bytes; offset += kUploadPiece) {
        const std::size_t len = std::min(kUploadPiece, bytes - offset);
        uploader.buffer(buffer, offset, from + offset, len);
    }
}

void uploadLightmaps(Uploader& uploader, std::string_view lump, Scene& scene) {
    // Integer division drops a trailing partial block. buildSceneGeometry counts lightmaps the
    // same way, which keeps batch lightmap numbers within this list.
    const std::size_t blocks = lightmapBlockCount(lump.size());
    for (std::size_t b = 0; b < blocks; ++b) {
        // Each block gives four parts: three 512x512 BGRA layers and one 1024x1024 single-channel
        // image.
        const auto parts = assets::splitLightmap(lump.substr(b * assets::kLightmapBlockSize, assets::kLightmapBlockSize));
        // The pair enters the scene before its textures are filled, so releaseScene reaches them
        // if an upload throws.
        auto& pair = scene.lightmaps.emplace_back();
        pair.first = createTexture({TextureKind::Array2D, TextureFormat::Rgba8, 512, 512, 3, 1, 1});
        for (unsigned layer = 0; layer < 3; ++layer)
            uploader.texture(pair.first, 0, layer, 512, 512, parts[layer].data(), parts[layer].size(), PixelOrder::Bgra);
        pair.second = createTexture({TextureKind::Tex2D, TextureFormat::R8, 1024, 1024, 1, 1, 1});
        uploader.texture(pair.second, 0, 0, 1024, 1024, parts[3].data(), parts[3].size());
    }
}

void uploadGeometry(Uploader& uploader, const SceneGeometry& geometry, Scene& scene, const SceneUploadStep& step) {
    step("vertex buffer");
    // Both buffers are created before either is filled, and the fills use each buffer's own byte
    // size.
    scene.vertexBuffer = createBuffer(BufferKind::Vertex, geometry.vertices.size() * sizeof(GpuVertex));
    step("index buffer");
    scene.indexBuffer = createBuffer(BufferKind::Index, geometry.indices.size() * sizeof(uint32_t));
    fillBuffer(uploader, scene.vertexBuffer, geometry.vertices.data(), scene.vertexBuffer.bytes);
    fillBuffer(uploader, scene.indexBuffer, geometry.indices.data(), scene.indexBuffer.bytes);
    step("tangent buffer");
    // One tangent frame per vertex, because both geometry builders push one for every vertex.
    scene.tangentBuffer = createBuffer(BufferKind::Vertex, geometry.tangents.size() * sizeof(GpuTangentFrame));
    fillBuffer(uploader, scene.tangentBuffer, geometry.tangents.data(), scene.tangentBuffer.bytes);
}

void uploadTables(Uploader& uploader, Scene& scene, const SceneUploadStep& step) {
    step("specularity table");
    // The shift comes from TLM_COS_SHIFT, which is read once per process.
    const std::vector<uint8_t> specularity = specularityTable(cosinePowerShiftDvar());
    // 32 by 256 matches specularityTable's layout of column + 32 * row.
    scene.specularity = createTexture({TextureKind::Tex2D, TextureFormat::R8, 32, 256, 1, 1, 1});
    uploader.texture(scene.specularity, 0, 0, 32, 256, specularity.data(), specularity.size());
    step("lightmap weights table");
    const std::vector<uint8_t> weights = lightmapWeightsTable();
    scene.lightmapWeights = createTexture({TextureKind::Tex2D, TextureFormat::Rgba8, 32, 32, 1, 1, 1});
    uploader.texture(scene.lightmapWeights, 0, 0, 32, 32, weights.data(), weights.size());
}

void release(GpuModel& model) {
    releaseBuffer(model.vertexBuffer);
    releaseBuffer(model.indexBuffer);
}

}  // namespace

Scene emptyScene(const GpuDevice& device) {
    Scene scene;
    try {
        Uploader uploader(device, true);
        // Pushed first so the white texture is index 0, as in a loaded scene.
        scene.textures.push_back(
            uploadImage(uploader, solidTexture(TextureKind::Tex2D, TextureFormat::Rgba8, 1, {0xFF, 0xFF, 0xFF, 0xFF})));
        scene.blankCoeffs = layeredBlank(uploader);
        scene.blankSun = uploadImage(uploader, solidTexture(TextureKind::Tex2D, TextureFormat::R8, 1, {0}));
        // One-element buffers, created but not filled here.
        scene.vertexBuffer = createBuffer(BufferKind::Vertex, sizeof(GpuVertex));
        scene.indexBuffer = createBuffer(BufferKind::Index, sizeof(uint32_t));
        // A failing flush also takes the release path below.
        uploader.flush();
    } catch (...) {
        releaseScene(device, scene);
        throw;
    }
    return scene;
}

Scene loadScene(const GpuDevice& device, const fs::Vfs& vfs, const std::string& mapName, bool noWorld,
                const SceneUploadStep& beforeUpload) {
    // An empty callback is replaced by a no-op, so each step can be called unconditionally.
    const SceneUploadStep step = beforeUpload ? beforeUpload : [](const std::string&) {};
    const std::string path = "maps/" + mapName + ".d3dbsp";
    const auto bytes = vfs.read(path);
    if (!bytes)
        throw std::runtime_error("map not found: " + util::escapeControlBytes(path));
    const assets::D3dBsp map(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    Scene scene;
    // Collision, marks and outdoor bounds hold no GPU objects, so they are built before the guard.
    // If they throw, `scene` is simply destroyed.
    scene.collision = std::make_unique<tlm::game::CollisionWorld>(map);
    scene.marks.setWorld(map, vfs);
    scene.outdoor.setBounds(map, vfs);
    try {
        // Declared inside the guard, so its pending copies are done before anything is released.
        Uploader uploader(device, true);
        step("white texture");
        scene.textures.push_back(
            uploadImage(uploader, solidTexture(TextureKind::Tex2D, TextureFormat::Rgba8, 1, {0xFF, 0xFF, 0xFF, 0xFF})));
        // Materials are resolved through sceneMaterial with this uploader, so their textures join
        // the same pending uploads as everything else here.
        const SceneGeometry geometry = buildSceneGeometry(scene, vfs, map, noWorld, [&](const std::string& name) {
            return sceneMaterial(scene, device, uploader, vfs, name);
        });
        step("lightmaps");
        // Lightmaps are uploaded after geometry is built, so the geometry's lightmap numbers come
        // from the lump size, not from uploaded textures.
        uploadLightmaps(uploader, map.lump(assets::kLumpLightmaps), scene);
        step("blank lightmap");
        scene.blankCoeffs = layeredBlank(uploader);
        scene.blankSun = uploadImage(uploader, solidTexture(TextureKind::Tex2D, TextureFormat::R8, 1, {0}));
        uploadGeometry(uploader, geometry, scene, step);
        uploadTables(uploader, scene, step);
        uploader.flush();
    } catch (...) {
        releaseScene(device, scene);
        throw;
    }
    // The triangle count covers world and brush-model batches at three indices per triangle. The
    // map name is escaped before printing.
    std::size_t indices = 0;
    for (const Batch& b : scene.batches) indices += b.indexCount;
    for (const auto& [n, list] : scene.brushBatches)
        for (const Batch& b : list) indices += b.indexCount;
    std::cout << "loaded " << util::escapeControlBytes(mapName) << ": " << scene.batches.size() << " batches, "
              << indices / 3 << " triangles, " << scene.textures.size() << " textures, " << scene.lightmaps.size()
              << " lightmaps\n";
    return scene;
}

void releaseScene(const GpuDevice&, Scene& scene) {
    releaseBuffer(scene.vertexBuffer);
    releaseBuffer(scene.indexBuffer);
    releaseBuffer(scene.tangentBuffer);
    releaseTexture(scene.lightmapWeights);
    releaseTexture(scene.specularity);
    // Index 0, the white texture, is released with the rest.
    for (GpuTexture& t : scene.textures) releaseTexture(t);
    for (auto& [coefficients, sun] : scene.lightmaps) {
        releaseTexture(coefficients);
        releaseTexture(sun);
    }
    releaseTexture(scene.blankCoeffs);
    releaseTexture(scene.blankSun);
    releaseTexture(scene.skyCube);
    for (WaterMat& w : scene.waterMats) {
        releaseTexture(w.envCube);
        releaseTexture(w.heightMap);
    }
    // Empty entries hold no buffers and are skipped.
    for (auto& [name, model] : scene.models)
        if (model) release(*model);
    for (auto& [key, model] : scene.skinned) release(model);
    // Assigning a default scene clears every container and gives the scene a fresh id.
    scene = Scene{};
}

}  // namespace tlm::render
