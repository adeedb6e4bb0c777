#pragma once

// Script movers, entity links and the player link: the records the World holds in
// `world.motion`. Behaviour is in trajectory.hpp and axis.hpp (pure), movers.hpp, links.hpp,
// mover_builtins.hpp and player_link.hpp (on the World).

#include "assets/quat.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tlm::game {

// A closed-form motion over level time (ms).
struct Trajectory {
    // Kinds; any other number holds still at `base`.
    static constexpr int32_t kStationary = 0;
    static constexpr int32_t kLinear = 2;
    static constexpr int32_t kLinearClamped = 3;
    static constexpr int32_t kSine = 4;
    static constexpr int32_t kGravity = 5;
    static constexpr int32_t kAccelerate = 7;
    static constexpr int32_t kDecelerate = 8;

    int32_t type = kStationary;
    int64_t startTime = 0;
    int32_t duration = 0;  // clamp length (3, 7, 8), period (4), end of a gravity channel (5)
    Vec3 base{};
    Vec3 delta{};  // velocity per second, or the amplitude of a sine

    Vec3 evaluate(int64_t time) const;
};

// One moving field of an entity ("origin", or "angles" when isAngles): an accelerating,
// a constant-speed and a decelerating phase.
struct MoverChannel {
    bool active = false;
    bool isAngles = false;
    Trajectory trajectory;  // the current phase; the accelerating phase lasts its duration
    Vec3 target{};
    int32_t linearTime = 0;
    int32_t decelTime = 0;
    float speed = 0.0f;
    Vec3 velocity{};
    Vec3 linearStart{};
    Vec3 linearEnd{};
};

struct MoverState {
    MoverChannel originChannel;
    MoverChannel anglesChannel;
};

// A child entity's link to its parent, at the parent's origin or at one of its tags.
struct Link {
    int32_t parent = -1;
    std::string tag;
    Vec3 originOffset{};
    Vec3 anglesOffset{};
    bool fullFrame = true;  // false follows the parent's yaw only
    bool animFrameCaptured = false;
    Vec3 animParentOrigin{};
    Axis animParentAxis{};
};

// The local player riding another entity's frame.
struct PlayerLink {
    int32_t parent = -1;
    std::string tag;
    float viewFraction = 0.0f;  // share of the parent's turning added to the view
    bool absolute = false;
    bool hasPrevious = false;
    assets::Quat previousOrientation;
};

struct MoversState {
    std::map<int32_t, MoverState> movers;  // by entity number, in save order
    std::map<int32_t, Link> links;         // by child entity number, in save order
    std::optional<PlayerLink> playerLink;
};

}  // namespace tlm::game
