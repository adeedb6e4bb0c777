#pragma once

// Mouse look: the view turn and the mouse moves of one pass from the mouse's motion.

#include "client/state/input_events_state.hpp"

#include <map>
#include <optional>
#include <string>

namespace tlm::client {

struct MouseLookArgs {
    float x = 0.0f, y = 0.0f;     // the motion of the pass
    float fieldOfView = 80.0f;    // degrees
    float sensitivity = 1.0f;     // sensitivityFactor
    float pitchScale = 1.0f;      // the world's m_pitch over 0.022
    float freelook = 1.0f;        // cl_freelook
    float side = 0.25f;           // m_side
    float forward = 0.25f;        // m_forward
    float shockFactor = 1.0f;     // shell shock's damping of both turns
    float maxPitchSpeed = 0.0f;   // degrees per second under shell shock; 0 for no limit
    float maxYawSpeed = 0.0f;
    float turnDelta = 0.0f;       // seconds of the pass, at most 0.1
};

// 1 without a "sensitivity" setting; else 0.2 below 1 and min(v, 30) / 5 from 1 on.
float sensitivityFactor(const std::map<std::string, std::string>& settings);
// The field of view over 80, within 0.01..1.
float fovScale(float fieldOfView);
// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(float value);
// Turns the view, or sets the mouse's side and forward moves while strafe is held.
void mouseLook(const MouseLookArgs& args, ViewAngles& view, game::ClientInput& input);

}  // namespace tlm::client
