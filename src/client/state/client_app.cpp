/*
 * Combines the world's level time with the main loop's timing alpha through game::viewTime to give
 * a pass's view time.
 */
#include "client/state/client_app.hpp"

#include "game/world/view_time.hpp"

namespace tlm::client {

int64_t passViewTime(const ClientApp& app) {
    const game::World* world = app.world.world.get();
    return world ? game::viewTime(world->levelTime, app.loop.timing.alpha) : 0;
}

}  // namespace tlm::client
