#pragma once

// A single-player world over a small box map with a player, for the save tests.

#include "game/world/level_fixture.hpp"
#include "support/save_files.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tlm::test {

class SaveFixture : public LevelFixture {
protected:
    // The world over the named map with the level script, started (level main and first
    // frame). The box map has a player.
    game::World& started(const std::string& script = "main()\n{\n}\n", const std::string& map = "m") {
        const std::string entities =
            entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addMap(map, MapBuilder().box({-512, -512, -64}, {512, 512, 0}).entities(entities).build());
        folder.addLevelScript(map, script);
        world = std::make_unique<game::World>(folder.vfs(), map, false, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        world->cvars["developer_script"] = "1";
        world->start();
        return *world;
    }
};

}  // namespace tlm::test
