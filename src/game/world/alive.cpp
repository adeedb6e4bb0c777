/*
 * Decides if an entity is alive: an unfreed, non-spawner actor or player whose "health" field, int
 * or float, is at least 1.
 */
#include "game/world/world.hpp"

namespace tlm::game {

bool World::isAlive(const Entity& e) const {
    if (e.object->freed || e.isSpawner || !(e.isActor || e.isPlayer)) return false;
    const script::Value health = e.object->get("health");
    if (health.is<int32_t>()) return health.asInt() >= 1;
    if (health.is<float>()) return health.asFloat() >= 1.0f;
    return false;
}

}  // namespace tlm::game
