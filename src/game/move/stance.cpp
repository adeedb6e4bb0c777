// Stance changes with their clearance tests, the prone body test, prone turning and the
// view height blends.

#include "game/move/move_internal.hpp"
#include "game/move/prone_fit.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

namespace {

constexpr uint32_t kStanceMask = 0x10001;
constexpr uint32_t kProneMask = 0x810011;

// Each table holds percents ascending from 0 to 100.
struct HeightKey {
    int32_t percent;
    float height;
};

constexpr HeightKey kToProne[] = {{0, 40},  {11, 38}, {22, 33}, {34, 25}, {45, 16},
                                  {50, 15}, {55, 16}, {70, 18}, {90, 17}, {100, 11}};
constexpr HeightKey kDownToCrouch[] = {{0, 60},  {1, 59.5f},  {4, 58.5f},  {30, 56},
                                       {80, 44}, {90, 41.5f}, {95, 40.5f}, {100, 40}};
constexpr HeightKey kUpToCrouch[] = {{0, 11}, {5, 10}, {30, 21}, {50, 25}, {67, 31}, {83, 34}, {100, 40}};
constexpr HeightKey kToStand[] = {{0, 40},  {5, 40.5f},  {10, 41.5f}, {20, 44},
                                  {70, 56}, {96, 58.5f}, {99, 59.5f}, {100, 60}};

// Heights are interpolated linearly between keys. kToProne at 40 falls between 34 -> 25 and 45 ->
// 16, so t = 6/11 and the height is about 20.1.
template <size_t N>
float curveHeight(const HeightKey (&keys)[N], int32_t percent) {
    if (percent <= keys[0].percent) return keys[0].height;
    for (size_t i = 1; i < N; ++i) {
        if (percent > keys[i].percent) continue;
        const HeightKey& a = keys[i - 1];
        const HeightKey& b = keys[i];
        const float t = float(percent - a.percent) / float(b.percent - a.percent);
        return a.height + (b.height - a.height) * t;
    }
    return keys[N - 1].height;
}

int32_t viewHeightOf(Stance stance) {
    return stance == Stance::Prone       ? kProneViewHeight
           : stance == Stance::Crouching ? kCrouchingViewHeight
                                         : kStandingViewHeight;
}

// Whether the player box of the given height is blocked at the origin.
bool boxBlocked(const CollisionWorld& world, const PlayerState& state, const MoveParams& params, float height) {
    // A zero-length trace at the origin with the box top at the given height; it uses kStanceMask
    // and no pass entity.
    const Vec3 maxs = {params.maxs[0], params.maxs[1], height};
    const TraceResult r = world.trace(state.origin, state.origin, params.mins, maxs, kStanceMask, -1, false, false);
    return r.startSolid || r.allSolid;
}


// Tries the prone body at the candidate yaw offsets from the view; false when no turn fits.
bool findProneTurn(const CollisionWorld& world, const PlayerState& state, const MoveParams& params, float viewYaw,
                   float& offset) {
    // Each try moves the offset one degree toward the body's current offset, with a final try
    // exactly at it. The yaw tested is viewYaw + offset * u, and the body shortens from 66 toward
    // 45 as the offset grows: an offset of 120 gives u 0.5, a length of 55.5 and the view yaw +
    // 60. On success, the caller receives the fitting offset.
    const float bodyOffset = wrap180(state.proneYaw - viewYaw);
    const float halfWidth = params.maxs[0];
    bool lastTry = false;
    for (int tries = 0; tries < 400; ++tries) {
        const float u = std::fabs(offset) / 240.0f;
        const float length = 66.0f * (1.0f - u) + 45.0f * u;
        if (proneBodyFits(world, state.origin, true, state.onGround, nullptr, params.passEntity,
                          viewYaw + offset * u, length, halfWidth, kProneBoxHeight)) {
            return true;
        }
        if (lastTry) return false;
        if (std::fabs(offset - bodyOffset) <= 1.0f) {
            offset = bodyOffset;
            lastTry = true;
        } else {
            offset += offset < bodyOffset ? 1.0f : -1.0f;
        }
    }
    return false;
}

}  // namespace

void updateStance(const CollisionWorld& world, PlayerState& state, const PlayerInput& input,
                  const MoveParams& params) {
    if (input.frozen) return;
    // The stance moves at most one step per call, so prone to standing passes through crouching.
    const auto request = Stance(std::clamp(int32_t(input.stanceRequest), 0, 2));
    if (request == state.stance) return;
    const int32_t current = int32_t(state.stance);
    const auto next = Stance(std::clamp(int32_t(request), current - 1, current + 1));

    if (next < state.stance) {
        const bool toCrouch = next == Stance::Crouching && request == Stance::Crouching;
        // Rising toward standing tests the full height. From prone, a blocked standing height
        // still lets the player rise to crouch if the crouch height is free.
        const float height = toCrouch ? kCrouchingBoxHeight : params.maxs[2];
        bool blocked = boxBlocked(world, state, params, height);
        if (blocked && state.stance == Stance::Prone && request == Stance::Standing)
            blocked = boxBlocked(world, state, params, kCrouchingBoxHeight);
        if (blocked) {
            if (!input.quietStance)
                addPlayerEvent(state, state.stance == Stance::Prone ? kEventProneRiseRefused : kEventStanceRefused,
                               request == Stance::Crouching ? 2 : 1);
            return;
        }
    } else if (next == Stance::Prone) {
        // Going prone needs ground and, with proneChecks, a body that fits at the view yaw; the
        // body yaw then starts at the view yaw.
        if (!state.onGround) return;
        if (params.proneChecks && !proneBodyFits(world, state.origin, false, true, nullptr, params.passEntity,
                                                 input.yaw, 66.0f, params.maxs[0], kProneBoxHeight)) {
            state.proneBlocked = true;
            if (!input.quietStance) addPlayerEvent(state, kEventProneRefused + 1, 0);
            return;
        }
        state.proneYaw = wrap360(input.yaw);
    }

    const int32_t target = viewHeightOf(next);
    // The blend starts at this command time, and its direction is set by comparing the new target
    // with the old one.
    state.viewHeightBlendDown = target < state.targetViewHeight;
    state.viewHeightBlendStart = state.commandTime;
    state.stance = next;
    state.targetViewHeight = target;
}

void updateViewHeight(PlayerState& state) {
    if (state.viewHeightBlendStart < 0) {
        state.currentViewHeight = float(state.targetViewHeight);
        return;
    }
    // A blend toward crouch takes 200 time units going down and 400 coming up; toward prone it
    // takes 400, and toward standing 200. For example, 100 units into crouching down is 50
    // percent, which gives 51.2 between the keys at 30 and 80. Reaching 100 percent ends the
    // blend.
    const int64_t elapsed = state.commandTime - state.viewHeightBlendStart;
    int64_t percent = 0;
    if (state.targetViewHeight == kCrouchingViewHeight) {
        percent = std::clamp<int64_t>(elapsed * 100 / (state.viewHeightBlendDown ? 200 : 400), 0, 100);
        state.currentViewHeight = state.viewHeightBlendDown ? curveHeight(kDownToCrouch, int32_t(percent))
                                                            : curveHeight(kUpToCrouch, int32_t(percent));
    } else if (state.targetViewHeight == kProneViewHeight) {
        percent = std::clamp<int64_t>(elapsed / 4, 0, 100);
        state.currentViewHeight = curveHeight(kToProne, int32_t(percent));
    } else {
        percent = std::clamp<int64_t>(elapsed / 2, 0, 100);
        state.currentViewHeight = curveHeight(kToStand, int32_t(percent));
    }
    if (percent >= 100) state.viewHeightBlendStart = -1;
}

void deadViewHeight(PlayerState& state, const Pml& pml) {
    state.targetViewHeight = 8;
    state.viewHeightBlendStart = -1;
    // The height moves toward 8 at 180 units per second: a frametime of 0.05 moves it 9 per call.
    const float step = 180.0f * pml.frametime;
    if (state.currentViewHeight > 8.0f) {
        state.currentViewHeight = std::max(state.currentViewHeight - step, 8.0f);
    } else if (state.currentViewHeight < 8.0f) {
        state.currentViewHeight = std::min(state.currentViewHeight + step, 8.0f);
    }
}

void proneTurn(const CollisionWorld& world, PlayerState& state, PlayerInput& input, float inputYaw, int32_t msec,
               const MoveParams& params) {
    const float viewYaw = input.yaw;
    const float range = params.proneYawRange;
    const float h = wrap180(state.proneYaw - viewYaw);
    const bool moving = input.forward != 0.0f || input.right != 0.0f;
    // The body turns toward the view while moving with any offset, or when the view comes within 5
    // degrees of the range limit. The rate is 0.055 degrees per msec, so 50 msec gives 2.75.
    if ((moving && h != 0.0f) || std::fabs(h) > range - 5.0f) {
        const float rate = float(msec) * 0.055f;
        // The candidate body yaw as an offset from the view yaw.
        float offset = std::fabs(h) < rate ? 0.0f : h - std::copysign(rate, h);
        if (!params.proneChecks) {
            state.proneYaw = wrap360(viewYaw + offset);
        } else if (findProneTurn(world, state, params, viewYaw, offset) &&
                   proneBodyFits(world, state.origin, true, state.onGround, nullptr, params.passEntity, viewYaw,
                                 45.0f, params.maxs[0], kProneBoxHeight) &&
                   proneBodyFits(world, state.origin, true, state.onGround, nullptr, params.passEntity,
                                 viewYaw + offset, 45.0f, params.maxs[0], kProneBoxHeight)) {
            state.proneYaw = wrap360(viewYaw + offset);
        } else {
            state.proneBlocked = true;
        }
    }

    // A view outside the range is pulled back. The correction accumulates in deltaYaw and is
    // applied to the raw input yaw.
    const float clamped = proneClampYaw(state, viewYaw, range);
    if (clamped != viewYaw) {
        state.deltaYaw += wrap180(clamped - viewYaw);
        input.yaw = wrap360(inputYaw + state.deltaYaw);
    }
}

}  // namespace tlm::game::pmove

namespace tlm::game {

// With proneYaw 0 and range 50, a yaw of 70 gives o -70 and is clamped to 50; a yaw of 300 gives o
// 60 and is clamped to 310.
float proneClampYaw(const PlayerState& state, float yaw, float range) {
    if (state.stance != Stance::Prone) return yaw;
    const float o = wrap180(state.proneYaw - yaw);
    if (!(std::fabs(o) > range)) return yaw;  // a NaN range clamps nothing
    return wrap360(o <= 0.0f ? state.proneYaw + range : state.proneYaw - range);
}

// The player form of the body test, with world traces through kProneMask that skip the given pass
// entity.
bool proneBodyFits(const CollisionWorld& world, const Vec3& position, bool skipClearance, bool needGround,
                   const Vec3* groundNormal, int32_t passEntity, float yaw, float length, float halfWidth,
                   float height) {
    const ProneFitArgs args{position, halfWidth, height, yaw, skipClearance, needGround, groundNormal, length};
    return proneBodyFitsWith(args, [&](const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) {
        return world.trace(start, end, mins, maxs, pmove::kProneMask, passEntity, false, false);
    });
}

}  // namespace tlm::game
