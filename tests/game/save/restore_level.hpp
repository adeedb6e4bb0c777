#pragma once

// A level to save and restore: the vehicle room with its node chain a -> b -> c, a map
// turret "mapgun", an actor spawner "guard", a truck "truck", a mover "mover" with a linked
// "child", a "doomed" model the level deletes and a "spare" model. The level script spawns
// a model and a turret, sets the mover moving, sends a soldier to the map turret, and waits.
// Each world is built over the same folder; `saved()` has run its level script and frames,
// `fresh()` has only prepared its start, as a load finds it. The saved world also has a
// rocket and a grenade in flight and a soldier killed at its start.

#include "game/combat/damage.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/rockets.hpp"
#include "game/save/state_stream.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/game_folder.hpp"
#include "support/model_files.hpp"
#include "support/vehicle_level.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::test {

class RestoreLevel : public ::testing::Test {
protected:
    void SetUp() override {
        addVehicleFiles(folder);
        addAiFiles(folder, {"axis_rifle"}, {"hold", "turret"}, {"death"});
        folder.add("animtrees/other.atr", "root\n{\n    a\n    b\n    c\n}\n");
        addTestModel(folder, "mg", {{"tag_origin"}, {"tag_aim", 0, {0, 0, 20}}, {"tag_aim_animated", 0, {0, 0, 20}},
                                    {"tag_flash", 2, {40, 0, 0}}, {"tag_player", 2, {-30, 0, 20}}});
        folder.add("weapons/sp/mg42", weaponFile({{"weaponType", "bullet"}, {"weaponClass", "turret"},
                                                  {"rightArc", "45"}, {"leftArc", "45"}, {"fireTime", "0.1"},
                                                  {"loopFireSound", "mg_loop"}, {"stopFireSound", "mg_stop"}}));
        folder.add("weapons/sp/panzer", weaponFile({{"weaponType", "projectile"}, {"projectileSpeed", "100"},
                                                    {"damage", "10"}}));
        folder.add("weapons/sp/frag", weaponFile({{"weaponType", "grenade"}, {"damage", "10"}}));
        std::vector<MapEntity> entities = vehicleLevelEntities();
        entities.push_back({{"classname", "misc_turret"}, {"targetname", "mapgun"}, {"origin", "0 -200 0"},
                            {"angles", "0 0 0"}, {"model", "xmodel/mg"}, {"weaponinfo", "mg42"}});
        entities.push_back(actorSpawner("actor_axis_rifle", {0, -260, 0}, true,
                                        {{"count", "9999"}, {"targetname", "guard"}}));
        entities.push_back(vehicleEntity("truck", "xmodel/truck", "truck", "0 500 50"));
        entities.push_back({{"classname", "script_model"}, {"targetname", "mover"}, {"origin", "-300 0 40"}});
        entities.push_back({{"classname", "script_origin"}, {"targetname", "child"}, {"origin", "-300 0 60"}});
        entities.push_back({{"classname", "script_model"}, {"targetname", "doomed"}, {"origin", "50 50 0"}});
        entities.push_back({{"classname", "script_model"}, {"targetname", "spare"}, {"origin", "60 60 0"}});
        folder.addMap("m", vehicleLevelMap().entities(entityText(entities)).build());
        folder.addLevelScript("m", R"(main()
{
    level.flag = 7;
    mover = getent("mover", "targetname");
    mover moveto((-300, 0, 400), 20);
    child = getent("child", "targetname");
    child linkto(mover);
    doomed = getent("doomed", "targetname");
    doomed delete();
    level.made = spawn("script_model", (10, 20, 30));
    level.gun = spawnturret("misc_turret", (0, 300, 0), "mg42");
    guy = getent("guard", "targetname") stalingradspawn();
    level.guy = guy;
    guy useturret(getent("mapgun", "targetname"));
    level waittill("never");
}
)");
    }

    std::unique_ptr<game::World> fresh() {
        auto world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        world->cvars["developer_script"] = "1";
        world->prepareStart();
        return world;
    }

    // The level started and run for `frames` frames.
    std::unique_ptr<game::World> saved(int frames = 10) {
        auto world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        world->cvars["developer_script"] = "1";
        world->start();
        game::Entity* player = world->player;
        game::spawnRocket(*world, player, "panzer", {-500, -500, 100}, {0, 0, 1});
        game::spawnGrenade(*world, player, "frag", {-500, 500, 100}, {0, 0, 50}, 60000);
        game::Entity& victim = *world->spawnActor(named(*world, "guard"), true, script::Value());
        victim.object->set("origin", game::Vec3{200, -260, 0});
        game::damage(*world, victim, player, 1000, {0, 1, 0}, {0, 0, 40}, "MOD_RIFLE_BULLET", "none", 0, nullptr);
        for (int i = 0; i < frames; ++i) world->frame(true);
        return world;
    }

    static std::vector<uint8_t> stream(game::World& world) {
        script::StateWriter w;
        game::saveState(world, w);
        return w.bytes;
    }

    // The error of loading the bytes into a fresh world, "(no error)" when it loads.
    std::string loadError(const std::vector<uint8_t>& bytes, uint32_t version = 17) {
        auto world = fresh();
        try {
            script::StateReader r(bytes.data(), bytes.size(), version);
            game::loadState(*world, r);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    static game::Entity& named(game::World& world, const std::string& targetname) {
        for (const auto& e : world.entities)
            if (e->object->get("targetname").toString() == targetname) return *e;
        throw std::runtime_error("no entity " + targetname);
    }
    static game::Entity& levelEntity(game::World& world, const std::string& field) {
        game::Entity* e = world.entityOf(world.vm.level->get(field));
        if (e == nullptr) throw std::runtime_error("no level." + field);
        return *e;
    }

    GameFolder folder;
    std::vector<std::string> lines;
};

}  // namespace tlm::test
