#pragma once

// The AI room (floor at z = 0) with a player, a soldier spawner, animations with root motion
// in the "generic_human" tree, and "animscripts/scripted.gsc" whose `init` prints its
// arguments and starts the animation and whose `main` runs until "end_scripted".
//
// Animations (20 frames per second, one frame per world frame): "walk" moves 8 units along
// the animation's forward per frame for 10 frames; "turn" turns 90 degrees at its first
// frame; "still" holds still for 40 frames.

#include "game/world/general_script.hpp"
#include "support/ai_level.hpp"
#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"

#include <string>
#include <vector>

namespace tlm::test {

class ScriptedLevelTest : public GeneralScriptTest {
protected:
    void SetUp() override {}

    // `extra` map entities join the player and one real axis spawner at (0, 300, 0).
    void level(MapBuilder map, const std::vector<MapEntity>& extra = {}) {
        addAiFiles(folder, {"axis_rifle"}, {"hold"});
        folder.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n    walk\n    turn\n    still\n}\n");
        folder.add("xanim/walk", rootMotionXAnim(11, false, 8.0f));
        folder.add("xanim/turn", rootMotionXAnim(11, false, 0.0f, true));
        folder.add("xanim/still", rootMotionXAnim(41, false, 0.0f));
        folder.add("animscripts/scripted.gsc",
                   "init(n, o, a, animation, mode, root)\n{\n"
                   "    println(\"init \" + n + \" \" + isdefined(mode) + \" \" + isdefined(root));\n"
                   "    self startscriptedanim(n, o, a, animation, mode, root);\n}\n"
                   "main()\n{\n    println(\"scripted main\");\n    self waittill(\"end_scripted\");\n"
                   "    println(\"scripted end\");\n}\n");
        addTestModel(folder, "dummy", {{"tag_origin"}});
        std::vector<MapEntity> entities{{{"classname", "info_player_start"}, {"origin", "0 -400 0"}},
                                        actorSpawner("actor_axis_rifle", {0, 300, 0}, true, {{"count", "99"}})};
        entities.insert(entities.end(), extra.begin(), extra.end());
        load(map, entities);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->frameState.levelStarting = false;
        world->levelTime = 1000;
        lines.clear();
    }
    void level() { level(aiRoom()); }

    // A script model with the tree at the origin and angles.
    game::Entity* model(const script::Vec3& origin, const script::Vec3& angles = {}) {
        game::Entity* e = spawn("script_model", {{"model", script::Value("xmodel/dummy")}, {"origin", origin},
                                                 {"angles", angles}});
        world->useAnimTree(*e, "generic_human");
        return e;
    }
    // A living soldier from the spawner, at the point.
    game::Entity* soldier(const script::Vec3& at) {
        game::Entity* e = world->spawnActor(*world->entityByNumber(spawnerNumber()), true, script::Value());
        if (e) e->object->set("origin", at);
        return e;
    }
    int32_t spawnerNumber() const {
        for (const auto& e : world->entities)
            if (e->isSpawner) return e->number;
        return -1;
    }
    // Runs the statement with the tree's animations in scope.
    void runAnim(const std::string& body, script::Value self) {
        const std::string path = "maps/a" + std::to_string(files++) + ".gsc";
        folder.add(path, "#using_animtree(\"generic_human\");\nmain()\n{\n" + body + "\n}\n");
        world->vm.start(path, "main", {}, std::move(self));
    }
    std::string animError(const std::string& body, script::Value self) {
        lines.clear();
        runAnim(body, std::move(self));
        return lastErrorMessage();
    }
    int node(const game::Entity& e, const char* name) const { return e.animState->tree->find(name); }
    const game::AnimNodeState& nodeState(const game::Entity& e, const char* name) const {
        return e.animState->nodes[static_cast<size_t>(node(e, name))];
    }
    static game::Vec3 vec(const game::Entity& e, const char* field) { return e.object->get(field).asVector(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world->frame(true);
    }
};

}  // namespace tlm::test
