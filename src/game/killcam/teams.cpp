#include "game/killcam/teams.hpp"

#include "game/world/world.hpp"

namespace tlm::game {

int32_t mpTeamOf(const World& world, const Entity* entity) {
    if (!world.mpState || !entity) return kTeamNone;
    const std::string text = entity->object->get("sessionteam").toString();
    if (text == "axis") return kTeamAxis;
    if (text == "allies") return kTeamAllies;
    if (text == "spectator") return kTeamSpectator;
    return kTeamNone;
}

}  // namespace tlm::game
