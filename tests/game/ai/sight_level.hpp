#pragma once

// The AI room with a player and soldiers of both teams placed by the test, for sight, enemy
// choice and AI event tests. The level time starts at 10 s.

#include "game/world/level_fixture.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace tlm::test {

class SightLevel : public LevelFixture {
protected:
    static constexpr int64_t kStart = 10000;

    // The room of `map` with the player at `playerAt` (team "allies") and more entities.
    void build(MapBuilder map, game::Vec3 playerAt = {-400.0f, -400.0f, 0.0f}, std::vector<MapEntity> entities = {}) {
        addAiFiles(folder, {}, {});
        char origin[96];
        std::snprintf(origin, sizeof origin, "%g %g %g", double(playerAt[0]), double(playerAt[1]),
                      double(playerAt[2]));
        entities.push_back({{"classname", "info_player_start"}, {"origin", origin}});
        load(std::move(map), entities);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->levelTime = kStart;
        world->player->object->set("team", "allies");
    }

    game::Entity& soldier(const std::string& team, game::Vec3 origin, float yaw = 0.0f) {
        return placeSoldier(*world, team, origin, yaw);
    }

    // Moves the level on by `ms`.
    void advance(int64_t ms) { world->levelTime += ms; }
};

}  // namespace tlm::test
