/*
 * Builds a world for draw-list tests that needs no GPU. addModels writes materials, skinned
 * models, animation trees and one animation into the game folder, and mapWithBrushModel compiles
 * the map. The first constructor loads the world from both, spawns the map's entities and builds
 * the scene. buildScene points the draw context at the world, device, scene, file system and
 * in-memory model services, so all of them must outlive every draw call. Tests then spawn, animate
 * and look up entities before draw builds the list.
 */
#include "support/client/draw_list_world.hpp"

#include "assets/material.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/mp/mp_state.hpp"
#include "render/scene_batches.hpp"
#include "render/scene_materials.hpp"
#include "support/map_builder.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"

#include <iostream>
#include <sstream>

namespace tlm::test {

namespace {

// Every model uses the one material "mc/skin" with the phong_skin technique set. A bone whose
// parent is -1 is a root, so "tag_plume" hangs 5 units above "tag_helmet".
void addModels(GameFolder& folder) {
    assets::Material skin;
    skin.techniqueSet = "phong_skin";
    folder.add("materials/mc/skin", writeMaterial(skin));
    addSkinnedTestModel(folder, "crate", {{"tag_origin", -1, {}, {}}}, testTriangles({0}), {"mc/skin"});
    addSkinnedTestModel(folder, "character",
                        {{"tag_origin", -1, {}, {}},
                         {"tag_weapon_right", 0, {0.0f, 0.0f, 40.0f}, {}},
                         {"tag_flash", 1, {20.0f, 0.0f, 0.0f}, {}}},
                        testTriangles({0, 1}), {"mc/skin", "mc/skin"});
    addSkinnedTestModel(folder, "helmet", {{"tag_helmet", -1, {}, {}}, {"tag_plume", 0, {0.0f, 0.0f, 5.0f}, {}}},
                        testTriangles({0}), {"mc/skin"});
    addSkinnedTestModel(folder, "plume", {{"tag_feather", -1, {}, {}}}, testTriangles({0}), {"mc/skin"});
    addSkinnedTestModel(folder, "gun", {{"tag_grip", -1, {}, {}}}, testTriangles({0}), {"mc/skin"});

    // The tree "character" has the single leaf "turn". generic_human, with its stand_idle leaf, is
    // the tree the actor spawner uses.
    folder.add("animtrees/character.atr", "turn");
    folder.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n}\n");  // the actor spawner's
    XAnimFile turn;
    turn.frameCount = 2;
    turn.frameRate = 20;
    XAnimFileBone bone;
    bone.name = "tag_weapon_right";
    // Two frames at 20 per second: the first key leaves the bone unturned, and the second turns it
    // a quarter turn in yaw.
    bone.rot.keys = {{0, 0, 0}, packedRotation(assets::anglesQuat(0.0f, 90.0f, 0.0f))};
    turn.bones.push_back(bone);
    folder.add("xanim/turn", writeXAnim(turn));
}

std::string mapWithBrushModel() {
    MapBuilder map;
    map.drawableFaces();
    map.room({-1024, -1024, -64}, {1024, 1024, 512}, 16);
    // The box between beginModel and endModel becomes submodel "*1", which the script_brushmodel
    // entity places at (200, 0, 0).
    map.beginModel();
    map.box({-16, -16, 0}, {16, 16, 32});
    map.endModel();
    map.entities(entityText({
        {{"classname", "worldspawn"}},
        {{"classname", "info_player_start"}, {"origin", "0 0 0"}},
        {{"classname", "script_brushmodel"}, {"model", "*1"}, {"origin", "200 0 0"}},
        {{"classname", "actor_axis_test"}, {"model", "xmodel/character"}, {"origin", "100 0 0"}, {"spawnflags", "1"}},
    }));
    return map.build();
}

}  // namespace

DrawListWorld::DrawListWorld(bool multiplayer, size_t slots) {
    addModels(folder);
    folder.addMap("m", mapWithBrushModel(), multiplayer);
    world = std::make_unique<game::World>(folder.vfs(), "m", multiplayer, nullptr);
    // Swallows the world's printed messages so test output stays quiet.
    world->hooks.print = [](const std::string&) {};
    world->spawnMapEntities();
    if (multiplayer)
        world->mpState->clients.assign(slots, game::MpClient{});
    buildScene(folder.vfs());
}

// The folder stays empty here; the scene is built from the caller's vfs, which must outlive this
// record.
DrawListWorld::DrawListWorld(std::unique_ptr<game::World> made, const fs::Vfs& vfs) : world(std::move(made)) {
    buildScene(vfs);
}

void DrawListWorld::buildScene(const fs::Vfs& vfs) {
    // Every image lookup gives 0 and an empty texture, so materials are built without loading any
    // image.
    const render::SceneImages none{[](const std::string&) { return 0; },
                                   [](const std::string&) { return platform::GpuTexture{}; }, {}};
    std::ostringstream quiet;  // the scene's static-model line
    // buildSceneGeometry prints its static-model line to std::cout, so cout writes into a
    // throwaway stream until the call returns and is then restored.
    std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
    render::buildSceneGeometry(scene, vfs, *world->bsp, false, [&](const std::string& name) {
        return render::buildMaterial(scene, vfs, name, none);
    });
    std::cout.rdbuf(saved);

    context.world = world.get();
    context.device = &device;
    context.scene = &scene;
    context.vfs = &vfs;
    context.models = memory.services();
}

game::Entity& DrawListWorld::spawnModel(const std::string& model, const game::Vec3& origin,
                                        const std::string& classname) {
    game::Entity* e = world->spawnEntity(classname);
    e->object->set("model", model);
    e->object->set("origin", origin);
    return *e;
}

void DrawListWorld::animate(game::Entity& e, float time) {
    world->useAnimTree(e, "character");
    const int node = e.animState->tree->find("turn");
    // Every node, not only "turn", is set to full weight and goal weight, so no blend pulls the
    // pose back. Only the time of "turn" is set.
    for (game::AnimNodeState& n : e.animState->nodes) n.weight = n.goalWeight = 1.0f;
    e.animState->nodes[size_t(node)].time = time;
}

// The search goes in the order of world->entities and gives null when no entity has the class.
game::Entity* DrawListWorld::first(const std::string& classname) const {
    for (const auto& e : world->entities)
        if (e->classname == classname)
            return e.get();
    return nullptr;
}

std::vector<render::DrawItem> DrawListWorld::draw(const render::Camera& camera) {
    return render::buildSceneDrawList(context, camera);
}

}  // namespace tlm::test
