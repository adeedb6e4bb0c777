/*
 * Turns model files into drawable geometry and places models on the bones of other models.
 * loadCpuModel reads a model, the parts and surfaces of its first level of detail, and one
 * material per name. modelGeometry flattens the drawn surfaces into one vertex list, one index
 * list and one batch per surface, skinned by a pose when one is given. sceneModel and
 * sceneCpuModel cache per path in the scene, failures included, while skinModel keeps one buffer
 * pair per slot and key whose vertices are re-skinned on later calls. addBones, attachmentPose and
 * recordDrawnTags share a BoneMap of lowercase bone names to transforms.
 */
#include "render/scene_models.hpp"

#include "assets/material.hpp"
#include "assets/xmodel.hpp"
#include "fs/vfs.hpp"
#include "render/scene_materials.hpp"
#include "util/ascii.hpp"

#include <iostream>
#include <stdexcept>
#include <string_view>

namespace tlm::render {

using tlm::platform::BufferKind;
using tlm::platform::GpuDevice;

namespace {

using Float3 = std::array<float, 3>;
using Mat3 = std::array<float, 9>;  // column by column

std::string_view bytesOf(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), v.size()}; }

// Surfaces with sky or not-drawn materials produce no vertices, indices or batches.
bool drawn(const MatInfo& m) { return m.kind != kKindSky && m.kind != kKindNotDrawn; }

const MatInfo& surfaceMaterial(const std::vector<MatInfo>& materials, std::size_t surface) {
    // Surfaces beyond the material list draw with a default MatInfo, which is opaque with colour
    // texture 0.
    static const MatInfo fallback;
    return surface < materials.size() ? materials[surface] : fallback;
}

// The rotation of a pose's bone as a matrix: its columns are the turned unit axes.
Mat3 rotationMatrix(const assets::Quat& q) {
    // Turning each unit axis gives the matrix's columns, so turn(m, v) applies the same rotation
    // as rotate(q, v).
    const Float3 x = assets::rotate(q, {1.0f, 0.0f, 0.0f});
    const Float3 y = assets::rotate(q, {0.0f, 1.0f, 0.0f});
    const Float3 z = assets::rotate(q, {0.0f, 0.0f, 1.0f});
    return {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
}

// This is a column-major product: v[0] times column 0, plus v[1] times column 1, plus v[2] times
// column 2.
Float3 turn(const Mat3& m, const Float3& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

// A pose's bones as matrices, made once per skinning.
struct SkinFrame {
    // The pose is held by reference, so it must outlive the frame.
    const assets::XPose& pose;
    std::vector<Mat3> rotations;

    explicit SkinFrame(const assets::XPose& p) : pose(p) {
        // Bones lacking either a position or a rotation are left out, so has() rejects them and
        // their weights are ignored.
        const std::size_t count = std::min(p.positions.size(), p.rotations.size());
        rotations.reserve(count);
        for (std::size_t b = 0; b < count; ++b) rotations.push_back(rotationMatrix(p.rotations[b]));
    }
    bool has(int16_t bone) const { return bone >= 0 && std::size_t(bone) < rotations.size(); }
};

// The vertex as drawn: bind-pose values and full light without a skin frame, skinned and
// unlit with one.
void fillVertex(GpuVertex& g, const assets::XVertex& v, const MatInfo& m, const SkinFrame* skin) {
    g.position = v.position;
    g.normal = v.normal;
    g.tangent = v.tangent;
    g.binormal = v.binormal;
    // Vertices without weights keep their bind values even when a skin frame is given.
    if (skin && !v.weights.empty()) {
        Float3 p{0.0f, 0.0f, 0.0f};
        for (const assets::XWeight& w : v.weights) {
            if (!skin->has(w.bone))
                continue;
            const auto b = std::size_t(w.bone);
            const Float3 o = turn(skin->rotations[b], w.offset);
            const Float3& at = skin->pose.positions[b];
            // Each weight adds weight times (bone position plus the offset turned by the bone):
            // two weights of 0.5 on bones at x = 0 and x = 10 with zero offsets give x = 5.
            for (int a = 0; a < 3; ++a) p[a] += (at[a] + o[a]) * w.weight;
        }
        g.position = p;
        // Normal, tangent and binormal follow only the first weight's bone, turned from the local
        // vectors, and keep their bind values when that bone is out of range.
        const int16_t first = v.weights.front().bone;
        if (skin->has(first)) {
            const Mat3& r = skin->rotations[std::size_t(first)];
            g.normal = turn(r, v.localNormal);
            g.tangent = turn(r, v.localTangent);
            g.binormal = turn(r, v.localBinormal);
        }
    }
    const uint32_t color = assets::drawnVertexColor(m.isFlag, v.color);
    // The packed colour is split low byte first: color[0] takes bits 0 to 7 and color[3] takes
    // bits 24 to 31.
    for (int b = 0; b < 4; ++b) g.color[std::size_t(b)] = uint8_t(color >> (8 * b));
    g.uv = v.texCoord;
    g.lmUv = {0.0f, 0.0f};
    const float light = skin ? 0.0f : 1.0f;
    g.light = {light, light, light};
    // Flag surfaces put the colour's fourth byte into the first wave value, with 255 becoming 1.0,
    // and 1 into the second; all other surfaces get 0, 0.
    g.wave = m.isFlag ? std::array<float, 2>{float(v.color[3]) / 255.0f, 1.0f} : std::array<float, 2>{0.0f, 0.0f};
}

Batch modelBatch(const MatInfo& m, uint32_t firstIndex, uint32_t indexCount) {
    Batch b;
    b.kind = m.kind;
    b.colorMap = m.colorMap;
    // Model batches take kItemLit as their lightmap value; the other fields come from the material
    // and the range from the caller.
    b.lightmap = kItemLit;
    b.polygonOffset = m.polygonOffset;
    b.cull = m.cull;
    b.scroll = m.scroll;
    b.normalMap = m.normalMap;
    b.normalSampler = m.normalSampler;
    b.colorSampler = m.colorSampler;
    b.alphaTest = m.alphaTest;
    b.detail = m.detail;
    b.alphaOne = m.alphaOne;
    b.sort = m.sort;
    b.materialId = m.materialId;
    b.isEffect = m.isEffect;
    b.pointLightNoFog = m.pointLightNoFog;
    b.pointLightBlend = m.pointLightBlend;
    b.firstIndex = firstIndex;
    b.indexCount = indexCount;
    return b;
}

void warn(const std::string& path, const std::string& reason) {
    std::cerr << "warning: model " << util::escapeControlBytes(path) << ": " << util::escapeControlBytes(reason) << "\n";
}

// Vertex and index buffers of the geometry's sizes, with its batches.
GpuModel geometryBuffers(const ModelGeometry& geometry) {
    // Only the sizes are set here; callers upload the contents themselves.
    GpuModel model = createModelBuffers(geometry.vertices.size(), geometry.indices.size());
    model.batches = geometry.batches;
    return model;
}

// The child's position is the parent's position plus the offset turned by the parent's rotation.
std::array<float, 3> chained(const BoneTransform& parent, const Float3& offset) {
    return assets::add(parent.position, assets::rotate(parent.rotation, offset));
}

}  // namespace

Scene::CpuModel loadCpuModel(const fs::Vfs& vfs, const std::string& path, const MaterialSource& material) {
    const auto file = vfs.read(path);
    // Each failure throws a short reason, which the caching callers print together with the path.
    if (!file)
        throw std::runtime_error("missing");
    const assets::XModel parsed = assets::parseXModel(bytesOf(*file));
    // at(0) throws for a model without levels of detail, which the caches report like any other
    // failure.
    const assets::XModelLod& lod = parsed.lods.at(0);
    const auto parts = vfs.read("xmodelparts/" + lod.name);
    const auto surfs = vfs.read("xmodelsurfs/" + lod.name);
    if (!parts || !surfs)
        throw std::runtime_error("missing parts or surfs");
    Scene::CpuModel model;
    model.parts = assets::parseXModelParts(bytesOf(*parts));
    model.surfaces = assets::parseXModelSurfs(bytesOf(*surfs), model.parts);
    model.materials.reserve(lod.materials.size());
    // Materials follow the level's name order, which is the order surfaceMaterial indexes by
    // surface number.
    for (const std::string& name : lod.materials) model.materials.push_back(material(name));
    return model;
}

ModelGeometry modelGeometry(const std::vector<assets::XSurface>& surfaces, const std::vector<MatInfo>& materials,
                            const assets::XPose* pose) {
    ModelGeometry out;
    std::optional<SkinFrame> skin;
    if (pose)
        skin.emplace(*pose);
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
        const MatInfo& m = surfaceMaterial(materials, s);
        if (!drawn(m))
            continue;
        const assets::XSurface& surface = surfaces[s];
        const auto base = uint32_t(out.vertices.size());
        const auto first = uint32_t(out.indices.size());
        for (const assets::XVertex& v : surface.vertices) fillVertex(out.vertices.emplace_back(), v, m, skin ? &*skin : nullptr);
        // Surface indices are local 16-bit values, so each is offset by the vertices already
        // emitted: after 300 earlier vertices, index 5 becomes 305.
        for (const uint16_t index : surface.indices) out.indices.push_back(base + index);
        // Each drawn surface becomes its own batch covering exactly its indices.
        out.batches.push_back(modelBatch(m, first, uint32_t(surface.indices.size())));
    }
    return out;
}

void skinnedVertices(const std::vector<assets::XSurface>& surfaces, const std::vector<MatInfo>& materials,
                     const assets::XPose& pose, std::vector<GpuVertex>& out) {
    std::size_t count = 0;
    // Counting first lets `out` be sized once. The drawn filter and surface order match
    // modelGeometry, so vertex i here replaces vertex i there and the stored indices stay valid.
    for (std::size_t s = 0; s < surfaces.size(); ++s)
        if (drawn(surfaceMaterial(materials, s)))
            count += surfaces[s].vertices.size();
    out.resize(count);
    const SkinFrame skin(pose);
    std::size_t at = 0;
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
        const MatInfo& m = surfaceMaterial(materials, s);
        if (!drawn(m))
            continue;
        for (const assets::XVertex& v : surfaces[s].vertices) fillVertex(out[at++], v, m, &skin);
    }
}

const GpuModel* cachedModel(Scene& scene, const std::string& path, const std::function<GpuModel()>& load) {
    // try_emplace inserts an empty slot the first time a path is seen. A later call finds that
    // slot and returns the model, or null if loading failed, without retrying.
    const auto [entry, fresh] = scene.models.try_emplace(path);
    std::optional<GpuModel>& slot = entry->second;
    if (!fresh)
        return slot ? &*slot : nullptr;
    std::optional<GpuModel> made;
    try {
        made = load();
    } catch (const std::exception& error) {
        warn(path, error.what());
        return nullptr;
    }
    slot = std::move(made);
    return &*slot;
}

const GpuModel* sceneModel(Scene& scene, const GpuDevice& device, const fs::Vfs& vfs, const std::string& path) {
    // Buffers are made after the files: a file fault warns, a GPU fault reaches the caller.
    std::optional<ModelGeometry> geometry;
    Uploader uploader(device);
    // The loader returns only a placeholder; the real geometry leaves through `geometry`, which
    // stays empty on a cache hit.
    const GpuModel* model = cachedModel(scene, path, [&] {
        const Scene::CpuModel data = loadCpuModel(vfs, path, [&](const std::string& name) {
            return sceneMaterial(scene, device, uploader, vfs, name);
        });
        geometry = modelGeometry(data.surfaces, data.materials, nullptr);
        if (geometry->vertices.empty())
            throw std::runtime_error("no drawable surfaces");
        return GpuModel{};
    });
    // A cache hit or a failed load returns here, since only a fresh load has geometry to upload.
    if (!model || !geometry)
        return model;
    std::optional<GpuModel>& entry = scene.models.at(path);
    try {
        *entry = geometryBuffers(*geometry);
        // Textures staged by the material loads and these two buffers share one uploader and go
        // out in this one flush.
        uploader.buffer(entry->vertexBuffer, 0, geometry->vertices.data(), entry->vertexBuffer.bytes);
        uploader.buffer(entry->indexBuffer, 0, geometry->indices.data(), entry->indexBuffer.bytes);
        uploader.flush();
    } catch (...) {
        tlm::platform::releaseBuffer(entry->vertexBuffer);
        tlm::platform::releaseBuffer(entry->indexBuffer);
        // Resetting the slot leaves the path cached as failed, so later calls return null instead
        // of trying again.
        entry.reset();
        throw;
    }
    return &*entry;
}

const Scene::CpuModel* cachedCpuModel(Scene& scene, const fs::Vfs& vfs, const std::string& path,
                                      const MaterialSource& material) {
    // This uses the same scheme as cachedModel: the first call decides, and a failure stays cached
    // as null.
    const auto [entry, fresh] = scene.cpuModels.try_emplace(path);
    std::optional<Scene::CpuModel>& slot = entry->second;
    if (!fresh)
        return slot ? &*slot : nullptr;
    try {
        slot = loadCpuModel(vfs, path, material);
    } catch (const std::exception& error) {
        warn(path, error.what());
        return nullptr;
    }
    return &*slot;
}

const Scene::CpuModel* sceneCpuModel(Scene& scene, const GpuDevice& device, const fs::Vfs& vfs,
                                     const std::string& path) {
    Uploader uploader(device);
    const Scene::CpuModel* model = cachedCpuModel(scene, vfs, path, [&](const std::string& name) {
        return sceneMaterial(scene, device, uploader, vfs, name);
    });
    // The flush sends any textures staged by the material loads, even when the model failed or
    // came from the cache.
    uploader.flush();
    return model;
}

GpuModel createModelBuffers(std::size_t vertexCount, std::size_t indexCount) {
    GpuModel model;
    model.vertexBuffer = tlm::platform::createBuffer(BufferKind::Vertex, vertexCount * sizeof(GpuVertex));
    try {
        model.indexBuffer = tlm::platform::createBuffer(BufferKind::Index, indexCount * sizeof(uint32_t));
    } catch (...) {
        // The vertex buffer is released when the index buffer cannot be made, since the caller
        // receives no model to release it from.
        tlm::platform::releaseBuffer(model.vertexBuffer);
        throw;
    }
    return model;
}

const GpuModel* skinModel(Scene& scene, const GpuDevice&, Uploader& uploader, int32_t slot, const std::string& key,
                          const Scene::CpuModel& model, const assets::XPose& pose) {
    // A model without surfaces never gets an entry.
    if (model.surfaces.empty())
        return nullptr;
    // One buffer pair lives per (slot, key). The first call builds it with indices and skinned
    // vertices; later calls only rewrite the vertices.
    auto found = scene.skinned.find({slot, key});
    if (found == scene.skinned.end()) {
        const ModelGeometry geometry = modelGeometry(model.surfaces, model.materials, &pose);
        // When no surface is drawn nothing is stored, so the same (slot, key) tries again on the
        // next call.
        if (geometry.vertices.empty())
            return nullptr;
        found = scene.skinned.emplace(std::make_pair(slot, key), geometryBuffers(geometry)).first;
        const GpuModel& made = found->second;
        // Nothing is flushed here; these are sent when the caller flushes its uploader.
        uploader.buffer(made.indexBuffer, 0, geometry.indices.data(), made.indexBuffer.bytes);
        uploader.buffer(made.vertexBuffer, 0, geometry.vertices.data(), made.vertexBuffer.bytes);
        return &made;
    }
    std::vector<GpuVertex> vertices;
    skinnedVertices(model.surfaces, model.materials, pose, vertices);
    if (vertices.empty())
        return nullptr;
    // This relies on the caller passing the same model for a given slot and key, so the re-skinned
    // count and order match the stored indices.
    uploader.buffer(found->second.vertexBuffer, 0, vertices.data(), vertices.size() * sizeof(GpuVertex));
    return &found->second;
}

void addBones(BoneMap& bones, const assets::XModelParts& parts, const assets::XPose& pose) {
    // Bones beyond the shortest of the three lists are ignored.
    const std::size_t count = std::min({parts.bones.size(), pose.positions.size(), pose.rotations.size()});
    for (std::size_t i = 0; i < count; ++i)
        bones.try_emplace(util::asciiLower(parts.bones[i].name), BoneTransform{pose.positions[i], pose.rotations[i]});
}

assets::XPose attachmentPose(const BoneMap& bones, const assets::XModelParts& parts, const std::string& tag,
                             const assets::XPose* own) {
    // Starting from the bind pose lets roots that are not placed keep their bind place.
    assets::XPose pose = assets::bindPose(parts);
    const std::size_t count = parts.bones.size();
    // The model's own pose supplies local offsets only when it has a position and rotation for
    // every bone.
    if (own && (own->positions.size() != count || own->rotations.size() != count))
        own = nullptr;
    const BoneMap::const_iterator none = bones.end();
    const BoneMap::const_iterator tagged = tag.empty() ? none : bones.find(util::asciiLower(tag));
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t parent = assets::checkedParent(parts, i);
        // With no tag, any bone whose lowercase name is already in `bones` copies that transform.
        // With a tag, only root bones go to the tagged bone, and all others are chained from their
        // parents.
        const BoneMap::const_iterator placed =
            tag.empty() ? bones.find(util::asciiLower(parts.bones[i].name)) : (parent < 0 ? tagged : none);
        if (placed != none) {
            pose.positions[i] = placed->second.position;
            pose.rotations[i] = placed->second.rotation;
            continue;
        }
        if (parent < 0)
            continue;  // a root keeps its own place
        const auto p = std::size_t(parent);
        assets::Quat localRotation = parts.bones[i].rotation;
        Float3 localOffset = parts.bones[i].offset;
        // The local transform is recovered from the own pose relative to the parent: rotation is
        // conj(parent) times child, and offset is the position difference turned back by the
        // parent's rotation.
        if (own) {
            const assets::Quat back = assets::conjugate(own->rotations[p]);
            localRotation = assets::multiply(back, own->rotations[i]);
            const Float3& a = own->positions[i];
            const Float3& b = own->positions[p];
            localOffset = assets::rotate(back, {a[0] - b[0], a[1] - b[1], a[2] - b[2]});
        }
        // This reads the parent's final values, so each parent must sit at a lower index than its
        // children.
        const BoneTransform up{pose.positions[p], pose.rotations[p]};
        pose.rotations[i] = assets::multiply(up.rotation, localRotation);
        pose.positions[i] = chained(up, localOffset);
    }
    return pose;
}

void recordDrawnTags(DrawnTagRegistry& registry, int64_t frame, int32_t entity, const BoneMap& bones,
                     const tlm::game::Vec3& origin, const tlm::game::Vec3& angles) {
    // tag_brass and tag_flash are always looked for, plus any names bolted to this entity; the set
    // drops duplicates.
    std::set<std::string> names{"tag_brass", "tag_flash"};
    if (const auto bolted = registry.bolted.find(entity); bolted != registry.bolted.end())
        names.insert(bolted->second.begin(), bolted->second.end());
    const tlm::game::Axis axis = tlm::game::anglesAxis(angles);
    // Maps a vector from the entity's frame to world space by summing the axis rows scaled by its
    // three components.
    auto toWorld = [&axis](const Float3& v) {
        Float3 w{};
        for (int a = 0; a < 3; ++a) w[a] = v[0] * axis[0][a] + v[1] * axis[1][a] + v[2] * axis[2][a];
        return w;
    };
    for (const std::string& name : names) {
        const auto bone = bones.find(util::asciiLower(name));
        // Tags missing from the bone map are skipped, leaving any earlier record with its old
        // frame.
        if (bone == bones.end())
            continue;
        DrawnTag& tag = registry.drawn[{entity, name}];
        tag.origin = tlm::game::add(origin, toWorld(bone->second.position));
        for (int k = 0; k < 3; ++k) {
            Float3 unit{0.0f, 0.0f, 0.0f};
            unit[std::size_t(k)] = 1.0f;
            // Axis k is the bone's k-th unit axis turned by its rotation and then mapped into
            // world space.
            tag.axis[std::size_t(k)] = toWorld(assets::rotate(bone->second.rotation, unit));
        }
        // frame records when this tag was last written.
        tag.frame = frame;
        tag.valid = true;
    }
}

}  // namespace tlm::render
