#pragma once

// The local player's frame, second half: the weapon's input and step, what the weapon
// reports, the HUD's activity stamps, the view effects (aim blend, weapon motion, gun bob,
// recoil, field of view), shell shock and hold-breath sounds, the mixer's channel volumes,
// the listener and firing.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tlm::render {
struct ViewFlash;
}

namespace tlm::client {

struct ClientApp;

// The player notifies of the binocular events, from the first.
inline constexpr const char* kBinocNotify[] = {"binocular_enter", "binocular_exit", "binocular_fire",
                                               "binocular_release", "binocular_drop"};

using ChannelVolumes = std::array<float, game::kShockChannels>;

// The level's channel volumes, blended in from a shock file over its fade time.
struct LevelChannelVolumes {
    bool active = false;
    int64_t start = 0;   // view time, ms
    int32_t fadeMs = 0;
    game::ShockRecord record;
};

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

struct WeaponFrame {
    game::PlayerWeapon weapon;
    game::PlayerWeapon::Input input;
    bool hooksInstalled = false;
    game::AimBlend aimBlend;
    std::string aimBlendWeapon;
    game::ViewWeaponMotion motion;
    game::RecoilKick recoil;
    game::BreathSounds breath;
    game::ShockEndSound shockEnd;
    game::ViewImpulses impulses;  // shared with the movement and the world outputs
    std::string desiredWeapon;
    std::string previousDesired;
    std::string offhandName;
    uint32_t previousButtons = 0;
    int64_t lastCycleTime = INT64_MIN / 2;  // level time
    int32_t lastWeaponState = 0;
    int32_t lastDamageEvent = 0;
    // The activity stamps' bookkeeping; the stamps are the HUD's.
    std::string hudWeapon;
    float hudPitch = 0.0f;
    float hudYaw = 0.0f;
    uint32_t hudButtons = 0;
    bool scoresHeld = false;
    int64_t lastStanceTrace = INT64_MIN / 2;
    LevelChannelVolumes levelVolumes;
    ChannelVolumes channelVolumes{};  // as handed to the mixer this frame
    game::GunBob gunBob;         // with the scope overlay
    game::GunBob plainGunBob;    // without it
    game::GunBob previousGunBob;
    float shockRatio = 0.0f;
    float fieldOfView = 80.0f;
    game::GunAimResult gunAim{false};  // the camera's, from the previous frame
    bool fired = false;  // the view weapon's flags
    bool eject = false;
    int32_t shots = 0;
    std::shared_ptr<render::ViewFlash> viewFlash;  // the view weapon's requests, made on the first frame
    std::string heldWeapon;                         // the player's "$weapon" of the last frame
};

// The player's "$weapon" in hand, with the hooks bound to the running world.
void equipHeldWeapon(ClientApp& app, WeaponFrame& wf);
// The frame's shots: fire spread and kicks for each, then each bullet from the gun's aim (the
// view's without one), the last-round flag on the last when the clip is empty, one line.
void fireShots(ClientApp& app, int32_t shots, float startSpread);
// The weapon step of the frame; nothing without a world.
void runWeaponFrame(ClientApp& app, float scaledDt);

}  // namespace tlm::client
