/*
 * Builds the camera-only angle offsets of one frame by summing, in a fixed order, contributions
 * drawn from one ViewEffectInput, and derives view axes from the final yaw and pitch. The shake,
 * jitter seed and weapon motion passed in keep state between frames, so each call advances them.
 */
#include "client/view/view_effects.hpp"

#include "client/state/view_effects_state.hpp"
#include "game/weapons/shell_shock.hpp"
#include "render/frame_records.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::client {

namespace {

// Tremors queued this frame are added before the update, so a tremor that starts now already moves
// this frame's view.
void addShake(const ViewEffectInput& in, ViewEffectState& state, ViewOffsets& out) {
    for (const game::EarthquakeEvent& tremor : in.earthquakes)
        state.shake.add(tremor.source, tremor.scale, tremor.duration, tremor.radius, in.viewTime, in.viewOrigin);
    const game::ShakeAngles shake = state.shake.update(in.viewTime, in.viewOrigin);
    out.pitch += shake.pitch;
    out.yaw += shake.yaw;
    out.roll += shake.roll;
}

void addShock(const ViewShockInput& shock, int64_t viewTime, ViewOffsets& out) {
    // Elapsed time is clamped at zero, so a start later than the view time reads as just begun;
    // the kick's x and y become degrees through atan.
    const game::ShockKick kick =
        game::shockViewKick(*shock.record, std::max<int64_t>(0, viewTime - shock.start), shock.duration);
    out.yaw += std::atan(kick.x) * game::kRadToDeg;
    out.pitch -= std::atan(kick.y) * game::kRadToDeg;
}

}  // namespace

ViewOffsets viewEffectOffsets(const ViewEffectInput& in, ViewEffectState& state, game::ViewWeaponMotion& motion) {
    ViewOffsets out;
    out.pitch += in.kick[0];
    out.yaw += in.kick[1];
    if (in.world && in.linked && !in.paused && in.turretJitter) {
        const game::ViewAngles2 jitter =
            game::turretViewJitter((*in.turretJitter)[0], (*in.turretJitter)[1], state.jitterSeed);
        out.pitch += jitter.pitch;
        out.yaw += jitter.yaw;
    }
    if (in.world) addShake(in, state, out);
    if (in.shock && in.shock->record) addShock(*in.shock, in.viewTime, out);
    if (!in.linked && !in.dead && in.hasWeapon && in.ads != 0.0f) {
        // The frame time is capped at 0.1 s, so a 250 ms hitch steps the sway by 100 ms only.
        const auto frameMs = static_cast<int32_t>(std::min(in.frameSeconds, 0.1f) * 1000.0f);
        // Without a weapon key lookup, every key reads as 0.
        const game::WeaponKeyLookup none = [](std::string_view) { return 0.0f; };
        const game::ViewAngles2 sway =
            motion.scopeSway(in.weaponKeys ? in.weaponKeys : none, frameMs, in.ads, in.stance, in.breathScale,
                             in.overlay);
        out.pitch += sway.pitch;
        out.yaw += sway.yaw;
        const game::GunBob bob = game::scopedViewBob(in.hipBob, in.ads, in.overlay);
        out.pitch += bob.pitch;
        out.yaw += bob.yaw;
        out.roll += bob.roll;
    }
    out.pitch += in.viewBob[0];
    out.yaw += in.viewBob[1];
    if (in.world && !in.linked && in.impulses) {
        const game::DamageKick kick = in.impulses->damageKick(in.viewTime, in.ads, in.overlay);
        out.pitch += kick.pitch;
        out.roll += kick.roll;
    }
    return out;
}

ViewAxes viewAxes(float yaw, float pitch) {
    render::Camera camera;
    camera.yaw = yaw;
    camera.pitch = pitch;
    ViewAxes axes;
    axes.forward = camera.forward();
    axes.right = camera.right();
    // Up is perpendicular to right and forward; when right is zero, straight up or down, up is
    // zero too.
    axes.up = game::cross(axes.right, axes.forward);
    return axes;
}

}  // namespace tlm::client
