/*
 * Turns a parsed map into the scene's single vertex and index stream plus its draw batches. World
 * vertices are copied first, and triangle soups are grouped by material key into world or
 * brush-model lists. Static models are baked into world-space vertices lit from the light grid and
 * the sun. emitBatches then lays all lists end to end and records one Batch per key. The same pass
 * reads the sun, start view and light grid from the map, and this file also builds the two lookup
 * tables the scene uploads.
 */
#include "render/scene_batches.hpp"

#include "assets/lightgrid.hpp"
#include "assets/material.hpp"
#include "assets/xmodel.hpp"
#include "fs/vfs.hpp"
#include "render/scene_models.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tlm::render {

using tlm::game::Vec3;

namespace {

int32_t bit(bool b) { return b ? 1 : 0; }

// A missing key gives `fallback`; a present but non-numeric value gives 0 through atof.
float floatOf(const assets::BspEntity& e, std::string_view key, float fallback) {
    const std::string* v = e.get(key);
    return v ? float(std::atof(v->c_str())) : fallback;
}

const assets::BspEntity* findByClass(const std::vector<assets::BspEntity>& entities, std::string_view classname) {
    for (const assets::BspEntity& e : entities) {
        const std::string* c = e.get("classname");
        if (c && *c == classname)
            return &e;
    }
    return nullptr;
}

// Each column is scaled by one component of `v`: columns[0] * v[0] + columns[1] * v[1] +
// columns[2] * v[2].
Vec3 rotate(const std::array<Vec3, 3>& columns, const std::array<float, 3>& v) {
    Vec3 out{};
    for (int a = 0; a < 3; ++a) out[a] = columns[0][a] * v[0] + columns[1][a] * v[1] + columns[2][a] * v[2];
    return out;
}

Vec3 normalizedIfLong(Vec3 v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (float& c : v) c /= len;
    return v;
}

// Rotation columns forward, left and up of pitch, yaw and roll in radians.
std::array<Vec3, 3> rotationColumns(float pitch, float yaw, float roll) {
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cr = std::cos(roll), sr = std::sin(roll);
    // Example: yaw 90 degrees with pitch and roll 0 gives forward (0, 1, 0), left (-1, 0, 0) and
    // up (0, 0, 1). Positive pitch makes forward's z negative.
    return {Vec3{cp * cy, cp * sy, -sp}, Vec3{sp * sr * cy - sy * cr, sp * sr * sy + cr * cy, cp * sr},
            Vec3{sp * cr * cy + sr * sy, sp * cr * sy - cy * sr, cp * cr}};
}

void warn(const std::string& text) { std::cerr << "warning: " << util::escapeControlBytes(text) << "\n"; }

}  // namespace

BatchKey worldBatchKey(const MatInfo& m, int lightmap, bool specular) {
    // The 21 slots are in the order batchFromKey reads them back. Without specular, both spec maps
    // become -1 and their samplers 0, so soups that differ only there share one key and one batch.
    return {m.kind,
            m.colorMap,
            lightmap,
            m.polygonOffset,
            m.cull,
            specular ? m.specNormalMap : -1,
            specular ? m.specularMap : -1,
            specular ? m.specNormalSampler : 0,
            specular ? m.specMapSampler : 0,
            m.detail,
            bit(m.alphaOne),
            m.colorSampler,
            m.alphaTest,
            m.sort,
            m.materialId,
            bit(m.isEffect),
            bit(m.isEffectMultiply),
            bit(m.pointLightNoFog),
            bit(m.pointLightBlend),
            m.normalMap,
            m.normalSampler};
}

BatchKey staticModelBatchKey(const MatInfo& m) {
    // kVertexLit fills the lightmap slot, and specular is off, so spec maps never split model
    // batches.
    BatchKey key = worldBatchKey(m, kVertexLit, false);
    key[9] = -1;  // no detail map on models
    return key;
}

Batch batchFromKey(const BatchKey& key, uint32_t firstIndex, uint32_t indexCount) {
    Batch b;
    b.kind = key[0];
    b.colorMap = key[1];
    b.lightmap = key[2];
    b.polygonOffset = key[3];
    b.cull = key[4];
    b.specNormalMap = key[5];
    b.specularMap = key[6];
    // Sampler and alpha-test slots are narrowed back to bytes, so only values that fit a byte
    // survive the round trip.
    b.specNormalSampler = uint8_t(key[7]);
    b.specMapSampler = uint8_t(key[8]);
    b.detail = key[9];
    b.alphaOne = key[10] != 0;
    b.colorSampler = uint8_t(key[11]);
    b.alphaTest = uint8_t(key[12]);
    b.sort = key[13];
    b.materialId = key[14];
    b.isEffect = key[15] != 0;
    b.isEffectMultiply = key[16] != 0;
    b.pointLightNoFog = key[17] != 0;
    b.pointLightBlend = key[18] != 0;
    b.normalMap = key[19];
    b.normalSampler = uint8_t(key[20]);
    b.firstIndex = firstIndex;
    b.indexCount = indexCount;
    return b;
}

// Example: a lump two and a half blocks long counts as 2.
std::size_t lightmapBlockCount(std::size_t lumpLength) { return lumpLength / assets::kLightmapBlockSize; }

void addWorldVertices(const assets::D3dBsp& map, SceneGeometry& geometry) {
    // buildSceneGeometry appends world vertices before any model vertices, so a soup's firstVertex
    // plus its index addresses them directly. Tangents grow in step, one per vertex.
    geometry.vertices.reserve(geometry.vertices.size() + map.vertices.size());
    geometry.tangents.reserve(geometry.tangents.size() + map.vertices.size());
    for (const assets::BspVertex& v : map.vertices) {
        GpuVertex g;
        g.position = v.position;
        g.normal = v.normal;
        g.color = v.color;
        g.uv = v.uv;
        g.lmUv = v.lmUv;
        g.tangent = v.tangent;
        g.binormal = v.binormal;
        geometry.vertices.push_back(g);
        geometry.tangents.push_back({v.tangent, v.binormal});
    }
}

std::vector<int> soupSubmodels(const assets::D3dBsp& map, const std::vector<assets::BspEntity>& entities,
                               bool noWorld) {
    // 0 means world. Under noWorld every soup stays 0, which keeps brush models in the world.
    std::vector<int> numbers(map.soups.size(), 0);
    if (noWorld)
        return numbers;
    for (const assets::BspEntity& e : entities) {
        const std::string* c = e.get("classname");
        const std::string* model = e.get("model");
        // Only script_brushmodel entities with a model like "*3" claim soups. "*0", or a star with
        // no number after it, gives n <= 0 and is skipped.
        if (!c || *c != "script_brushmodel" || !model || model->size() < 2 || (*model)[0] != '*')
            continue;
        const int n = std::atoi(model->c_str() + 1);
        if (n <= 0)
            continue;
        const auto [first, count] = map.modelSoups(n);
        // A soup claimed by two entities keeps the later number.
        for (int32_t k = first; k < first + count; ++k) numbers[size_t(k)] = n;
    }
    return numbers;
}

// Read once; the variable being set at all turns specular off.
bool noSpecularSwitch() {
    static const bool set = std::getenv("TLM_NO_SPEC") != nullptr;
    return set;
}

void groupSoups(const assets::D3dBsp& map, const std::vector<MatInfo>& materials, const std::vector<int>& submodels,
                int lightmapCount, bool noSpecular, BatchGroups& groups,
                std::unordered_map<int, std::array<Vec3, 2>>& brushBounds) {
    for (size_t k = 0; k < map.soups.size(); ++k) {
        const assets::BspTriangleSoup& soup = map.soups[k];
        const MatInfo& m = materials.at(soup.material);
        const int n = submodels.at(k);
        // Sky soups inside brush models are dropped along with not-drawn materials; sky soups in
        // the world are kept.
        if (m.kind == kKindNotDrawn || (m.kind == kKindSky && n >= 1))
            continue;
        // A lightmap number at or past lightmapCount becomes kNoLightmap.
        const int lightmap = soup.lightmap < lightmapCount ? int(soup.lightmap) : kNoLightmap;
        // Specular needs a lightmap, both spec maps at index 1 or more, a kind below
        // kKindAdditive, and noSpecular false.
        const bool specular =
            !noSpecular && lightmap >= 0 && m.specNormalMap >= 1 && m.specularMap >= 1 && m.kind < kKindAdditive;
        const BatchKey key = worldBatchKey(m, lightmap, specular);
        std::vector<uint32_t>& list = n == 0 ? groups.world[key] : groups.submodels[n][key];
        // Soup indices are relative to firstVertex. Adding it gives indices into the world
        // vertices, which start at 0.
        for (uint32_t l = 0; l < soup.indexCount; ++l)
            list.push_back(soup.firstVertex + map.indices.at(soup.firstIndex + l));
        if (n == 0)
            continue;
        // Bounds exist only for brush models. A fresh entry starts inverted, so the first vertex
        // sets both corners.
        auto [bounds, fresh] = brushBounds.try_emplace(n);
        if (fresh)
            bounds->second = {Vec3{1e30f, 1e30f, 1e30f}, Vec3{-1e30f, -1e30f, -1e30f}};
        for (uint32_t l = 0; l < soup.indexCount; ++l) {
            const auto& p = map.vertices.at(soup.firstVertex + map.indices.at(soup.firstIndex + l)).position;
            for (int a = 0; a < 3; ++a) {
                bounds->second[0][a] = std::min(bounds->second[0][a], p[a]);
                bounds->second[1][a] = std::max(bounds->second[1][a], p[a]);
            }
        }
    }
}

ModelData loadModelData(const fs::Vfs& vfs, const std::string& model, const MaterialSource& material) {
    Scene::CpuModel loaded = loadCpuModel(vfs, model, material);
    // The skeleton parts are dropped; only surfaces and materials are needed for baking.
    return {std::move(loaded.surfaces), std::move(loaded.materials)};
}

StaticModelCount placeStaticModels(const std::vector<assets::BspEntity>& entities, bool noWorld, const fs::Vfs& vfs,
                                   const MaterialSource& material, const Scene& scene, SceneGeometry& geometry,
                                   BatchGroups& groups) {
    // Keyed by model name, and failed loads are kept as empty entries, so each model is loaded, or
    // warned about, once.
    std::unordered_map<std::string, std::optional<ModelData>> cache;
    StaticModelCount count;
    MatInfo fallback;
    fallback.detail = 0;
    fallback.specNormalMap = 0;
    fallback.specularMap = 0;
    for (const assets::BspEntity& e : entities) {
        const std::string* c = e.get("classname");
        const std::string* model = e.get("model");
        // misc_model is always placed, script_model only under noWorld, and only model paths
        // starting with xmodel/ count.
        if (!c || !(*c == "misc_model" || (noWorld && *c == "script_model")) || !model || !model->starts_with("xmodel/"))
            continue;
        auto found = cache.find(*model);
        if (found == cache.end()) {
            std::optional<ModelData> data;
            // A failed load is reported and remembered as empty, and the entity is then skipped.
            try {
                data = loadModelData(vfs, *model, material);
            } catch (const std::exception& error) {
                warn(*model + ": " + error.what());
            }
            found = cache.emplace(*model, std::move(data)).first;
        }
        if (!found->second || found->second->surfaces.empty())
            continue;
        const ModelData& data = *found->second;

        const std::string* originText = e.get("origin");
        const Vec3 origin = originText ? parseVec3(*originText) : Vec3{0, 0, 0};
        Vec3 angles{0, 0, 0};
        // "angles" wins over "angle", which sets yaw only. All values are degrees, converted
        // through kRad.
        if (const std::string* a = e.get("angles"))
            angles = parseVec3(*a);
        else if (const std::string* yaw = e.get("angle"))
            angles[1] = float(std::atof(yaw->c_str()));
        const float s = floatOf(e, "modelscale", 1.0f);
        constexpr float kRad = 0.017453292f;
        const auto columns = rotationColumns(angles[0] * kRad, angles[1] * kRad, angles[2] * kRad);

        assets::LightGridCoeffs coeffs{};
        float sunVisible = 1.0f;
        // The grid is sampled 4 units above the origin. With no grid or a failed sample, each
        // vertex gets flat 0.45 light before the sun term. With no grid, sunVisible stays 1.
        const bool lit = scene.lightGrid && scene.lightGrid->sample({origin[0], origin[1], origin[2] + 4.0f}, coeffs, sunVisible);

        for (size_t j = 0; j < data.surfaces.size(); ++j) {
            // Surfaces beyond the material list use `fallback`.
            const MatInfo& m = j < data.materials.size() ? data.materials[j] : fallback;
            if (m.kind == kKindNotDrawn)
                continue;
            const assets::XSurface& surface = data.surfaces[j];
            // Surface indices are 16-bit and local to the surface, so they are offset by the
            // vertex count before it.
            const auto base = uint32_t(geometry.vertices.size());
            for (const assets::XVertex& v : surface.vertices) {
                GpuVertex g;
                const Vec3 p = rotate(columns, {s * v.position[0], s * v.position[1], s * v.position[2]});
                for (int a = 0; a < 3; ++a) g.position[a] = origin[a] + p[a];
                g.normal = normalizedIfLong(rotate(columns, v.normal));
                g.tangent = normalizedIfLong(rotate(columns, v.tangent));
                g.binormal = normalizedIfLong(rotate(columns, v.binormal));
                const uint32_t color = assets::drawnVertexColor(m.isFlag, v.color);
                // color >> 8 * b takes byte b, so the lowest byte goes to color[0].
                for (int b = 0; b < 4; ++b) g.color[size_t(b)] = uint8_t(color >> (8 * b));
                g.uv = v.texCoord;
                g.light = lit ? assets::LightGrid::evaluate(coeffs, g.normal) : std::array<float, 3>{0.45f, 0.45f, 0.45f};
                const Vec3& sun = scene.sunDirection;
                // The sun term max(0, n . sun) * sunVisible * sunColor is added per channel.
                // Example: a normal facing the sun, sunVisible 1 and sunColor 0.5 add 0.5 to each
                // channel.
                const float facing =
                    std::max(0.0f, g.normal[0] * sun[0] + g.normal[1] * sun[1] + g.normal[2] * sun[2]) * sunVisible;
                for (int a = 0; a < 3; ++a) g.light[a] += facing * scene.sunColor[a];
                // Flag vertices also carry their alpha scaled to 0..1, together with the model
                // scale.
                if (m.isFlag)
                    g.wave = {float(v.color[3]) / 255.0f, s};
                geometry.vertices.push_back(g);
                // An empty frame keeps tangents at one per vertex, in step with vertices.
                geometry.tangents.push_back({});
            }
            std::vector<uint32_t>& list = groups.world[staticModelBatchKey(m)];
            for (const uint16_t index : surface.indices) list.push_back(base + index);
        }
        // Counts every entity whose model has surfaces, even if none of those surfaces is drawn.
        ++count.placed;
    }
    // `unique` includes models that failed to load.
    count.unique = int(cache.size());
    return count;
}

void emitBatches(const BatchGroups& groups, std::vector<uint32_t>& indices, std::vector<Batch>& batches,
                 std::unordered_map<int, std::vector<Batch>>& brushBatches) {
    // Each batch starts where its list is appended. Example: world lists of 6 and 3 indices give
    // batches (0, 6) and (6, 3), and brush-model lists continue from 9.
    auto emit = [&](const KeyedIndices& keyed, std::vector<Batch>& out) {
        for (const auto& [key, list] : keyed) {
            out.push_back(batchFromKey(key, uint32_t(indices.size()), uint32_t(list.size())));
            indices.insert(indices.end(), list.begin(), list.end());
        }
    };
    emit(groups.world, batches);
    for (const auto& [n, keyed] : groups.submodels) emit(keyed, brushBatches[n]);
}

Vec3 parseVec3(const std::string& text) {
    std::istringstream in(text);
    Vec3 v{0, 0, 0};
    // Missing or bad components become 0. Once the stream fails, later reads fail too, so "1 x 3"
    // gives (1, 0, 0).
    for (float& c : v)
        if (!(in >> c))
            c = 0.0f;
    return v;
}

void applySun(const std::vector<assets::BspEntity>& entities, Vec3& direction, Vec3& color) {
    const assets::BspEntity* world = findByClass(entities, "worldspawn");
    if (!world)
        return;
    const float sunlight = floatOf(*world, "sunlight", 1.0f);
    const float ambient = floatOf(*world, "ambient", 0.0f);
    if (const std::string* text = world->get("suncolor")) {
        const Vec3 c = parseVec3(*text);
        const float m = std::max({c[0], c[1], c[2]});
        // The color is scaled so its largest component is 1, then by (sunlight - ambient) * 0.5.
        // Example: suncolor "2 1 0" with sunlight 1 and ambient 0 gives (0.5, 0.25, 0); an
        // all-zero color stays zero.
        const float scale = m > 0.0f ? 1.0f / m : 1.0f;
        for (int a = 0; a < 3; ++a) color[a] = c[a] * (sunlight - ambient) * scale * 0.5f;
    }
    if (const std::string* text = world->get("sundirection")) {
        const Vec3 d = parseVec3(*text);
        constexpr float kRad = 3.1415927f / 180.0f;
        const float p = d[0] * kRad, y = d[1] * kRad;
        // Only pitch and yaw are read, in degrees. Pitch 0 and yaw 0 give (1, 0, 0), and positive
        // pitch makes z negative.
        direction = {std::cos(y) * std::cos(p), std::sin(y) * std::cos(p), -std::sin(p)};
    }
}

Camera startViewOf(const std::vector<assets::BspEntity>& entities) {
    Camera view{{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 80.0f};
    for (const assets::BspEntity& e : entities) {
        // The search stops once an origin has nonzero x or y, so a start at x = y = 0 can be
        // replaced by a later one.
        if (view.origin[0] != 0.0f || view.origin[1] != 0.0f)
            break;
        const std::string* c = e.get("classname");
        if (!c || *c != "info_player_start")
            continue;
        const std::string* origin = e.get("origin");
        view.origin = origin ? parseVec3(*origin) : Vec3{0, 0, 0};
        // The view is raised 60 units above the entity origin.
        view.origin[2] += 60.0f;
        if (const std::string* angles = e.get("angles"))
            view.yaw = parseVec3(*angles)[1];
        else if (const std::string* angle = e.get("angle"))
            view.yaw = float(std::atof(angle->c_str()));
    }
    return view;
}

float cosinePowerShiftDvar() {
    static const float shift = [] {
        // Read once per process and clamped to [-1, 1]; unset gives 0.
        const char* text = std::getenv("TLM_COS_SHIFT");
        return text ? std::clamp(float(std::atof(text)), -1.0f, 1.0f) : 0.0f;
    }();
    return shift;
}

std::vector<uint8_t> specularityTable(float shift) {
    // Layout is column c (0..31) plus 32 times row r (0..255), matching the 32 by 256 texture
    // uploadTables makes.
    std::vector<uint8_t> table(32 * 256);
    for (int c = 0; c < 32; ++c) {
        double p = 30.0;
        // The last column uses exponent 30, and a negative shifted step uses a fixed exponent
        // instead of the computed one.
        if (c != 31) {
            const float step = float(c) * 0.033333335f;
            const float g = step + shift;
            const double a = std::min(double(g), 1.0);
            const double theta = 180.0 - 175.0 * a;
            p = -2.3025850929940455 / std::log(std::cos(theta * 0.004363323251406352));
            if (g < 0.0f)
                p = 6.643855770798516;
        }
        for (int r = 0; r < 256; ++r) {
            // x runs from 0 at row 0 to 1 at row 255. The stored value is x^p * 255 rounded, so
            // row 255 holds 255 and row 0 holds 0 in every column.
            const float x = float(r) * 0.003921569f;
            const auto v = float(std::pow(double(x), p) * 255.0);
            table[size_t(c + 32 * r)] = uint8_t(std::min(255.0, std::nearbyint(double(v) + 9.313225746154785e-10)));
        }
    }
    return table;
}

std::vector<uint8_t> lightmapWeightsTable() {
    std::vector<uint8_t> table(32 * 32 * 4);
    auto stored = [](float weight) {
        const float scaled = 255.0f * weight;
        // Truncated, not rounded, then clamped to a byte.
        return uint8_t(std::clamp(std::trunc(double(scaled) + 9.313225746154785e-10), 0.0, 255.0));
    };
    for (int j = 0; j < 32; ++j) {
        for (int i = 0; i < 32; ++i) {
            // Texel centers map into [-1, 1]. Points inside the unit disk are lifted onto the
            // hemisphere, and those outside are pushed to its rim with z = 0.
            const float x = ((float(i) + 0.5f) / 32.0f) * 2.0f - 1.0f;
            const float y = ((float(j) + 0.5f) / 32.0f) * 2.0f - 1.0f;
            const float r2 = x * x + y * y;
            Vec3 n;
            if (1.0f - r2 > 0.0f) {
                n = {x, y, std::sqrt(1.0f - r2)};
            } else {
                const float len = std::sqrt(r2);
                n = {x / len, y / len, 0.0f};
            }
            const auto phi = float(std::atan2(double(n[1]), double(n[0])));
            float u = phi * 0.47746482f - 0.75f;
            // u is wrapped into [0, 3]. a, b and cw split it three ways and always sum to 1, so
            // before truncation channels 0, 1 and 3 add to 1 - s and channel 2 holds s.
            if (u < 0.0f)
                u += 3.0f;
            if (u > 3.0f)
                u -= 3.0f;
            const float a = u < 1.0f ? u : (u < 2.0f ? 2.0f - u : 0.0f);
            const float b = u < 1.0f ? 1.0f - u : (u < 2.0f ? 0.0f : u - 2.0f);
            const float cw = u < 1.0f ? 0.0f : (u < 2.0f ? u - 1.0f : 3.0f - u);
            const auto theta = float(std::acos(double(n[2])));
            // s is 1 at the pole (theta 0) and falls as the normal tilts, clamped to [0, 1].
            const float s = std::clamp(1.0f - theta * 1.0467734f, 0.0f, 1.0f);
            uint8_t* texel = &table[size_t(i + 32 * j) * 4];
            texel[0] = stored((1.0f - s) * a);
            texel[1] = stored((1.0f - s) * b);
            texel[2] = stored(s);
            texel[3] = stored((1.0f - s) * cw);
        }
    }
    return table;
}

SceneGeometry buildSceneGeometry(Scene& scene, const fs::Vfs& vfs, const assets::D3dBsp& map, bool noWorld,
                                 const MaterialSource& material) {
    const std::vector<assets::BspEntity> entities = map.entities();
    // The soups' materials first: their order fixes texture numbers and material serials.
    for (const assets::BspTriangleSoup& soup : map.soups) material(map.materials.at(soup.material).name);
    std::vector<MatInfo> materials;
    materials.reserve(map.materials.size());
    // Indexed by material number, because soups refer to materials that way.
    for (const assets::BspMaterial& m : map.materials) materials.push_back(material(m.name));

    SceneGeometry geometry;
    // World vertices go first, so soup indices need no offset beyond firstVertex.
    addWorldVertices(map, geometry);
    BatchGroups groups;
    const int lightmaps = int(lightmapBlockCount(map.lump(assets::kLumpLightmaps).size()));
    groupSoups(map, materials, soupSubmodels(map, entities, noWorld), lightmaps, noSpecularSwitch(), groups,
               scene.brushBounds);
    // The sun and light grid are set before placeStaticModels, which reads both when lighting
    // model vertices.
    applySun(entities, scene.sunDirection, scene.sunColor);
    scene.lightGrid = std::make_unique<assets::LightGrid>(map.lump(assets::kLumpLightGridPoints),
                                                          map.lump(assets::kLumpLightGridCoeffs));
    const StaticModelCount placed = placeStaticModels(entities, noWorld, vfs, material, scene, geometry, groups);
    std::cout << "placed " << placed.placed << " static models (" << placed.unique << " unique)\n";
    // Runs after every soup and model has been grouped, so world and brush-model indices land in
    // one array.
    emitBatches(groups, geometry.indices, scene.batches, scene.brushBatches);
    scene.startView = startViewOf(entities);
    return geometry;
}

}  // namespace tlm::render
