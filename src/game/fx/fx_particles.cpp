/*
 * Turns an effect element's keyword and curve tables into a per-element value cache, creates
 * particles from an element with their random factors drawn at spawn, and advances moving
 * particles in bounded time steps. stepEmitter drives the simulation. Each step calls physicsStep,
 * which integrates velocity from the curves plus gravity and bounce corrections and may trace
 * against the world. For non-tail emitters, each step also calls emitFx, which spaces child
 * effects by distance along the path. Effects set off by impacts, emissions and deaths are not
 * played here but queued on deferredPlays or impactRuns. Bolted particles keep positions in their
 * tag's local space and are converted through the tag on each step.
 */
#include "game/fx/fx_particles.hpp"

#include "game/fx/fx_system.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

namespace tlm::game {

using assets::EfxElement;
using assets::EfxFlag;
using assets::EfxGraph;
using assets::EfxSpawnFlag;

namespace {

// Returns a pointer into the element's graph map, or null; the pointer stays valid while that map
// is unchanged.
const EfxGraph* particleGraphOf(const EfxElement& element, const std::string& key) {
    auto it = element.graphs.find(key);
    return it == element.graphs.end() ? nullptr : &it->second;
}

}  // namespace

// Builds a std::string key on every call; the velocity lookups below use prebuilt keys instead.
const EfxGraph* graph(const EfxElement& element, std::string_view key) {
    return particleGraphOf(element, std::string(key));
}

// Missing keys get a static empty list, so the returned reference is always usable.
const std::vector<std::string>& fxWords(const EfxElement& element, const std::string& key) {
    static const std::vector<std::string> kNone;
    auto it = element.keywords.find(key);
    return it == element.keywords.end() ? kNone : it->second;
}

// Each word is parsed with efxNumber; a missing key gives an empty list.
std::vector<float> fxNumbers(const EfxElement& element, const std::string& key) {
    const std::vector<std::string>& words = fxWords(element, key);
    std::vector<float> out;
    out.reserve(words.size());
    for (const std::string& word : words) out.push_back(assets::efxNumber(word));
    return out;
}

namespace {

// Entry i serves the key whose value is i in FxNumberKey, FxWordKey or FxCurveKey. The
// static_asserts check only the counts, so the order must be kept in step with the enums by hand.
constexpr const char* particleNumberNames[] = {
    "count", "delay", "spawnrange", "cullrange", "org", "radius", "height", "life", "bounce", "gravity", "min",
    "max", "origin2", "rotation", "density", "variance", "angle", "angledelta", "spawnfrustumcullradius",
    "sequencestartframemode", "sequencefixedframevalue", "sequenceplayratemode", "sequencefixedfpsvalue",
    "sequenceloopmode", "sequencelooptimes", "nonuniformscale", "uselength"};
constexpr const char* particleWordNames[] = {"playfx", "deathfx", "impactfx", "shaders", "models", "emitfx"};
constexpr const char* particleCurveNames[] = {"rgb",   "rgbrand",  "alpha",         "alpharand",         "size",
                                              "sizerand", "size2", "size2rand", "rotationdelta", "rotationdeltarand",
                                              "length", "lengthrand"};
static_assert(std::size(particleNumberNames) == static_cast<size_t>(FxNumberKey::size));
static_assert(std::size(particleWordNames) == static_cast<size_t>(FxWordKey::size));
static_assert(std::size(particleCurveNames) == static_cast<size_t>(FxCurveKey::count));

// Declared here because fxValuesOf uses it before its definition below.
std::array<const EfxGraph*, 12> particleVelocityCurves(const EfxElement& element);

}  // namespace

const FxElementValues& fxValuesOf(const EfxElement& element) {
    // The cache hangs on element.playCache and is reused only if its owner pointer is this
    // element, so a cache that came along with a copied element is rebuilt.
    const auto* cached = static_cast<const FxElementValues*>(element.playCache.get());
    if (cached != nullptr && cached->owner == &element) return *cached;
    auto values = std::make_shared<FxElementValues>();
    values->owner = &element;
    for (size_t i = 0; i < values->numbers.size(); ++i) values->numbers[i] = fxNumbers(element, particleNumberNames[i]);
    // Word lists are stored as pointers into the element's keyword map or into the static empty
    // list.
    for (size_t i = 0; i < values->words.size(); ++i) values->words[i] = &fxWords(element, particleWordNames[i]);
    for (size_t i = 0; i < values->curves.size(); ++i) values->curves[i] = graph(element, particleCurveNames[i]);
    values->velocityCurves = particleVelocityCurves(element);
    element.playCache = values;
    return *values;
}

// Non-finite values give 0; others truncate toward zero and saturate, so −2.7 gives −2 and 3e9
// gives INT32_MAX.
int32_t fxToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (t >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(t);
}

// The components of v weight the three axes, carrying a local vector out of the axes' frame.
Vec3 alongAxes(const FxAxes& axes, const Vec3& v) {
    return add(add(scale(axes[0], v[0]), scale(axes[1], v[1])), scale(axes[2], v[2]));
}

Vec3 fromTagSpace(const FxTag& tag, const Vec3& local) { return add(tag.origin, alongAxes(tag.axes, local)); }

// Projects v onto each tag axis; for orthonormal axes this undoes alongAxes.
Vec3 dirToTagSpace(const FxTag& tag, const Vec3& v) {
    return {dot(v, tag.axes[0]), dot(v, tag.axes[1]), dot(v, tag.axes[2])};
}

namespace {

// Curve names as strings, so the per-step lookups make none.
const std::string particleVelocityKeys[] = {"velocityx", "velocityy", "velocityz"};
const std::string particleVelocityRandKeys[] = {"velocityxrand", "velocityyrand", "velocityzrand"};
const std::string particleVelocity2Keys[] = {"velocity2x", "velocity2y", "velocity2z"};
const std::string particleVelocity2RandKeys[] = {"velocity2xrand", "velocity2yrand", "velocity2zrand"};


// Exact match against element.type.
bool particleIsType(const EfxElement& element, std::initializer_list<std::string_view> types) {
    return std::find(types.begin(), types.end(), element.type) != types.end();
}

float particleFirst(const std::vector<float>& values) { return values.empty() ? 0.0f : values[0]; }

// Layout: 0–2 hold velocity x, y, z; 3–5 their rand curves; 6–8 velocity2; 9–11 its rand curves.
// velocityAt relies on each rand curve sitting 3 places after its base.
std::array<const EfxGraph*, 12> particleVelocityCurves(const EfxElement& element) {
    std::array<const EfxGraph*, 12> out{};
    for (int k = 0; k < 3; ++k) {
        out[k] = particleGraphOf(element, particleVelocityKeys[k]);
        out[k + 3] = particleGraphOf(element, particleVelocityRandKeys[k]);
        out[k + 6] = particleGraphOf(element, particleVelocity2Keys[k]);
        out[k + 9] = particleGraphOf(element, particleVelocity2RandKeys[k]);
    }
    return out;
}

}  // namespace

// Equal bounds return without calling frand; otherwise [2, 4] with frand 0.25 gives 2.5.
float FxSystem::scaleDraw(const EfxGraph* curve) {
    if (curve == nullptr) return 1.0f;
    const float first = curve->scale[0], second = curve->scale[1];
    return first == second ? first : first + (second - first) * frand();
}

void FxSystem::spawnParticle(const EfxElement& element, uint32_t flags, const Vec3& origin, FxAxes axes,
                             int64_t startTime) {
    // Once kMaxParticles is reached, new particles are dropped.
    if (particles.size() >= kMaxParticles) {
        if (firstReached(Limit::particles))
            std::fprintf(stderr, "warning: effect particles above %zu, new ones dropped\n", kMaxParticles);
        return;
    }
    const FxElementValues& values = fxValuesOf(element);
    FxParticle p;
    p.element = &element;
    const uint32_t spawnFlags = element.spawnFlagBits();
    const bool moving = particleIsType(element, {"Particle", "OrientedParticle"});
    if (element.type == "Cloud") {
        p.isCloud = true;
        p.cloudAxis = {1.0f, 0.0f, 0.0f};
        // Rejection sampling: up to four random points in the cube are tried, and the first with
        // squared length in [0.01, 1] sets the axis. If all four fail, the axis stays x.
        for (int attempt = 0; attempt < 4; ++attempt) {
            Vec3 v;
            for (float& c : v) c = 2.0f * frand() - 1.0f;
            const float len2 = dot(v, v);
            if (len2 >= 0.01f && len2 <= 1.0f) {
                p.cloudAxis = normalized(v);
                break;
            }
        }
    }
    p.spawnTime = startTime;
    const float life = range(values.of(FxNumberKey::life), 1000.0f);
    // Truncated to whole ms and at least 1, so rates over the life stay finite.
    const float lifeMs = std::trunc(life);
    // A life of 0.4 becomes 1 ms and 250.9 becomes 250; very long lives are capped at 1e15 ms.
    p.deathTime = startTime + (lifeMs >= 1.0f ? static_cast<int64_t>(std::min(lifeMs, 1e15f)) : 1);
    const std::vector<float>& boxMin = values.of(FxNumberKey::min);
    const std::vector<float>& boxMax = values.of(FxNumberKey::max);
    // Trace box corners need all three numbers; otherwise the defaults stay.
    if (boxMin.size() >= 3) p.boxMin = {boxMin[0], boxMin[1], boxMin[2]};
    if (boxMax.size() >= 3) p.boxMax = {boxMax[0], boxMax[1], boxMax[2]};
    const std::string deathName = pick(values.of(FxWordKey::deathfx));
    if (!deathName.empty()) p.deathFxName = fxEffectFileName(deathName);
    const std::string impactName = pick(values.of(FxWordKey::impactfx));
    if (!impactName.empty()) p.impactFxName = fxEffectFileName(impactName);

    p.origin = spawnPoint(element, origin, axes);
    // Relative particles attach to the current bolt only if its callback succeeds now. The origin
    // is then kept as an offset in the tag's axes, and the spawn tag is remembered for turning
    // fixed directions later.
    if ((flags & EfxFlag::relative) && currentBolt) {
        FxTag tag;
        if ((*currentBolt)(tag)) {
            p.bolt = currentBolt;
            p.tagOrigin = tag.origin;
            p.localOrigin = dirToTagSpace(tag, sub(p.origin, tag.origin));
            p.spawnTag = tag;
        }
    }
    p.axes = axes;
    // home is tag-local for bolted particles and world otherwise; all later positions stay in the
    // same frame.
    const Vec3 home = p.bolt ? p.localOrigin : p.origin;
    if (moving) {
        p.pos = home;
        p.simTime = startTime;
    }

    // Each rand factor is drawn only when its flag is set, always in this order.
    if (flags & EfxFlag::useRandomColors) p.randColor = frand();
    if (flags & EfxFlag::useRandomAlpha) p.randAlpha = frand();
    if (flags & EfxFlag::useRandomSize) p.randSize = frand();
    if (flags & EfxFlag::useRandomSize2) p.randSize2 = frand();
    if (flags & EfxFlag::useRandomLength) p.randLength = frand();
    if (flags & EfxFlag::useRandomRotationDelta) p.randRotationDelta = frand();
    if (flags & EfxFlag::useRandomVelocity)
        for (float& c : p.randVelocity) c = frand();
    if (flags & EfxFlag::useRandomVelocity2)
        for (float& c : p.randVelocity2) c = frand();
    p.gravity = range(values.of(FxNumberKey::gravity), 0.0f);
    p.bounce = range(values.of(FxNumberKey::bounce), 0.0f);

    // Lights draw only colour and size scales. In both branches the rand curves' scale draws are
    // discarded but still consume frand when their bounds differ.
    if (element.type == "Light") {
        p.colorScale = scaleDraw(values.of(FxCurveKey::rgb));
        scaleDraw(values.of(FxCurveKey::rgbrand));
        p.sizeScale = scaleDraw(values.of(FxCurveKey::size));
        scaleDraw(values.of(FxCurveKey::sizerand));
    } else {
        p.colorScale = scaleDraw(values.of(FxCurveKey::rgb));
        scaleDraw(values.of(FxCurveKey::rgbrand));
        p.alphaScale = scaleDraw(values.of(FxCurveKey::alpha));
        scaleDraw(values.of(FxCurveKey::alpharand));
        p.sizeScale = scaleDraw(values.of(FxCurveKey::size));
        scaleDraw(values.of(FxCurveKey::sizerand));
        p.size2Scale = scaleDraw(values.of(FxCurveKey::size2));
        scaleDraw(values.of(FxCurveKey::size2rand));
        p.rotationDeltaScale = scaleDraw(values.of(FxCurveKey::rotationdelta));
        scaleDraw(values.of(FxCurveKey::rotationdeltarand));
        const std::array<const EfxGraph*, 12>& velocity = values.velocityCurves;
        for (int k = 0; k < 3; ++k) p.velocityScale[k] = scaleDraw(velocity[k]);
        for (int k = 3; k < 6; ++k) scaleDraw(velocity[k]);
        for (int k = 0; k < 3; ++k) p.velocity2Scale[k] = scaleDraw(velocity[k + 6]);
        for (int k = 9; k < 12; ++k) scaleDraw(velocity[k]);
        // Only these types draw a length scale; the others keep the default.
        if (particleIsType(element, {"Tail", "Cylinder", "Cloud"})) {
            p.lengthScale = scaleDraw(values.of(FxCurveKey::length));
            scaleDraw(values.of(FxCurveKey::lengthrand));
        }
    }

    if (element.type == "Line") {
        p.isLine = true;
        // Under cheapOrg2Calc the origin2 offset is used unrotated; otherwise it is turned by the
        // spawn axes.
        const Vec3 offset = offsetDraw(values.of(FxNumberKey::origin2));
        const Vec3 turned = (spawnFlags & EfxSpawnFlag::cheapOrg2Calc) ? offset : alongAxes(axes, offset);
        // The trace runs 16384 units along the first axis, plus the offset under org2isOffset.
        // With no trace function, or no hit, the fraction stays 1 and the end is the full
        // distance.
        if (spawnFlags & EfxSpawnFlag::org2fromTrace) {
            Vec3 end = add(p.origin, scale(axes[0], 16384.0f));
            if (spawnFlags & EfxSpawnFlag::org2isOffset) end = add(end, turned);
            float fraction = 1.0f;
            Vec3 normal{};
            if (!traceFn || !traceFn(p.origin, end, Vec3{}, Vec3{}, fraction, normal)) {
                fraction = 1.0f;
                normal = {};
            }
            p.origin2 = add(p.origin, scale(sub(end, p.origin), fraction));
            // A trace hit queues the element's impact effect on impactRuns, but only when a loader
            // exists.
            if ((spawnFlags & EfxSpawnFlag::traceImpactFx) && effectLoader) {
                const std::string name = pick(values.of(FxWordKey::impactfx));
                if (!name.empty()) enqueue(impactRuns, ImpactRun{fxEffectFileName(name), p.origin2, normal, startTime});
            }
        } else {
            // Without tracing, the far end is measured from the origin argument rather than from
            // p.origin.
            p.origin2 = add(origin, turned);
        }
    }

    const std::vector<std::string>& shaders = values.of(FxWordKey::shaders);
    if (!shaders.empty()) {
        const size_t n = shaders.size();
        // The shader is picked once, and its atlas decides whether the sheet animation fields are
        // set.
        p.shaderIndex = static_cast<int64_t>(pickIndex(n));
        const auto [rows, columns] = atlasOf(shaders[static_cast<size_t>(p.shaderIndex)]);
        const int64_t frames = static_cast<int64_t>(rows) * columns;
        if (frames != 1) {
            const float startMode = particleFirst(values.of(FxNumberKey::sequencestartframemode));
            // Start mode 1 picks a random frame in [0, frames). Mode 0 treats the fixed value as
            // one-based, so 3 gives frame 2. Other modes keep the default.
            if (startMode == 1.0f) {
                p.startFrame = fxToInt32(std::floor(frand() * static_cast<float>(frames)));
            } else if (startMode == 0.0f) {
                const int64_t fixed = fxToInt32(particleFirst(values.of(FxNumberKey::sequencefixedframevalue)));
                p.startFrame = static_cast<int32_t>(std::max<int64_t>(fixed - 1, INT32_MIN));
            }
            const float rateMode = particleFirst(values.of(FxNumberKey::sequenceplayratemode));
            // Rate mode 1 spreads all frames over the life: 16 frames over 800 ms give 0.02 frames
            // per ms. Mode 0 converts frames per second, so 20 gives the same 0.02.
            if (rateMode == 1.0f) {
                p.frameRate = static_cast<float>(frames) / static_cast<float>(p.deathTime - p.spawnTime);
            } else if (rateMode == 0.0f) {
                p.frameRate = particleFirst(values.of(FxNumberKey::sequencefixedfpsvalue)) / 1000.0f;
            }
            p.loopMode = fxToInt32(particleFirst(values.of(FxNumberKey::sequenceloopmode)));
            p.loopTimes = fxToInt32(particleFirst(values.of(FxNumberKey::sequencelooptimes)));
        }
    }
    if (moving) p.rotation = range(values.of(FxNumberKey::rotation), 0.0f);
    // Lines always show frame 0 and never animate.
    if (p.isLine) {
        p.startFrame = 0;
        p.frameRate = 0.0f;
    }
    // Clouds start both a step clock (simTime) and a rotation clock (cloudTime) at spawn.
    if (p.isCloud) {
        p.prevPos = p.pos = home;
        p.cloudTime = p.simTime = startTime;
        p.cloudRotation = range(values.of(FxNumberKey::rotation), 0.0f);
        p.cloudRandom = frand();
    }
    if (particleIsType(element, {"Emitter", "Tail"})) {
        p.isEmitter = true;
        p.isTail = element.type == "Tail";
        p.prevPos = p.pos = home;
        p.tailEnd = p.origin;
        p.simTime = startTime;
        const auto anglesDraw = [&](FxNumberKey key) {
            const std::vector<float>& v = values.of(key);
            Vec3 out{};
            if (v.size() >= 6) {
                // With six numbers, each angle is drawn between its pair, from the last axis to
                // the first, which fixes the frand order; equal pairs draw nothing. Three numbers
                // are used as given, and fewer give zeros.
                for (int k = 2; k >= 0; --k) out[k] = v[k] == v[k + 3] ? v[k] : v[k] + (v[k + 3] - v[k]) * frand();
            } else if (v.size() >= 3) {
                out = {v[0], v[1], v[2]};
            }
            return out;
        };
        const Vec3 angle = anglesDraw(FxNumberKey::angle);
        const Vec3 delta = anglesDraw(FxNumberKey::angledelta);
        const Vec3& a = axes[0];
        // Base pitch and yaw come from the forward axis in degrees: forward (0, 0, −1) gives pitch
        // 90, and near vertical the yaw is 0.
        const float basePitch = std::asin(std::clamp(-a[2], -1.0f, 1.0f)) * kRadToDeg;
        const float baseYaw = std::fabs(a[2]) < 0.9999f ? std::atan2(a[1], a[0]) * kRadToDeg : 0.0f;
        p.angles = {basePitch + angle[0], baseYaw + angle[1], angle[2]};
        p.angleDeltas = delta;
        if (flags & EfxFlag::useModel) p.modelName = pick(values.of(FxWordKey::models));
    }
    if (element.type == "Emitter") {
        const std::string emitName = pick(values.of(FxWordKey::emitfx));
        if (!emitName.empty()) p.emitFxName = fxEffectFileName(emitName);
        p.emitDensity = range(values.of(FxNumberKey::density), 0.0f);
        p.emitVariance = range(values.of(FxNumberKey::variance), 0.0f);
        p.emitAnchor = p.pos;
        p.emitTagOffset = p.bolt ? p.tagOrigin : Vec3{};
        p.emitTime = startTime;
        // The first emission spacing is the density varied by up to ±variance; emitFx redraws it
        // the same way after each emission.
        p.emitDistance = p.emitDensity + (2.0f * static_cast<float>(crtRand()) / 32768.0f - 1.0f) * p.emitVariance;
    }
    // Velocity curves are cached with curvesOf naming their element; velocityAt looks them up
    // afresh if the element no longer matches.
    p.velocityCurves = values.velocityCurves;
    p.curvesOf = &element;
    particles.push_back(std::move(p));
}

Vec3 FxSystem::velocityAt(const FxParticle& p, float t, const FxTag* tag) const {
    const EfxElement& element = *p.element;
    const uint32_t flags = element.flagBits();
    const std::array<const EfxGraph*, 12> curves =
        p.curvesOf == p.element ? p.velocityCurves : particleVelocityCurves(element);
    const auto velocity = [&](const EfxGraph* const* set, bool randomized, const Vec3& factors, const Vec3& scales,
                              bool absolute) {
        Vec3 v{};
        for (int k = 0; k < 3; ++k) {
            if (set[k] == nullptr) continue;
            const float value = set[k]->sample(t, 0);
            const EfxGraph* rand = randomized ? set[k + 3] : nullptr;
            v[k] = (rand == nullptr ? value : value + (rand->sample(t, 0) - value) * factors[k]) * scales[k];
        }
        // Absolute velocity on a bolted particle is taken into tag space, and relative velocity on
        // an unbolted one is turned by the spawn axes. In the other two cases the velocity is
        // already in the particle's frame.
        if (absolute && tag != nullptr) return dirToTagSpace(*tag, v);
        if (!absolute && tag == nullptr) return alongAxes(p.axes, v);
        return v;
    };
    const Vec3 a = velocity(curves.data(), (flags & EfxFlag::useRandomVelocity) != 0, p.randVelocity, p.velocityScale,
                            (flags & EfxFlag::absoluteVel) != 0);
    const Vec3 b = velocity(curves.data() + 6, (flags & EfxFlag::useRandomVelocity2) != 0, p.randVelocity2,
                            p.velocity2Scale, (flags & EfxFlag::absoluteVel2) != 0);
    // Gravity grows with elapsed whole ms: gravity −800 at 500 ms adds −400 on z, turned into tag
    // space when bolted.
    const float ms = std::trunc(t * static_cast<float>(p.deathTime - p.spawnTime));
    Vec3 g{0.0f, 0.0f, p.gravity * ms / 1000.0f};
    if (tag != nullptr) g = dirToTagSpace(*tag, g);
    // extraVelocity holds the bounce corrections accumulated by physicsStep.
    return add(add(add(a, b), g), p.extraVelocity);
}

bool FxSystem::stepEmitter(FxParticle& p, int64_t now) {
    // Simulation runs in steps of at most 200 ms, so 450 ms become 200, 200 and 50. The bolt is
    // queried on each step, and a failed query returns false, as a killing impact does.
    while (p.simTime < now) {
        const int64_t step = std::min<int64_t>(now - p.simTime, 200);
        p.simTime += step;
        FxTag tag;
        if (p.bolt && !(*p.bolt)(tag)) return false;
        const FxTag* current = p.bolt ? &tag : nullptr;
        const Vec3 before = p.pos;
        if (!physicsStep(p, step, current)) return false;
        if (p.isEmitter && !p.isTail) {
            // A non-tail emitter that did not move damps its spin by 0.7 per step; its angles
            // advance by deltas × ms × 0.01.
            if (p.pos == before) p.angleDeltas = scale(p.angleDeltas, 0.7f);
            p.angles = add(p.angles, scale(p.angleDeltas, static_cast<float>(step) * 0.01f));
            Vec3 drift{};
            // Drift applies only to bolted emitters that have a model and emissions behind them.
            // It is the tag's offset from the recorded origin, scaled by the ms since the last
            // emission divided by 1000.
            if (p.bolt && (p.element->flagBits() & EfxFlag::useModel) && !p.modelName.empty() &&
                p.emitTime < p.simTime) {
                drift = scale(sub(tag.origin, p.emitTagOffset), static_cast<float>(p.simTime - p.emitTime) * 0.001f);
            }
            emitFx(p, step, current, drift);
        }
    }
    return true;
}

bool FxSystem::physicsStep(FxParticle& p, int64_t dtMs, const FxTag* tag) {
    // Once resting, every later call returns here at once; zero steps also change nothing.
    if (dtMs == 0 || p.resting) return true;
    const float age = static_cast<float>(p.simTime - p.spawnTime) / 1000.0f;
    const float life = static_cast<float>(p.deathTime - p.spawnTime) / 1000.0f;
    const float dt = static_cast<float>(dtMs) / 1000.0f;
    // Velocity is taken at the step's start fraction and applied for the whole step.
    const Vec3 v = velocityAt(p, std::min(age / life, 1.0f), tag);
    const Vec3 next = add(p.pos, scale(v, dt));
    const uint32_t flags = p.element->flagBits();
    if (!(flags & EfxFlag::usePhysics)) {
        p.pos = next;
        return true;
    }
    // Traces run in world space, so bolted positions are converted through the tag.
    const Vec3 start = tag != nullptr ? fromTagSpace(*tag, p.pos) : p.pos;
    const Vec3 end = tag != nullptr ? fromTagSpace(*tag, next) : next;
    float f = 1.0f;
    Vec3 normal{};
    const bool box = (flags & EfxFlag::useBBox) != 0;
    const bool hit = traceFn && traceFn(start, end, box ? p.boxMin : Vec3{}, box ? p.boxMax : Vec3{}, f, normal);
    // No hit, or a hit at the full distance, counts as a free move.
    if (!hit || f == 1.0f) {
        p.pos = next;
        return true;
    }
    // An impact queues the impact effect at the hit point, facing along the surface normal.
    if ((flags & EfxFlag::impactFx) && !p.impactFxName.empty()) {
        enqueue(deferredPlays,
                DeferredPlay{p.impactFxName, add(start, scale(sub(end, start), f)), axesFromForward(normal), nullptr});
    }
    // impactKills ends the particle, and sprites() then plays no death effect for it.
    if (flags & EfxFlag::impactKills) return false;
    // Slow hits (speed below 4) on upward-facing surfaces, and hits at the very start of the step,
    // put the particle to rest.
    if ((dot(v, v) < 16.0f && normal[2] > 0.0f) || f == 0.0f) {
        p.resting = true;
    } else {
        const Vec3 n = tag != nullptr ? dirToTagSpace(*tag, normal) : normal;
        const Vec3 vHit = velocityAt(p, std::min((age + f * dt) / life, 1.0f), tag);
        const Vec3 w = scale(vHit, p.bounce);
        // The correction makes the velocity the bounce-scaled velocity reflected in the normal.
        // With vHit (0, 0, −10), bounce 0.5 and the normal up, w is (0, 0, −5), the correction is
        // (0, 0, 15) and the new velocity is (0, 0, 5).
        p.extraVelocity = add(p.extraVelocity, sub(sub(w, vHit), scale(n, 2.0f * dot(w, n))));
    }
    // The particle stops at the hit point for this step.
    p.pos = add(p.pos, scale(sub(next, p.pos), f));
    return true;
}

void FxSystem::emitFx(FxParticle& p, int64_t dtMs, const FxTag* tag, const Vec3& tagDrift) {
    // Runs only with the emitFx flag, a nonzero step and an emission time behind simTime.
    if (!(p.element->flagBits() & EfxFlag::emitFx) || dtMs == 0 || p.emitTime >= p.simTime) return;
    const float life = static_cast<float>(p.deathTime - p.spawnTime) / 1000.0f;
    const float age = static_cast<float>(p.simTime - p.spawnTime) / 1000.0f;
    const bool bolted = tag != nullptr;
    float distanceWanted = p.emitDistance;
    int64_t cursor = p.emitTime;
    float consumed = 0.0f;
    int64_t k = 0;
    // Returns the point reached ms after the anchor at velocity v, plus tag drift when bolted.
    const auto candidateAt = [&](int64_t ms, Vec3& v) {
        const float seconds = static_cast<float>(ms) / 1000.0f;
        Vec3 c = add(p.emitAnchor, scale(v, seconds));
        if (bolted) c = add(c, scale(tagDrift, seconds));
        return c;
    };
    // The probe velocity changes only when an emission moves the consumed time.
    Vec3 probeVelocity = velocityAt(p, std::min(age / life, 1.0f), tag);
    // Probes in 12 ms increments until the candidate is distanceWanted from the anchor. If cursor
    // reaches simTime first, the call ends, and the next call probes again from the same anchor.
    for (;;) {
        k += 12;
        const float P = static_cast<float>(k) / 1000.0f;
        Vec3 v = probeVelocity;
        Vec3 candidate = candidateAt(k, v);
        const float d = distance(add(p.emitAnchor, p.emitTagOffset), candidate);
        if (d < distanceWanted) {
            cursor += 12;
            if (cursor >= p.simTime) return;
            continue;
        }
        if (!p.emitFxName.empty()) {
            if (bolted) {
                // Bolted emissions keep the bolt and a world-space position. Unbolted ones face
                // along the velocity, or along the particle's angles when it is still.
                enqueue(deferredPlays, DeferredPlay{p.emitFxName, fromTagSpace(*tag, candidate), FxAxes{}, p.bolt});
            } else {
                const float speed = length(v);
                const FxAxes axes = speed != 0.0f ? axesFromForward(scale(v, 1.0f / speed)) : anglesAxis(p.angles);
                enqueue(deferredPlays, DeferredPlay{p.emitFxName, candidate, axes, nullptr});
            }
        }
        const float speed2 = dot(v, v);
        // After queuing, the anchor is pulled back to roughly where the distance equals
        // distanceWanted. At speed 10 with 1 wanted, the probe first passes at k 108, so c =
        // (1.1664 − 1) / 21.6 × 1000 ≈ 8 and k becomes 100. k never drops below the time already
        // scanned.
        if (2.0f * P * speed2 != 0.0f) {
            const float c = (P * P * speed2 - distanceWanted * distanceWanted) / (2.0f * P * speed2) * 1000.0f;
            const int64_t back = std::isfinite(c) ? static_cast<int64_t>(std::llround(std::clamp(c, -1e9f, 1e9f))) : 0;
            k = std::max(k - back, cursor - p.emitTime);
            v = velocityAt(p, std::min((age + consumed + static_cast<float>(k) / 1000.0f) / life, 1.0f), tag);
            candidate = candidateAt(k, v);
        }
        // The anchor, emission time and tag offset advance by k, a new spacing is drawn, and
        // probing restarts from k 0 with the velocity at the consumed time.
        p.emitAnchor = candidate;
        if (bolted) p.emitTagOffset = add(p.emitTagOffset, scale(tagDrift, static_cast<float>(k) / 1000.0f));
        p.emitTime += k;
        distanceWanted = p.emitDistance =
            p.emitDensity + (2.0f * static_cast<float>(crtRand()) / 32768.0f - 1.0f) * p.emitVariance;
        consumed += static_cast<float>(k) / 1000.0f;
        k = 0;
        probeVelocity = velocityAt(p, std::min((age + consumed) / life, 1.0f), tag);
        if (p.emitTime >= p.simTime) return;
    }
}

void FxSystem::deathEffect(const FxParticle& p, bool expired) {
    const EfxElement& element = *p.element;
    // Only these types can play a death effect, and only with the deathFx flag and a name.
    if (!particleIsType(element, {"Particle", "OrientedParticle", "Emitter", "Tail", "Cylinder"})) return;
    if (!(element.flagBits() & EfxFlag::deathFx) || p.deathFxName.empty()) return;
    // Killed particles whose element has impactKills play none.
    if (!expired && (element.flagBits() & EfxFlag::impactKills)) return;
    // The three draws fill z, y and x of a random point in the cube, which is normalized into a
    // direction; a near-zero result falls back to +x.
    const float r1 = frand(), r2 = frand(), r3 = frand();
    Vec3 direction{2.0f * r3 - 1.0f, 2.0f * r2 - 1.0f, 2.0f * r1 - 1.0f};
    const float len = length(direction);
    direction = len <= 1e-6f ? Vec3{1.0f, 0.0f, 0.0f} : scale(direction, 1.0f / len);
    Vec3 at = p.pos;
    // Cylinders never move, so their spawn position is used.
    if (element.type == "Cylinder") at = p.bolt ? p.localOrigin : p.origin;
    enqueue(deferredPlays, DeferredPlay{p.deathFxName, at, axesFromForward(direction), nullptr});
}

}  // namespace tlm::game
