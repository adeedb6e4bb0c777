/*
 * Provides the scene's model services without a GPU. The model and CPU-model services load through
 * the scene's caches, with materials built from an image set that answers 0 and an empty texture
 * for every name. The skin service keeps each (slot, key)'s skinned vertices in this record's map
 * and counts the calls that return a model. The GPU models it returns carry batches only.
 */
#include "support/client/memory_models.hpp"

#include "render/scene_materials.hpp"
#include "render/scene_models.hpp"

#include <stdexcept>

namespace tlm::test {

namespace {

// The returned source captures scene and vfs by reference, so it must not be called after either
// is gone.
render::MaterialSource materials(render::Scene& scene, const fs::Vfs& vfs) {
    return [&scene, &vfs](const std::string& name) {
        // Every image lookup yields 0 and an empty texture, so buildMaterial never needs real
        // images.
        const render::SceneImages none{[](const std::string&) { return 0; },
                                       [](const std::string&) { return platform::GpuTexture{}; }, {}};
        return render::buildMaterial(scene, vfs, name, none);
    };
}

}  // namespace

render::SceneModelServices MemoryModels::services() {
    render::SceneModelServices s;
    s.model = [](render::Scene& scene, const platform::GpuDevice&, const fs::Vfs& vfs, const std::string& path) {
        // The builder loads the CPU model, flattens its surfaces with no pose and keeps only the
        // batches; the vertices are dropped.
        return render::cachedModel(scene, path, [&] {
            const render::Scene::CpuModel data = render::loadCpuModel(vfs, path, materials(scene, vfs));
            render::ModelGeometry geometry = render::modelGeometry(data.surfaces, data.materials, nullptr);
            if (geometry.vertices.empty())
                throw std::runtime_error("no drawable surfaces");
            render::GpuModel model;
            model.batches = std::move(geometry.batches);
            return model;
        });
    };
    s.cpuModel = [](render::Scene& scene, const platform::GpuDevice&, const fs::Vfs& vfs, const std::string& path) {
        return render::cachedCpuModel(scene, vfs, path, materials(scene, vfs));
    };
    // Captures this, so the MemoryModels record must outlive the returned services.
    s.skin = [this](render::Scene& scene, const platform::GpuDevice&, render::Uploader&, int32_t slot,
                    const std::string& key, const render::Scene::CpuModel& model,
                    const assets::XPose& pose) -> const render::GpuModel* {
        // An empty model returns before either map or the skins count is touched.
        if (model.surfaces.empty())
            return nullptr;
        auto found = scene.skinned.find({slot, key});
        // operator[] inserts an empty vector on first use, so the slot exists before any geometry
        // is built; std::map keeps this reference valid across the scene's emplace below.
        std::vector<render::GpuVertex>& kept = skinned[{slot, key}];
        if (found == scene.skinned.end()) {
            render::ModelGeometry geometry = render::modelGeometry(model.surfaces, model.materials, &pose);
            if (geometry.vertices.empty()) {
                // Undoes the insert above so a failed first skinning leaves no empty entry.
                skinned.erase({slot, key});
                return nullptr;
            }
            render::GpuModel made;
            made.batches = std::move(geometry.batches);
            found = scene.skinned.emplace(std::make_pair(slot, key), std::move(made)).first;
            kept = std::move(geometry.vertices);
        } else {
            // Later calls reuse the scene's batches and only refresh the kept vertices for the new
            // pose.
            render::skinnedVertices(model.surfaces, model.materials, pose, kept);
        }
        ++skins;
        return &found->second;
    };
    return s;
}

}  // namespace tlm::test
