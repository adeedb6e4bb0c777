#pragma once

// Vectors in the state stream: three floats.

#include "game/math.hpp"
#include "script/state_stream.hpp"

namespace tlm::game {

inline void writeVec3(script::StateWriter& w, const Vec3& v) {
    for (float f : v) w.f32(f);
}

inline Vec3 readVec3(script::StateReader& r) {
    Vec3 v{};
    for (float& f : v) f = r.f32();
    return v;
}

}  // namespace tlm::game
