#pragma once

// The AI room for grenade tests: concrete (-1024..1024 in x and y, 0..512 high) with a dirt
// patch at x 300..500, y -100..100, a player of team "allies", soldiers of both teams placed
// by the test, path nodes and grenade hints. The grenade weapon "frag" has "explosionRadius"
// 256 and bounces 0.5 / 0.2 (parallel / perpendicular) on dirt and 0.3 / 0.3 on concrete.

#include "game/ai/node_queries.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/combat/grenades.hpp"
#include "node_level.hpp"
#include "support/weapon_writer.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace tlm::test {

inline constexpr uint32_t kConcreteSurface = 5u << 20;
inline constexpr uint32_t kDirtSurface = 6u << 20;

inline MapBuilder grenadeRoom() {
    MapBuilder map;
    const int concrete = map.material("test/concrete", 1, kConcreteSurface);
    const int dirt = map.material("test/dirt", 1, kDirtSurface);
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
    map.box({300, -100, 0}, {500, 100, 1}, dirt);
    return map;
}

class GrenadeLevel : public NodeLevel {
protected:
    void build(const std::vector<AiNode>& nodes = {}, const std::vector<game::Vec3>& hints = {},
               game::Vec3 playerAt = {-900.0f, -900.0f, 0.0f}) {
        folder.add("weapons/sp/frag", weaponFile({{"explosionRadius", "256"},
                                                  {"explosionInnerDamage", "300"},
                                                  {"explosionOuterDamage", "50"},
                                                  {"parallelDirtBounce", "0.5"},
                                                  {"perpendicularDirtBounce", "0.2"},
                                                  {"parallelConcreteBounce", "0.3"},
                                                  {"perpendicularConcreteBounce", "0.3"}}));
        std::vector<MapEntity> more;
        for (const game::Vec3& h : hints) {
            char origin[96];
            std::snprintf(origin, sizeof origin, "%g %g %g", double(h[0]), double(h[1]), double(h[2]));
            more.push_back({{"classname", "info_grenade_hint"}, {"origin", origin}});
        }
        NodeLevel::build(nodes, grenadeRoom(), playerAt, std::move(more));
    }

    // Path nodes `spacing` apart, columns × rows centred on the origin, each linked to its
    // eight neighbours at their distance.
    static std::vector<AiNode> gridNodes(int columns, int rows, float spacing) {
        std::vector<AiNode> nodes;
        const float x0 = -0.5f * spacing * float(columns - 1);
        const float y0 = -0.5f * spacing * float(rows - 1);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                AiNode node;
                node.origin = {x0 + spacing * float(c), y0 + spacing * float(r), 0.0f};
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int nr = r + dr, nc = c + dc;
                        if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= columns) continue;
                        node.links.push_back(
                            {uint16_t(nr * columns + nc), spacing * std::sqrt(float(dr * dr + dc * dc))});
                    }
                }
                nodes.push_back(std::move(node));
            }
        }
        return nodes;
    }

    // Runs `body` as a script function with `self`.
    void runScript(const std::string& body, script::Value self = {}) {
        const std::string path = "maps/t" + std::to_string(scripts++) + ".gsc";
        folder.add(path, "main()\n{\n" + body + "\n}\n");
        world->vm.start(path, "main", {}, std::move(self));
    }
    int scripts = 0;

    // The actor has `enemy` as its enemy and sees it, checked now.
    void seeEnemy(game::Entity& actor, game::Entity& enemy) {
        actor.object->set("enemy", script::Value(enemy.object));
        game::SentientInfo& r = game::sentientRecord(actor, enemy);
        r.sees = true;
        r.lastCheckTime = world->levelTime;
        r.lastSeenTime = world->levelTime;
    }

    // A soldier that throws "frag".
    game::Entity& thrower(const std::string& team, game::Vec3 at, float yaw = 0.0f) {
        game::Entity& e = soldier(team, at, yaw);
        e.object->set("grenadeweapon", "frag");
        return e;
    }

    // A live frag of `owner` (null: none) lying still at `at`, with its fuse ending in `fuseMs`.
    game::Entity& restingGrenade(game::Entity* owner, game::Vec3 at, int32_t fuseMs = 3000) {
        game::Entity& g = game::spawnGrenade(*world, owner, "frag", at, {}, fuseMs);
        game::GrenadeState& s = *game::grenadeStateOf(*world, g);
        s.motionType = game::kMotionStationary;
        s.motionBase = at;
        return g;
    }
};

}  // namespace tlm::test
