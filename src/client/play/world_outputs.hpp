#pragma once

// What the client does right after the pass's world frames: the view after an instant move,
// the linked eye, the damage kick and direction indicators, the world's requests to the local
// player (respawn, teleport, angles, a turn spread over the drawn frames), obituaries, and
// the multiplayer obituaries.

#include "client/state/world_outputs_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlm::client {

struct ClientApp;

// The slot a new indicator takes: the earliest start, the lowest index among equals.
size_t oldestIndicator(const std::array<DamageIndicator, 8>& indicators);
// The indicator's yaw: the byte as a turn plus up to 10 degrees either way, in 0..360 as a
// 16-bit angle holds it. `noise` is 0..1.
float indicatorYaw(int32_t yawByte, float noise);
// Applies the part of the pending turn due at the fraction to pitch and yaw.
void applyPendingTurn(PendingTurn& turn, float alpha, float& pitch, float& yaw);

// Once per pass after the world frames.
void applyWorldOutputs(ClientApp& app);

}  // namespace tlm::client
