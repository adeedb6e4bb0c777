#pragma once

// Bodies for the combat benchmarks.

#include "support/game_folder.hpp"
#include "game/world/world.hpp"
#include "support/model_files.hpp"

#include <string>
#include <vector>

namespace tlm::bench {

inline constexpr int kBodyBones = 20;

// A chain of 20 bones up a body 70 high, each with a box, classes from torso to head.
inline void addBody(tlm::test::GameFolder& folder) {
    tlm::test::XModelFile model;
    model.slots[0].name = "body_lod0";
    model.mins = {-16, -16, 0};
    model.maxs = {16, 16, 72};
    model.materialLists.push_back({});
    tlm::test::XModelPartsFile parts;
    parts.rootCount = 1;
    for (int i = 0; i < kBodyBones; ++i) {
        parts.names.push_back("bone" + std::to_string(i));
        if (i > 0) parts.children.push_back({static_cast<uint8_t>(i - 1), {0, 0, 3.5f}, {}});
        parts.hitClasses.push_back(static_cast<uint8_t>(i == 0 ? 0 : 2 + i % 16));
        model.boneBoxes.push_back({{-6, -6, -2}, {6, 6, 2}});
    }
    folder.add("xmodel/body", tlm::test::writeXModel(model));
    folder.add("xmodelparts/body_lod0", tlm::test::writeXModelParts(parts));
}

// 32 bodies of the class, two on the line y = 0 at x 100 and -100 (the farther one first) and
// the rest in rows away from it; then 200 other entities (script models without collision
// surfaces, script origins). Answers the bodies.
inline std::vector<game::Entity*> placeBodies(game::World& world, const std::string& classname) {
    std::vector<game::Entity*> bodies;
    for (int i = 0; i < 32; ++i) {
        game::Entity* e = world.spawnEntity(classname);
        e->object->set("model", "xmodel/body");
        const float x = i < 2 ? (i == 0 ? 100.0f : -100.0f) : static_cast<float>(-1500 + (i % 10) * 300);
        const float y = i < 2 ? 0.0f : static_cast<float>(300 + (i / 10) * 300);
        e->object->set("origin", game::Vec3{x, y, 0});
        e->object->set("angles", game::Vec3{0, static_cast<float>(i * 37 % 360), 0});
        bodies.push_back(e);
    }
    for (int i = 0; i < 200; ++i) {
        game::Entity* e = world.spawnEntity(i % 2 ? "script_origin" : "script_model");
        if (i % 2 == 0) e->object->set("model", "xmodel/body");
        e->object->set("origin", game::Vec3{static_cast<float>(-1900 + (i % 20) * 190),
                                            static_cast<float>(-1900 + (i / 20) * 150), 0});
    }
    return bodies;
}

}  // namespace tlm::bench
