/*
 * Turns a material file's bytes into a MatInfo and loads the images it names, caching both per
 * scene by name. buildMaterial reads the file and applies the raw state bits. fillFromFile then
 * classifies the technique set, numbers the material, reads the technique set file, and hands
 * water materials to waterSteps and the rest to loadImages. Images reach the GPU only through the
 * SceneImages callbacks, which sceneMaterial binds to sceneImage, loadCubeImage and the water
 * height map over one Uploader, so buildMaterial itself touches no device. imageLevels and
 * cubeLevels turn a parsed image into per-level bytes that uploadImage stages, and failures print
 * a warning and leave a default in the cache.
 */
#include "render/scene_materials.hpp"

#include "assets/material.hpp"
#include "fs/vfs.hpp"
#include "game/fx/watersim.hpp"
#include "render/water.hpp"
#include "util/ascii.hpp"

#include <iostream>
#include <stdexcept>
#include <string_view>

namespace tlm::render {

using tlm::platform::GpuTexture;
using tlm::platform::TextureFormat;
using tlm::platform::TextureKind;

namespace {

// Both the name and the message are escaped before printing, so control bytes in either never
// reach standard error raw.
void warn(const std::string& kind, const std::string& name, const std::exception& error) {
    std::cerr << "warning: " << kind << " " << util::escapeControlBytes(name) << ": "
              << util::escapeControlBytes(error.what()) << "\n";
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The tests run in this order and the first match wins, which settles overlaps: "effect_add" is
// additive through "_add" before the "effect" prefix is tried, "effect_multiply" is multiplicative
// before "blend" or "effect" can match, and any name starting with "tools" is not drawn.
int kindOf(std::string_view t) {
    if (t == "sky") return kKindSky;
    if (t == "water") return kKindWater;
    if (t.starts_with("tools")) return kKindNotDrawn;
    if (t == "objective") return kKindObjective;
    if (t == "distortion") return kKindNotDrawn;
    if (contains(t, "_add")) return kKindAdditive;
    if (t == "effect_multiply") return kKindMultiplicative;
    if (contains(t, "blend")) return kKindBlended;
    if (t.starts_with("effect")) return kKindBlended;
    if (contains(t, "alphatest")) return kKindAlphaTested;
    return kKindOpaque;
}

// The last constant of that name, or none.
const assets::MaterialConstant* constantNamed(const assets::Material& material, std::string_view name) {
    const assets::MaterialConstant* found = nullptr;
    for (const assets::MaterialConstant& c : material.constants)
        if (c.name == name) found = &c;
    return found;
}

// A missing constant yields the fallback; otherwise only value[0] and value[1] are taken.
std::array<float, 2> firstTwo(const assets::MaterialConstant* c, std::array<float, 2> fallback) {
    return c ? std::array<float, 2>{c->value[0], c->value[1]} : fallback;
}

// Fills the state bits that the material file's bytes 44, 45 and 48 hold.
void applyStateBits(const std::vector<uint8_t>& bytes, MatInfo& m) {
    // Files of 48 bytes or fewer leave every field at its default, since byte 48 is the highest
    // one read.
    if (bytes.size() <= 48)
        return;
    const uint8_t b45 = bytes[45];
    // Bits 4 and 5 of byte 48 give a polygon offset from 0 to 3.
    m.polygonOffset = (bytes[48] >> 4) & 3;
    // The two top bits of byte 45 pick the cull mode: 2 maps to 1, 3 maps to 2, and 0 or 1 map to
    // 0.
    const int cull = (b45 >> 6) & 3;
    m.cull = cull == 2 ? 1 : (cull == 3 ? 2 : 0);
    m.blendEnabled = (b45 & 7) != 0;
    static constexpr uint8_t kAlphaTest[4] = {1, 2, 3, 1};
    // Bit 3 of byte 45 set means no alpha test; otherwise bits 4 and 5 index the four-entry table.
    m.alphaTest = (b45 & 8) ? 0 : kAlphaTest[(b45 >> 4) & 3];
}

// Empty names and names starting with '$' are never loaded as images by the phong loop.
bool usableImage(const std::string& image) { return !image.empty() && image[0] != '$'; }

// The simulation of the newest water entry whose grid size is supported; other sizes of 2
// and up are only a warning.
std::shared_ptr<tlm::game::WaterSim> waterSim(const std::string& name, const assets::Material& material) {
    const assets::MaterialWater* chosen = nullptr;
    for (const assets::MaterialTexture& t : material.textures) {
        if (t.semantic != assets::kSemanticWater || t.water.gridSize < 2)
            continue;
        if (!tlm::game::waterSizeSupported(t.water.gridSize)) {
            std::cerr << "warning: material " << util::escapeControlBytes(name) << ": water grid size "
                      << t.water.gridSize << " unsupported\n";
            continue;
        }
        chosen = &t.water;
    }
    // With no supported entry there is no simulation, and waterSteps then makes no height map
    // either.
    if (!chosen)
        return nullptr;
    const auto& p = chosen->params;
    return std::make_shared<tlm::game::WaterSim>(
        tlm::game::WaterParams{int(chosen->gridSize), p[0], p[1], p[2], p[3], p[4], p[5], 800.0f});
}

void waterSteps(Scene& scene, const std::string& name, const assets::Material& material, const SceneImages& images,
                MatInfo& m) {
    WaterMat water;
    // Only the last cube entry counts, so only that one is loaded.
    const assets::MaterialTexture* cube = nullptr;
    for (const assets::MaterialTexture& t : material.textures)
        if (t.name == "cubicEnvMap") cube = &t;
    if (cube)
        water.envCube = images.cube(cube->image);
    water.sim = waterSim(name, material);
    // The height map is made only when a simulation exists and the caller supplied a heightMap
    // callback; otherwise it stays empty.
    if (water.sim && images.heightMap) {
        try {
            water.heightMap = images.heightMap(water.sim);
        } catch (...) {
            // The cube texture was already created but `water` is not yet stored in the scene, so
            // it is released here before rethrowing, since nothing else would hold it.
            tlm::platform::releaseTexture(water.envCube);
            throw;
        }
    }
    // Without a waterColor constant the colour keeps its zero default.
    if (const assets::MaterialConstant* c = constantNamed(material, "waterColor"))
        water.waterColor = {c->value[0], c->value[1], c->value[2]};
    // blendEnabled comes from the state bits that applyStateBits set before fillFromFile ran.
    water.blendEnabled = m.blendEnabled;
    // colorMap becomes the index this entry is about to take: with two waterMats already stored it
    // is 2.
    m.colorMap = int(scene.waterMats.size());
    scene.waterMats.push_back(water);
}

void loadImages(Scene& scene, const assets::Material& material, std::string_view t, const SceneImages& images,
                MatInfo& m) {
    const std::string& color = material.colorImage();
    // Sky materials load no 2D texture. Only the first sky material that yields a cube sets the
    // scene's sky; later ones are ignored while skyCube is set.
    if (m.kind == kKindSky) {
        if (!scene.skyCube)
            scene.skyCube = images.cube(color);
        return;
    }
    if (color.empty())
        return;
    // "$black" always passes. Any other '$' name is skipped, and a not-drawn kind is skipped
    // unless it is a distortion (screenEffect 2), which keeps its colour map.
    if (color != "$black" && (color[0] == '$' || (m.kind == kKindNotDrawn && m.screenEffect != 2)))
        return;
    m.colorMap = images.image(color);
    // Normal, specular and detail maps are looked for only in technique sets starting with
    // "phong_".
    if (!t.starts_with("phong_"))
        return;
    const bool specular = contains(t, "_spec");
    const bool detail = contains(t, "_detail");
    for (const assets::MaterialTexture& e : material.textures) {
        if (!usableImage(e.image))
            continue;
        if (e.semantic == 3 && e.name == "normalMap") {
            m.normalMap = images.image(e.image);
            m.normalSampler = e.samplerState;
            // With "_spec" in the technique set, the normal map doubles as the specular normal
            // map, sharing its texture index and sampler.
            if (specular) {
                m.specNormalMap = m.normalMap;
                m.specNormalSampler = e.samplerState;
            }
        }
        if (specular && e.semantic == 4 && e.name == "specularMap") {
            m.specularMap = images.image(e.image);
            m.specMapSampler = e.samplerState;
        }
        // Each detailMap entry appends a new scene.details record without looking for an equal
        // one, and m.detail points at the last appended; the scale defaults to 1, 1.
        if (detail && e.name == "detailMap") {
            Scene::Detail d;
            d.texture = images.image(e.image);
            d.sampler = e.samplerState;
            d.scale = firstTwo(constantNamed(material, "detailScale"), {1.0f, 1.0f});
            m.detail = int(scene.details.size());
            scene.details.push_back(d);
        }
    }
}

void fillFromFile(Scene& scene, const fs::Vfs& vfs, const std::string& name, const std::vector<uint8_t>& bytes,
                  const SceneImages& images, MatInfo& m) {
    // A parse failure throws to buildMaterial, which then caches m with only its state bits
    // filled.
    const assets::Material material =
        assets::parseMaterial({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    const std::string& t = material.techniqueSet;
    m.kind = kindOf(t);
    m.isFlag = assets::isFlagTechniqueSet(t);
    // Byte 13 is the sort value; files shorter than 14 bytes sort as 0.
    m.sort = bytes.size() >= 14 ? bytes[13] : 0;
    // try_emplace gives each new technique set the next number and returns the stored number for a
    // repeat, so the third distinct set gets 2.
    const int number = scene.techniqueSets.try_emplace(t, int(scene.techniqueSets.size())).first->second;
    // The serial counts every material file parsed in this scene, so ids stay distinct while fewer
    // than 65536 are parsed: serial 5 with set number 2 gives 5 + 131072 = 131077.
    m.materialId = scene.materialSerial + 65536 * number;
    ++scene.materialSerial;
    // A missing technique set file leaves both point-light flags false; when present, they come
    // from plain substring searches of its text.
    if (const auto techset = vfs.read("materials/techniquesets/" + t + ".techset")) {
        const std::string_view text(reinterpret_cast<const char*>(techset->data()), techset->size());
        m.pointLightNoFog = contains(text, "\"pointlight no fog\"");
        m.pointLightBlend = contains(text, "l_point_blend");
    }
    m.isEffect = t.starts_with("effect");
    m.isEffectMultiply = t == "effect_multiply";
    // The kind is refined by byte 44 only when blending is on and the kind is already one of the
    // three blend kinds; a byte other than the two tested gives plain blended.
    if (bytes.size() > 48 && m.blendEnabled &&
        (m.kind == kKindBlended || m.kind == kKindAdditive || m.kind == kKindMultiplicative))
        m.kind = bytes[44] == 0x22 ? kKindAdditive : (bytes[44] == 0x31 ? kKindMultiplicative : kKindBlended);
    if (t == "distortion") {
        m.screenEffect = 2;
        m.effectParam = firstTwo(constantNamed(material, "distortionScale"), {0.0f, 0.0f});
    } else if (m.kind != kKindWater && t.starts_with("effect_zfeather")) {
        m.screenEffect = t.starts_with("effect_zfeather_outdoor") ? 3 : 1;
        m.effectParam = firstTwo(constantNamed(material, "featherParms"), {0.0f, 0.0f});
    }
    // Water returns before scroll, alphaOne, colorSampler and the image maps are set, so those
    // keep their defaults.
    if (m.kind == kKindWater) {
        waterSteps(scene, name, material, images, m);
        return;
    }
    // The length test requires at least one character before "_scroll".
    m.scroll = t.size() >= 8 && t.ends_with("_scroll");
    m.alphaOne = m.kind == kKindOpaque && (t.starts_with("phong_") || t.starts_with("ambient_"));
    for (const assets::MaterialTexture& e : material.textures) {
        // Only the first colorMap entry's sampler is taken.
        if (e.name == "colorMap") {
            m.colorSampler = e.samplerState;
            break;
        }
    }
    loadImages(scene, material, t, images, m);
}

std::span<const uint8_t> spanOf(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

}  // namespace

MatInfo buildMaterial(Scene& scene, const fs::Vfs& vfs, const std::string& name, const SceneImages& images) {
    // A repeat name returns the cached record, including records of missing or failed files, so
    // each name is read and warned about at most once per scene.
    if (const auto found = scene.materials.find(name); found != scene.materials.end())
        return found->second;
    MatInfo m;
    // A missing file is not a warning: the defaults are cached as they are.
    const auto bytes = vfs.read("materials/" + name);
    if (bytes) {
        // State bits go first because fillFromFile reads m.blendEnabled to refine the kind.
        applyStateBits(*bytes, m);
        try {
            fillFromFile(scene, vfs, name, *bytes, images, m);
        } catch (const std::exception& error) {
            warn("material", name, error);
        }
    }
    scene.materials[name] = m;
    return m;
}

ImageLevels imageLevels(const assets::ZkiImage& image, bool bcTextures) {
    ImageLevels out;
    out.desc.width = image.width;
    out.desc.height = image.height;
    const auto format = image.format;
    // Blocks are kept only for DXT formats whose top level has sides divisible by 4.
    const bool blocks = (format == assets::ZkiFormat::DXT1 || format == assets::ZkiFormat::DXT3 ||
                         format == assets::ZkiFormat::DXT5) &&
                        image.width % 4 == 0 && image.height % 4 == 0;
    size_t count = image.levels.size();
    if (blocks) {
        count = 1;
        // Counting stops at the first level with a side not divisible by 4. A 64 x 64 DXT1 image
        // with levels down to 1 x 1 keeps 64, 32, 16, 8 and 4, which is five levels.
        while (count < image.levels.size() && image.levels[count].width % 4 == 0 && image.levels[count].height % 4 == 0)
            ++count;
    }
    if (count == 0)
        throw std::runtime_error("zki: image has no levels");
    out.desc.levels = int(count);
    // Without block support, the shortened level count still applies, and those levels are decoded
    // to RGBA below.
    if (blocks && bcTextures) {
        out.desc.format = format == assets::ZkiFormat::DXT1   ? TextureFormat::Bc1
                          : format == assets::ZkiFormat::DXT3 ? TextureFormat::Bc2
                                                              : TextureFormat::Bc3;
        for (size_t i = 0; i < count; ++i) {
            const auto& face = image.levels[i].faces.at(0);
            // Each stored face must match the byte size the description expects for that level, or
            // the whole image fails.
            if (face.size() != tlm::platform::textureLevelBytes(out.desc, int(i)))
                throw std::runtime_error("zki: level " + std::to_string(i) + " has the wrong block size");
            out.levels.emplace_back(face.begin(), face.end());
        }
        return out;
    }
    out.desc.format = TextureFormat::Rgba8;
    for (size_t i = 0; i < count; ++i) {
        // Only face 0 of each level is decoded.
        out.levels.push_back(assets::decodeToRgba(image, int32_t(i), 0));
        if (out.levels.back().size() != tlm::platform::textureLevelBytes(out.desc, int(i)))
            throw std::runtime_error("zki: level " + std::to_string(i) + " does not match the image's size");
    }
    return out;
}

ImageLevels cubeLevels(const assets::ZkiImage& image) {
    if (image.faceCount != 6 || image.levels.empty())
        throw std::runtime_error("zki: not a six-face image");
    ImageLevels out;
    out.desc.kind = TextureKind::Cube;
    out.desc.layers = 6;
    // Only the first level is decoded, as one RGBA buffer per face.
    out.desc.width = image.levels[0].width;
    out.desc.height = image.levels[0].height;
    for (int f = 0; f < 6; ++f) out.levels.push_back(assets::decodeToRgba(image, 0, f));
    return out;
}

GpuTexture uploadImage(Uploader& uploader, const ImageLevels& image) {
    GpuTexture texture = tlm::platform::createTexture(image.desc);
    try {
        const bool cube = image.desc.kind == TextureKind::Cube;
        for (size_t i = 0; i < image.levels.size(); ++i) {
            // A cube stages entry i as layer i of level 0; a 2D texture stages it as level i of
            // layer 0.
            const unsigned level = cube ? 0 : unsigned(i), layer = cube ? unsigned(i) : 0;
            // Sides halve per level but never drop below 1: width 64 at level 3 is 8, and width 2
            // at level 3 is 1.
            const unsigned w = unsigned(std::max(1, image.desc.width >> level));
            const unsigned h = unsigned(std::max(1, image.desc.height >> level));
            uploader.texture(texture, level, layer, w, h, image.levels[i].data(), image.levels[i].size());
        }
    } catch (...) {
        // The texture is released before rethrowing because the caller never receives its handle.
        tlm::platform::releaseTexture(texture);
        throw;
    }
    return texture;
}

int sceneImage(Scene& scene, const tlm::platform::GpuDevice& device, Uploader& uploader, const fs::Vfs& vfs,
               const std::string& name) {
    // Failures are cached as 0 too, so a bad image warns once per scene.
    if (const auto found = scene.images.find(name); found != scene.images.end())
        return found->second;
    int index = 0;
    try {
        std::optional<ImageLevels> levels;
        // "$black" is built in memory as one level of the bytes 0, 0, 0, 0xFF and is never read
        // from files.
        if (name == "$black") {
            levels.emplace();
            levels->levels.push_back({0, 0, 0, 0xFF});
        } else if (const auto bytes = vfs.read("images/" + name + ".zki")) {
            const assets::ZkiImage image = assets::parseZki(spanOf(*bytes));
            // Other face counts are not an error here: levels stays empty and the name maps to 0
            // without a warning.
            if (image.faceCount == 1)
                levels = imageLevels(image, device.caps.bcTextures);
        }
        if (levels) {
            scene.textures.push_back(uploadImage(uploader, *levels));
            // The index is the texture's position in scene.textures.
            index = int(scene.textures.size()) - 1;
        }
    } catch (const std::exception& error) {
        warn("image", name, error);
        index = 0;
    }
    scene.images[name] = index;
    return index;
}

GpuTexture loadCubeImage(const tlm::platform::GpuDevice&, Uploader& uploader, const fs::Vfs& vfs,
                         const std::string& name) {
    // A missing file or an image without six faces returns an empty texture silently; only parse
    // or upload errors warn. Nothing here is cached.
    try {
        const auto bytes = vfs.read("images/" + name + ".zki");
        if (!bytes)
            return {};
        const assets::ZkiImage image = assets::parseZki(spanOf(*bytes));
        if (image.faceCount != 6)
            return {};
        return uploadImage(uploader, cubeLevels(image));
    } catch (const std::exception& error) {
        warn("sky image", name, error);
        return {};
    }
}

MatInfo sceneMaterial(Scene& scene, const tlm::platform::GpuDevice& device, Uploader& uploader, const fs::Vfs& vfs,
                      const std::string& name) {
    SceneImages images;
    // All three callbacks capture by reference and share the one uploader passed in, so every
    // texture this material creates is staged through it.
    images.image = [&](const std::string& image) { return sceneImage(scene, device, uploader, vfs, image); };
    images.cube = [&](const std::string& image) { return loadCubeImage(device, uploader, vfs, image); };
    images.heightMap = [&](const std::shared_ptr<tlm::game::WaterSim>& sim) {
        return createWaterHeightMap(uploader, sim);
    };
    return buildMaterial(scene, vfs, name, images);
}

}  // namespace tlm::render
