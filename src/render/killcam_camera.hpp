#pragma once

// The camera of a multiplayer killcam replay: the followed player's eye with his weapon's
// bob, recoil and zoom, kept in a rig across passes; the scope overlay's alpha and the
// weapon values the killcam view reads.

#include "game/killcam/killcam_replay.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"
#include "render/frame_records.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::game {
class World;
struct PlayerWeapon;
}

namespace tlm::render {

struct ViewFlash;

// The killcam's state for the whole run.
struct KillcamRig {
    bool active = false;  // a view was applied in the previous pass
    tlm::game::MpKillcamView view;
    tlm::game::ViewWeaponMotion motion;
    tlm::game::RecoilKick recoil;
    tlm::game::AimBlend aimBlend;
    tlm::game::GunBob gunBob;  // with the reticle rule
    tlm::game::GunBob gunBobPlain;
    tlm::game::GunBob gunBobPlainPrev;
    std::array<float, 2> viewBobAngles{};  // pitch, yaw
    std::shared_ptr<ViewFlash> flash;
    std::string weapon;
    std::string viewWeapon;
    std::string anim;
    int32_t animTimeMs = 0;
    float animTime = 0.0f;
    int32_t lastFire = 0;
    int64_t lastTicks = -1;  // clock ms of the previous active pass; negative for none

    // What the event lines compare against.
    struct Seen {
        bool active = false;
        int32_t fireCount = 0;
        std::string weapon;
    };
    Seen seen;

    KillcamRig();
};

// The world's weapon value for the key in any letter case; empty without a world, weapon or key.
std::string weaponValue(tlm::game::World* world, std::string_view weapon, std::string_view key);
// The view state's view weapon, else the view's weapon.
std::string killcamViewWeapon(const tlm::game::MpKillcamView& view);
// atof of the effective view weapon's value for the key.
float killcamWeaponNumber(tlm::game::World* world, const tlm::game::MpKillcamView& view, std::string_view key);

// Places the camera on the killcam view shown at `lerp` (the world's, else the network's) and
// steps the rig; the view applied, or none when no killcam is shown.
std::optional<tlm::game::MpKillcamView> killcamCamera(Camera& camera, float lerp, tlm::game::World* world,
                                                      KillcamRig& rig, const tlm::game::MpKillcamView& networkView);

// The scope overlay's alpha for the view: the killcam's while one is applied, else the local weapon's.
float viewScopeAlpha(const KillcamRig& rig, tlm::game::World* world, const tlm::game::PlayerWeapon& weapon);
// The scope overlay's alpha of the replayed weapon; 0 while the rig is not active.
float killcamScopeAlpha(const KillcamRig& rig, tlm::game::World* world);

}  // namespace tlm::render
