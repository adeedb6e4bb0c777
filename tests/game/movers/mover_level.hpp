#pragma once

// A room with a player at the origin and movers: a script_model "crate" at (100, 0, 0)
// whose model has "tag_seat" 10 forward and 20 up, a script_brushmodel "door" on inline model
// 1 at (0, 200, 0), and a script_origin "pivot" at (0, 0, 100). Scripts run as in the
// general built-in tests; frame() runs one advancing world frame.

#include "game/world/general_script.hpp"
#include "support/model_files.hpp"

#include <string>
#include <vector>

namespace tlm::test {

class MoverLevelTest : public GeneralScriptTest {
protected:
    void SetUp() override {
        addTestModel(folder, "crate", {{"tag_origin"}, {"tag_seat", 0, {10, 0, 20}}});
        MapBuilder map;
        map.room({-1024, -1024, -64}, {1024, 1024, 512}, 16);
        map.beginModel();
        map.box({-8, -8, 0}, {8, 8, 64});
        map.endModel();
        load(map, {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                   {{"classname", "script_model"}, {"targetname", "crate"}, {"model", "xmodel/crate"},
                    {"origin", "100 0 0"}},
                   {{"classname", "script_brushmodel"}, {"targetname", "door"}, {"model", "*1"},
                    {"origin", "0 200 0"}},
                   {{"classname", "script_origin"}, {"targetname", "pivot"}, {"origin", "0 0 100"}}});
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
    }

    game::Entity& named(const std::string& targetname) const {
        for (const auto& e : world->entities) {
            if (e->object->get("targetname").toString() == targetname) return *e;
        }
        throw std::runtime_error("no entity " + targetname);
    }
    script::Value value(const std::string& targetname) const { return script::Value(named(targetname).object); }
    game::Vec3 vec(const std::string& targetname, const char* field) const {
        return named(targetname).object->get(field).asVector();
    }
    game::Vec3 origin(const std::string& targetname) const { return vec(targetname, "origin"); }
    game::Vec3 angles(const std::string& targetname) const { return vec(targetname, "angles"); }

    void frame() { world->frame(true); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
};

}  // namespace tlm::test
