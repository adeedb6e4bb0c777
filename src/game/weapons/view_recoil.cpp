/*
 * Turns game events into camera and gun offsets, using small records that the caller keeps and
 * passes the time to. ViewImpulses stamps the time of a hit, a landing or a stair step, and later
 * derives a fading offset from the elapsed milliseconds. RecoilKick draws random kicks from the
 * weapon's keys on each shot through its own seeded generator, then settles them toward zero in
 * fixed 5 ms pieces on update. ViewShake keeps up to four earthquakes and plays only the strongest
 * as three sine waves. A shot's kick is only settled by an update that comes after its fire, and
 * the seeds make every draw sequence repeatable.
 */
#include "game/weapons/view_recoil.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

constexpr float kImpulseDegToRad = 0.017453292f;
constexpr int64_t kFlashMs = 500;
// Update steps the springs in pieces of this length, after a long frame has been cut to
// kMaxRecoilStepMs, so at most 40 pieces run per axis loop.
constexpr int32_t kRecoilPieceMs = 5;
constexpr int32_t kMaxRecoilStepMs = 200;

// Quadratic ease: riseEase goes from 0 to 1 as t goes from 0 to 1, fast at first and flat at the
// end, so t 0.5 gives 0.75; fallEase mirrors it from 1 down to 0.
float riseEase(float t) { return t * (2.0f - std::fabs(t)); }
float fallEase(float t) { return 1.0f - t * (2.0f - std::fabs(t)); }

// The keys of one kick set: pitch min and max, yaw min and max.
struct KickKeys {
    const char* pitchMin;
    const char* pitchMax;
    const char* yawMin;
    const char* yawMax;
};
constexpr KickKeys kAdsViewKick{"adsViewKickPitchMin", "adsViewKickPitchMax", "adsViewKickYawMin", "adsViewKickYawMax"};
constexpr KickKeys kHipViewKick{"hipViewKickPitchMin", "hipViewKickPitchMax", "hipViewKickYawMin", "hipViewKickYawMax"};
constexpr KickKeys kAdsGunKick{"adsGunKickPitchMin", "adsGunKickPitchMax", "adsGunKickYawMin", "adsGunKickYawMax"};
constexpr KickKeys kHipGunKick{"hipGunKickPitchMin", "hipGunKickPitchMax", "hipGunKickYawMin", "hipGunKickYawMax"};

// Pitch then yaw, each between its min and max by the next draw.
std::array<float, 2> drawKick(const WeaponKeyLookup& keys, const KickKeys& k, RecoilKick& kick) {
    // Each call makes two draws, pitch first; an equal min and max still consumes a draw, which
    // keeps the sequence aligned.
    const float pitchMin = keys(k.pitchMin), yawMin = keys(k.yawMin);
    const float pitch = pitchMin + (keys(k.pitchMax) - pitchMin) * kick.rand01();
    const float yaw = yawMin + (keys(k.yawMax) - yawMin) * kick.rand01();
    return {pitch, yaw};
}

// One 5 ms piece of a view kick axis: pulled back toward the center, held within 10 degrees.
void settleViewAxis(float& velocity, float& angle, float center, float s) {
    // An axis at 0 with a velocity still moves, because the centering pull only acts once the
    // angle is off center.
    if (velocity == 0.0f && angle == 0.0f) return;
    // The centering speed works as an acceleration against the angle's sign.
    if (angle != 0.0f) velocity += (angle > 0.0f ? -center : center) * s;
    const float move = s * velocity;
    // A move that carries the angle further out applies in full, while one back toward center
    // applies at only 6 percent.
    const float next = angle + (move * angle >= 0.0f ? move : 0.06f * move);
    // Crossing zero ends the kick outright instead of swinging past center.
    if (angle * next < 0.0f) {
        angle = velocity = 0.0f;
    } else if (next == 0.0f) {
        angle = velocity = 0.0f;
    } else if (std::fabs(next) > 10.0f) {
        angle = next > 0.0f ? 10.0f : -10.0f;
        velocity = 0.0f;
    } else {
        angle = next;
    }
}

struct GunKickSpring {
    float accel = 0.0f;
    float speedMax = 0.0f;
    float speedDecay = 0.0f;
    float staticDecay = 0.0f;
};

// One 5 ms piece of a gun kick axis within +-limit.
void settleGunAxis(float& angle, float& velocity, float limit, const GunKickSpring& k, float s) {
    // A near-rest axis snaps to exactly zero, so the spring does not creep forever.
    if (std::fabs(angle) < 0.25f && std::fabs(velocity) < 1.0f) {
        angle = velocity = 0.0f;
        return;
    }
    angle += s * velocity;
    // At the limit only outward velocity is cut, so the spring can still pull the angle back.
    if (angle > limit) {
        angle = limit;
        if (velocity > 0.0f) velocity = 0.0f;
    } else if (angle < -limit) {
        angle = -limit;
        if (velocity < 0.0f) velocity = 0.0f;
    }
    if (angle > 0.0f) velocity -= s * k.accel;
    else if (angle < 0.0f) velocity += s * k.accel;
    // Proportional damping comes first, then a constant drag that stops at zero instead of
    // reversing the sign, and finally the clamp to plus or minus speedMax.
    velocity = velocity - k.speedDecay * velocity * s;
    if (velocity > 0.0f) {
        velocity = std::max(velocity - s * k.staticDecay, 0.0f);
    } else {
        velocity = std::min(velocity + s * k.staticDecay, 0.0f);
    }
    velocity = std::max(std::min(velocity, k.speedMax), -k.speedMax);
}

// Linear blend from the hip key to the ads key: ads 0.25 with hip 10 and ads 30 gives 15.
float gunKickBlend(const WeaponKeyLookup& keys, const char* hipKey, const char* adsKey, float ads) {
    const float hip = keys(hipKey);
    return hip + (keys(adsKey) - hip) * ads;
}

// 1 - |viewer - source| / radius, then scaled into the shake's intensity.
float shakeIntensity(float base, const Vec3& source, float radius, const Vec3& viewer) {
    // Example: base 1.5, radius 1000 and a viewer 200 away give f 0.8 and an intensity of 1.2.
    const float f = 1.0f - distance(viewer, source) / radius;
    return f >= 0.0f ? base * f : f / base;
}

// A slot that has not begun or whose window has ended counts as free; a zeroed slot has duration
// 0, so every slot starts out free.
bool shakeRunning(const ViewShake::Slot& slot, int64_t now) {
    return !(now < slot.start || static_cast<float>(now) >= static_cast<float>(slot.start) + slot.duration);
}

}  // namespace

float viewRand01(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 30 over 32768 give a value from 0 to 32767/32768, never 1.
    return static_cast<float>((seed >> 16) & 0x7fffu) / 32768.0f;
}

int32_t landDip(float fall) {
    // The negated test also sends NaN to 0. Example: fall 25 gives (13 x 0.03846154 + 1) x 4 = 6,
    // and the cap of 24 is reached from a fall of about 142.
    if (!(fall > 12.0f)) return 0;
    const float depth = ((fall - 12.0f) * 0.03846154f + 1.0f) * 4.0f;
    return depth >= 24.0f ? 24 : static_cast<int32_t>(depth);
}

int32_t dipFromDamage(int32_t percent, float low, float high) {
    // Example: percent 50 between 20 and 40 is a fall of 30, which gives a dip of 6.
    return landDip(low + (high - low) * static_cast<float>(percent) * 0.01f);
}

void ViewImpulses::damage(int32_t yawByte, int32_t pitchByte, int32_t count, const Vec3& forward, const Vec3& left,
                          int64_t now, float scale) {
    // Strength is scale times count, held to 5..90: count 10 at scale 2 gives 20.
    const float strength = std::min(std::max(scale * static_cast<float>(count), 5.0f), 90.0f);
    // An undirected hit pushes pitch by the full negative strength and clears roll.
    if (yawByte == 255 && pitchByte == 255) {
        damageRoll = 0.0f;
        damagePitch = -strength;
    } else {
        // Each byte spans a full turn, so 64 is about 90 degrees.
        const float a = static_cast<float>(yawByte) / 255.0f * 360.0f * kImpulseDegToRad;
        const float b = static_cast<float>(pitchByte) / 255.0f * 360.0f * kImpulseDegToRad;
        // The direction's x and y are negated; its share along left becomes roll, and its share
        // along forward, negated, becomes pitch.
        const Vec3 dir{-std::cos(b) * std::cos(a), -std::cos(b) * std::sin(a), std::sin(b)};
        damageRoll = strength * dot(dir, left);
        damagePitch = -strength * dot(dir, forward);
    }
    damageTime = now;
    // The flash runs kFlashMs past the hit, whatever the kick curves do.
    flashEnd = now + kFlashMs;
}

float ViewImpulses::damageFlashAlpha(int64_t now) const {
    if (now >= flashEnd) return 0.0f;
    // Alpha is |pitch| x remaining ms x 0.002, capped at 5, then scaled by 0.14: pitch -20 with
    // 100 ms left gives 4 x 0.14 = 0.56, and with 500 ms left it caps at 0.7.
    return std::min(std::fabs(damagePitch * static_cast<float>(flashEnd - now) * 0.002f), 5.0f) * 0.2f * 0.7f;
}

DamageKick ViewImpulses::damageKick(int64_t now, float ads, bool scoped) const {
    // A damageTime of 0 means no hit, so a hit stamped at time 0 is never played.
    if (damageTime == 0) return {};
    const float h = ads * 0.5f;
    // Full ads halves the kick (k 0.5), while scoped at full ads it is 0.75.
    const float k = ads != 0.0f && scoped ? (1.0f - h) * (1.0f + h) : 1.0f - h;
    const auto e = static_cast<float>(now - damageTime);
    float f = 0.0f;
    // The kick rises over the first 100 ms and falls over the next 400: e 50 gives 0.75, e 300
    // gives 0.25, and from 500 ms on the kick is gone.
    if (e <= 99.0f) {
        f = riseEase(e / 100.0f);
    } else {
        const float t = (e - 100.0f) / 400.0f;
        if (t >= 1.0f) return {};
        f = fallEase(t);
    }
    return {damagePitch * k * f, damageRoll * k * f};
}

ViewAngles2 ViewImpulses::gunDamageKick(int64_t now, float ads, bool scoped) const {
    if (damageTime == 0) return {};
    // c runs from 0.5 at hip to 1 at full ads and scales both rise and fall times, so at hip the
    // kick rises in 50 ms and falls in 200.
    const float c = (ads + 1.0f) * 0.5f;
    const float d = 100.0f * c;
    // Scoped at full ads, k drops to 0.25.
    const float k = ads != 0.0f && scoped ? (1.0f - 0.75f * ads) * c : c;
    const auto e = static_cast<float>(now - damageTime);
    float f = 0.0f;
    if (d > e) {
        f = k * riseEase(e / d);
    } else {
        const float t = (e - d) / (400.0f * c);
        if (t >= 1.0f) return {};
        f = k * fallEase(t);
    }
    // The gun takes half of the pitch and the opposite of the roll.
    return {0.5f * f * damagePitch, -f * damageRoll};
}

void ViewImpulses::land(float fall, int32_t fallDamagePercent, int64_t now, float lowHeight, float highHeight) {
    // A damaging fall replaces the measured fall, as dipFromDamage does.
    if (fallDamagePercent >= 1) fall = lowHeight + (highHeight - lowHeight) * static_cast<float>(fallDamagePercent) * 0.01f;
    const int32_t dip = game::landDip(fall);
    // A fall too small for a dip leaves any running dip untouched.
    if (dip < 1) return;
    // The dip is stored negative so that landOffset lowers the camera.
    landDip = static_cast<float>(-dip);
    landTime = now;
}

float ViewImpulses::landOffset(int64_t now) {
    const int64_t e = now - landTime;
    if (e < 0) {
        // Setting landTime 450 ms back puts the next call at the finished end of the curve.
        landTime = now - 450;
        return 0.0f;
    }
    // The offset goes down to landDip over 150 ms and back up over 300 ms: with dip -6, both e 75
    // and e 300 give -3.
    if (e < 150) return landDip * static_cast<float>(e) / 150.0f;
    if (e <= 449) return landDip * (1.0f - static_cast<float>(e - 150) / 300.0f);
    return 0.0f;
}

void ViewImpulses::step(int32_t parm, int64_t now) {
    const int64_t e = now - stepTime;
    // Within 100 ms of the last step, what is left of its offset carries over at 90 percent: a
    // value of 10 after 50 ms carries 4.5.
    const float carry = e <= 99 ? stepValue * static_cast<float>(100 - e) * 0.01f * 0.9f : 0.0f;
    // parm is centered on 128, so parm 140 adds 12, and with that carry the result is 16.5, inside
    // the clamp.
    stepValue = std::clamp(carry + static_cast<float>(parm - 128), -16.0f, 24.0f);
    stepTime = now;
}

float ViewImpulses::stepOffset(int64_t now) {
    const int64_t e = now - stepTime;
    // When the clock has gone back, the fade restarts at full value.
    if (e < 0) {
        stepTime = now;
        return stepValue;
    }
    if (e > 99) return 0.0f;
    // Linear fade to 0 over 100 ms.
    return stepValue * static_cast<float>(100 - e) * 0.01f;
}

void RecoilKick::fire(const WeaponKeyLookup& keys, float ads, bool reducedKick) {
    float m = 1.0f;
    // The reduction key follows ads exactly 1, otherwise the hip key is used, and it is read as a
    // percent: 40 gives m 0.4.
    if (reducedKick)
        m = keys(ads == 1.0f ? "adsGunKickReducedKickPercent" : "hipGunKickReducedKickPercent") * 0.01f;
    // The view kick keys need ads of exactly 1, while the gun kick keys switch at any ads above 0.
    const std::array<float, 2> view = drawKick(keys, ads == 1.0f ? kAdsViewKick : kHipViewKick, *this);
    // Each shot replaces the view kick velocity, with pitch negated, but adds to the gun kick
    // velocity, so rapid shots stack.
    viewKickVel = {-m * view[0], m * view[1]};
    const std::array<float, 2> gun = drawKick(keys, ads > 0.0f ? kAdsGunKick : kHipGunKick, *this);
    gunKickVel[0] += m * gun[0];
    gunKickVel[1] += m * gun[1];
}

void RecoilKick::update(const WeaponKeyLookup& keys, int32_t dtMs, bool hasWeapon, float ads) {
    if (dtMs < 1) return;
    const int32_t total = std::min(dtMs, kMaxRecoilStepMs);
    // Without a weapon the view recenters at a fixed 2400; with one, the ads key applies above
    // half ads.
    const float center = !hasWeapon ? 2400.0f : keys(ads > 0.5f ? "adsViewKickCenterSpeed" : "hipViewKickCenterSpeed");
    // A 12 ms frame runs pieces of 5, 5 and 2 ms, with s of 0.005, 0.005 and 0.002.
    for (int32_t left = total; left > 0; left -= kRecoilPieceMs) {
        const float s = static_cast<float>(std::min(left, kRecoilPieceMs)) * 0.001f;
        for (size_t axis = 0; axis < 2; ++axis) settleViewAxis(viewKickVel[axis], viewKick[axis], center, s);
    }
    // When the aimDownSight key is 0 the gun kick is left unsettled, but the view kick has already
    // been stepped.
    if (keys("aimDownSight") == 0.0f) return;
    const GunKickSpring spring{gunKickBlend(keys, "hipGunKickAccel", "adsGunKickAccel", ads),
                               gunKickBlend(keys, "hipGunKickSpeedMax", "adsGunKickSpeedMax", ads),
                               gunKickBlend(keys, "hipGunKickSpeedDecay", "adsGunKickSpeedDecay", ads),
                               gunKickBlend(keys, "hipGunKickStaticDecay", "adsGunKickStaticDecay", ads)};
    // Index 0 is pitch and index 1 is yaw, matching the kick arrays.
    const std::array<float, 2> limits{keys("gunMaxPitch"), keys("gunMaxYaw")};
    for (int32_t left = total; left > 0; left -= kRecoilPieceMs) {
        const float s = static_cast<float>(std::min(left, kRecoilPieceMs)) * 0.001f;
        for (size_t axis = 0; axis < 2; ++axis) settleGunAxis(gunKick[axis], gunKickVel[axis], limits[axis], spring, s);
    }
}

ViewAngles2 turretViewJitter(float vertical, float horizontal, uint32_t& state) {
    const float r1 = viewRand01(state);
    const float r2 = viewRand01(state);
    // Each axis is uniform in [-value, value), and the vertical draw comes first.
    return {vertical * (2.0f * r1 - 1.0f), horizontal * (2.0f * r2 - 1.0f)};
}

bool ViewShake::eval(Slot& slot, int64_t now, const Vec3& viewer) {
    const auto e = static_cast<float>(now - slot.start);
    // A duration of 0 is never active.
    if (e < 0.0f || e >= slot.duration) return false;
    // base fades linearly: scale 2 over 1000 ms is 1.5 at 250 ms.
    slot.base = (1.0f - e / slot.duration) * slot.scale;
    if (slot.base <= 0.0f) return false;
    slot.intensity = shakeIntensity(slot.base, slot.source, slot.radius, viewer);
    return true;
}

void ViewShake::add(const Vec3& source, float scale, int32_t durationMs, float radius, int64_t now,
                    const Vec3& viewer) {
    float base = 0.0f, intensity = 0.0f;
    // A shake with no duration or scale keeps base and intensity at 0 but may still take a free
    // slot.
    if (durationMs >= 1 && scale > 0.0f) {
        base = scale;
        intensity = shakeIntensity(base, source, radius, viewer);
    }
    Slot* chosen = nullptr;
    for (Slot& slot : slots) {
        if (!shakeRunning(slot, now)) {
            chosen = &slot;
            break;
        }
    }
    if (chosen == nullptr) {
        // Every running slot must be weaker than the new shake, otherwise it is dropped; the
        // weakest slot is replaced, the first one on a tie.
        for (Slot& slot : slots) {
            if (!(intensity > slot.intensity)) return;  // not stronger than every running shake
            if (chosen == nullptr || slot.intensity < chosen->intensity) chosen = &slot;
        }
    }
    *chosen = {now, scale, static_cast<float>(durationMs), radius, source, intensity, base};
}

ShakeAngles ViewShake::update(int64_t now, const Vec3& viewer) {
    const Slot* strongest = nullptr;
    for (Slot& slot : slots) {
        // eval refreshes each slot before the comparison, and slots without a positive intensity
        // are skipped.
        if (!eval(slot, now, viewer) || !(slot.intensity > 0.0f)) continue;
        if (strongest == nullptr || slot.intensity > strongest->intensity) strongest = &slot;
    }
    if (strongest == nullptr) {
        // While nothing plays, a fresh phase in [-pi, pi) is drawn on every call, so the next
        // shake starts at a random point in its waves.
        phase = (2.0f * rand01() - 1.0f) * 3.1415927f;
        return {};
    }
    // Intensity above 1 adds no more amplitude.
    const float amp = strongest->base * std::min(strongest->intensity, 1.0f);
    // All three waves share this time in units of 600 ms and the same phase, with fixed per-axis
    // frequencies and sizes of 18, 16 and 10.
    const float t = static_cast<float>(now) / 600.0f;
    return {amp * std::sin(25.132742f * t + phase) * 18.0f, amp * std::sin(47.12389f * t + phase) * 16.0f,
            amp * std::sin(37.699112f * t + phase) * 10.0f};
}

}  // namespace tlm::game
