/*
 * Computes each frame's first-person weapon and camera motion from weapon-file keys read through a
 * WeaponKeyLookup. ViewWeaponMotion keeps the lagged position and rotation: update overwrites
 * posOut and rotOut from speed, stance offsets and lean, then sway adds idle motion and turn sway
 * on top, so update must run before sway each frame. scopeSway shares stanceFactor and idlePhase
 * with sway. The free functions derive bob, field of view and overlay alpha from the ADS fraction.
 * BreathSounds and AimBlend are small state machines stepped by frame time, and computeGunAim
 * turns view, bob and sway into the gun's aim angles and offset.
 */
#include "game/weapons/view_motion.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

constexpr float kBobTwoPi = 6.2831855f;
constexpr float kBobHalfPi = 1.5707964f;
constexpr float kBobQuarterPi = 0.7853982f;
constexpr float kBobRollShift = 0.47123894f;
constexpr float kAimDegToRad = 0.017453292f;
constexpr float kAimRadToDeg = 57.295776f;

// Movement keys by stance: prone, ducked, stand.
struct MoveKeys {
    const char* moveMin;
    const char* moveF;
    const char* moveR;
    const char* moveU;
    const char* rotMin;
    const char* rotP;
    const char* rotY;
    const char* rotR;
};
// Rows are indexed by moveKeys: 0 for view heights up to 11, 1 up to 40, 2 above, so the row order
// must match those thresholds.
constexpr MoveKeys kMoveKeys[] = {
    {"proneMoveMinSpeed", "proneMoveF", "proneMoveR", "proneMoveU", "proneRotMinSpeed", "proneRotP", "proneRotY", "proneRotR"},
    {"duckedMoveMinSpeed", "duckedMoveF", "duckedMoveR", "duckedMoveU", "duckedRotMinSpeed", "duckedRotP", "duckedRotY",
     "duckedRotR"},
    {"standMoveMinSpeed", "standMoveF", "standMoveR", "standMoveU", "standRotMinSpeed", "standRotP", "standRotY", "standRotR"},
};

// Any height in (11, 40] counts as ducked here, while the stance offsets in update match only
// whole heights 11 and 40.
const MoveKeys& moveKeys(float viewHeight) {
    if (viewHeight <= 11.0f) return kMoveKeys[0];
    if (viewHeight <= 40.0f) return kMoveKeys[1];
    return kMoveKeys[2];
}

// The view height truncated; 0 for values an int cannot hold.
int32_t wholeViewHeight(float h) { return std::isfinite(h) && std::fabs(h) < 1e9f ? static_cast<int32_t>(h) : 0; }

// NaN or infinite view angles become 0 so they cannot enter lastPitch, lastYaw and the sway state
// kept across frames.
float finiteAngle(float v) { return std::isfinite(v) ? v : 0.0f; }

// Advances the idle clock by a whole step, wrapping as a 32-bit counter.
int32_t advanceIdlePhase(int32_t phase, double step) {
    // A non-finite step leaves the clock where it was.
    if (!std::isfinite(step)) return phase;
    // fmod keeps the sign and brings the magnitude below 2^32 so the int64 cast is defined; the
    // uint32 cast then wraps negatives, e.g. a step of -1 gives a delta of 4294967295, which the
    // unsigned add turns into phase - 1.
    const double wrapped = std::fmod(step, 4294967296.0);
    const auto delta = static_cast<uint32_t>(static_cast<int64_t>(wrapped));
    return static_cast<int32_t>(static_cast<uint32_t>(phase) + delta);
}

// Toward the target by at most `maxStep`, without passing it.
float stanceStep(float current, float target, float maxStep) {
    // For example current 0.8, target 1 and maxStep 0.5 give 1, not 1.3.
    if (current < target) return std::min(current + maxStep, target);
    return std::max(current - maxStep, target);
}

struct IdleMotion {
    float amount = 0.0f;
    float speed = 0.0f;
    float factorTarget = 1.0f;
};

// Decides whether the ADS keys are blended in by idleMotionOf and swayBlend.
bool hasSights(const WeaponKeyLookup& keys) { return keys("aimDownSight") != 0.0f; }

IdleMotion idleMotionOf(const WeaponKeyLookup& keys, float ads, int stance) {
    IdleMotion idle;
    const float hipAmount = keys("hipIdleAmount");
    // A sighted weapon blends hip and ADS values by the ADS fraction, e.g. hip amount 10, ADS
    // amount 2 and ads 0.5 give 6.
    if (hasSights(keys)) {
        const float hipSpeed = keys("hipIdleSpeed");
        idle.amount = hipAmount + (keys("adsIdleAmount") - hipAmount) * ads;
        idle.speed = hipSpeed + (keys("adsIdleSpeed") - hipSpeed) * ads;
    } else if (hipAmount == 0.0f) {
        idle.amount = 80.0f;
        idle.speed = 1.0f;
    } else {
        idle.amount = hipAmount;
        idle.speed = keys("hipIdleSpeed");
    }
    // Stances 1 and 2 read the crouch and prone factors; any other stance targets 1.
    idle.factorTarget = stance == 1 ? keys("idleCrouchFactor") : stance == 2 ? keys("idleProneFactor") : 1.0f;
    return idle;
}

// The hip key, or the hip and aiming keys swayBlend by the ADS fraction.
float swayBlend(const WeaponKeyLookup& keys, bool sighted, const char* hipKey, const char* adsKey, float ads) {
    const float hip = keys(hipKey);
    return sighted ? hip + (keys(adsKey) - hip) * ads : hip;
}

// The sway's chase: the whole gap once it is small or the step would pass it.
float swayChase(float current, float target, float lerp, float sec) {
    const float diff = target - current;
    const float step = diff * lerp * sec;
    // Moves lerp x sec of the gap, e.g. gap 10, lerp 5, sec 0.05 gives 2.5; once the step would
    // reach the gap (lerp x sec at least 1) or the gap is within 0.001, it snaps to the target, so
    // long frames cannot overshoot.
    if (std::fabs(diff) > 0.001f && std::fabs(step) < std::fabs(diff)) return current + step;
    return target;
}

float bobStanceFactor(int32_t viewHeight) {
    // Only exact whole heights 11 and 40 get the prone and ducked factors.
    if (viewHeight == 11) return 0.03f;
    if (viewHeight == 40) return 0.0075f;
    return 0.007f;
}

float bobPhase(int32_t bobCycle) {
    // The low 8 bits of the cycle map onto one turn, so the phase runs from 2π to 4π and cycles 0
    // and 255 give the same sines.
    return kBobTwoPi * static_cast<float>(bobCycle & 255) / 255.0f + kBobTwoPi;
}

// The main wave runs at twice the phase, with a fifth-size fourth harmonic shifted by a quarter
// turn.
float bobWave(float phase) { return std::sin(2.0f * phase) + 0.2f * std::sin(4.0f * phase + kBobHalfPi); }

struct AimAxes {
    Vec3 forward{};
    Vec3 left{};
    Vec3 up{};
};

// Angles are in degrees; all zero gives forward (1,0,0), left (0,1,0), up (0,0,1), and a positive
// pitch tips forward downward since its z is -sin p.
AimAxes aimAxes(float pitch, float yaw, float roll) {
    const float p = pitch * kAimDegToRad, y = yaw * kAimDegToRad, r = roll * kAimDegToRad;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
    return {{cp * cy, cp * sy, -sp},
            {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
            {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

Vec3 aimInFrame(const AimAxes& a, const Vec3& v) {
    return add(add(scale(a.forward, v[0]), scale(a.left, v[1])), scale(a.up, v[2]));
}

// To 16 bits of a turn and back.
float quantiseAimAngle(float angle) {
    // Units are 1/65536 of a turn; non-finite or huge values return 0 so the int cast is defined.
    const float units = angle * 182.04445f;
    if (!std::isfinite(units) || std::fabs(units) > 2e9f) return 0.0f;
    // The mask wraps into one turn, so the result lies in [0, 360); e.g. -90 gives -16384 units,
    // masked to 49152, back to 270.
    return static_cast<float>(static_cast<int32_t>(units) & 65535) * 0.0054931640625f;
}

}  // namespace

void approach(Vec3& current, const Vec3& target, float rate, int32_t dtMs) {
    const float dt = static_cast<float>(dtMs);
    for (size_t i = 0; i < 3; ++i) {
        float& c = current[i];
        const float t = target[i];
        // Components already on target are skipped so the minimum step cannot move them off.
        if (c == t) continue;
        // For example rate 10, gap 2 and a 16 ms frame give 10 x 2 x 16 x 0.001 = 0.32.
        const float step = rate * (t - c) * dt * 0.001f;
        // The floor of 0.0001 per ms keeps tiny gaps closing, and the min or max with the target
        // stops it passing.
        if (t > c) c = std::min(c + std::max(step, 0.0001f * dt), t);
        else c = std::max(c + std::min(step, -0.0001f * dt), t);
    }
}

void ViewWeaponMotion::update(const WeaponKeyLookup& keys, int32_t dtMs, float speed, float referenceSpeed,
                              float viewHeight, float ads, float lean) {
    const MoveKeys& k = moveKeys(viewHeight);
    const bool prone = viewHeight <= 11.0f;

    Vec3 posTarget{};
    // A negative minimum move speed counts as 0.
    const float minMove = std::max(keys(k.moveMin), 0.0f);
    // Both speeds must exceed the minimum so the divisor below is positive.
    if (speed > minMove && referenceSpeed > minMove) {
        // For example minimum 10, reference 190 and speed 100 give t = 0.5.
        const float t = std::min((speed - minMove) / (referenceSpeed - minMove), 1.0f);
        posTarget = {t * keys(k.moveF), t * keys(k.moveR), t * keys(k.moveU)};
    }
    // Stance offsets use the truncated height and match only 11 and 40, so heights between stances
    // get none.
    const int32_t height = wholeViewHeight(viewHeight);
    if (height == 11) posTarget = add(posTarget, {keys("proneOfsF"), keys("proneOfsR"), keys("proneOfsU")});
    else if (height == 40) posTarget = add(posTarget, {keys("duckedOfsF"), keys("duckedOfsR"), keys("duckedOfsU")});
    approach(pos, posTarget, keys(prone ? "posProneMoveRate" : "posMoveRate"), dtMs);

    // Fades the lag out over the first half of ADS: ads 0.25 gives 0.5, ads 0.5 or more gives 0;
    // pos keeps lagging and only the output is scaled.
    const float u = ads == 0.0f ? 1.0f : ads < 0.5f ? 1.0f - 2.0f * ads : 0.0f;
    posOut = scale(pos, u);

    Vec3 rotTarget{};
    const float minRot = keys(k.rotMin);
    if (speed > minRot && referenceSpeed > minRot) {
        const float t = std::clamp((speed - minRot) / (referenceSpeed - minRot), 0.0f, 1.0f);
        rotTarget = {t * keys(k.rotP), t * keys(k.rotY), t * keys(k.rotR)};
        // While aiming the rotation target shrinks further by 1 - ads.
        if (ads != 0.0f) rotTarget = scale(rotTarget, 1.0f - ads);
    }
    approach(rot, rotTarget, keys(prone ? "posProneRotRate" : "posRotRate"), dtMs);
    rotOut = scale(rot, u);

    if (lean != 0.0f) {
        // Eases the lean: lean 0.5 gives 0.75, lean 1 gives 1.
        const float k2 = lean * (2.0f - std::fabs(lean));
        // The sideways and downward shift fades with ADS and is skipped at full ADS; the roll
        // below always applies.
        if (ads < 1.0f) {
            const float angle = -2.0f * k2 * (3.1415927f / 180.0f);
            const float m = (1.0f - ads) * k2 * 1.6f;
            posOut[1] -= std::cos(angle) * m;
            posOut[2] -= std::sin(angle) * m;
        }
        rotOut[2] -= 2.0f * k2;
    }
}

void ViewWeaponMotion::sway(const WeaponKeyLookup& keys, int32_t dtMs, float viewPitch, float viewYaw, float ads,
                            int stance, bool scopeOverlay, float shellShockRatio) {
    const float pitch = finiteAngle(viewPitch);
    const float yaw = finiteAngle(viewYaw);
    const bool sighted = hasSights(keys);
    const IdleMotion idle = idleMotionOf(keys, ads, stance);
    const float dt = static_cast<float>(dtMs);
    // The stance factor is stepped here except while aiming with the overlay up, the one case
    // scopeSway steps it, so the two never step it in the same frame.
    if (!(ads != 0.0f && scopeOverlay)) stanceFactor = stanceStep(stanceFactor, idle.factorTarget, 0.0005f * dt);
    float amp = idle.amount * stanceFactor;
    if (scopeOverlay) amp *= 1.0f - ads;

    // The idle clock advances by speed x ms, truncated, wrapping on overflow.
    idlePhase = advanceIdlePhase(idlePhase, std::trunc(static_cast<double>(idle.speed) * dtMs));
    const auto phase = static_cast<float>(idlePhase);
    // Three different frequencies keep the idle motion from repeating quickly.
    rotOut[0] += 0.01f * amp * std::sin(0.001f * phase);
    rotOut[1] += 0.01f * amp * std::sin(0.0007f * phase);
    rotOut[2] += 0.01f * amp * std::sin(0.0005f * phase);

    // Turn sway needs a frame of at least 1 ms since the turn rate divides by its length, and is
    // skipped while looking through a sighted weapon's overlay.
    if (dtMs >= 1 && !(ads > 0.0f && scopeOverlay && sighted)) {
        const float maxAngle = swayBlend(keys, sighted, "swayMaxAngle", "adsSwayMaxAngle", ads);
        const float lerp = swayBlend(keys, sighted, "swayLerpSpeed", "adsSwayLerpSpeed", ads);
        const float pitchScale = swayBlend(keys, sighted, "swayPitchScale", "adsSwayPitchScale", ads);
        const float yawScale = swayBlend(keys, sighted, "swayYawScale", "adsSwayYawScale", ads);
        const float horizScale = swayBlend(keys, sighted, "swayHorizScale", "adsSwayHorizScale", ads);
        const float vertScale = swayBlend(keys, sighted, "swayVertScale", "adsSwayVertScale", ads);
        // Scales from 1 toward swayShellShockScale as shellShockRatio goes from 0 to 1.
        const float m = 1.0f + (keys("swayShellShockScale") - 1.0f) * shellShockRatio;
        const float sec = dt * 0.001f;
        // The first frame seeds the last angles so the first turn reads as zero rather than a jump
        // from 0.
        if (!haveLastAngles) {
            haveLastAngles = true;
            lastPitch = pitch;
            lastYaw = yaw;
        }
        const auto turn = [&](float now, float last) {
            // The change is wrapped into [-180, 180] and divided by the frame's sixtieths of a
            // second, e.g. 3 degrees over 50 ms gives 1, then clamped to plus or minus maxAngle.
            const float speedPerSixtieth = std::remainder(now - last, 360.0f) / (60.0f * sec);
            return std::max(std::min(speedPerSixtieth, maxAngle), -maxAngle);
        };
        const float dPitch = turn(pitch, lastPitch);
        const float dYaw = turn(yaw, lastYaw);
        // The horizontal offset follows the yaw rate and the vertical one the pitch rate.
        swayOffset[0] = swayChase(swayOffset[0], horizScale * m * dYaw, lerp, sec);
        swayOffset[1] = swayChase(swayOffset[1], vertScale * m * dPitch, lerp, sec);
        // The angular targets are first brought within half a turn of the current sway.
        const auto nearTurn = [](float target, float current) {
            const float shifted = current + std::remainder(target - current, 360.0f);
            return std::isfinite(shifted) ? shifted : target;
        };
        swayPitch = swayChase(swayPitch, nearTurn(m * pitchScale * dPitch, swayPitch), lerp, sec);
        swayYaw = swayChase(swayYaw, nearTurn(m * yawScale * dYaw, swayYaw), lerp, sec);
        lastPitch = pitch;
        lastYaw = yaw;
    }

    posOut[1] -= swayOffset[0];
    posOut[2] += swayOffset[1];
    // The sway angles subtract from pitch and yaw, and remainder keeps them within [-180, 180].
    rotOut[0] = std::remainder(rotOut[0] - swayPitch, 360.0f);
    rotOut[1] = std::remainder(rotOut[1] - swayYaw, 360.0f);
}

ViewAngles2 ViewWeaponMotion::scopeSway(const WeaponKeyLookup& keys, int32_t dtMs, float ads, int stance,
                                        float breathScale, bool scopeOverlay) {
    // Without the overlay the scope does not sway and no state is touched.
    if (!scopeOverlay) return {};
    const IdleMotion idle = idleMotionOf(keys, ads, stance);
    const float dt = static_cast<float>(dtMs);
    // Steps the stance factor only while aiming, the case sway leaves to this method.
    if (ads != 0.0f) stanceFactor = stanceStep(stanceFactor, idle.factorTarget, 0.0005f * dt);
    const float amp = breathScale * ads * idle.amount * stanceFactor;
    // Here the clock advance is rounded, not truncated, and a breathScale of 0 stops it.
    idlePhase = advanceIdlePhase(idlePhase, std::nearbyint(static_cast<double>(breathScale * dt * idle.speed)));
    const auto phase = static_cast<float>(idlePhase);
    return {0.01f * amp * std::sin(0.001f * phase), 0.01f * amp * std::sin(0.0007f * phase)};
}

GunBob gunBob(int32_t bobCycle, float speed, int32_t viewHeight, float ads, float adsBobFactor, bool scopeOverlay) {
    // Offsets the shared bob phase by a quarter π and another turn.
    const float phase = bobPhase(bobCycle) + kBobQuarterPi + kBobTwoPi;
    const float f = bobStanceFactor(viewHeight);
    const float w = bobWave(phase);
    // Amplitudes are capped at 10, and roll's is 1.5 times larger.
    const float a = std::min(0.16f * speed * f, 10.0f);
    const float b = std::min(0.16f * speed * 1.5f * f, 10.0f);
    // Roll is clamped to zero or below, so it only dips one way.
    GunBob bob{-0.75f * a * w, -a * std::sin(phase), std::min(b * std::sin(phase - kBobRollShift), 0.0f)};
    float k = 1.0f;
    // ADS scales the bob from 1 down to adsBobFactor, e.g. factor 0.2 at ads 0.5 gives 0.6.
    if (ads != 0.0f) k *= 1.0f - (1.0f - adsBobFactor) * ads;
    if (scopeOverlay) k *= 1.0f - ads;
    if (k != 1.0f) bob = {bob.pitch * k, bob.yaw * k, bob.roll * k};
    return bob;
}

ViewBob viewBob(int32_t bobCycle, float speed, int32_t viewHeight, float ads, float adsViewBobMult) {
    const float phase = bobPhase(bobCycle);
    const float k = speed * bobStanceFactor(viewHeight);
    const float w = bobWave(phase);
    // Hip bob is capped at 8 and leaves pitch and yaw at zero.
    ViewBob bob{0.75f * w * std::min(k, 8.0f), std::sin(phase) * std::min(k, 8.0f), 0.0f, 0.0f};
    // While aiming with a nonzero multiplier, pitch and yaw take the opposite bob, capped at 45
    // and scaled by ads x multiplier; up and right stay as set.
    if (ads != 0.0f && adsViewBobMult != 0.0f) {
        const float g = ads * adsViewBobMult;
        bob.pitch = -g * 0.75f * w * std::min(k, 45.0f);
        bob.yaw = -g * std::sin(phase) * std::min(k, 45.0f);
    }
    return bob;
}

GunBob scopedViewBob(const GunBob& hipBob, float ads, bool scopeOverlay) {
    if (!scopeOverlay) return {};
    return {hipBob.pitch * ads, hipBob.yaw * ads, hipBob.roll * ads};
}

float adsFov(float hipFov, float zoomFov, float zoomInFrac, float zoomOutFrac, float ads, bool zoomingIn) {
    // The zoomed field of view is the smaller of the two.
    const float zoomed = hipFov < zoomFov ? hipFov : zoomFov;
    if (ads == 1.0f) return zoomed;
    if (ads == 0.0f) return hipFov;
    const float frac = zoomingIn ? zoomInFrac : zoomOutFrac;
    if (frac <= 0.0f) return hipFov;
    // The field of view holds at hipFov until ads passes 1 - frac, then narrows linearly, e.g.
    // frac 0.5 and ads 0.75 give t 0.5, so hip 65 and zoom 25 give 45.
    const float t = (ads + frac - 1.0f) / frac;
    if (t <= 0.0f) return hipFov;
    return hipFov - (hipFov - zoomed) * t;
}

float playerViewFov(float fov, bool usingTurret) { return usingTurret ? 55.0f : fov; }

float scopeOverlayAlpha(bool scopeOverlay, float ads, float zoomFrac) {
    if (!scopeOverlay || ads == 0.0f) return 0.0f;
    // Alpha is 0 until ads passes 1 - zoomFrac and ramps over zoomFrac, e.g. zoomFrac 0.2 and ads
    // 0.9 give 0.5; 0.01 or less reads as 0.
    const float v = ads + zoomFrac - 1.0f;
    const float t = v > 0.0f ? v / zoomFrac : v;
    return t <= 0.01f ? 0.0f : std::min(t, 1.0f);
}

float scopeOverlayDrawAlpha(float alpha, bool hidden) { return hidden ? 0.0f : alpha; }

bool BreathSounds::update(bool holding, int32_t dtMs, const BreathSoundParams& params, const SoundPlayer& play) {
    // The cooldown counts down only while positive and may end below 0.
    if (cooldownMs >= 1) cooldownMs -= dtMs;
    const auto cooldownLength = static_cast<int32_t>(params.cooldownSec * 1000.0f);
    if (holding) {
        const float d = 1.0f - holdBlend;
        const float step = static_cast<float>(dtMs) * 0.001f * d * params.blendRate;
        // holdBlend chases 1 by blendRate per second and snaps once the step would reach it.
        if (std::fabs(d) > std::fabs(step) && std::fabs(d) > 0.001f) holdBlend += step;
        else holdBlend = 1.0f;
        bool heartbeat = false;
        // On the first held frame breath-in plays only when the cooldown has run out; otherwise
        // breathInMs is 0 and the heartbeat starts next frame.
        if (heldMs < 0) {
            heldMs = 0;
            if (cooldownMs >= 1) {
                breathInMs = 0;
            } else {
                breathInMs = play("weap_sniper_breathin");
                cooldownMs = cooldownLength;
            }
        } else if (heldMs > breathInMs) {
            play("weap_sniper_heartbeat");
            heartbeat = true;
        }
        heldMs += dtMs;
        return heartbeat;
    }
    // On release after a hold: a gasp if held past maxHoldSec, else breath-out if the cooldown is
    // over; the gasp does not restart the cooldown.
    if (heldMs >= 0) {
        heldMs += dtMs;
        if (heldMs > static_cast<int32_t>(params.maxHoldSec * 1000.0f)) {
            play("weap_sniper_breathgasp");
        } else if (cooldownMs <= 0) {
            play("weap_sniper_breathout");
            cooldownMs = cooldownLength;
        }
    }
    // Every frame not held resets the hold state.
    holdBlend = 0.0f;
    heldMs = -1;
    breathInMs = 0;
    return false;
}

void AimBlend::set(W& w, float goal, float time) {
    // A zero weight is seeded at goal x 0.001 so step never starts from exactly 0.
    if (w.weight == 0.0f) w.weight = goal * 0.001f;
    float frac = 0.0f;
    // The time scales by the gap left, e.g. weight 0.5, goal 1 and time 0.5 give 0.25 s.
    if (goal >= w.weight) frac = goal != 0.0f ? (goal - w.weight) / goal : 0.0f;
    else frac = (w.weight - goal) / w.weight;
    w.goal = goal;
    w.timeLeft = time * frac;
}

void AimBlend::clear(W& w, float time) {
    // A new fade-out takes the full time; one already fading only gets shorter.
    if (w.goal != 0.0f || time < w.timeLeft) w.timeLeft = time;
    w.goal = 0.0f;
}

void AimBlend::step(W& w, float dt) {
    if (w.timeLeft > dt) {
        // Moves linearly so the gap closes exactly when timeLeft runs out; a weight below 1e-6
        // becomes goal x 0.001.
        const float v = w.weight + (w.goal - w.weight) / w.timeLeft * dt;
        w.weight = v < 0.000001f ? w.goal * 0.001f : v;
        w.timeLeft -= dt;
    } else {
        w.weight = w.goal;
        w.timeLeft = 0.0f;
    }
}

void AimBlend::update(bool aiming, float dt) {
    set(aiming ? aim : hip, 1.0f, 0.5f);
    clear(aiming ? hip : aim, 0.5f);
    step(aim, dt);
    step(hip, dt);
}

GunAimResult computeGunAim(const GunAimPose& pose) {
    GunAimResult result;
    result.pitch = pose.viewAngles[0];
    result.yaw = pose.viewAngles[1];
    // Off or at hip, the aim is the view's pitch and yaw with no offset.
    if (!pose.enabled || pose.ads == 0.0f) return result;

    const AimAxes gun = aimAxes(pose.bobAngles[0], pose.bobAngles[1], pose.bobAngles[2]);
    Vec3 q = aimInFrame(gun, pose.gunOffset);
    q[1] -= pose.swayShift[0];
    q[2] += pose.swayShift[1];
    const AimAxes view = aimAxes(pose.viewAngles[0], pose.viewAngles[1], pose.viewAngles[2]);
    // The bob-rotated gun offset, shifted by sway, goes into the view frame, gains the dip on
    // world up and scales by ADS.
    result.offset = scale(add(aimInFrame(view, q), {0.0f, 0.0f, pose.dip}), pose.ads);
    if (pose.overlayShown) return result;

    // The gun's forward from its own pitch and yaw, expressed in the view frame.
    const Vec3 d = aimInFrame(view, aimAxes(pose.gunAngles[0], pose.gunAngles[1], 0.0f).forward);
    float pitch = 0.0f, yaw = 0.0f;
    if (d[0] == 0.0f && d[1] == 0.0f) {
        // Straight up or down has no yaw; pitch follows the positive-down rule, 270 up and 90
        // down.
        pitch = d[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        yaw = std::atan2(d[1], d[0]) * kAimRadToDeg;
        pitch = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * kAimRadToDeg;
        // Both angles are moved into [0, 360) before quantising.
        if (yaw < 0.0f) yaw += 360.0f;
        if (pitch < 0.0f) pitch += 360.0f;
    }
    result.pitch = quantiseAimAngle(pitch);
    result.yaw = quantiseAimAngle(yaw);
    return result;
}

std::string viewHandsModel(bool useOverride, const std::string& overrideModel, const std::string& defaultModel) {
    // The override is used only when asked for and non-empty.
    return useOverride && !overrideModel.empty() ? overrideModel : defaultModel;
}

}  // namespace tlm::game
