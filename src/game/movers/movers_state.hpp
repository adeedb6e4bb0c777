#pragma once

// Script movers, entity links, the player link and the actor trigger touches: the records the
// World holds in `world.motion`; and an entity's scripted animation. Behaviour is in
// trajectory.hpp and axis.hpp (pure), movers.hpp, links.hpp, mover_builtins.hpp,
// player_link.hpp, scripted_anim.hpp and trigger_touch.hpp (on the World).

#include "assets/quat.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

struct Entity;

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

// One animation played on an entity from a script's start point, moving the entity by the
// animation's root motion; owned by the entity while it plays.
struct ScriptedAnim {
    Axis baseAxis{};  // of the start angles; pitch 0 in mode deathplant
    Vec3 startOrigin{};
    Vec3 slideOffset{};  // position error still being blended out
    Vec3 angleSlide{};   // angle error (degrees) still being blended out
    int32_t anim = 0;    // node in the entity's tree; 0 once the animation has ended
    int32_t root = 0;    // node whose children were cleared at the start
    bool started = false;
    bool deathPlant = false;
    float groundOffset = 0.0f;
};

// A trigger touched by an actor, queued for the next frame's delivery.
struct ActorTouch {
    std::shared_ptr<script::Object> trigger;
    std::shared_ptr<script::Object> toucher;
};

struct MoversState {
    std::map<int32_t, MoverState> movers;  // by entity number, in save order
    std::map<int32_t, Link> links;         // by child entity number, in save order
    std::optional<PlayerLink> playerLink;
    std::vector<ActorTouch> actorTouches;    // in the order the actors found them
    std::vector<Entity*> touchCandidates;    // the triggers actors may touch this frame
    int64_t touchCandidatesFrame = -1;       // the frame count they were gathered in
};

}  // namespace tlm::game
