#pragma once

// How the first-person weapon and the camera move with the player: lag toward movement
// offsets, lean, idle motion and sway, the scoped view's sway, gun and view bob, the aiming
// field of view, the scope overlay's alpha, the hold-breath sounds, the aim pose blend and
// the gun's aim. All pure over small records the client keeps.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tlm::game {

// A weapon-file key to its value; 0 when the weapon has no such key.
using WeaponKeyLookup = std::function<float(std::string_view key)>;

// Moves each component toward its target by rate x gap per second, at least 0.0001 per ms,
// never past it.
void approach(Vec3& current, const Vec3& target, float rate, int32_t dtMs);

struct ViewAngles2 {
    float pitch = 0.0f;
    float yaw = 0.0f;
};

struct ViewWeaponMotion {
    Vec3 pos{};     // forward, right, up
    Vec3 rot{};     // pitch, yaw, roll
    Vec3 posOut{};  // handed to the drawing this frame
    Vec3 rotOut{};
    float stanceFactor = 0.0f;
    int32_t idlePhase = 0;
    std::array<float, 2> swayOffset{};  // horizontal, vertical
    float swayPitch = 0.0f;
    float swayYaw = 0.0f;
    float lastPitch = 0.0f;
    float lastYaw = 0.0f;
    bool haveLastAngles = false;

    // Recomputes posOut and rotOut from the movement lag and the lean.
    void update(const WeaponKeyLookup& keys, int32_t dtMs, float speed, float referenceSpeed, float viewHeight,
                float ads, float lean);
    // Adds idle motion and turn sway to posOut and rotOut; stance 0 standing, 1 crouched, 2 prone.
    void sway(const WeaponKeyLookup& keys, int32_t dtMs, float viewPitch, float viewYaw, float ads, int stance,
              bool scopeOverlay, float shellShockRatio);
    // The camera's idle motion while the scope overlay is up.
    ViewAngles2 scopeSway(const WeaponKeyLookup& keys, int32_t dtMs, float ads, int stance, float breathScale,
                          bool scopeOverlay);
};

struct GunBob {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

struct ViewBob {
    float up = 0.0f;
    float right = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
};

GunBob gunBob(int32_t bobCycle, float speed, int32_t viewHeight, float ads, float adsBobFactor, bool scopeOverlay);
ViewBob viewBob(int32_t bobCycle, float speed, int32_t viewHeight, float ads, float adsViewBobMult);
GunBob scopedViewBob(const GunBob& hipBob, float ads, bool scopeOverlay);

float adsFov(float hipFov, float zoomFov, float zoomInFrac, float zoomOutFrac, float ads, bool zoomingIn);
float playerViewFov(float fov, bool usingTurret);
float scopeOverlayAlpha(bool scopeOverlay, float ads, float zoomFrac);
float scopeOverlayDrawAlpha(float alpha, bool hidden);

struct BreathSoundParams {
    float blendRate = 2.0f;  // per second
    float cooldownSec = 1.0f;
    float maxHoldSec = 4.5f;
};

// Starts an alias and answers its length in ms.
using SoundPlayer = std::function<int32_t(std::string_view alias)>;

struct BreathSounds {
    int32_t heldMs = -1;  // -1 while breath is not held
    int32_t breathInMs = 0;
    int32_t cooldownMs = 0;
    float holdBlend = 0.0f;

    // True while the heartbeat should go on.
    bool update(bool holding, int32_t dtMs, const BreathSoundParams& params, const SoundPlayer& play);
};

// Cross-fade weights of the aiming and hip poses.
struct AimBlend {
    struct W {
        float weight = 0.0f;
        float goal = 0.0f;
        float timeLeft = 0.0f;  // seconds
    };
    W aim;
    W hip;

    static void set(W& w, float goal, float time);
    static void clear(W& w, float time);
    static void step(W& w, float dt);
    void update(bool aiming, float dt);
};

struct GunAimPose {
    bool enabled = false;
    float ads = 0.0f;
    bool overlayShown = false;
    Vec3 viewAngles{};  // pitch, yaw, roll
    Vec3 gunOffset{};   // forward, right, up
    Vec3 bobAngles{};
    std::array<float, 2> swayShift{};  // horizontal, vertical
    std::array<float, 2> gunAngles{};  // pitch, yaw
    float dip = 0.0f;
};

struct GunAimResult {
    bool valid = true;
    float pitch = 0.0f;
    float yaw = 0.0f;
    Vec3 offset{};
};

GunAimResult computeGunAim(const GunAimPose& pose);

std::string viewHandsModel(bool useOverride, const std::string& overrideModel, const std::string& defaultModel);

}  // namespace tlm::game
