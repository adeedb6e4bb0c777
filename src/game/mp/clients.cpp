/*
 * Maps client slots to player entities and back, and stores the view of each client's latest
 * command. Every slot lookup goes through findClient, so a world without multiplayer state or an
 * out-of-range slot yields null rather than an index past the table.
 */
#include "game/mp/clients.hpp"

#include "game/mp/mp_state.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

MpClient* findClient(const World& world, int32_t slot) {
    MpState* mp = world.mpState.get();
    // The negative test comes before the cast, so a slot such as -1 never wraps to a huge size_t.
    if (!mp || slot < 0 || static_cast<size_t>(slot) >= mp->clients.size()) return nullptr;
    return &mp->clients[static_cast<size_t>(slot)];
}

}  // namespace

MpClient* mpClient(World& world, int32_t slot) { return findClient(world, slot); }
const MpClient* mpClient(const World& world, int32_t slot) { return findClient(world, slot); }

Entity* mpClientEntity(const World& world, int32_t slot) {
    const MpClient* client = mpClient(world, slot);
    return client ? client->player : nullptr;
}

int32_t mpClientOf(const World& world, const Entity* entity) {
    if (!world.mpState || !entity) return -1;
    const std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t slot = 0; slot < clients.size(); ++slot) {
        // Slots in state 0 are skipped even if they still hold a player pointer; scanning from 0
        // makes the lowest matching slot win.
        if (clients[slot].state != 0 && clients[slot].player == entity) return static_cast<int32_t>(slot);
    }
    return -1;
}

int32_t mpSelfClient(const World& world, const script::Value& self) {
    const Entity* e = world.entityOf(self);
    const int32_t slot = mpClientOf(world, e);
    // A self that is no entity leaves e null, so the message names -1.
    if (slot < 0) throw std::runtime_error(entityNotAPlayer(e ? e->number : -1));
    return slot;
}

int32_t mpRemoteClient(const World& world, const script::Value& self) {
    const Entity* e = world.entityOf(self);
    // The world's own player gives -1 even when it holds a slot.
    return e && e != world.player ? mpClientOf(world, e) : -1;
}

void mpSetView(World& world, int32_t slot, const Vec3& angles, float viewHeight) {
    if (MpClient* client = mpClient(world, slot)) {
        client->viewAngles = angles;
        client->viewHeight = viewHeight;
    }
}

}  // namespace tlm::game
