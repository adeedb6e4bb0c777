/*
 * Checks mouse look against fixed inputs: the sensitivity factor read from settings, the
 * field-of-view scale, the pitch clamp, when strafe or free look moves instead of turning, and how
 * a shock factor and speed limits damp a turn. Each case fills MouseLookArgs, calls mouseLook on
 * fresh ViewAngles and ClientInput, and reads both back.
 */
#include "client/play/mouse_look.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using tlm::client::MouseLookArgs;
using tlm::client::ViewAngles;
using tlm::game::ClientInput;

namespace mouse_look_test {

TEST(MouseLookTest, SensitivityFactor) {
    // A missing key gives 1.0. "0.5", "1" and unparsable text all give 0.2, which is the floor.
    // "10" gives 2.0 but "50" only 6.0, which is the ceiling.
    const std::pair<std::map<std::string, std::string>, float> cases[] = {
        {{}, 1.0f}, {{{"sensitivity", "0.5"}}, 0.2f}, {{{"sensitivity", "50"}}, 6.0f},
        {{{"sensitivity", "1"}}, 0.2f}, {{{"sensitivity", "10"}}, 2.0f}, {{{"sensitivity", "junk"}}, 0.2f},
    };
    for (const auto& [settings, factor] : cases) EXPECT_FLOAT_EQ(tlm::client::sensitivityFactor(settings), factor);
}

TEST(MouseLookTest, FieldOfViewScalesTheTurn) {
    // Field of view 40 halves the 20-degree turn to 10. 120 turns no more than 80 does. 0.5 keeps
    // a hundredth of the turn, 0.2 degrees, as fovScale(0.5) shows directly.
    const std::pair<float, float> cases[] = {{80.0f, 20.0f}, {40.0f, 10.0f}, {0.5f, 0.2f}, {120.0f, 20.0f}};
    for (const auto& [fov, turn] : cases) {
        ClientInput input;
        ViewAngles view{30.0f, 0.0f};
        MouseLookArgs args;
        // The count is chosen so that the full-scale turn is exactly 20 degrees; positive x lowers
        // the yaw, so 30 becomes 10.
        args.x = 20.0f / 0.15f;
        args.fieldOfView = fov;
        tlm::client::mouseLook(args, view, input);
        EXPECT_NEAR(view.yaw, 30.0f - turn, 1e-4f) << fov;
    }
    EXPECT_FLOAT_EQ(tlm::client::fovScale(0.5f), 0.01f);
}

TEST(MouseLookTest, PitchStaysWithinRange) {
    ClientInput input;
    ViewAngles view;
    MouseLookArgs args;
    // Huge counts stop at 89 and -89 instead of going past them.
    args.y = 10000.0f;
    tlm::client::mouseLook(args, view, input);
    EXPECT_FLOAT_EQ(view.pitch, 89.0f);
    args.y = -30000.0f;
    tlm::client::mouseLook(args, view, input);
    EXPECT_FLOAT_EQ(view.pitch, -89.0f);
}

TEST(MouseLookTest, StrafeAndFreelookMoveInsteadOfTurning) {
    struct Case {
        float x, y;
        bool strafe, mlook;
        float freelook;
        int side, forward;
        bool turned;
    };
    const Case cases[] = {
        {10.0f, 6.0f, true, false, 1.0f, 3, -2, false},    // 2.5 rounds to 3, 1.5 to 2
        {-10.0f, -6.0f, true, false, 1.0f, -3, 2, false},  // halves away from zero
        {4.0f, 4.0f, false, false, 0.0f, 0, -1, true},     // no free look: forward move
        {4.0f, 4.0f, false, true, 0.0f, 0, 0, true},       // mlook held: pitch turns
        {0.0f, 0.0f, true, false, 1.0f, 0, 0, false},
    };
    // Strafe is held through the real "+strafe" command. With no free look and no mlook, y still
    // moves forward (4 gives -1) while x turns. Holding mlook makes y pitch instead.
    for (const Case& c : cases) {
        ClientInput input;
        if (c.strafe) input.command("+strafe", true, "ALT");
        input.mlookHeld = c.mlook;
        ViewAngles view;
        MouseLookArgs args;
        args.x = c.x;
        args.y = c.y;
        args.freelook = c.freelook;
        tlm::client::mouseLook(args, view, input);
        EXPECT_EQ(input.mouseSide, c.side) << c.x << "," << c.y;
        EXPECT_EQ(input.mouseForward, c.forward) << c.x << "," << c.y;
        EXPECT_EQ(view.yaw != 0.0f, c.turned) << c.x << "," << c.y;
    }
}

TEST(MouseLookTest, ShellShockDampsAndLimitsTheTurn) {
    struct Case {
        float factor, maxYaw, maxPitch, yaw, pitch;
    };
    // Undamped, 100 counts give 15 degrees. Speeds of 50 and 20 over a turnDelta of 0.1 s cap the
    // turn at 5 and 2. Zero speeds leave it uncapped.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, -15.0f, 15.0f},  // no shock
        {0.5f, 0.0f, 0.0f, -7.5f, 7.5f},    // damped
        {1.0f, 50.0f, 20.0f, -5.0f, 2.0f},  // at most 0.1 s of each rate
        {0.1f, 50.0f, 20.0f, -1.5f, 1.5f},  // damped below the limits
    };
    for (const Case& c : cases) {
        ClientInput input;
        ViewAngles view;
        MouseLookArgs args;
        args.x = 100.0f;
        args.y = 100.0f;
        args.shockFactor = c.factor;
        args.maxYawSpeed = c.maxYaw;
        args.maxPitchSpeed = c.maxPitch;
        args.turnDelta = 0.1f;
        tlm::client::mouseLook(args, view, input);
        EXPECT_NEAR(view.yaw, c.yaw, 1e-4f) << c.factor << " " << c.maxYaw;
        EXPECT_NEAR(view.pitch, c.pitch, 1e-4f) << c.factor << " " << c.maxPitch;
    }
}

}  // namespace mouse_look_test
