#pragma once

// A world over a map written for the test, with the print hook captured.

#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

class LevelFixture : public ::testing::Test {
protected:
    // A world over the builder's map with the entities, not yet started.
    game::World& load(MapBuilder map, const std::vector<MapEntity>& entities, bool mp = false) {
        folder.addMap("m", map.entities(entityText(entities)).build(), mp);
        world = std::make_unique<game::World>(folder.vfs(), "m", mp, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        // Test scripts print with println, a developer built-in.
        world->cvars["developer_script"] = "1";
        return *world;
    }
    game::World& load(const std::vector<MapEntity>& entities, bool mp = false) {
        return load(MapBuilder(), entities, mp);
    }
    // The print lines since the last call.
    std::vector<std::string> takeLines() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    game::Entity* first(const std::string& classname) const {
        for (const auto& e : world->entities)
            if (e->classname == classname) return e.get();
        return nullptr;
    }

    GameFolder folder;
    std::unique_ptr<game::World> world;
    std::vector<std::string> lines;
};

}  // namespace tlm::test
