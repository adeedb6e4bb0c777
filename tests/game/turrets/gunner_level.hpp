#pragma once

// The turret room with an AI gunner's gun: the turret "gun" at the origin on the model
// "xmodel/mg_gunner" ("tag_aim" at (0, 0, 10), "tag_weapon" at (10, 0, 20)), its weapon with
// the anim script "turret_gunner" and a rotation step of 10 degrees, and the tree "gunner"
// whose turret node has three height levels (root motion 50, 30, 10 in child order, so 10,
// 30, 50 in probe order) of five rotation animations each.

#include "game/anim/animtree.hpp"
#include "game/turrets/turret_state.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"
#include "support/turret_gunner.hpp"
#include "turret_level.hpp"

#include <string>
#include <vector>

namespace tlm::test {

class GunnerLevelTest : public TurretLevelTest {
protected:
    void loadGunnerLevel(const WeaponKeys& weaponChanges = {}) {
        addGunnerTree(folder, "gunner", {50.0f, 30.0f, 10.0f}, 5);
        addGunnerTurretModel(folder, "mg_gunner");
        addGunnerTurretModel(folder, "mg_noweapon", false, true);
        addGunnerTurretModel(folder, "mg_noaim", true, false);
        addAiFiles(folder, {}, {"turret_gunner"});
        WeaponKeys keys = weaponChanges;  // an empty value leaves the key out
        for (const auto& [k, v] : WeaponKeys{{"script", "turret_gunner"}, {"animhorrotateinc", "10"}}) {
            bool given = false;
            for (const auto& change : weaponChanges) given = given || change.first == k;
            if (!given) keys.emplace_back(k, v);
        }
        loadLevel({turretEntity("gun", "0 0 0", {}, "xmodel/mg_gunner")}, keys);
        gun = &named("gun");
    }

    // An axis soldier at the point with the gunner tree and its turret animation, told to
    // use the gun.
    game::Entity& gunner(game::Vec3 at) {
        game::Entity& g = placeSoldier(*world, "axis", at);
        world->useAnimTree(g, "gunner");
        g.turretAnimNode = g.animState->tree->find("turret");
        g.turretAnimSet = true;
        g.usedTurret = gun->object;
        return g;
    }
    // The gunner owns the gun in its turret state.
    game::Entity& mounted(game::Vec3 at) {
        game::Entity& g = gunner(at);
        g.ai.states[0] = g.ai.requestedStates[0] = game::kAiTurret;
        t().inUse = true;
        t().owner = g.object;
        return g;
    }

    game::TurretState& t() { return *gun->turret; }
    float goal(const game::Entity& g, const std::string& name) const {
        return g.animState->nodes[static_cast<size_t>(g.animState->tree->find(name))].goalWeight;
    }
    // The goal weights of one level's five rotation animations, in child order.
    std::vector<float> rotationGoals(const game::Entity& g, int level) const {
        std::vector<float> out;
        for (int j = 0; j < 5; ++j) out.push_back(goal(g, "gunner_rot_" + std::to_string(level) + "_" + std::to_string(j)));
        return out;
    }
    bool requestedExposed(const game::Entity& g) const {
        return !g.ai.requests.empty() && g.ai.requests.back() == game::AiRequest{game::kAiRequestSet, game::kAiExposed};
    }

    game::Entity* gun = nullptr;
};

}  // namespace tlm::test
