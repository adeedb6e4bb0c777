#include "game/ai/facing.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/ai/ai_fields.hpp"

#include <cmath>

namespace tlm::game {

namespace {

float positiveDegrees(float radians) {
    const float degrees = radians * kRadToDeg;
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

}  // namespace

void setFacing(ActorAi& ai, bool script, float pitch, float yaw) {
    std::array<float, 2>& angles = script ? ai.scriptFaceAngles : ai.faceAngles;
    angles = {q(pitch), q(yaw)};
    (script ? ai.scriptIdealYaw : ai.faceIdealYaw) = angles[1];
}

void setFacingDir(ActorAi& ai, bool script, const Vec3& d) {
    if (d[0] == 0.0f && d[1] == 0.0f) {
        setFacing(ai, script, d[2] > 0.0f ? 270.0f : 90.0f, 0.0f);
        return;
    }
    const float yaw = positiveDegrees(std::atan2(d[1], d[0]));
    const float pitch = positiveDegrees(-std::atan2(d[2], std::hypot(d[0], d[1])));
    setFacing(ai, script, pitch, yaw);
}

}  // namespace tlm::game
