#pragma once

// What the networked game stores per client for presentation: the view state and the
// event ring, and the client of a player entity number.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct MpViewState;
struct MpEventRing;

// Copies the view state into the client's; nothing for a bad slot or without multiplayer state.
void mpSetViewState(World& world, int32_t client, const MpViewState& viewState);

// Stores the local client's view state and fills its animation input from it.
void mpSetLocalViewState(World& world, const MpViewState& viewState);

// Writes one event into the client's ring.
void mpPushClientEvent(World& world, int32_t client, int32_t event, const std::string& text);
// The same for the local client.
void mpPushLocalClientEvent(World& world, int32_t event, const std::string& text);

// The client's ring; null for a bad slot or without multiplayer state.
const MpEventRing* mpClientEvents(const World& world, int32_t client);

// The first slot in use whose player has the entity number; -1 when none.
int32_t mpClientOfNumber(const World& world, int32_t entityNumber);

}  // namespace tlm::game
