// Mantling: the probe for a ledge, the mantle table and the move along the animations' root
// motion.

#include "game/move/mantle.hpp"

#include "assets/animblend.hpp"
#include "assets/xanim.hpp"
#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// Detects a ledge the player faces and drives a mantle by sampling animation root motion.
// mantleCheck traces a thin column forward for a surface flagged mantle-on or mantle-over that
// faces the view within 60 degrees. mantleLedge then tries heights 60, 40 and 20 for open space
// above a walkable ledge. With jump held, it picks the kRows entry whose ledgeHeight is closest to
// the rise and stores yaw and flags. It also moves the origin back by the full animation delta.
// mantleMove then adds the delta between successive timer values each frame until the total length
// is reached.
constexpr std::string_view kNames[11] = {
    "player_mantle_root",      "player_mantle_up_57",     "player_mantle_up_51",   "player_mantle_up_45",
    "player_mantle_up_39",     "player_mantle_up_33",     "player_mantle_up_27",   "player_mantle_up_21",
    "player_mantle_over_high", "player_mantle_over_mid", "player_mantle_over_low"};

struct MantleRow {
    int32_t up;
    int32_t over;
    float ledgeHeight;
};

// Each row gives indices into kNames for one up and one over animation; ledgeHeight equals the
// number in the up name.
constexpr MantleRow kRows[7] = {{1, 8, 57}, {2, 8, 51}, {3, 9, 45}, {4, 9, 39},
                                {5, 9, 33}, {6, 10, 27}, {7, 10, 21}};

constexpr uint32_t kMantleContents = 0x1000000;
constexpr uint32_t kMantleOn = 0x2000000;
constexpr uint32_t kMantleOver = 0x4000000;

const MantleRow* rowOf(const PlayerState& state) {
    // Any mantleTransition outside 0..6 has no row, and length and delta then come out as zero.
    if (state.mantleTransition < 0 || state.mantleTransition > 6) return nullptr;
    return &kRows[state.mantleTransition];
}

// Root motion of an animation at a time in ms; zero without a delta track or a length.
Vec3 rootMotion(const assets::XAnim* anim, int32_t time) {
    const int32_t length = mantleAnimLength(anim);
    if (length <= 0 || !anim->hasDelta || anim->deltaTrans.keys.empty()) return {};
    // Example: 31 frames at 30 fps, not looping, last 1000 ms, so time 500 samples frame 15.
    const float frame = float(time) / float(length) * float(anim->frameCount - 1 + (anim->looping ? 1 : 0));
    const auto t = assets::sampleTrans(anim->deltaTrans, frame, assets::keyLimit(*anim));
    return {t[0], t[1], t[2]};
}

int32_t totalLength(const PlayerState& state, const MantleAnims& anims) {
    const MantleRow* row = rowOf(state);
    if (!row) return 0;
    int32_t total = mantleAnimLength(anims.anims[row->up]);
    // The over animation counts only when flag 1 is set.
    if (state.mantleFlags & 1) total += mantleAnimLength(anims.anims[row->over]);
    return total;
}

// Probes for a ledge at one height above the origin; true when a mantle is possible there.
bool mantleLedge(const CollisionWorld& world, PlayerState& state, pmove::Pml& pml, const PlayerInput& input,
                 const MantleAnims& anims, MantleResult& result, float height) {
    const float c = pml.maxs[0];
    const Vec3 mins = {-c, -c, 0.0f};
    const Vec3 maxs = {c, c, 2.0f * c};
    const Vec3 high = {state.origin[0], state.origin[1], state.origin[2] + height};
    const Vec3 over = pmove::along(high, result.direction, 16.0f);
    const TraceResult ahead = pmove::trace(world, pml, high, over, mins, maxs);
    // A box at this height must move 16 units forward without touching anything.
    if (ahead.startSolid || ahead.fraction < 1.0f) return false;
    const Vec3 low = {over[0], over[1], state.origin[2] + 18.0f};
    const TraceResult down = pmove::trace(world, pml, over, low, mins, maxs);
    // Dropping back down to 18 above the origin must land on a surface whose normal z is at least
    // 0.7.
    if (down.startSolid || down.fraction == 1.0f || down.normal[2] < 0.7f) return false;
    result.ledge = down.endPos;
    // The ledge must have room for a box 50 tall.
    if (pmove::trace(world, pml, result.ledge, result.ledge, mins, {c, c, 50.0f}).startSolid) return false;

    // Flag 8 marks a found ledge even without jump; mantleCheck and mantleMove clear it on each
    // call.
    state.mantleFlags |= 8;
    result.flags |= 8;
    if (!input.jump) return true;

    result.end = result.ledge;
    // With over, a point 31 beyond the ledge must drop 18 freely. Otherwise the mantle ends on the
    // ledge and the over flag is cleared.
    if (result.flags & 1) {
        const Vec3 beyond = pmove::along(result.ledge, result.direction, 31.0f);
        const Vec3 below = {beyond[0], beyond[1], beyond[2] - 18.0f};
        const TraceResult r = pmove::trace(world, pml, beyond, below, pml.mins, {pml.maxs[0], pml.maxs[1], 50.0f});
        if (!r.startSolid && r.fraction == 1.0f) {
            result.end = below;
        } else {
            result.flags &= ~1;
        }
    }
    // Flag 2 means the full box does not fit on the ledge; mantleMove then holds forcedStance at
    // 1.
    if (pmove::trace(world, pml, result.ledge, result.ledge, pml.mins, pml.maxs).startSolid) result.flags |= 2;
    if (!pmove::trace(world, pml, result.end, result.end, pml.mins, pml.maxs).startSolid) result.flags |= 4;

    state.mantleYaw = wrap360(std::atan2(result.direction[1], result.direction[0]) * kRadToDeg);
    state.mantleTimer = 0;
    const float rise = result.ledge[2] - state.origin[2];
    int32_t best = 0;
    for (int32_t row = 1; row < 7; ++row) {
        // Example: a rise of 42 is 3 from both 45 and 39; the strict test keeps the earlier row,
        // 45.
        if (std::fabs(kRows[row].ledgeHeight - rise) < std::fabs(kRows[best].ledgeHeight - rise)) best = row;
    }
    state.mantleTransition = best;
    state.mantleFlags = result.flags;
    // The origin is set back by the whole delta, so the motion that mantleMove adds up ends
    // exactly at result.end.
    state.origin = sub(result.end, pmove::mantleDelta(state, anims, totalLength(state, anims)));
    state.mantling = true;
    return true;
}

}  // namespace

bool MantleAnims::loaded() const {
    for (int i = 1; i < 11; ++i) {
        if (!anims[i]) return false;
    }
    return true;
}

std::string_view mantleAnimName(int32_t index) {
    if (index < 0 || index > 10) return {};
    return kNames[index];
}

// Looping adds a frame for the wrap back to the first; a frame rate below 1 gives 0.
int32_t mantleAnimLength(const assets::XAnim* anim) {
    if (!anim || anim->frameRate < 1) return 0;
    const int32_t frames = anim->frameCount - 1 + (anim->looping ? 1 : 0);
    if (frames <= 0) return 0;
    return int32_t(float(frames) / float(anim->frameRate) * 1000.0f);
}

int32_t mantleAnimIndex(const PlayerState& state, const MantleAnims* anims) {
    if (!state.mantling) return 0;
    const MantleRow* row = rowOf(state);
    if (!row) return 0;
    const assets::XAnim* up = anims ? anims->anims[row->up] : nullptr;
    // Without an up animation, any timer above 0 picks the over index; not mantling or no row
    // gives index 0.
    if (!up) return state.mantleTimer > 0 ? row->over : row->up;
    return state.mantleTimer > mantleAnimLength(up) ? row->over : row->up;
}

float mantleClampYaw(const PlayerState& state, float yaw) {
    if (!state.mantling) return yaw;
    const float d = wrap180(state.mantleYaw - yaw);
    if (std::fabs(d) <= 60.0f) return yaw;
    // Beyond 60 degrees either way, the yaw is held at mantleYaw ± 60 on the side the view turned
    // toward.
    return d <= 0.0f ? state.mantleYaw + 60.0f : state.mantleYaw - 60.0f;
}

}  // namespace tlm::game

namespace tlm::game::pmove {

Vec3 mantleDelta(const PlayerState& state, const MantleAnims& anims, int32_t time) {
    const MantleRow* row = rowOf(state);
    if (!row) return {};
    const assets::XAnim* up = anims.anims[row->up];
    const int32_t upLength = mantleAnimLength(up);
    Vec3 motion{};
    if (time > upLength) {
        // Past the up animation, over motion is added to the up animation's end motion.
        motion = add(rootMotion(up, upLength), rootMotion(anims.anims[row->over], time - upLength));
    } else {
        motion = rootMotion(up, time);
    }
    const float yaw = state.mantleYaw * kDegToRad;
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    // Rotates the motion about z by mantleYaw, so the animation's x axis points along the mantle
    // direction.
    return {motion[0] * c - motion[1] * s, motion[0] * s + motion[1] * c, motion[2]};
}

void mantleCheck(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input,
                 const MantleAnims& anims) {
    state.mantleFlags &= ~8;
    // Only a standing player can mantle; weaponState 17 to 22 also blocks it.
    if (state.stance != Stance::Standing || (input.weaponState >= 17 && input.weaponState <= 22)) return;

    MantleResult result;
    const float yaw = input.yaw * kDegToRad;
    result.direction = {std::cos(yaw), std::sin(yaw), 0.0f};
    result.start = state.origin;
    const float d = pml.maxs[0] - 0.1f;
    const Vec3 from = along(state.origin, result.direction, -d);
    const Vec3 to = along(state.origin, result.direction, d + 20.0f);
    // A 0.2-wide column of player height is swept from just behind the origin to 20 units past the
    // box edge, against kMantleContents only.
    const TraceResult r = world.trace(from, to, {-0.1f, -0.1f, pml.mins[2]}, {0.1f, 0.1f, pml.maxs[2]},
                                      kMantleContents, pml.passEntity, false, false);
    if (r.startSolid || r.allSolid || r.fraction == 1.0f) return;
    if (!(r.surfaceFlags & (kMantleOn | kMantleOver))) return;
    const float flat = std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1]);
    // A near-horizontal surface has no flat normal to divide by, so it is rejected.
    if (flat < 0.0001f) return;
    // Cosine of the angle between the view and the surface's inward flat normal; over 60 degrees
    // is rejected.
    const float facing = -(result.direction[0] * r.normal[0] + result.direction[1] * r.normal[1]) / flat;
    if (std::acos(std::clamp(facing, -1.0f, 1.0f)) * kRadToDeg > 60.0f) return;

    result.flags = (r.surfaceFlags & kMantleOver) ? 1 : 0;
    for (const float height : {60.0f, 40.0f, 20.0f}) {
        // The first height that finds a ledge ends the search, with or without jump.
        if (mantleLedge(world, state, pml, input, anims, result, height)) return;
    }
}

void mantleMove(PlayerState& state, const MantleAnims& anims, int32_t msec) {
    state.mantleFlags &= ~8;
    // Flag 2 holds forcedStance at 1 on every frame of the mantle.
    if (state.mantleFlags & 2) state.forcedStance = 1;
    const int32_t total = totalLength(state, anims);
    const int32_t before = state.mantleTimer;
    const int32_t after = std::min(total, before + msec);
    const Vec3 moved = sub(mantleDelta(state, anims, after), mantleDelta(state, anims, before));
    state.origin = add(state.origin, moved);
    if (after != before) {
        const float seconds = float(after - before) / 1000.0f;
        // Velocity is displacement over elapsed time: 12 units in 50 ms gives 240 per second. A
        // frame that adds no time keeps the old velocity.
        state.velocity = {moved[0] / seconds, moved[1] / seconds, moved[2] / seconds};
    }
    state.mantleTimer = after;
    if (after >= total) {
        state.mantling = false;
        // Flag 4, set when the box fits at the end, releases the forced stance.
        if (state.mantleFlags & 4) state.forcedStance = 0;
    }
}

}  // namespace tlm::game::pmove
