#pragma once

// The local player's weapon, its view motion and its sounds between frames.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tlm::render {
struct ViewFlash;
}

namespace tlm::client {

using ChannelVolumes = std::array<float, game::kShockChannels>;

// The level's channel volumes, blended in from a shock file over its fade time.
struct LevelChannelVolumes {
    bool active = false;
    int64_t start = 0;   // view time, ms
    int32_t fadeMs = 0;
    game::ShockRecord record;
};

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

}  // namespace tlm::client
