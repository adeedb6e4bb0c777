#pragma once

// Test maps for player movement and a small driver that moves a player over them.

#include "assets/d3dbsp.hpp"
#include "game/move/player_move.hpp"
#include "support/map_builder.hpp"

#include <cmath>
#include <string>

namespace tlm::test {

inline constexpr uint32_t kWoodSurface = 21u << 20;

// Resting on the floor of a test map: traces keep 0.125 units off surfaces.
inline constexpr game::Vec3 kOnFloor = {0, 0, 0.125f};

// Whether the event ring still holds the event (with the parameter, unless it is negative).
inline bool hasEvent(const game::PlayerState& s, int32_t event, int32_t parm = -1) {
    const uint32_t kept = s.eventSequence < 4 ? s.eventSequence : 4;
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t slot = (s.eventSequence - 1 - i) & 3;
        if (s.events[slot] == event && (parm < 0 || s.eventParms[slot] == parm)) return true;
    }
    return false;
}

// Lying prone with the view already down.
inline void makeProne(game::PlayerState& s) {
    s.stance = game::Stance::Prone;
    s.targetViewHeight = 11;
    s.currentViewHeight = 11;
}

inline game::CollisionWorld collisionOf(const MapBuilder& map) {
    const std::string file = map.build();
    return game::CollisionWorld(assets::D3dBsp(file));
}

// A closed room whose floor top is z = 0 and whose inside spans -1024..1024 in x and y.
inline MapBuilder roomMap(int floorMaterial = 0) {
    MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 1024}, 16, floorMaterial);
    return map;
}

struct Mover {
    game::CollisionWorld world;
    game::PlayerState state;
    game::MoveParams params = game::multiplayerMoveParams();

    explicit Mover(const MapBuilder& map, game::Vec3 origin = {0, 0, 0}) : world(collisionOf(map)) {
        state.origin = origin;
    }

    // Runs `count` moves of `seconds` each with the same input.
    void run(const game::PlayerInput& input, int count, float seconds = 0.05f) {
        for (int i = 0; i < count; ++i) game::playerMove(world, state, input, seconds, params);
    }

    float horizontalSpeed() const {
        return std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1]);
    }
};

inline game::PlayerInput walkInput(float forward, float right = 0.0f, float yaw = 0.0f) {
    game::PlayerInput input;
    input.forward = forward;
    input.right = right;
    input.yaw = yaw;
    return input;
}

}  // namespace tlm::test
