/*
 * Reads script fields as plain numbers with fallbacks, maps team strings to numbers, snaps angles
 * to the facing step, reads the actor log switch once from the environment and turns a contact
 * normal into a yaw.
 */
#include "game/ai/ai_fields.hpp"

#include "game/world/map_keys.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::game {

Vec3 vecField(const script::Object& object, const std::string& name) {
    const script::Value* v = object.find(name);
    return v && v->is<Vec3>() ? v->asVector() : Vec3{};
}

float floatField(const script::Object& object, const std::string& name, float fallback) {
    const script::Value* v = object.find(name);
    if (!v) return fallback;
    if (v->is<int32_t>()) return static_cast<float>(v->asInt());
    if (v->is<float>()) return v->asFloat();
    return fallback;
}

int32_t fieldInt(const script::Object& object, const std::string& name) {
    const script::Value* v = object.find(name);
    return v ? numberAsInt(*v).value_or(0) : 0;
}

int32_t aiTeamNumber(const script::Object& object) {
    const script::Value* v = object.find("team");
    if (!v || !v->is<std::string>()) return 0;
    const std::string& team = v->get<std::string>();
    if (team == "axis") return 1;
    if (team == "allies") return 2;
    if (team == "neutral") return 3;
    return 0;
}

float q(float degrees) {
    // 182.04445 is 65536 / 360 steps per degree; the & 0xffff wraps into one turn, negatives too:
    // -90 gives -16384, then 49152, then 270.
    const float scaled = degrees * 182.04445f;
    // Truncation of a value outside the 32-bit range is undefined; such angles step to 0.
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0.0f;
    return static_cast<float>(static_cast<int32_t>(scaled) & 0xffff) * 0.005493164f;
}

bool ActorLogSwitch::on(int32_t number) {
    if (value_ == kUnread) {
        const char* v = std::getenv(name_);
        // Text reads as 0 by atoi, values below -1 clamp to -1 (every actor), and an unset
        // variable gives kOff, which matches no number.
        value_ = v ? std::max(std::atoi(v), -1) : kOff;
    }
    return value_ == -1 || (value_ >= 0 && value_ == number);
}

float actorHitYaw(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    // The normal is negated to get where the contact came from: normal (1, 0) gives atan2(0, -1) =
    // 180.
    const float yaw = std::atan2(-y, -x) * (180.0f / 3.1415927f);
    return yaw < 0.0f ? yaw + 360.0f : yaw;
}

}  // namespace tlm::game
