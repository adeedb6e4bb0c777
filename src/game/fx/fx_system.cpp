/*
 * Plays effect files. `playAxes` walks an effect's elements and filters them by view range,
 * frustum, bolt liveness and type. `playElement` then draws a copy count and turns each copy into
 * a decal, runner, camera shake or particle. A runner either plays another effect at once as a
 * nested `playAxes`, bounded by `kMaxNesting`, or queues a `PendingRun` that `runPending` plays
 * once due. Every random draw comes from `frand` on the counter behind `seed`, which must be set
 * first, so the order of draws decides the results. `FxPlayScope` gives the outermost play a copy
 * budget that nested plays share, and `firstReached` makes each limit warn only once.
 */
#include "game/fx/fx_system.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tlm::game {

using assets::EfxElement;
using assets::EfxFlag;
using assets::EfxSpawnFlag;

namespace {

// Element types that are played; any other type is counted by `fxCountSkipped` and passed over.
constexpr std::string_view kPlayedTypes[] = {"Decal", "FxRunner", "Particle", "OrientedParticle", "Emitter", "Tail",
                                             "Light", "Line",  "Cloud",    "Cylinder",         "CameraShake"};

bool fxIsPlayedType(const std::string& type) {
    return std::find(std::begin(kPlayedTypes), std::end(kPlayedTypes), type) != std::end(kPlayedTypes);
}

// Counts a skipped element under its type and name; the first time reports it.
void fxCountSkipped(const EfxElement& element) {
    // The environment is read once; without the variable nothing is counted.
    static const bool hist = std::getenv("TLM_FX_HIST") != nullptr;
    if (!hist) return;
    static std::map<std::string, int64_t> counts;
    // The post-increment compares the old count, so only the first skip of each type and name pair
    // prints.
    if (counts[element.type + " " + element.name]++ == 0) {
        std::fprintf(stderr, "fx skip element type %s name %s\n", util::escapeControlBytes(element.type).c_str(),
                     util::escapeControlBytes(element.name).c_str());
    }
}

bool fxIsZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

std::pair<float, float> fxFirstAndSecond(const std::vector<float>& values) {
    // Needs a non-empty list; a single number gives the pair (a, a).
    return {values[0], values.size() > 1 ? values[1] : values[0]};
}

float fxFirst(const std::vector<float>& values) { return values.empty() ? 0.0f : values[0]; }

}  // namespace

Vec3 fxRotateAbout(const Vec3& v, const Vec3& k, float degrees) {
    // Rodrigues' formula.
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return add(add(scale(v, c), scale(cross(k, v), s)), scale(k, dot(k, v) * (1.0f - c)));
}

FxAxes axesFromDirection(const Vec3& direction) {
    Vec3 d = normalized(direction);
    // A zero direction normalizes to zero and falls back to +z.
    if (fxIsZero(d)) d = {0.0f, 0.0f, 1.0f};
    // (d1, −d0, 0) is level and perpendicular to d, but it shrinks towards zero as d nears
    // vertical, so x is used there. Example: d = (1,0,0) gives second (0,−1,0) and third (0,0,1).
    const Vec3 second = std::fabs(d[2]) < 0.99f ? normalized(Vec3{d[1], -d[0], 0.0f}) : Vec3{1.0f, 0.0f, 0.0f};
    return {d, second, cross(second, d)};
}

FxAxes axesFromForward(const Vec3& forward) {
    const Vec3 a0 = normalized(forward);
    const Vec3 w{a0[2], -a0[0], a0[1]};
    // Removing w's projection onto the forward leaves a1 perpendicular to a0 before normalizing.
    const Vec3 a1 = normalized(sub(w, scale(a0, dot(w, a0))));
    return {a0, a1, cross(a1, a0)};
}

std::string fxEffectFileName(std::string_view name) {
    const size_t first = name.find_first_not_of('/');
    // Example: "//fx/blood" becomes "fx/blood", then "fx/blood.efx"; "a.efx" stays as is; a name
    // made only of slashes gives ".efx".
    std::string out(first == std::string_view::npos ? std::string_view{} : name.substr(first));
    if (out.size() < 4 || out.compare(out.size() - 4, 4, ".efx") != 0) out += ".efx";
    return out;
}

float FxSystem::frand() {
    *seed = *seed * 214013u + 2531011u;
    // Bits 17 to 31 give 0..32767, so the result lies in [0, 1) and never reaches 1.
    return static_cast<float>((*seed >> 17) & 0x7fffu) / 32768.0f;
}

int32_t FxSystem::crtRand() {
    // A separate sequence that never touches `*seed`.
    crtSeed = crtSeed * 214013u + 2531011u;
    // Bits 16 to 30 give 0..32767.
    return static_cast<int32_t>((crtSeed >> 16) & 0x7fffu);
}

float FxSystem::range(const std::vector<float>& values, float fallback) {
    if (values.empty()) return fallback;
    const auto [first, second] = fxFirstAndSecond(values);
    // Equal bounds return without a draw, so the seed does not advance.
    if (first == second) return first;
    return first + (second - first) * frand();
}

float FxSystem::elementDelay(const EfxElement& element, int index, int count) {
    const std::vector<float>& values = fxValuesOf(element).of(FxNumberKey::delay);
    if (values.empty()) return 0.0f;
    if (element.spawnFlagBits() & EfxSpawnFlag::evenDistribution) {
        const auto [first, second] = fxFirstAndSecond(values);
        // Spreads copies evenly without a draw. Example: delay 0 100 with 4 copies puts copy 2 at
        // 50 ms; fabs makes the order of the bounds irrelevant.
        return std::fabs(second - first) * static_cast<float>(index) / static_cast<float>(count);
    }
    return range(values, 0.0f);
}

bool FxSystem::inRange(const EfxElement& element, const Vec3& point) const {
    // Without a view, every element is in range.
    if (!hasView) return true;
    const FxElementValues& values = fxValuesOf(element);
    const std::vector<float>& spawn = values.of(FxNumberKey::spawnrange);
    const std::vector<float>& cull = values.of(FxNumberKey::cullrange);
    const float nearRange = spawn.empty() ? 0.0f : spawn[0];
    // The far range comes from cullrange, else from spawnrange's second number. Example:
    // spawnrange 100 2000, rangeScale 1: points nearer than 100 or farther than 2000 are rejected.
    const float farRange = !cull.empty() ? cull[0] : spawn.empty() ? 0.0f : fxFirstAndSecond(spawn).second;
    const Vec3 d = sub(point, viewOrigin);
    const float d2 = dot(d, d);
    const float nearScaled = nearRange * rangeScale, farScaled = farRange * rangeScale;
    if (nearRange != 0.0f && d2 < nearScaled * nearScaled) return false;
    // Written as a negated <= so that a NaN distance is also rejected.
    if (farRange != 0.0f && !(d2 <= farScaled * farScaled)) return false;
    return true;
}

Vec3 FxSystem::offsetDraw(const std::vector<float>& numbers) {
    Vec3 lo{}, hi{};
    // Six numbers give a box to draw from, three give a fixed offset, and anything else gives
    // zero.
    if (numbers.size() >= 6) {
        lo = {numbers[0], numbers[1], numbers[2]};
        hi = {numbers[3], numbers[4], numbers[5]};
    } else if (numbers.size() >= 3) {
        lo = hi = {numbers[0], numbers[1], numbers[2]};
    }
    Vec3 out{};
    // Draws run z, then y, then x, and equal bounds draw nothing, which keeps the seed sequence
    // fixed.
    for (int k = 2; k >= 0; --k) out[k] = lo[k] == hi[k] ? lo[k] : lo[k] + (hi[k] - lo[k]) * frand();
    return out;
}

Vec3 FxSystem::spawnPoint(const EfxElement& element, const Vec3& origin, FxAxes& axes) {
    const uint32_t spawnFlags = element.spawnFlagBits();
    const FxElementValues& values = fxValuesOf(element);
    const Vec3 offset = offsetDraw(values.of(FxNumberKey::org));
    // cheapOrgCalc adds the offset along the world axes and ignores the play's axes.
    Vec3 point = (spawnFlags & EfxSpawnFlag::cheapOrgCalc)
                     ? add(origin, offset)
                     : add(add(add(origin, scale(axes[0], offset[0])), scale(axes[1], offset[1])),
                           scale(axes[2], offset[2]));
    if (spawnFlags & EfxSpawnFlag::orgOnSphere) {
        // Draws yaw, pitch, radius and height in that order. Radius scales the horizontal part and
        // height the vertical, so the spread is an ellipsoid when they differ.
        const float yaw = frand() * 360.0f;
        const float pitch = frand() * 180.0f;
        const float radius = range(values.of(FxNumberKey::radius), 0.0f);
        const float height = range(values.of(FxNumberKey::height), 0.0f);
        const float s = std::sin(pitch * kDegToRad) * radius;
        const Vec3 v{std::sin(yaw * kDegToRad) * s, std::cos(yaw * kDegToRad) * s,
                     std::cos(pitch * kDegToRad) * height};
        point = add(point, v);
        // `axes` is an out parameter, so the caller keeps the turned axes for the copy it spawns.
        if ((spawnFlags & EfxSpawnFlag::axisFromSphere) && !fxIsZero(v)) axes = axesFromForward(v);
    } else if (spawnFlags & EfxSpawnFlag::orgOnCylinder) {
        // u lies in [−0.5, 0.5), which centres the cylinder's height on the point along axes[0].
        const float u = frand() - 0.5f;
        const float along = u * range(values.of(FxNumberKey::height), 0.0f);
        const float radius = range(values.of(FxNumberKey::radius), 0.0f);
        const float angle = frand() * 360.0f;
        const Vec3 v = fxRotateAbout(add(scale(axes[1], radius), scale(axes[0], along)), axes[0], angle);
        point = add(point, v);
        if ((spawnFlags & EfxSpawnFlag::axisFromSphere) && !fxIsZero(v)) {
            const Vec3 a0 = normalized(v);
            // World up is the reference unless a0 is nearly vertical, where the cross product
            // would vanish.
            const Vec3 ref = std::fabs(a0[2]) < 0.999f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
            const Vec3 a1 = normalized(cross(ref, a0));
            axes = {a0, a1, cross(a0, a1)};
        }
    }
    return point;
}

std::pair<int, int> FxSystem::atlasOf(const std::string& material) const {
    // Without a source, every material is treated as a single 1×1 frame.
    if (!atlasSource) return {1, 1};
    return atlasSource(material);
}

std::string FxSystem::pick(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    return words[pickIndex(words.size())];
}

size_t FxSystem::pickIndex(size_t n) {
    // The min guards against the product rounding up to n; n must be at least 1, and `pick` checks
    // for an empty list first.
    return std::min(static_cast<size_t>(std::floor(frand() * static_cast<float>(n))), n - 1);
}

void FxSystem::play(const FxEffectPtr& effect, const Vec3& origin, const Vec3& direction, int64_t time) {
    playAxes(effect, origin, axesFromDirection(direction), time);
}

void FxSystem::playAxes(const FxEffectPtr& effect, const Vec3& origin, const FxAxes& axes, int64_t time) {
    // `rangeOrigin` applies to the next play only, and it is reset even when the effect is null.
    const Vec3 rangePoint = rangeOrigin != nullptr ? *rangeOrigin : origin;
    rangeOrigin = nullptr;
    if (!effect) return;
    const FxPlayScope scope(*this);
    // Copied because nested runner plays overwrite `currentBolt` during the loop.
    const std::shared_ptr<FxBolt> keptBolt = currentBolt;
    // Holding the effect keeps its elements alive for particles and queued runs that point into
    // it.
    playedEffects.insert(effect);
    for (const EfxElement& element : effect->elements) {
        if (!inRange(element, rangePoint)) continue;
        if (element.spawnFlagBits() & EfxSpawnFlag::frustumCull) {
            const float r = fxFirst(fxValuesOf(element).of(FxNumberKey::spawnfrustumcullradius));
            const bool outside = std::any_of(frustumPlanes.begin(), frustumPlanes.end(), [&](const FxPlane& plane) {
                // The element is skipped when the origin lies more than r behind any plane.
                return dot(plane.normal, origin) - plane.dist < -r;
            });
            if (outside) continue;
            if (hasView && farCullDistance > 0.0f && dot(viewForward, sub(origin, viewOrigin)) > r + farCullDistance)
                continue;
        }
        // Relative elements of a bolted play are dropped once the tag is gone.
        if (keptBolt && (element.flagBits() & EfxFlag::relative)) {
            FxTag tag;
            if (!(*keptBolt)(tag)) continue;
        }
        if (!fxIsPlayedType(element.type)) {
            fxCountSkipped(element);
            continue;
        }
        if (decalsOnly && element.type != "Decal") continue;
        playElement(element, origin, axes, time, keptBolt);
    }
}

void FxSystem::playElement(const EfxElement& element, const Vec3& origin, const FxAxes& axes, int64_t time,
                           const std::shared_ptr<FxBolt>& keptBolt) {
    const FxElementValues& values = fxValuesOf(element);
    const float drawn = range(values.of(FxNumberKey::count), 1.0f);
    // Rounds half up. Example: count 2 3 drawing 2.6 gives 3 copies; results below 0.5, or NaN,
    // give none.
    const double rounded = std::floor(static_cast<double>(drawn) + 0.5);
    if (!(rounded >= 1.0)) return;
    int count = kMaxCount;
    if (rounded <= kMaxCount) {
        count = static_cast<int>(rounded);
    } else if (firstReached(Limit::count)) {
        std::fprintf(stderr, "warning: effect element count above %d: %s\n", kMaxCount,
                     util::escapeControlBytes(element.name).c_str());
    }
    const uint32_t flags = element.flagBits();
    const uint32_t spawnFlags = element.spawnFlagBits();
    for (int i = 0; i < count; ++i) {
        // The budget is shared by every nested play under the outermost scope, so a self-playing
        // effect stops here.
        if (playCopiesLeft <= 0) {
            if (firstReached(Limit::playCopies)) {
                std::fprintf(stderr, "warning: effect play above %d element copies, the rest dropped: %s\n",
                             kMaxPlayCopies, util::escapeControlBytes(element.name).c_str());
            }
            return;
        }
        --playCopiesLeft;
        FxAxes a = axes;
        // Rolls the side axes by a random angle about the forward.
        if (spawnFlags & EfxSpawnFlag::randrotaroundfwd) {
            const float angle = frand() * 360.0f;
            a[1] = fxRotateAbout(a[1], a[0], angle);
            a[2] = cross(a[0], a[1]);
        }
        const float delay = elementDelay(element, i, count);
        // The delay is truncated to whole milliseconds.
        const int64_t start = time + fxToInt32(delay);
        if (element.type == "Decal") {
            // noImmediateDecals suppresses only decals with no delay.
            if (!(noImmediateDecals && delay == 0.0f)) spawnDecals(element, flags, origin, a, start);
        } else if (element.type == "CameraShake") {
            spawnPoint(element, origin, a);
            range(values.of(FxNumberKey::life), 0.0f);
            range(values.of(FxNumberKey::radius), 0.0f);
            range(values.of(FxNumberKey::bounce), 0.0f);
        } else if (element.type == "FxRunner") {
            runRunner(element, origin, a, delay, start, keptBolt);
        } else {
            spawnParticle(element, flags, origin, a, start);
        }
    }
}

void FxSystem::runRunner(const EfxElement& element, const Vec3& origin, FxAxes axes, float delay, int64_t start,
                         const std::shared_ptr<FxBolt>& keptBolt) {
    // Without a playfx list nothing is drawn, so the seed stays untouched.
    if (fxValuesOf(element).of(FxWordKey::playfx).empty()) return;
    const Vec3 point = spawnPoint(element, origin, axes);
    const std::string name = fxEffectFileName(pick(fxValuesOf(element).of(FxWordKey::playfx)));
    // Delayed runs, or runs made while no loader is set, are queued with their bolt for
    // `runPending`.
    if (delay > 0.0f || !effectLoader) {
        enqueue(pendingRuns, PendingRun{name, point, axes, start, keptBolt});
        return;
    }
    if (nesting >= kMaxNesting) {
        if (firstReached(Limit::nesting)) {
            std::fprintf(stderr, "warning: effect nesting deeper than %d: %s\n", kMaxNesting,
                         util::escapeControlBytes(name).c_str());
        }
        return;
    }
    struct Nest {
        int& depth;
        // RAII keeps `nesting` balanced on every return out of the nested play.
        explicit Nest(int& d) : depth(d) { ++depth; }
        ~Nest() { --depth; }
    } nest(nesting);
    // The nested play reads `currentBolt` as its bolt; afterwards it is set back for the outer
    // play.
    currentBolt = keptBolt;
    playAxes(effectLoader(name), point, axes, start);
    currentBolt = keptBolt;
}

void FxSystem::playBolted(const FxEffectPtr& effect, const std::shared_ptr<FxBolt>& bolt, const FxAxes& axes,
                          int64_t time) {
    // Covers both a null pointer and an empty function.
    if (!bolt || !*bolt) return;
    FxTag tag;
    if (!(*bolt)(tag)) return;
    currentBolt = bolt;
    // The tag's axes win when it has them; otherwise the caller's axes are used.
    playAxes(effect, tag.origin, tag.hasAxes ? tag.axes : axes, time);
    // Reset so that later plays are not bolted.
    currentBolt.reset();
}

void FxSystem::clear() {
    particles.clear();
    decals.clear();
    pendingRuns.clear();
    impactRuns.clear();
    deferredPlays.clear();
    tracers.clear();
    sightBlockers.clear();
    modelInsts.clear();
    lights.clear();
    clouds.clear();
    currentBolt.reset();
    // `playedEffects` is kept, so the effects stay loaded.
    rangeOrigin = nullptr;
}

bool FxSystem::firstReached(Limit limit) {
    // One bit for each Limit.
    const uint32_t bit = 1u << static_cast<unsigned>(limit);
    if (warnedLimits & bit) return false;
    warnedLimits |= bit;
    return true;
}

void FxSystem::runPending(int64_t now) {
    // Without a loader, queued runs stay queued.
    if (!effectLoader) return;
    // Impact and pending runs due in this call share one copy budget.
    const FxPlayScope scope(*this);
    for (const ImpactRun& run : fxTakeDue(impactRuns, now)) {
        playAxes(effectLoader(run.name), run.origin, axesFromForward(run.direction), run.time);
    }
    for (const PendingRun& run : fxTakeDue(pendingRuns, now)) {
        currentBolt = run.bolt;
        playAxes(effectLoader(run.name), run.origin, run.axes, run.time);
        currentBolt.reset();
    }
}

}  // namespace tlm::game
