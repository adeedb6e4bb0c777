#pragma once

// A room with actor spawners and a player, where soldiers are hurt, die and become corpses:
// "pain" plays for 0.3 s (`painWait`) and "death" for 1 s (`deathScript`), each printing when
// it starts and ends.

#include "game/ai/ai_states.hpp"
#include "game/combat/damage.hpp"
#include "game/world/general_script.hpp"
#include "support/ai_level.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace tlm::test {

class SoldierLevelTest : public GeneralScriptTest {
protected:
    void SetUp() override {}

    // The spawners (entity numbers from 0; real, with spawns enough for any test; the level
    // start puts them on the floor) and the player, who stands at `playerAt` looking
    // along +y ("north"); the level has started. The map is the AI room unless given.
    void level(const std::vector<MapVec>& spawnPoints, MapVec playerAt = {0, -400, 0}, const MapBuilder& map = aiRoom()) {
        addAiFiles(folder, {"axis_rifle"}, {"hold", "scripted"});
        if (!treeText.empty()) folder.add("animtrees/generic_human.atr", treeText);
        folder.add("animscripts/pain.gsc", "main()\n{\n    println(\"pain start\");\n    wait " + painWait +
                                               ";\n    println(\"pain end\");\n}\n");
        folder.add("animscripts/death.gsc", deathScript);
        std::vector<MapEntity> entities;
        for (const MapVec& p : spawnPoints) entities.push_back(actorSpawner("actor_axis_rifle", p, true, {{"count", "9999"}}));
        char origin[64];
        std::snprintf(origin, sizeof origin, "%g %g %g", double(playerAt[0]), double(playerAt[1]), double(playerAt[2]));
        entities.push_back({{"classname", "info_player_start"}, {"origin", origin}});
        entities.insert(entities.end(), moreEntities.begin(), moreEntities.end());
        load(map, entities);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->frameState.levelStarting = false;
        world->localInput.inputAngles = {0.0f, 90.0f, 0.0f};
        world->levelTime = 1000;
        takeLines();
    }

    // A soldier from the spawner, forced, placed at `at`.
    game::Entity* soldier(int32_t spawner, script::Vec3 at) {
        game::Entity* e = world->spawnActor(*world->entityByNumber(spawner), true, script::Value());
        if (e) e->object->set("origin", at);
        return e;
    }

    void hit(game::Entity& target, int32_t amount) {
        game::damage(*world, target, world->player, amount, {0, 1, 0}, {0, 0, 40}, "MOD_RIFLE_BULLET", "none", 0,
                     nullptr);
    }

    // Both state stacks hold the states, the last on top.
    static void stack(game::Entity& e, const std::vector<int32_t>& states) {
        for (size_t i = 0; i < states.size(); ++i) e.ai.states[i] = e.ai.requestedStates[i] = states[i];
        e.ai.stateTop = e.ai.requestedTop = static_cast<int32_t>(states.size()) - 1;
    }

    std::string painWait = "0.3";
    std::string treeText;  // replaces the soldiers' tree when set
    std::vector<MapEntity> moreEntities;  // after the player start
    std::string deathScript = "main()\n{\n    println(\"death start\");\n    wait 1;\n    println(\"death end\");\n}\n";

    void frames(int count) {
        for (int i = 0; i < count; ++i) world->frame(true);
    }
};

}  // namespace tlm::test
