#pragma once

// The angle offsets that only the camera sees, from one record of what the frame knows, and
// the view axes of the final angles.

#include "client/state/view_effects_state.hpp"
#include "game/math.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/world/world_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tlm::game {
struct ShockRecord;
}

namespace tlm::client {

struct ViewShockInput {
    std::shared_ptr<const game::ShockRecord> record;
    int64_t start = 0;  // view time, ms
    int32_t duration = 0;
};

struct ViewEffectInput {
    bool world = false;
    bool linked = false;
    bool dead = false;
    bool paused = false;  // "cl_paused" is "1"
    int64_t viewTime = 0;
    game::Vec3 viewOrigin{};
    std::array<float, 2> kick{};  // pitch, yaw
    // vertical, horizontal: the player is on a turret whose weapon is known and it fired this frame
    std::optional<std::array<float, 2>> turretJitter;
    std::vector<game::EarthquakeEvent> earthquakes;  // taken out of the world
    std::optional<ViewShockInput> shock;
    bool hasWeapon = false;
    float ads = 0.0f;
    bool overlay = false;  // the weapon's "adsOverlayReticle" is set and not "none"
    int stance = 0;        // 2 prone, 1 crouch, 0 otherwise
    float breathScale = 0.0f;
    float frameSeconds = 0.0f;
    game::WeaponKeyLookup weaponKeys;
    game::GunBob hipBob;            // the gun bob before scoping
    std::array<float, 2> viewBob{};  // pitch, yaw
    const game::ViewImpulses* impulses = nullptr;
};

struct ViewOffsets {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

// The offsets of the frame in order: kicks, turret jitter, earthquakes, shell shock, scope
// sway, scoped bob, view bob, damage kick. Steps the shake, the jitter generator and the
// weapon motion's sway phase.
ViewOffsets viewEffectOffsets(const ViewEffectInput& in, ViewEffectState& state, game::ViewWeaponMotion& motion);

struct ViewAxes {
    game::Vec3 forward{};
    game::Vec3 right{};
    game::Vec3 up{};
};

// forward (cos y cos p, sin y cos p, -sin p), right = forward x z (unit, or zero straight up
// or down), up = right x forward; degrees in.
ViewAxes viewAxes(float yaw, float pitch);

}  // namespace tlm::client
