/*
 * Drives playerMove and applyKnockback with NaN, infinite and extreme values in the state, input,
 * settings and knockback, and in a velocity read back through the network delta code. Each test
 * checks that origin and velocity stay finite and that speed stays under pmove::kMaxSpeed. Every
 * case builds a fresh Mover in the closed room or resets its state, so nothing carries over
 * between cases.
 */
#include "game/move/move_internal.hpp"
#include "move_fixture.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace tlm::game;
using tlm::test::Mover;
using tlm::test::kOnFloor;
using tlm::test::roomMap;
using tlm::test::walkInput;

namespace move_nonfinite_test {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The speed cap, with room for the rounding of a scaled-down velocity.
constexpr float kSpeedBound = pmove::kMaxSpeed * 1.00001f;

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Squares and sums in double, so components near the float limit do not overflow before the root
// is taken.
float speedOf(const Vec3& v) {
    return float(std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
}

// Looks up a field's byte offset in the network player state table. An unknown name fails the test
// and returns 0.
int32_t fieldOffset(std::string_view name) {
    for (const auto& f : tlm::net::kPlayerStateFields) {
        if (f.name == name) return f.offset;
    }
    ADD_FAILURE() << name;
    return 0;
}

// The velocity a client predicts from: each component's raw bits in a server player state,
// delta-coded against nothing and decoded.
Vec3 velocityThroughDelta(const uint32_t (&bits)[3]) {
    // A zeroed state buffer with only the three velocity fields set, so only the velocity bits
    // differ from zero.
    std::vector<uint8_t> state(size_t(tlm::net::kPlayerStateSize), 0);
    const char* names[] = {"velocity[0]", "velocity[1]", "velocity[2]"};
    for (size_t i = 0; i < 3; ++i) std::memcpy(&state[size_t(fieldOffset(names[i]))], &bits[i], 4);
    std::vector<uint8_t> buffer(65536);
    tlm::net::Msg w = tlm::net::Msg::writer(buffer.data(), int32_t(buffer.size()));
    tlm::net::writeDeltaPlayerState(w, nullptr, state.data());
    EXPECT_FALSE(w.overflowed);
    tlm::net::Msg r = tlm::net::Msg::reader(buffer.data(), w.curSize);
    // Filled with 0xEE rather than zero, so a field the reader leaves unwritten shows up in the
    // comparison below.
    std::vector<uint8_t> decoded(state.size(), 0xEE);
    tlm::net::readDeltaPlayerState(r, nullptr, decoded.data());
    EXPECT_FALSE(r.overflowed);
    // The round trip must give back the exact bits, including non-finite patterns.
    EXPECT_EQ(decoded, state);
    Vec3 velocity{};
    for (size_t i = 0; i < 3; ++i) std::memcpy(&velocity[i], &decoded[size_t(fieldOffset(names[i]))], 4);
    return velocity;
}

TEST(MoveNonFinite, PredictedVelocityFromTheNetworkKeepsTheOriginFinite) {
    // Each bit pattern goes through the delta code in three layouts and from two heights, resting
    // on the floor and 300 units up, and is then walked for 20 moves.
    const uint32_t huge[] = {0x7F7FFFFFu, 0x7F800000u, 0x7FC00000u, 0x5F800000u, 0xFF800000u, 0xDF800000u};
    Mover m(roomMap(), kOnFloor);
    for (uint32_t value : huge) {
        for (const float height : {0.125f, 300.0f}) {
            const uint32_t layouts[][3] = {{value, value, value}, {value, 0, 0}, {0, 0, value}};
            for (const auto& layout : layouts) {
                // Reset so that each layout starts from a fresh state, not from the previous run's
                // result.
                m.state = PlayerState{};
                m.state.origin = {0, 0, height};
                m.state.velocity = velocityThroughDelta(layout);
                m.run(walkInput(1.0f, 0.5f, 30.0f), 20);
                EXPECT_TRUE(finite(m.state.origin)) << std::hex << value << " at " << height;
                EXPECT_TRUE(finite(m.state.velocity)) << std::hex << value << " at " << height;
                EXPECT_LE(speedOf(m.state.velocity), kSpeedBound) << std::hex << value;
            }
        }
    }
}

TEST(MoveNonFinite, NonFiniteComponentsCountAsZeroAndSpeedsAreCapped) {
    Mover m(roomMap(), {0, 0, 500});
    m.params.gravity = 0.0f;
    // With gravity at zero, y is the only motion: 300 × 0.05 = 15 units in one 50 ms move.
    m.state.velocity = {kNan, 300.0f, kInf};
    m.run(PlayerInput{}, 1);
    EXPECT_EQ(m.state.velocity[0], 0.0f);
    EXPECT_EQ(m.state.velocity[2], 0.0f);
    EXPECT_FLOAT_EQ(m.state.origin[1], 300.0f * 0.05f);

    // 1.8e19 squared is beyond the float range: the speed is found all the same.
    m.state = PlayerState{};
    m.state.origin = {0, 0, 500};
    m.state.velocity = {1.9e19f, 0, 0};
    // In a 1 ms move the capped speed carries the origin kMaxSpeed × 0.001 units.
    m.run(PlayerInput{}, 1, 0.001f);
    EXPECT_FLOAT_EQ(m.state.velocity[0], pmove::kMaxSpeed);
    EXPECT_FLOAT_EQ(m.state.origin[0], pmove::kMaxSpeed * 0.001f);
}

TEST(MoveNonFinite, HostileInputAndSettingsKeepTheOriginFinite) {
    struct Case {
        const char* what;
        PlayerInput input;
        void (*change)(Mover&);
        bool staysPut;  // no axis counts, so a standing player does not move
    };
    // Cases that change nothing beyond the input use this no-op.
    const auto none = [](Mover&) {};
    // A non-finite forward or right input counts as zero, so the player stays at x = y = 0. A bad
    // yaw, delta yaw or setting must still let walking carry the player more than one unit.
    const Case cases[] = {
        {"NaN forward", walkInput(kNan), none, true},
        {"infinite forward", walkInput(kInf), none, true},
        {"NaN right", walkInput(0.0f, kNan), none, true},
        {"NaN yaw", walkInput(1.0f, 0.0f, kNan), none, false},
        {"infinite yaw", walkInput(1.0f, 0.0f, -kInf), none, false},
        {"NaN delta yaw", walkInput(1.0f), [](Mover& m) { m.state.deltaYaw = kNan; }, false},
        {"NaN friction", walkInput(1.0f), [](Mover& m) { m.params.friction = kNan; }, false},
        {"NaN gravity", walkInput(1.0f),
         [](Mover& m) {
             m.params.gravity = kNan;
             m.state.origin[2] = 50.0f;
         },
         false},
        {"NaN stop speed", walkInput(1.0f), [](Mover& m) { m.params.stopSpeed = kNan; }, false},
        {"NaN prone yaw range", walkInput(1.0f, 0.0f, 90.0f),
         [](Mover& m) {
             tlm::test::makeProne(m.state);
             m.params.proneYawRange = kNan;
         },
         false},
    };
    for (const Case& c : cases) {
        Mover m(roomMap(), kOnFloor);
        c.change(m);
        m.run(c.input, 20);
        EXPECT_TRUE(finite(m.state.origin)) << c.what;
        EXPECT_TRUE(finite(m.state.velocity)) << c.what;
        EXPECT_TRUE(std::isfinite(m.state.smoothedVelocity[0]) && std::isfinite(m.state.smoothedVelocity[1]))
            << c.what;
        if (c.staysPut) {
            EXPECT_EQ(m.state.origin[0], 0.0f) << c.what;
            EXPECT_EQ(m.state.origin[1], 0.0f) << c.what;
        } else {
            // Distance from the start at (0, 0, 0.125), so more than one unit means the player
            // really travelled.
            EXPECT_GT(speedOf(m.state.origin), 1.0f) << c.what;
        }
    }
}

TEST(MoveNonFinite, NonFiniteKnockbackIsIgnored) {
    // A non-finite scale or direction component must leave velocity, pmTime and knockbackActive
    // untouched.
    const std::pair<float, Vec3> hits[] = {
        {kNan, {1, 0, 0}}, {kInf, {1, 0, 0}}, {1.0f, {kNan, 0, 0}}, {1.0f, {1, kInf, 0}},
    };
    for (const auto& [scale, direction] : hits) {
        PlayerState s;
        s.velocity = {10, 20, 30};
        applyKnockback(s, {100, direction, false, true}, scale);
        EXPECT_EQ(s.velocity, (Vec3{10, 20, 30})) << scale;
        EXPECT_EQ(s.pmTime, 0) << scale;
        EXPECT_FALSE(s.knockbackActive) << scale;
    }
}

TEST(MoveNonFinite, HugeAndTinyKnockbackKeepTheMoveFinite) {
    const std::pair<float, Vec3> hits[] = {
        {1.0e30f, {1, 0, 0}}, {3.0e38f, {1, 1, 1}}, {1000.0f, {1.0e-30f, 0, 0}}, {1000.0f, {1.0e30f, 1.0e30f, 0}},
    };
    for (const auto& [scale, direction] : hits) {
        Mover m(roomMap(), kOnFloor);
        // A starting velocity next to the float limit, so the knockback is added on top of it.
        m.state.velocity = {3.3e38f, 0, 0};
        applyKnockback(m.state, {100, direction, false, true}, scale);
        EXPECT_TRUE(finite(m.state.velocity)) << scale;
        m.run(walkInput(1.0f), 20);
        EXPECT_TRUE(finite(m.state.origin)) << scale;
        EXPECT_LE(speedOf(m.state.velocity), kSpeedBound) << scale;
    }
    PlayerState s;
    applyKnockback(s, {100, {1.0e-30f, 0, 0}, false, true}, 1000.0f);
    // 120 = 1000 × 30 × 0.004. The tiny direction counts as a full unit along x, not as nearly
    // zero.
    EXPECT_FLOAT_EQ(s.velocity[0], 1000.0f * 30.0f * 0.004f);
}

}  // namespace move_nonfinite_test
