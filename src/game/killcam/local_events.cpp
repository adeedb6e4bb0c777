#include "game/killcam/local_events.hpp"

#include "game/combat/fall_damage.hpp"
#include "game/killcam/client_events.hpp"
#include "game/move/move_events.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

// Plays the event's sound aliases, lets fall handling react when a player exists, and in
// multiplayer queues the events that are sent to entities.
void applyPlayerEvent(World& world, int32_t event, int32_t parm) {
    for (const std::string& alias : playerEventSounds(event, footstepsOn(world), true)) {
        world.startSound(alias, nullptr, nullptr, "", -1);
    }
    if (world.player != nullptr) clientFallEvent(world, *world.player, event, parm);
    if (world.isMultiplayer() && playerStateEventSentToEntity(event)) mpPushLocalClientEvent(world, event, "");
}

}  // namespace tlm::game
