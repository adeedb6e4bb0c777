/*
 * Decides whether a prone body lying behind a yaw fits the world at a point, using a sweep
 * function the caller supplies, so that players (proneBodyFitsWith, fits only) and actors
 * (proneFit, with pitches) share one set of steps. bodyTest chains sweeps of a small cube: an
 * optional clearance check, the legs swept back from a raised start with one retry raised 22
 * units, the hips dropped to the ground, an actor-only knee sweep for bent legs, and the feet
 * dropped to the ground. Line traces between head, hips and feet and a bend limit come last.
 * pronePitchOf and the angle helpers turn the segment vectors into pitches.
 */
#include "game/move/prone_fit.hpp"

#include <cmath>

namespace tlm::game {

namespace {

// A 12-unit cube is swept for each body part; the -6 adjustments below go between its centre and
// its bottom or far face.
const Vec3 kSmallMins = {-6.0f, -6.0f, -6.0f};
const Vec3 kSmallMaxs = {6.0f, 6.0f, 6.0f};

Vec3 along(const Vec3& from, const Vec3& dir, float distance) {
    return {from[0] + dir[0] * distance, from[1] + dir[1] * distance, from[2] + dir[2] * distance};
}

// The steps of the body test; `actor` adds the actor form's differences.
ProneFitResult bodyTest(const ProneFitArgs& a, const ProneTraceFn& sweep, bool actor) {
    // noFit never fits, while groundRule fits only when needGround is false. Both carry zero
    // pitches, so a failed test always reports pitches of 0.
    const ProneFitResult noFit{};
    const ProneFitResult groundRule{!a.needGround, 0.0f, 0.0f};
    const Vec3& position = a.origin;
    const Vec3 none{};
    // The legs start 6 below the body top so the cube stays inside the height; with height 30,
    // raise is 24.
    const float raise = a.height - 6.0f;
    const float reach = a.length - 6.0f;

    // The full standing-width box, swept up 10 units, is allSolid only when it is embedded where
    // it starts.
    if (!a.skipClearance) {
        const Vec3 up = {position[0], position[1], position[2] + 10.0f};
        if (sweep(position, up, {-a.halfWidth, -a.halfWidth, 0.0f}, {a.halfWidth, a.halfWidth, a.height}).allSolid) {
            return noFit;
        }
    }
    // A ground normal with z below 0.7 is too steep to lie on.
    if (a.needGround && a.groundNormal && (*a.groundNormal)[2] < 0.7f) return noFit;

    // The body lies opposite the view, so it runs from the head toward the feet; a yaw of 90 gives
    // bodyYaw -90 and dir (0, -1, 0).
    const float bodyYaw = (a.yaw - 180.0f) * kDegToRad;
    const Vec3 dir = {std::cos(bodyYaw), std::sin(bodyYaw), 0.0f};

    // Legs.
    const Vec3 legStart = {position[0], position[1], position[2] + raise};
    const Vec3 legEnd = along(legStart, dir, reach);
    TraceResult legs = sweep(legStart, legEnd, kSmallMins, kSmallMaxs);
    Vec3 feet = legs.endPos;
    Vec3 legDir = dir;
    bool bent = false;
    float reached = reach;
    // reached counts the distance covered plus the cube's 6. With reach 60 and fraction 0.5,
    // reached is 36; with halfWidth 15 it must be at least 17.
    if (legs.fraction < 1.0f) {
        if (!a.needGround) return noFit;
        reached = 6.0f + reach * legs.fraction;
        if (reached < a.halfWidth + 2.0f) return noFit;
        bent = true;
        // With raise 24, wanted is 64.8. Legs stopped short of that are retried with their end
        // raised 22 units, as if bent up onto something; if that sweep is clear, the legs count as
        // straight again.
        const float wanted = 0.7f * raise + 48.0f;
        if (reached < wanted) {
            const Vec3 raisedEnd = {legEnd[0], legEnd[1], legEnd[2] + 22.0f};
            legs = sweep(legStart, raisedEnd, kSmallMins, kSmallMaxs);
            // This is the length of the raised sweep: reach 60 gives sqrt(3600 + 484), about 63.9,
            // so the fraction scales to that length.
            const float raisedLength = std::sqrt(reach * reach + 22.0f * 22.0f);
            if (legs.fraction < 1.0f) {
                reached = 6.0f + raisedLength * legs.fraction;
                if (reached < wanted) return noFit;
            } else {
                bent = false;
            }
            feet = legs.endPos;
            // Only the actor form tilts the leg direction up along the raised sweep, and the hips
            // below are placed along it.
            if (actor) legDir = {dir[0] * reach / raisedLength, dir[1] * reach / raisedLength, 22.0f / raisedLength};
        }
    }

    // Hips.
    const Vec3 hipsTop = along(legStart, legDir, 48.0f);
    // The hips are dropped from 48 units along the legs to 2.5 * halfWidth - 6 below the origin;
    // halfWidth 15 gives 31.5 below.
    const Vec3 hipsBottom = {hipsTop[0], hipsTop[1], position[2] - (2.5f * a.halfWidth - 6.0f)};
    const TraceResult hips = sweep(hipsTop, hipsBottom, kSmallMins, kSmallMaxs);
    // With no ground under the hips, the result depends only on needGround; steep ground under
    // them never fits.
    if (hips.fraction == 1.0f) return groundRule;
    if (hips.normal[2] < 0.7f) return noFit;
    const float hipGround = hips.endPos[2] - 6.0f;

    // Knee, for an actor's bent legs.
    if (actor && bent) {
        // Legs that reached less than a quarter of the hip drop (plus 6) are too short to bend,
        // and the ground rule decides.
        const float drop = 2.5f * a.halfWidth + a.height - 12.0f;
        if (reached < 0.25f * (drop * hips.fraction + 6.0f)) return groundRule;
        // k points from the hips toward the feet. The knee target lies midway between e along k
        // from the hips and the full leg reach from the origin, at the height of the k line only.
        const Vec3 k = normalizedOrSelf({feet[0] - hipsTop[0] + 6.0f * legDir[0], feet[1] - hipsTop[1] + 6.0f * legDir[1],
                                         feet[2] - hipGround + 6.0f * legDir[2] + 6.0f});
        const float e = reach - 48.0f;
        const Vec3 target = {((hipsTop[0] + k[0] * e) + (position[0] + legDir[0] * reach)) / 2.0f,
                             ((hipsTop[1] + k[1] * e) + (position[1] + legDir[1] * reach)) / 2.0f,
                             hipsTop[2] + k[2] * e};
        const TraceResult knee = sweep(hipsTop, target, kSmallMins, kSmallMaxs);
        feet = knee.endPos;
        // A blocked knee is retried 18 units higher; if that sweep is blocked too, the ground rule
        // decides, and otherwise the feet move to its end.
        if (knee.fraction < 1.0f) {
            const Vec3 from = {knee.endPos[0], knee.endPos[1], knee.endPos[2] + 18.0f};
            const Vec3 to = {target[0], target[1], target[2] + 18.0f};
            const TraceResult again = sweep(from, to, kSmallMins, kSmallMaxs);
            if (again.fraction < 1.0f) return groundRule;
            feet = again.endPos;
        }
    }

    // Feet.
    const Vec3 feetBottom = {feet[0], feet[1], feet[2] - (2.0f * (feet[2] - hipGround) + a.halfWidth)};
    // The drop is twice the feet's height above the hip ground plus halfWidth, so feet raised
    // above the hips search further down.
    const TraceResult feetHit = sweep(feet, feetBottom, kSmallMins, kSmallMaxs);
    if (feetHit.fraction == 1.0f) return groundRule;
    if (feetHit.normal[2] < 0.7f) return noFit;
    const float feetGround = feetHit.endPos[2] - 6.0f;

    // Both pitches lie in [0, 360). Their wrapped difference must stay within -50..70, so the legs
    // can bend only so far against the torso.
    const float torso = pronePitchOf({hipsTop[0] - position[0], hipsTop[1] - position[1], hipGround - position[2]});
    const float legsPitch = pronePitchOf({feet[0] - hipsTop[0], feet[1] - hipsTop[1], feetGround - hipGround});
    const float bend = wrap180(legsPitch - torso);

    const Vec3 p0 = {position[0], position[1], position[2] + 5.0f};
    const Vec3 p1 = {hipsTop[0], hipsTop[1], hipGround + 5.0f};
    const Vec3 p2 = {feet[0], feet[1], feetGround + 5.0f};
    // Zero-size line traces 5 above the ground between head, hips and feet catch thin obstacles
    // that fall between the separate sweeps.
    const bool clear = sweep(p0, p1, none, none).fraction == 1.0f && sweep(p1, p2, none, none).fraction == 1.0f;
    if (!(clear && bend >= -50.0f && bend <= 70.0f)) return groundRule;
    ProneFitResult fit{true, 0.0f, 0.0f};
    // The actor pitches are measured the other way round, hips to head and feet to hips, and are
    // normalized to (-180, 180].
    if (actor) {
        fit.bodyPitch = proneAngleNormalize180(
            pronePitchOf({position[0] - hipsTop[0], position[1] - hipsTop[1], position[2] - hipGround}));
        fit.legsPitch =
            proneAngleNormalize180(pronePitchOf({hipsTop[0] - feet[0], hipsTop[1] - feet[1], hipGround - feetGround}));
    }
    return fit;
}

}  // namespace

// A result whose fits is false is returned with zero pitches.
ProneFitResult proneFit(const ProneFitArgs& args, const ProneTraceFn& trace) {
    ProneFitResult r = bodyTest(args, trace, true);
    if (!r.fits) r.bodyPitch = r.legsPitch = 0.0f;
    return r;
}

bool proneBodyFitsWith(const ProneFitArgs& args, const ProneTraceFn& trace) { return bodyTest(args, trace, false).fits; }

// atan2(-z, flat) makes upward vectors negative before wrapping: (1, 0, 1) gives -45, which wraps
// to 315. Purely vertical vectors get 270 or 90 directly.
float pronePitchOf(const Vec3& v) {
    const float flat = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (flat == 0.0f) return v[2] > 0.0f ? 270.0f : 90.0f;
    return wrap360(std::atan2(-v[2], flat) * kRadToDeg);
}

float proneAngleNormalize180(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    // The angle is truncated toward zero onto 65536 steps. 190 gives step 34588, about 189.998,
    // returned as -170.002; -10 gives -1820 and then 63716, returned as about -9.998.
    double steps = std::fmod(std::trunc(static_cast<double>(degrees) * 65536.0 / 360.0), 65536.0);
    if (steps < 0.0) steps += 65536.0;
    const float a = static_cast<float>(steps * (360.0 / 65536.0));
    return a > 180.0f ? a - 360.0f : a;
}

// fmod keeps the sign of a - b, so one correction is enough: a 10 and b 350 give -340, which
// becomes 20.
float proneAngleDelta(float a, float b) {
    float d = std::fmod(a - b, 360.0f);
    if (!std::isfinite(d)) return 0.0f;
    if (d > 180.0f) d -= 360.0f;
    else if (d <= -180.0f) d += 360.0f;
    return d;
}

}  // namespace tlm::game
