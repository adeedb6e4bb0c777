/*
 * Spawns an actor directly into a world: "allies" gets the allies rifle class and any other team
 * the axis one, then actor defaults, team, origin and a yaw-only facing are set.
 */
#include "support/ai_soldiers.hpp"

#include "game/ai/actor_think.hpp"
#include "game/world/world.hpp"

namespace tlm::test {

game::Entity& placeSoldier(game::World& world, const std::string& team, const std::array<float, 3>& origin,
                           float yaw) {
    game::Entity* e = world.spawnEntity(team == "allies" ? "actor_allies_rifle" : "actor_axis_rifle");
    e->isActor = true;
    game::applyActorFieldDefaults(*e->object);
    e->object->set("team", team);
    e->object->set("origin", origin);
    e->object->set("angles", game::Vec3{0.0f, yaw, 0.0f});
    return *e;
}

}  // namespace tlm::test
