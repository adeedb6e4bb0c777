/*
 * Per-client presentation state for the networked game: view states are stored by slot, and events
 * go into each client's ring of four entries. The ring's sequence counter wraps at 256. The
 * local-client helpers resolve the slot from the multiplayer state. mpClientOfNumber scans the
 * slots to find a player's client.
 */
#include "game/killcam/client_events.hpp"

#include "game/mp/anim_context.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

void mpSetViewState(World& world, int32_t client, const MpViewState& viewState) {
    if (MpClient* c = mpClient(world, client)) c->viewState = viewState;
}

void mpSetLocalViewState(World& world, const MpViewState& viewState) {
    if (!world.mpState) return;
    mpSetViewState(world, world.mpState->localClient, viewState);
    // Fills the local client's animation input from the view state just stored.
    mpSetLocalAnimInput(world, viewState);
}

void mpPushClientEvent(World& world, int32_t client, int32_t event, const std::string& text) {
    // A mirror's events come from the server.
    if (world.mpState && world.mpState->remoteMirror) return;
    MpClient* c = mpClient(world, client);
    if (!c) return;
    MpEventRing& ring = c->events;
    // Sequence 5 writes entry 1 and becomes 6. Because 256 is a multiple of 4, the wrap from 255
    // (entry 3) to 0 (entry 0) keeps the entries in order.
    const uint32_t slot = ring.sequence % 4;
    ring.events[slot] = event;
    ring.texts[slot] = text;
    ring.sequence = (ring.sequence + 1) % 256;
}

void mpPushLocalClientEvent(World& world, int32_t event, const std::string& text) {
    if (world.mpState) mpPushClientEvent(world, world.mpState->localClient, event, text);
}

const MpEventRing* mpClientEvents(const World& world, int32_t client) {
    const MpClient* c = mpClient(world, client);
    return c ? &c->events : nullptr;
}

int32_t mpClientOfNumber(const World& world, int32_t entityNumber) {
    if (!world.mpState || entityNumber < 0) return -1;
    const std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        const MpClient& c = clients[slot];
        // Any state other than 0 counts as in use here, a looser test than the archive's state 2.
        if (c.state != 0 && c.player && c.player->number == entityNumber) return static_cast<int32_t>(slot);
    }
    return -1;
}

}  // namespace tlm::game
