#pragma once

// A world over a grid of path nodes for the AI benchmarks.

#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/game_folder.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlm::bench {

// A grid of path nodes `spacing` apart with links to the eight neighbours (cost the
// distance), in a room that holds it, with more entities after the nodes and the inline
// models that `models` adds. The level time is 10 s.
inline std::unique_ptr<game::World> gridWorld(test::GameFolder& folder, int columns, int rows, float spacing,
                                              const std::vector<test::MapEntity>& more = {},
                                              const std::function<void(test::MapBuilder&)>& models = {}) {
    std::vector<test::AiNode> nodes;
    const float x0 = -0.5f * spacing * static_cast<float>(columns - 1);
    const float y0 = -0.5f * spacing * static_cast<float>(rows - 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            test::AiNode node;
            node.origin = {x0 + spacing * static_cast<float>(c), y0 + spacing * static_cast<float>(r), 0.0f};
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr;
                    const int nc = c + dc;
                    if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= columns) continue;
                    node.links.push_back({static_cast<uint16_t>(nr * columns + nc),
                                          spacing * std::sqrt(static_cast<float>(dr * dr + dc * dc))});
                }
            }
            nodes.push_back(std::move(node));
        }
    }
    const float hx = -x0 + 64.0f;
    const float hy = -y0 + 64.0f;
    test::MapBuilder map;
    map.room({-hx, -hy, 0}, {hx, hy, 256}, 16);
    if (models) models(map);
    std::vector<std::vector<test::PathLinkSpec>> links;
    for (const test::AiNode& node : nodes) links.push_back(node.links);
    const size_t count = nodes.size();
    map.paths(test::pathLump(links, test::codedVisibility(std::string((count * (count - 1) + 7) / 8, '\0'))));
    test::addAiFiles(folder, {}, {});
    std::vector<test::MapEntity> entities = test::nodeEntities(nodes);
    entities.insert(entities.end(), more.begin(), more.end());
    folder.addMap("m", map.entities(test::entityText(entities)).build());
    auto world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
    world->hooks.print = [](const std::string&) {};
    world->spawnMapEntities();
    world->levelTime = 10000;
    return world;
}

}  // namespace tlm::bench
