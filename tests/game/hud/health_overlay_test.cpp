// The low-health pulse's state machine.

#include "game/hud/health_overlay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace health_overlay_test {

using tlm::game::HealthOverlay;
using tlm::game::HealthOverlayParams;

TEST(HealthOverlay, DefaultPulsesWeakenOnceTheRegenerationPauseNearsItsEnd) {
    const HealthOverlayParams p;
    HealthOverlay o;
    o.lastHealth = 1.0f;
    const int64_t t0 = 10000;
    std::vector<float> alphas;
    for (int64_t now = t0; now <= t0 + 8000; ++now) {
        o.update(0.3f, now, p);
        alphas.push_back(o.alpha(now));
    }
    // Pulses every 870 ms; the first phase of each ends at its peak.
    struct Peak {
        size_t at;
        float alpha;
    };
    for (const Peak peak : {Peak{150, 1}, Peak{1020, 1}, Peak{1890, 1}, Peak{2760, 1}, Peak{3630, 0.8f},
                            Peak{4500, 0.6f}, Peak{5370, 0.3f}})
        EXPECT_NEAR(alphas[peak.at], peak.alpha, 1e-6) << peak.at;
    // The first pulse: up over 150 ms, down to 0.7 over 320 and to 0.6 over 400.
    EXPECT_FLOAT_EQ(alphas[75], 0.5f);
    EXPECT_FLOAT_EQ(alphas[150], 1.0f);
    EXPECT_FLOAT_EQ(alphas[470], 0.7f);
    EXPECT_FLOAT_EQ(alphas[870], 0.6f);
    // The fifth pulse is the first weakened one: the third phase that began at or after
    // t0 + 2390 (5000 - 3 x 870) was at t0 + 3080.
    // After the 0.3 pulse the alpha falls to 0 over 700 ms and stays there.
    EXPECT_FALSE(o.active);
    EXPECT_FLOAT_EQ(o.alpha(t0 + 8000), 0.0f);
    EXPECT_FLOAT_EQ(alphas[6090 + 350], 0.6f * 0.3f / 2.0f);
}

TEST(HealthOverlay, OnlyHealthBelowThePulseStartStartsAPulse) {
    const HealthOverlayParams p;
    for (const auto& [health, starts] : {std::pair{0.35f, false}, std::pair{0.349f, true}, std::pair{0.9f, false}}) {
        HealthOverlay o;
        o.lastHealth = 1.0f;
        o.update(health, 1000, p);
        EXPECT_EQ(o.active, starts) << health;
        EXPECT_EQ(o.alpha(1150), starts ? 1.0f : 0.0f) << health;
    }
}

TEST(HealthOverlay, AFreshDropRestartsFullPulsesAndResetGoesIdle) {
    const HealthOverlayParams p;
    HealthOverlay o;
    o.lastHealth = 1.0f;
    for (int64_t now = 0; now <= 4000; now += 10) o.update(0.3f, now, p);
    EXPECT_GE(o.pulseIndex, 1);
    o.update(0.2f, 4010, p);
    EXPECT_EQ(o.pulseIndex, 0);
    EXPECT_EQ(o.hurtTime, 4010);
    o.reset(p);
    EXPECT_FALSE(o.active);
    EXPECT_EQ(o.duration, 0);
    EXPECT_EQ(o.lastHealth, 1.0f);
    EXPECT_EQ(o.alpha(5000), p.endAlpha);
}

}  // namespace health_overlay_test
