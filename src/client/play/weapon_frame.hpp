#pragma once

// The local player's frame, second half: the weapon's input and step, what the weapon
// reports, the HUD's activity stamps, the view effects (aim blend, weapon motion, gun bob,
// recoil, field of view), shell shock and hold-breath sounds, the mixer's channel volumes,
// the listener and firing.

#include "client/state/weapon_frame_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tlm::client {

struct ClientApp;

// The player notifies of the binocular events, from the first.
inline constexpr const char* kBinocNotify[] = {"binocular_enter", "binocular_exit", "binocular_fire",
                                               "binocular_release", "binocular_drop"};

// One source of the mixer's channel volumes.
struct VolumeSource {
    bool active = false;
    ChannelVolumes volumes{};
};

// The shock's volumes over the hold-breath ones over the level's; all 1 when none is active.
ChannelVolumes chooseChannelVolumes(const VolumeSource& shock, const VolumeSource& breath, const VolumeSource& level);
// The volumes of a shock record at a fraction.
ChannelVolumes shockVolumes(const game::ShockRecord& record, float fraction);
// The HUD notice of an offhand class without a grenade: 2 for "Frag Grenade", else 3.
int32_t noGrenadeNotice(const std::string& name);

// The player's "$weapon" in hand, with the hooks bound to the running world.
void equipHeldWeapon(ClientApp& app, WeaponFrame& wf);
// The frame's shots: fire spread and kicks for each, then each bullet from the gun's aim (the
// view's without one), the last-round flag on the last when the clip is empty, one line.
void fireShots(ClientApp& app, int32_t shots, float startSpread);
// The weapon step of the frame; nothing without a world.
void runWeaponFrame(ClientApp& app, float scaledDt);

}  // namespace tlm::client
