/*
 * Trims the world's outgoing queues, and then the multiplayer state's forwarding queues when that
 * state exists, down to their fixed bounds, keeping the newest entries.
 */
#include "game/world/queue_bounds.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/weapons_state.hpp"
#include "game/world/world.hpp"
#include "util/keep_newest.hpp"

namespace tlm::game {

void boundQueues(World& world) {
    using util::keepNewest;
    Outbox& out = world.outbox;
    keepNewest(out.fxEvents, kMaxFxEvents);
    keepNewest(out.tracerEvents, kMaxFxEvents);
    // Knockback hits are not trimmed to their newest: once the queue passes its bound, the whole
    // queue is dropped.
    if (out.knockbackHits.size() > kMaxKnockbackHits) out.knockbackHits.clear();
    keepNewest(out.clientCommands, kMaxClientCommands);
    keepNewest(out.localChat, kMaxLocalChat);
    keepNewest(out.earthquakes, kMaxEarthquakeEvents);
    keepNewest(world.weapons.pickupEvents, kMaxPickupEvents);

    MpState* mp = world.mpState.get();
    // A singleplayer world has no multiplayer state, so only the outbox and weapon pickups are
    // bounded.
    if (!mp) return;
    keepNewest(mp->printLines, kMaxForwardQueue);
    keepNewest(mp->chatLines, kMaxForwardQueue);
    keepNewest(mp->clientCommands, kMaxForwardQueue);
    keepNewest(mp->localSounds, kMaxForwardQueue);
    keepNewest(mp->explosions, kMaxForwardQueue);
    keepNewest(mp->netObituaries, kMaxForwardQueue);
    keepNewest(mp->hudObituaries, kMaxHudObituaries);
    // Each client's knockback queue shares the outbox knockback bound, but it keeps its newest
    // entries instead of being cleared.
    for (MpClient& client : mp->clients) keepNewest(client.knockbacks, kMaxKnockbackHits);
}

}  // namespace tlm::game
