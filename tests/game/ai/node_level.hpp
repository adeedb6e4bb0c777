#pragma once

// The AI room with path nodes and their lump written per test, a player and soldiers placed
// by the test. The level time starts at 10 s.

#include "sight_level.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tlm::test {

class NodeLevel : public SightLevel {
protected:
    // The nodes in `map` (the plain room by default) with an all-clear visibility table, the
    // player at `playerAt` (team "allies") and more entities after the nodes.
    void build(const std::vector<AiNode>& nodes, MapBuilder map = aiRoom(),
               game::Vec3 playerAt = {-400.0f, -400.0f, 0.0f}, std::vector<MapEntity> more = {}) {
        std::vector<std::vector<PathLinkSpec>> links;
        for (const AiNode& node : nodes) links.push_back(node.links);
        const size_t n = nodes.size();
        if (n > 0) map.paths(pathLump(links, codedVisibility(std::string((n * (n - 1) + 7) / 8, '\0'))));
        std::vector<MapEntity> entities = nodeEntities(nodes);
        for (MapEntity& e : more) entities.push_back(std::move(e));
        SightLevel::build(std::move(map), playerAt, std::move(entities));
    }

    game::PathNode& node(int32_t i) { return world->pathNodes[static_cast<size_t>(i)]; }
    game::Vec3 nodeAt(int32_t i) { return node(i).object->get("origin").asVector(); }
    void place(game::Entity& e, game::Vec3 at) { e.object->set("origin", at); }
    void placeNode(int32_t i, game::Vec3 at) { node(i).object->set("origin", at); }

    // The visibility bit of a node pair as the graph's pair test reads it (N × low + high),
    // and as claims and cover read it (N × (high − 1) + low).
    void setLowFirstBit(int32_t a, int32_t b) {
        setVisibilityBit(world->pathGraph.positions.size() * size_t(std::min(a, b)) + size_t(std::max(a, b)));
    }
    void setHighFirstBit(int32_t a, int32_t b) {
        setVisibilityBit(world->pathGraph.positions.size() * size_t(std::max(a, b) - 1) + size_t(std::min(a, b)));
    }
    void setVisibilityBit(size_t bit) {
        std::string& table = world->pathGraph.visibility;
        table[bit / 8] = char(table[bit / 8] | (1 << (bit % 8)));
    }

    // The built-in called directly.
    script::Value call(const char* name, script::Value self, std::vector<script::Value> args = {}) {
        script::Thread thread;
        script::CallContext c{world->vm, thread, std::move(self), args.data(), args.size()};
        return world->vm.builtin(name)(c);
    }
};

// A node of the class at the point, with "angles" when a yaw is given.
inline AiNode aiNode(const std::string& classname, MapVec origin, const char* yaw = nullptr,
                     std::vector<PathLinkSpec> links = {}) {
    AiNode n;
    n.classname = classname;
    n.origin = origin;
    n.links = std::move(links);
    if (yaw) n.keys.push_back({"angles", std::string("0 ") + yaw + " 0"});
    return n;
}

}  // namespace tlm::test
