#pragma once

// The one-shot view's player actions: the use sequence, the grid of shots, and the weapon
// staging (raise and first fire, the timed script steps, the final eye and field of view).

#include "game/math.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {
class World;
struct PlayerWeapon;
struct AimBlend;
struct ViewWeaponMotion;
}
namespace tlm::render {
struct ViewFlash;
}

namespace tlm::client {

struct ClientApp;
struct OneShot;

// One timed action of the shot script.
struct ShotScriptEntry {
    float time = 0.0f;  // seconds; negative never applies
    std::string action;
};

// The weapon staging's switches, read once per run.
struct ShotWeaponSwitches {
    bool frag = false;  // TLM_SHOT_FRAG
    std::vector<ShotScriptEntry> script;
    int32_t steps = 150;  // of 0.02 s
};

// "T:ACTION" pieces separated by ","; a piece without ":" is skipped. A time that is no
// number throws "TLM_SHOT_SCRIPT: not a number: " and the piece.
std::vector<ShotScriptEntry> parseShotScript(std::string_view text);
// 100 for an empty script; else int(seconds × 50) when `seconds` is set, else 150.
int32_t shotScriptSteps(bool emptyScript, const char* seconds);
// The three switches as given (null when unset).
ShotWeaponSwitches parseShotWeaponSwitches(const char* frag, const char* script, const char* seconds);
ShotWeaponSwitches readShotWeaponSwitches();
// Whether some action begins with "turn=".
bool hasTurnAction(const std::vector<ShotScriptEntry>& script);

// The weapon input of the steps, as the script's actions set it.
struct ShotWeaponInput {
    bool fire = false;
    bool reload = false;
    bool ads = false;
    bool frag = false;
    bool smoke = false;
    bool melee = false;
    bool binoculars = false;
    bool use = false;
    std::string weapon;     // to switch to; empty for none
    float turnRate = 0.0f;  // degrees of yaw per second
};
// Applies one action; an unknown one does nothing.
void applyShotAction(std::string_view action, ShotWeaponInput& input);

// The direction of shot i of the grid: rows of five, one degree apart, starting two up and
// two to the right of the view.
struct ShotAngles {
    float pitch = 0.0f;
    float yaw = 0.0f;
};
ShotAngles shootGridAngles(float viewPitch, float viewYaw, int32_t shot);
game::Vec3 shotDirection(const ShotAngles& angles);

// What the weapon staging steps and where it reports.
struct ShotWeaponRig {
    game::PlayerWeapon& weapon;
    game::World* world = nullptr;  // null: the world's events are skipped
    render::Camera& view;
    render::ViewFlash& flash;
    game::AimBlend& aimBlend;
    std::string& aimBlendWeapon;
    game::ViewWeaponMotion& motion;
    bool& adsToggle;
    std::ostream& out;
    float stanceHeight = 60.0f;
    float lean = 0.0f;
    int64_t levelTime = 0;
    // For a turning script: builds the view model at the clock for the view and steps the
    // effects; the flash tag's place when the gun has one.
    std::function<std::optional<game::Vec3>(int64_t clockMs, const render::Camera& view)> turnView;
};

// Raises the weapon for 1 s, then holds fire for `fireSeconds` (none when 0 or less) with ADS
// as asked. A shot sets the flash request, and the eject request when not bolt-action.
int32_t raiseShotWeapon(ShotWeaponRig& rig, float fireSeconds, bool ads);
// The script steps and their lines; answers the steps run.
int32_t runShotScript(ShotWeaponRig& rig, const ShotWeaponSwitches& switches);
// The final eye (stance height, lean) and the field of view.
void finishShotView(ShotWeaponRig& rig, bool onTurret);

// After the simulated frames: the use sequence of --use and its line.
void runShotUse(ClientApp& app, OneShot& shot);
// The grid of --shoot shots from the view; sets the shoot flag.
void fireShotGrid(ClientApp& app, OneShot& shot);
// The weapon staging on the client's own weapon, through the killcam line.
void stageShotWeaponSteps(ClientApp& app, OneShot& shot);

}  // namespace tlm::client
