#pragma once

// The client's effect system: plays effect files as timed element copies at a point, along
// axes or bolted to a model tag, and keeps the particles, queued plays and frame records.

#include "assets/efx.hpp"
#include "game/combat/combat_state.hpp"
#include "game/fx/fx_particles.hpp"
#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

using FxEffectPtr = std::shared_ptr<const assets::EfxEffect>;

struct FxPlane {
    Vec3 normal{};
    float dist = 0.0f;
};

struct FxSprite {
    Vec3 pos{};
    std::array<float, 4> color{};
    float size = 0.0f;
    std::string material;
    float uvLeft = 0.0f;
    float uvTop = 0.0f;
    float uvRight = 1.0f;
    float uvBottom = 1.0f;
    float height = -1.0f;  // negative: `size` is used
    float rotation = 0.0f;
    bool oriented = false;
    Vec3 normal{};
    bool beam = false;
    bool beamReverse = false;
    Vec3 beamStart{};
    Vec3 beamEnd{};
    Vec3 beamDir{};
    float beamStartWidth = 0.0f;
    float beamEndWidth = 0.0f;
    bool tube = false;
    int32_t tubeSides = 0;
};

struct FxCloud {
    std::string material;
    Vec3 origin{};
    Vec3 motionPoint{};  // the position one step earlier
    FxAxes axes = kFxIdentityAxes;
    float size = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    std::array<uint8_t, 4> color{};
};

struct FxLight {
    Vec3 origin{};
    float radius = 0.0f;
    Vec3 color{};
};

struct FxModelInst {
    std::string model;
    Vec3 origin{};
    Vec3 angles{};
    float scale = 1.0f;
    bool hasAxes = false;
    FxAxes axes = kFxIdentityAxes;  // used instead of `angles` when `hasAxes`
};

struct FxDecal {
    int64_t time = 0;
    std::string material;
    Vec3 origin{};
    Vec3 normal{};
    float rotation = 0.0f;
    std::array<float, 4> color{};
    float size = 0.0f;
};

struct FxSystem {
    struct PendingRun {
        std::string name;
        Vec3 origin{};
        FxAxes axes = kFxIdentityAxes;
        int64_t time = 0;
        std::shared_ptr<FxBolt> bolt;
    };
    struct ImpactRun {
        std::string name;
        Vec3 origin{};
        Vec3 direction{};
        int64_t time = 0;
    };
    struct DeferredPlay {
        std::string name;
        Vec3 origin{};
        FxAxes axes{};
        std::shared_ptr<FxBolt> bolt;
    };
    struct Tracer {
        Vec3 start{};
        Vec3 direction{};
        float length = 0.0f;
        int64_t startTime = 0;
        int64_t endTime = 0;
    };

    using AtlasSource = std::function<std::pair<int, int>(const std::string& material)>;
    using EffectLoader = std::function<FxEffectPtr(const std::string& name)>;
    // start, end, box minimum, box maximum; writes the fraction and the surface normal.
    using TraceFn = std::function<bool(const Vec3&, const Vec3&, const Vec3&, const Vec3&, float&, Vec3&)>;

    // Nested immediate plays deeper than this are dropped.
    static constexpr int kMaxNesting = 16;
    // Copies of one element in one play at most.
    static constexpr int kMaxCount = 4096;
    // Element copies (particles, decals, runners, shakes) one play makes at most, with the
    // plays its runners start at once: an effect that plays itself would double at every
    // level. The due runs of one runPending and the deferred plays of one frame share one.
    static constexpr int kMaxPlayCopies = 2 * kMaxCount;
    // Particles the system holds at most.
    static constexpr size_t kMaxParticles = 2 * static_cast<size_t>(kMaxCount);
    // Entries each queue (pending, impact and deferred runs, decals) holds at most.
    static constexpr size_t kMaxQueued = 2 * static_cast<size_t>(kMaxCount);

    // The limits above, each reported once per system when first reached.
    enum class Limit { count, nesting, playCopies, particles, queued };

    AtlasSource atlasSource;
    EffectLoader effectLoader;
    bool noImmediateDecals = false;
    bool decalsOnly = false;
    Vec3 viewOrigin{};
    float rangeScale = 1.0f;
    bool hasView = false;
    std::vector<FxPlane> frustumPlanes;
    Vec3 viewForward{};
    float farCullDistance = 0.0f;
    Vec3 cameraRight{1.0f, 0.0f, 0.0f};
    Vec3 cameraUp{0.0f, 0.0f, 1.0f};
    TraceFn traceFn;
    uint32_t* seed = nullptr;
    uint32_t crtSeed = 1;
    // Each effect once, keyed by its pointer: particles and queued runs point into them.
    std::set<FxEffectPtr> playedEffects;
    std::vector<FxParticle> particles;
    std::vector<FxDecal> decals;
    std::shared_ptr<FxBolt> currentBolt;
    std::vector<PendingRun> pendingRuns;
    std::vector<ImpactRun> impactRuns;
    std::vector<Tracer> tracers;
    std::vector<FxSightBlocker> sightBlockers;
    std::vector<FxModelInst> modelInsts;
    std::vector<FxLight> lights;
    std::vector<FxCloud> clouds;
    std::vector<DeferredPlay> deferredPlays;
    const Vec3* rangeOrigin = nullptr;
    int nesting = 0;            // immediate runner plays under way
    int playDepth = 0;          // plays under way; the outermost sets the copy budget
    int playCopiesLeft = 0;     // of the outermost play under way
    uint32_t warnedLimits = 0;  // a bit per Limit already reported

    void play(const FxEffectPtr& effect, const Vec3& origin, const Vec3& direction, int64_t time);
    void playAxes(const FxEffectPtr& effect, const Vec3& origin, const FxAxes& axes, int64_t time);
    void playBolted(const FxEffectPtr& effect, const std::shared_ptr<FxBolt>& bolt, const FxAxes& axes, int64_t time);
    void clear();

    float frand();
    int32_t crtRand();
    // The default for an empty list, else a draw between its first and second number.
    float range(const std::vector<float>& values, float fallback);
    float elementDelay(const assets::EfxElement& element, int index, int count);
    bool inRange(const assets::EfxElement& element, const Vec3& point) const;
    Vec3 spawnPoint(const assets::EfxElement& element, const Vec3& origin, FxAxes& axes);
    std::pair<int, int> atlasOf(const std::string& material) const;
    void runPending(int64_t now);

    // Particles (fx_particles.cpp).
    void spawnParticle(const assets::EfxElement& element, uint32_t flags, const Vec3& origin, FxAxes axes,
                       int64_t startTime);
    Vec3 velocityAt(const FxParticle& particle, float t, const FxTag* tag) const;
    bool stepEmitter(FxParticle& particle, int64_t now);
    bool physicsStep(FxParticle& particle, int64_t dtMs, const FxTag* tag);
    void emitFx(FxParticle& particle, int64_t dtMs, const FxTag* tag, const Vec3& tagDrift);
    void deathEffect(const FxParticle& particle, bool expired);

    // Frame output (fx_output.cpp).
    // Advances everything to `now` and gives the frame's sprites; refills `lights`,
    // `modelInsts`, `clouds` and `sightBlockers`.
    std::vector<FxSprite> sprites(int64_t now);
    // Removes and gives, in order, the decals due by `now`.
    std::vector<FxDecal> takeDecals(int64_t now);
    void spawnDecals(const assets::EfxElement& element, uint32_t flags, const Vec3& origin, FxAxes axes,
                     int64_t time);
    // Queues a tracer with a chance of 40%, started up to jitter / 2 ms early.
    void addTracer(const Vec3& start, const Vec3& end, int64_t time, int32_t jitter);

    // True the first time the limit is reached in this system.
    bool firstReached(Limit limit);
    // Appends the entry while the queue holds fewer than kMaxQueued; else drops it.
    template <typename Entry>
    void enqueue(std::vector<Entry>& queue, Entry entry);

private:
    void playElement(const assets::EfxElement& element, const Vec3& origin, const FxAxes& axes, int64_t time,
                     const std::shared_ptr<FxBolt>& keptBolt);
    void runRunner(const assets::EfxElement& element, const Vec3& origin, FxAxes axes, float delay, int64_t start,
                   const std::shared_ptr<FxBolt>& keptBolt);
    // A pick from the word list: entry min(floor(frand·n), n−1); empty without a draw.
    std::string pick(const std::vector<std::string>& words);
    // min(floor(frand·n), n−1) for n ≥ 1.
    size_t pickIndex(size_t n);
    // The curve's scale drawn as a range; 1 without a curve or a draw.
    float scaleDraw(const assets::EfxGraph* curve);
    Vec3 offsetDraw(const std::vector<float>& numbers);
};

// A play under way: the outermost one gets a fresh copy budget.
struct FxPlayScope {
    FxSystem& fx;
    explicit FxPlayScope(FxSystem& system) : fx(system) {
        if (fx.playDepth++ == 0) fx.playCopiesLeft = FxSystem::kMaxPlayCopies;
    }
    ~FxPlayScope() { --fx.playDepth; }
    FxPlayScope(const FxPlayScope&) = delete;
    FxPlayScope& operator=(const FxPlayScope&) = delete;
};

template <typename Entry>
void FxSystem::enqueue(std::vector<Entry>& queue, Entry entry) {
    if (queue.size() < kMaxQueued) {
        queue.push_back(std::move(entry));
    } else if (firstReached(Limit::queued)) {
        std::fprintf(stderr, "warning: effect queue above %zu entries, new ones dropped\n", kMaxQueued);
    }
}

// Takes out, in order, the entries whose `time` is due by `now`; the rest keep their order.
template <typename Entry>
std::vector<Entry> fxTakeDue(std::vector<Entry>& entries, int64_t now) {
    std::vector<Entry> due, rest;
    for (Entry& entry : entries) (entry.time <= now ? due : rest).push_back(std::move(entry));
    entries = std::move(rest);
    return due;
}

// v turned about the unit axis k by the angle in degrees.
Vec3 fxRotateAbout(const Vec3& v, const Vec3& k, float degrees);

// Axes for a play along a direction: the direction, a level second axis and their cross.
FxAxes axesFromDirection(const Vec3& direction);
// Axes with the given forward, the second made from a fixed turn of the forward.
FxAxes axesFromForward(const Vec3& forward);
// Leading slashes dropped and ".efx" appended when missing.
std::string fxEffectFileName(std::string_view name);

}  // namespace tlm::game
