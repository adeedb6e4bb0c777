#pragma once

// Camera and gun kicks from events: shot recoil with its own random generator, the damage
// kick and flash, the landing dip, stair-step smoothing, a turret's view jitter and the
// shaking of earthquakes. Pure over small records the client keeps.

#include "game/math.hpp"
#include "game/weapons/view_motion.hpp"

#include <array>
#include <cstdint>

namespace tlm::game {

// One step of the view's generator (seed x 1103515245 + 12345), drawn as bits 16 to 30 over
// 32768.
float viewRand01(uint32_t& seed);

struct DamageKick {
    float pitch = 0.0f;
    float roll = 0.0f;
};

// The depth of a landing dip for a fall measure: 0 up to 12, at most 24.
int32_t landDip(float fall);
// The dip of a damaging fall of `percent` between the low and high fall heights.
int32_t dipFromDamage(int32_t percent, float low, float high);

struct ViewImpulses {
    int64_t landTime = -1;
    int64_t damageTime = 0;  // 0 for none
    int64_t stepTime = 0;
    int64_t flashEnd = 0;
    float stepValue = 0.0f;   // -16..24
    float landDip = 0.0f;     // 0, or -1..-24
    float damagePitch = 0.0f;
    float damageRoll = 0.0f;

    // Bytes of 255 and 255 mean a hit without direction.
    void damage(int32_t yawByte, int32_t pitchByte, int32_t count, const Vec3& forward, const Vec3& left, int64_t now,
                float scale);
    float damageFlashAlpha(int64_t now) const;
    DamageKick damageKick(int64_t now, float ads, bool scoped) const;
    ViewAngles2 gunDamageKick(int64_t now, float ads, bool scoped) const;
    void land(float fall, int32_t fallDamagePercent, int64_t now, float lowHeight, float highHeight);
    // The camera's vertical offset; a clock that went back restarts the dip as finished.
    float landOffset(int64_t now);
    void step(int32_t parm, int64_t now);
    // Subtracted from the camera's height.
    float stepOffset(int64_t now);
};

struct RecoilKick {
    std::array<float, 2> viewKickVel{};  // pitch, yaw; degrees per second
    std::array<float, 2> viewKick{};
    std::array<float, 2> gunKickVel{};
    std::array<float, 2> gunKick{};
    uint32_t seed = 1;

    float rand01() { return viewRand01(seed); }
    // One shot: four draws, the view kick's pitch and yaw then the gun kick's.
    void fire(const WeaponKeyLookup& keys, float ads, bool reducedKick);
    // Settles the kicks over the elapsed time in 5 ms pieces; at most 200 ms are stepped.
    void update(const WeaponKeyLookup& keys, int32_t dtMs, bool hasWeapon, float ads);
};

// A turret's random view jitter, drawn from the caller's generator state.
ViewAngles2 turretViewJitter(float vertical, float horizontal, uint32_t& state);

struct ShakeAngles {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

struct ViewShake {
    struct Slot {
        int64_t start = 0;
        float scale = 0.0f;
        float duration = 0.0f;  // ms
        float radius = 0.0f;
        Vec3 source{};
        float intensity = 0.0f;
        float base = 0.0f;
    };
    std::array<Slot, 4> slots{};
    float phase = 0.0f;
    uint32_t seed = 7;

    float rand01() { return viewRand01(seed); }
    // Takes a free slot, or replaces the weakest when the new shake is stronger than all four.
    void add(const Vec3& source, float scale, int32_t durationMs, float radius, int64_t now, const Vec3& viewer);
    // Updates the slot's intensity and base; false when the slot is not active.
    static bool eval(Slot& slot, int64_t now, const Vec3& viewer);
    // The strongest shake's angles; none draws a fresh phase.
    ShakeAngles update(int64_t now, const Vec3& viewer);
};

}  // namespace tlm::game
