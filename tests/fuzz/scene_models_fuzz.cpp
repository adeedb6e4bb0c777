// Model, skeleton and surface bytes through the CPU half of the scene's models: loading,
// geometry in the bind pose and in a pose made from the input, skinning, bone maps,
// attachment poses and drawn tags. The input starts with the model's and the skeleton's
// lengths (4 bytes each, little-endian), then the model, the skeleton, the surfaces (their
// length in the next 4 bytes) and the pose's values.
#include "fuzz.hpp"

#include "render/scene_models.hpp"
#include "support/game_folder.hpp"
#include "support/model_files.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    return f;
}

std::string length(size_t n) {
    std::string out;
    for (int b = 0; b < 4; ++b) out += char((n >> (8 * b)) & 0xFF);
    return out;
}

size_t lengthAt(std::string_view in) {
    size_t n = 0;
    for (size_t b = 0; b < 4 && b < in.size(); ++b) n |= size_t(uint8_t(in[b])) << (8 * b);
    return n;
}

// The next part: its length, then its bytes (cut to what is there).
std::string_view take(std::string_view& in) {
    const size_t n = lengthAt(in);
    in.remove_prefix(std::min<size_t>(4, in.size()));
    const std::string_view part = in.substr(0, n);
    in.remove_prefix(part.size());
    return part;
}

// A pose of the skeleton's size from the input's floats.
tlm::assets::XPose readPose(tlm::fuzz::Reader& r, size_t bones) {
    tlm::assets::XPose pose;
    for (size_t b = 0; b < bones; ++b) {
        pose.positions.push_back({r.raw<float>(), r.raw<float>(), r.raw<float>()});
        pose.rotations.push_back(tlm::assets::anglesQuat(r.raw<float>(), r.raw<float>(), r.raw<float>()));
    }
    return pose;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::XModelFile model;
    model.slots[0].name = "f_lod0";
    model.materialLists.push_back({2, {"m0", "sky"}});
    model.boneBoxes.assign(3, {{-1, -1, -1}, {1, 1, 1}});
    const std::string parts = tlm::test::testSkeleton(
        {{"tag_origin", -1, {}, {}}, {"tag_weapon_right", 0, {0, 0, 40}, {0, 0, 23170}}, {"tag_flash", 1, {20, 0, 0}, {}}});
    auto triangles = tlm::test::testTriangles({0, 1, 2});
    triangles[0].vertices[2].influences = {{1, {0, 4, 0}, 32768}, {2, {1, 0, 0}, 1000}};
    tlm::test::XModelSurfsFile surfs;
    surfs.surfaces = triangles;
    const std::string modelBytes = tlm::test::writeXModel(model);
    const std::string surfBytes = tlm::test::writeXModelSurfs(surfs);
    std::string pose;
    for (int k = 0; k < 18; ++k) {
        const float v = float(k) * 7.5f;
        pose.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return {{"three_bones", length(modelBytes.size()) + modelBytes + length(parts.size()) + parts +
                                length(surfBytes.size()) + surfBytes + pose}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = tlm::fuzz::input(data, size);
    tlm::test::GameFolder& f = folder();
    f.add("xmodel/f", take(in));
    f.add("xmodelparts/f_lod0", take(in));
    f.add("xmodelsurfs/f_lod0", take(in));
    tlm::fuzz::Reader r(in);
    try {
        const tlm::render::Scene::CpuModel model =
            tlm::render::loadCpuModel(f.vfs(), "xmodel/f", [](const std::string& name) {
                tlm::render::MatInfo m;
                m.kind = name == "sky" ? tlm::render::kKindSky : tlm::render::kKindOpaque;
                m.isFlag = name.size() % 2 == 1;
                return m;
            });
        const size_t bones = model.parts.bones.size();
        tlm::render::modelGeometry(model.surfaces, model.materials, nullptr);
        const tlm::assets::XPose bind = tlm::assets::bindPose(model.parts);
        tlm::render::modelGeometry(model.surfaces, model.materials, &bind);
        const tlm::assets::XPose pose = readPose(r, bones);
        std::vector<tlm::render::GpuVertex> vertices;
        tlm::render::skinnedVertices(model.surfaces, model.materials, pose, vertices);
        tlm::render::BoneMap map;
        tlm::render::addBones(map, model.parts, pose);
        const std::string tag = bones > 0 ? model.parts.bones[r.byte() % bones].name : "";
        const tlm::assets::XPose hung = tlm::render::attachmentPose(map, model.parts, tag, &pose);
        tlm::render::attachmentPose(map, model.parts, "", nullptr);
        tlm::render::addBones(map, model.parts, hung);
        tlm::render::DrawnTagRegistry registry;
        registry.bolted[1] = {tag, "TAG_Flash"};
        tlm::render::recordDrawnTags(registry, 1, 1, map, {r.raw<float>(), 0.0f, 0.0f},
                                     {r.raw<float>(), r.raw<float>(), r.raw<float>()});
    } catch (const std::exception&) {
        // Bad files fail with a message; parser range errors are std::out_of_range.
    }
    return 0;
}
