/*
 * Turns one pass of mouse motion into a view turn or into strafe and forward moves. The motion is
 * scaled by field of view, sensitivity and shell shock, and may be capped per second of the pass.
 */
#include "client/play/mouse_look.hpp"
#include "client/state/input_events_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::client {

float sensitivityFactor(const std::map<std::string, std::string>& settings) {
    const auto it = settings.find("sensitivity");
    if (it == settings.end()) return 1.0f;
    const float v = static_cast<float>(std::atof(it->second.c_str()));
    // Example: "10" gives 2.0, "50" gives 6.0 and "0.5" gives 0.2; text that is not a number
    // parses as 0, so it gives 0.2.
    return v < 1.0f ? 0.2f : std::min(v, 30.0f) / 5.0f;
}

float fovScale(float fieldOfView) { return std::clamp(fieldOfView / 80.0f, 0.01f, 1.0f); }

int roundHalfAway(float value) { return static_cast<int>(std::lround(value)); }

namespace {

float limited(float amount, float limit, float turnDelta) {
    // A limit of zero or less means no cap; otherwise the amount is capped at limit × turnDelta,
    // for example 90 × 0.05 = 4.5 degrees.
    if (limit <= 0.0f) return amount;
    const float most = turnDelta * limit;
    return std::clamp(amount, -most, most);
}

}  // namespace

void mouseLook(const MouseLookArgs& args, ViewAngles& view, game::ClientInput& input) {
    if (args.x == 0.0f && args.y == 0.0f) return;
    // Example: a field of view of 65 with sensitivity 1 gives 0.8125 × 0.15 ≈ 0.122 degrees per
    // unit of motion.
    const float scale = fovScale(args.fieldOfView) * args.sensitivity * 0.15f;
    const float yawAmount = limited(scale * args.x * args.shockFactor, args.maxYawSpeed, args.turnDelta);
    const float pitchAmount =
        limited(args.pitchScale * scale * args.y * args.shockFactor, args.maxPitchSpeed, args.turnDelta);
    const bool strafe = input.strafe.active;
    if (strafe)
        input.mouseSide = roundHalfAway(args.x * args.side);
    else
        view.yaw -= yawAmount;
    // Pitch changes only when not strafing and when mlook is held or freelook is non-zero. In
    // every other case, y becomes the forward move, rounded and negated.
    if (!strafe && (input.mlookHeld || args.freelook != 0.0f))
        view.pitch = std::clamp(view.pitch + pitchAmount, -89.0f, 89.0f);
    else
        input.mouseForward = -roundHalfAway(args.y * args.forward);
}

}  // namespace tlm::client
