#include "game/killcam/teams.hpp"

#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

int32_t mpTeamNumber(std::string_view text) {
    if (text == "axis") return kTeamAxis;
    if (text == "allies") return kTeamAllies;
    if (text == "spectator") return kTeamSpectator;
    return kTeamNone;
}

int32_t mpTeamOf(const World& world, const Entity* entity) {
    if (!world.mpState || !entity) return kTeamNone;
    return mpTeamNumber(entity->object->get("sessionteam").toString());
}

int32_t mpLocalTeam(const World& world) {
    if (!world.mpState) return kTeamNone;
    const MpState& mp = *world.mpState;
    if (mp.localClient < 0 || static_cast<size_t>(mp.localClient) >= mp.clients.size()) return kTeamNone;
    return mpTeamOf(world, mp.clients[static_cast<size_t>(mp.localClient)].player);
}

}  // namespace tlm::game
