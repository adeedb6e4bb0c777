#pragma once

// A multiplayer world over a built map with hand-made bots that walk on a hand-made
// navigation graph: the path and movement phases run on them directly.

#include "game/ai/path_graph.hpp"
#include "game/bots/bot_move.hpp"
#include "game/bots/bot_paths.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/mp_fixture.hpp"
#include "support/map_builder.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class BotWalkFixture : public MpFixture {
protected:
    // A floor with its top at z 0 from (-512, -512) to (1536, 512), with the extra brushes.
    static MapBuilder floorMap() {
        MapBuilder map;
        map.box({-512, -512, -16}, {1536, 512, 0});
        return map;
    }

    void startWalk(MapBuilder map, size_t slots = 12) {
        startMp(slots, std::move(map));
        addMpScripts(folder);
        world->levelTime = 0;
    }

    // A bot in the slot, playing and standing on the ground at the origin.
    game::MpBot& addBot(size_t slot, const game::Vec3& origin) {
        game::Entity& e = occupy(slot, "playing");
        e.object->set("health", int32_t{100});
        e.object->set("origin", script::Value(origin));
        game::BotSystem& system = game::mpBotSystem(*world);
        if (system.bots.capacity() < 64) system.bots.reserve(64);
        game::MpBot bot;
        bot.client = static_cast<int32_t>(slot);
        bot.ps.origin = origin;
        bot.ps.onGround = true;
        bot.lifeInit = true;
        bot.progressOrigin = bot.watchOrigin = origin;
        system.bots.push_back(std::move(bot));
        return system.bots.back();
    }

    game::MpBot& botAt(size_t slot) { return *game::mpBot(*world, static_cast<int32_t>(slot)); }

    // Installs the graph as the bots' navigation graph and the world's path graph.
    game::NavGraph& setGraph(game::NavGraph graph) {
        graph.buildIndex();
        game::BotSystem& system = game::mpBotSystem(*world);
        system.nav = std::move(graph);
        world->pathGraph = system.nav->toPathGraph();
        return *system.nav;
    }

    game::NavGraph& nav() { return *world->botSystem->nav; }

    // The frame of the bot's walking phases at the world's time.
    game::BotMoveFrame frameOf(game::MpBot& bot, bool engaged = false) {
        game::BotMoveFrame frame;
        frame.player = &playerEntity(static_cast<size_t>(bot.client));
        frame.nav = world->botSystem && world->botSystem->nav ? &*world->botSystem->nav : nullptr;
        frame.now = world->levelTime;
        frame.engaged = engaged;
        return frame;
    }

    // One bot pass of the path phase over every bot, as the bot pass counts searches.
    void pathPass() {
        game::BotSystem& system = *world->botSystem;
        system.pathSearchesThisFrame = 0;
        for (game::MpBot& bot : system.bots) {
            game::BotMoveFrame frame = frameOf(bot);
            game::mpBotPathPhase(*world, bot, frame);
        }
    }
};

// Nodes with plain two-way links between consecutive ones.
inline game::NavGraph lineGraph(const std::vector<game::Vec3>& nodes, float step = 32.0f) {
    game::NavGraph g;
    g.nodes = nodes;
    g.links.resize(nodes.size());
    g.step = step;
    g.primaryCount = nodes.size();
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        const float cost = game::distance(nodes[i], nodes[i + 1]);
        g.links[i].push_back({static_cast<uint32_t>(i + 1), cost, 0, 0.0f});
        g.links[i + 1].push_back({static_cast<uint32_t>(i), cost, 0, 0.0f});
    }
    return g;
}

// count nodes along +x from the start, `spacing` apart, at height 0.
inline game::NavGraph corridorGraph(game::Vec3 start, size_t count, float spacing) {
    std::vector<game::Vec3> nodes;
    for (size_t i = 0; i < count; ++i) nodes.push_back({start[0] + spacing * static_cast<float>(i), start[1], start[2]});
    return lineGraph(nodes, spacing);
}

}  // namespace tlm::test
