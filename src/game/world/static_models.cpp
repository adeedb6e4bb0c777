// The map's props in the collision world, and the world's collection of them from the map.

#include "assets/d3dbsp.hpp"
#include "assets/xpose.hpp"
#include "game/collision/collision_data.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tlm::game {

// A collision world without data ignores the models.
void CollisionWorld::setStaticModels(std::vector<StaticModel> models) {
    if (data_) data_->staticModels = std::move(models);
}

size_t CollisionWorld::staticModelCount() const { return data_ ? data_->staticModels.size() : 0; }

// An index at or past the count throws out_of_range, and the count is 0 when there is no data.
const StaticModel& CollisionWorld::staticModel(size_t i) const {
    if (i >= staticModelCount()) throw std::out_of_range("collision: static model " + std::to_string(i));
    return data_->staticModels[i];
}

namespace {

// Reads up to three numbers as "%f %f %f"; components not read keep their value, and so
// does every component without the key.
Vec3 readVector(const std::string* text, Vec3 v) {
    // sscanf stops at the first field it cannot read, so "5 6" sets only x and y, and z keeps its
    // starting value.
    if (text != nullptr) std::sscanf(text->c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    return v;
}

bool isPropModel(const std::string& classname, const std::string& model) {
    // A prop is a misc_model, in any case, whose model path starts with xmodel followed by a slash
    // or backslash: xmodel/crate qualifies, but xmodels/crate does not, since its seventh
    // character is 's'.
    if (script::lower(classname) != "misc_model" || model.size() < 7) return false;
    return script::lower(model.substr(0, 6)) == "xmodel" && (model[6] == '/' || model[6] == '\\');
}

// The prop's scale from "modelscale_vec" or "modelscale"; (1, 1, 1) without either.
Vec3 propScale(const assets::BspEntity& entity) {
    // modelscale_vec wins over modelscale, and any component missing from the vector stays 1.
    if (const std::string* vec = entity.get("modelscale_vec")) return readVector(vec, {1.0f, 1.0f, 1.0f});
    if (const std::string* uniform = entity.get("modelscale")) {
        // atof gives 0 for text it cannot read, and the zero-scale check in loadStaticModels then
        // skips the prop.
        const auto s = static_cast<float>(std::atof(uniform->c_str()));
        return {s, s, s};
    }
    return {1.0f, 1.0f, 1.0f};
}

// The world bounds of the collision surfaces, grown by 1; false when no corner was taken.
bool propBounds(StaticModel& m) {
    // The bounds start inverted so the first corner sets both; if no surface has a valid bone,
    // they stay inverted and the final check returns false.
    m.absMins = {1e30f, 1e30f, 1e30f};
    m.absMaxs = {-1e30f, -1e30f, -1e30f};
    const size_t bones = m.model.positions.size();
    for (const assets::XCollSurf& surf : *m.model.collSurfs) {
        // Surfaces whose bone lies outside the pose are ignored.
        if (surf.bone < 0 || static_cast<size_t>(surf.bone) >= bones) continue;
        const auto b = static_cast<size_t>(surf.bone);
        // The low three bits of the counter pick each of the 8 box corners: bit 0 for x, bit 1 for
        // y, bit 2 for z, so corner 5 is (maxs x, mins y, maxs z).
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 local{(corner & 1) ? surf.maxs[0] : surf.mins[0], (corner & 2) ? surf.maxs[1] : surf.mins[1],
                            (corner & 4) ? surf.maxs[2] : surf.mins[2]};
            // Each corner goes through its bone's bind-pose rotation and position, then through
            // the prop's toWorld transform.
            const Vec3 w = m.toWorld(assets::add(assets::rotate(m.model.rotations[b], local), m.model.positions[b]));
            for (size_t a = 0; a < 3; ++a) {
                m.absMins[a] = std::min(m.absMins[a], w[a] - 1.0f);
                m.absMaxs[a] = std::max(m.absMaxs[a], w[a] + 1.0f);
            }
        }
    }
    return m.absMins[0] <= m.absMaxs[0];
}

}  // namespace

void World::loadStaticModels() {
    std::vector<StaticModel> props;
    for (const assets::BspEntity& entity : bsp->entities()) {
        const std::string* classname = entity.get("classname");
        const std::string* path = entity.get("model");
        if (classname == nullptr || path == nullptr || !isPropModel(*classname, *path)) continue;
        // A missing origin or angles key reads as zero.
        const Vec3 origin = readVector(entity.get("origin"), {});
        const Vec3 angles = readVector(entity.get("angles"), {});
        const Vec3 scale = propScale(entity);
        // A zero in any scale component skips the prop.
        if (scale[0] == 0.0f || scale[1] == 0.0f || scale[2] == 0.0f) continue;
        const assets::XModelParts* parts = skeleton(*path);
        const auto surfaces = this->models.xmodelCollSurfs.find(*path);
        // A prop needs both a skeleton and at least one collision surface.
        if (parts == nullptr || surfaces == this->models.xmodelCollSurfs.end() || surfaces->second.empty()) continue;

        StaticModel m;
        m.origin = origin;
        m.axis = anglesAxis(angles);
        m.scale = scale;
        assets::XPose pose = assets::bindPose(*parts);
        m.model.parts = parts;
        // The model keeps a pointer into models.xmodelCollSurfs, so that entry must stay in place
        // for as long as the collision world holds the prop.
        m.model.collSurfs = &surfaces->second;
        m.model.positions = std::move(pose.positions);
        m.model.rotations = std::move(pose.rotations);
        if (!propBounds(m)) continue;
        props.push_back(std::move(m));
    }
    // The new list replaces the whole earlier one.
    collision.setStaticModels(std::move(props));
}

}  // namespace tlm::game
