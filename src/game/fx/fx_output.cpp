// The effect system's frame output: sprites, lights, model instances, clouds and sight
// blockers from the live particles and tracers, the decal records and the tracer queue.

#include "game/fx/fx_system.hpp"
#include "game/fx/mark_debug.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

namespace tlm::game {

using assets::EfxElement;
using assets::EfxFlag;
using assets::EfxGraph;

namespace {

// Every tracer sprite uses this one material, drawn white at full alpha.
constexpr std::string_view kTracerMaterial = "gfx/misc/tracer";
// addTracer sets a tracer's duration to len / 5 ms, so the beam start reaches the far end just as
// the tracer expires: 1000 units last 200 ms.
constexpr float kTracerSpeed = 5.0f;  // units per ms
// tracer() draws min(remaining length, 300), so the streak shortens over its last 300 units.
constexpr float kTracerStreak = 300.0f;

// A direction fixed at spawn in the spawn tag, turned as far as the tag has turned since.
Vec3 turnedWithTag(const FxParticle& p, const FxTag& tag, const Vec3& v) {
    // dirToTagSpace expresses v in the spawn tag's axes, and alongAxes rebuilds it from the
    // current axes, so a direction set at spawn follows the tag's rotation.
    return alongAxes(tag.axes, dirToTagSpace(p.spawnTag, v));
}

// True only when the first number is nonzero after truncation toward zero: {0.5} gives false,
// {-1.2} gives true, and an empty list gives false.
bool nonZeroInteger(const std::vector<float>& numbers) {
    return !numbers.empty() && std::trunc(numbers[0]) != 0.0f;
}

// A NaN input fails both comparisons and comes back unchanged.
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// trunc(v · 255) held to a byte.
uint8_t byteOf(float v) { return static_cast<uint8_t>(v > 1.0f ? 255 : v >= 0.0f ? static_cast<int>(v * 255.0f) : 0); }

// One particle's curves at its life fraction, each blended with its rand curve under its flag.
struct Curves {
    // The element's cached curve set, looked up by key on each sample.
    const FxElementValues& values;
    const FxParticle& p;
    // The element's flag bits; a rand curve takes part only when its flag is set here.
    uint32_t flags;
    // The life fraction from FxFrameBuilder::particle, capped at 1.
    float t;

    // The curve's column at t, `fallback` without the curve.
    float at(FxCurveKey key, FxCurveKey randKey, uint32_t flag, float factor, int column, float fallback) const {
        // The result moves from the base sample toward the rand sample by the particle's factor,
        // which spawnParticle draws with frand when the flag is set. For example, base 0.2, rand
        // 0.6 and factor 0.5 give 0.4. A missing rand curve leaves the base sample.
        const EfxGraph* curve = values.of(key);
        if (curve == nullptr) return fallback;
        const float v = curve->sample(t, column);
        const EfxGraph* rand = (flags & flag) ? values.of(randKey) : nullptr;
        return rand == nullptr ? v : v + (rand->sample(t, column) - v) * factor;
    }
    // Channel k of the colour; with no rgb curve it is 1, that is, white.
    float rgb(int k) const { return at(FxCurveKey::rgb, FxCurveKey::rgbrand, EfxFlag::useRandomColors, p.randColor, k, 1.0f); }
    float alpha() const {
        return at(FxCurveKey::alpha, FxCurveKey::alpharand, EfxFlag::useRandomAlpha, p.randAlpha, 0, 1.0f);
    }
    // The result is scaled by sizeScale, which is drawn once per particle from the size curve's
    // scale range.
    float size() const {
        return at(FxCurveKey::size, FxCurveKey::sizerand, EfxFlag::useRandomSize, p.randSize, 0, 1.0f) * p.sizeScale;
    }
    // "size2" when "nonuniformscale" asks for it, else the size.
    float size2() const {
        // Only a nonzero first nonuniformscale number enables the second size; otherwise the width
        // equals the size.
        if (!nonZeroInteger(values.of(FxNumberKey::nonuniformscale))) return size();
        return at(FxCurveKey::size2, FxCurveKey::size2rand, EfxFlag::useRandomSize2, p.randSize2, 0, 1.0f) *
               p.size2Scale;
    }
    // Length uses lengthScale, which spawnParticle draws only for Tail, Cylinder and Cloud
    // elements.
    float length() const {
        return at(FxCurveKey::length, FxCurveKey::lengthrand, EfxFlag::useRandomLength, p.randLength, 0, 1.0f) *
               p.lengthScale;
    }
    // With no curve the rate falls back to 0, so a cloud without one does not turn.
    float rotationDelta() const {
        return at(FxCurveKey::rotationdelta, FxCurveKey::rotationdeltarand, EfxFlag::useRandomRotationDelta,
                  p.randRotationDelta, 0, 0.0f);
    }
    // The integral of "rotationdelta" from 0 to t, blended like a sample; 0 without the curve.
    float rotationDeltaIntegral() const {
        const EfxGraph* curve = values.of(FxCurveKey::rotationdelta);
        if (curve == nullptr) return 0.0f;
        const float v = curve->integral(t, 0);
        const EfxGraph* rand =
            (flags & EfxFlag::useRandomRotationDelta) ? values.of(FxCurveKey::rotationdeltarand) : nullptr;
        return rand == nullptr ? v : v + (rand->integral(t, 0) - v) * p.randRotationDelta;
    }
};

// Sphere test: the point is outside when it lies more than radius behind any plane. A signed
// distance of −20 is culled with radius 16 and kept with radius 25.
bool outsideFrustum(const std::vector<FxPlane>& planes, const Vec3& point, float radius) {
    return std::any_of(planes.begin(), planes.end(),
                       [&](const FxPlane& plane) { return dot(plane.normal, point) - plane.dist < -radius; });
}

// Far culling applies only when the element lacks disableFarPlaneCulling and farCullDistance is
// positive. Depth is measured along viewForward, so a sphere is culled once its near side is past
// that distance.
bool beyondFar(const FxSystem& fx, uint32_t flags, const Vec3& point, float radius) {
    return !(flags & EfxFlag::disableFarPlaneCulling) && fx.farCullDistance > 0.0f &&
           dot(fx.viewForward, sub(point, fx.viewOrigin)) > fx.farCullDistance + radius;
}

// normalize((start − view) × (end − view)); zero when the product is.
Vec3 beamFacing(const FxSystem& fx, const Vec3& start, const Vec3& end) {
    // The result is perpendicular to the plane through the view origin and the beam, so a beam
    // pointing straight at the viewer yields zero.
    return normalized(cross(sub(start, fx.viewOrigin), sub(end, fx.viewOrigin)));
}

// Exact comparison, used to drop beams whose facing vector normalized to zero.
bool isZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// The sheet frame's texture rectangle; the particle's loop count runs out here.
void sheetRectangle(FxSystem& fx, FxParticle& p, const std::string& material, int64_t now, FxSprite& sprite) {
    // Without a material or a valid atlas, or with a single frame, the sprite keeps its default
    // rectangle.
    if (material.empty()) return;
    const auto [rows, columns] = fx.atlasOf(material);
    if (columns < 1 || rows < 1) return;
    const int64_t n = static_cast<int64_t>(rows) * columns;
    if (n == 1) return;
    // Frames played are frameRate (frames per ms) times the particle's age, truncated: a rate of
    // 0.02 over 450 ms gives 9.
    const int64_t played = fxToInt32(static_cast<double>(p.frameRate) * static_cast<double>(now - p.spawnTime));
    int64_t frame = p.startFrame + played;
    // Loop mode 1 plays loopTimes extra passes and then holds the last frame. With 4 frames and
    // loopTimes 2, frames 4–11 wrap to 0–3; at frame 12 loopTimes drops to 0, so this and every
    // later call show frame 3. Loop mode 0 wraps forever.
    if (p.loopMode == 1) {
        if (p.loopTimes < 1) {
            frame = n - 1;
        } else if (frame >= n) {
            if (frame < n * (1 + static_cast<int64_t>(p.loopTimes))) {
                frame %= n;
            } else {
                p.loopTimes = 0;
                frame = n - 1;
            }
        }
    } else if (p.loopMode == 0 && frame >= n) {
        frame %= n;
    }
    // Frames run row by row. With 4 columns and 2 rows, frame 5 gives u 0.25 and v 0.5, in a cell
    // 0.25 wide and 0.5 tall.
    const float u = static_cast<float>(frame % columns) / static_cast<float>(columns);
    const float v = static_cast<float>(frame / columns) / static_cast<float>(rows);
    sprite.uvLeft = u;
    sprite.uvTop = v;
    sprite.uvRight = u + 1.0f / static_cast<float>(columns);
    sprite.uvBottom = v + 1.0f / static_cast<float>(rows);
}

bool skipped(const char* skip, const EfxElement& element) {
    // skip comes from TLM_FX_SKIP and must match the type or name exactly; a null skip hides
    // nothing. Only drawn sprites check it, so lights, clouds, models, sight blockers and tracers
    // still appear.
    return skip != nullptr && (element.type == skip || element.name == skip);
}

// Prints to stderr the number of particles whose spawn time is still ahead, their longest wait and
// the longest life. When TLM_FX_HIST is set (read once), it adds the 12 most common combinations
// of type, name and first shader; the stable sort keeps ties in the map's key order.
void debugLines(const FxSystem& fx, int64_t now) {
    size_t waiting = 0;
    long long maxWait = 0, maxLife = 0;
    for (const FxParticle& p : fx.particles) {
        if (p.spawnTime > now) {
            ++waiting;
            maxWait = std::max<long long>(maxWait, p.spawnTime - now);
        }
        maxLife = std::max<long long>(maxLife, p.deathTime - p.spawnTime);
    }
    std::fprintf(stderr, "fx: %zu particles, %zu waiting (max %lld ms), max life %lld, pending runs %zu\n",
                 fx.particles.size(), waiting, maxWait, maxLife, fx.pendingRuns.size());
    static const bool hist = std::getenv("TLM_FX_HIST") != nullptr;
    if (!hist) return;
    std::map<std::string, size_t> counts;
    for (const FxParticle& p : fx.particles) {
        const std::vector<std::string>& shaders = fxValuesOf(*p.element).of(FxWordKey::shaders);
        ++counts[p.element->type + " " + p.element->name + " " + (shaders.empty() ? "-" : shaders[0])];
    }
    std::vector<std::pair<std::string, size_t>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > 12) sorted.resize(12);
    for (const auto& [text, count] : sorted)
        std::fprintf(stderr, "fx hist %6zu %s\n", count, util::escapeControlBytes(text).c_str());
}

// The frame record of one live particle: a cloud, a model instance, a light, a sight blocker
// or a sprite.
struct FxFrameBuilder {
    // Shared system state; the builder appends lights, clouds, model instances and sight blockers
    // to it directly.
    FxSystem& fx;
    int64_t now;
    const char* skip;
    // The sprite list that sprites() returns; both particles and tracers add to it.
    std::vector<FxSprite>& out;

    void particle(FxParticle& p);
    void cloud(FxParticle& p, const Curves& c);
    void emitterModel(FxParticle& p, const Curves& c);
    void drawn(FxParticle& p, const Curves& c);
    void tracer(const FxSystem::Tracer& tracer);
};

// particle() is called only for particles whose spawnTime has come, so t starts at 0.
// spawnParticle puts deathTime at least 1 ms after spawnTime, so life is never 0. Clouds go to
// cloud(), non-tail emitters go to emitterModel() and every other kind goes to drawn().
void FxFrameBuilder::particle(FxParticle& p) {
    const FxElementValues& values = fxValuesOf(*p.element);
    const float life = static_cast<float>(p.deathTime - p.spawnTime);
    const float t = std::min(static_cast<float>(now - p.spawnTime) / life, 1.0f);
    const Curves c{values, p, p.element->flagBits(), t};
    if (p.isCloud) {
        cloud(p, c);
    } else if (p.isEmitter && !p.isTail) {
        emitterModel(p, c);
    } else {
        drawn(p, c);
    }
}

void FxFrameBuilder::cloud(FxParticle& p, const Curves& c) {
    // The position before stepping becomes the cloud's motion point.
    const Vec3 before = p.pos;
    // A failed step (a lost bolt or an impactKills hit) marks the particle killed, and the next
    // sprites() call removes it as not expired.
    if (!fx.stepEmitter(p, now)) {
        p.killed = true;
        return;
    }
    const float size = c.size();
    const float width = c.size2();
    const float height = nonZeroInteger(c.values.of(FxNumberKey::uselength)) ? c.length() : width;
    // Rotation advances by rate × rotationDeltaScale × elapsed ms × 0.01 since the last frame: a
    // rate of 2 over 50 ms at scale 1 adds 1.
    p.cloudRotation += c.rotationDelta() * p.rotationDeltaScale * static_cast<float>(now - p.cloudTime) * 0.01f;
    p.cloudTime = now;
    Vec3 origin = p.pos;
    if (p.bolt) {
        FxTag tag;
        // A bolt that cannot report its tag skips this frame's cloud but keeps the particle alive.
        if (!(*p.bolt)(tag)) return;
        origin = fromTagSpace(tag, p.pos);
    }
    // The culling radius covers the size plus the larger extent: size 10, width 20 and height 30
    // give 40.
    const float radius = size + std::max(width, height);
    if (fx.hasView && (outsideFrustum(fx.frustumPlanes, origin, radius) || beyondFar(fx, c.flags, origin, radius)))
        return;
    FxCloud cloud;
    const std::vector<std::string>& shaders = c.values.of(FxWordKey::shaders);
    // An out-of-range shaderIndex is held to the last shader.
    if (!shaders.empty()) cloud.material = shaders[std::min<size_t>(static_cast<size_t>(p.shaderIndex), shaders.size() - 1)];
    cloud.origin = origin;
    cloud.motionPoint = before;
    // Each identity axis is turned about the cloud's random axis by the accumulated rotation.
    for (size_t k = 0; k < 3; ++k) cloud.axes[k] = fxRotateAbout(kFxIdentityAxes[k], p.cloudAxis, p.cloudRotation);
    cloud.size = size;
    cloud.width = width;
    cloud.height = height;
    // Without useAlpha the colour is premultiplied by alpha and the alpha byte is 255, so rgb 1
    // with alpha 0.5 gives 127 and alpha 255. With useAlpha the same inputs give 255 and alpha
    // 127.
    const float a = clamp01(c.alpha());
    for (int k = 0; k < 3; ++k) {
        const float channel = clamp01(c.rgb(k));
        cloud.color[static_cast<size_t>(k)] = byteOf((c.flags & EfxFlag::useAlpha) ? channel : channel * a);
    }
    cloud.color[3] = (c.flags & EfxFlag::useAlpha) ? byteOf(a) : 255;
    fx.clouds.push_back(std::move(cloud));
}

void FxFrameBuilder::emitterModel(FxParticle& p, const Curves& c) {
    // prevPos is recorded before stepping, so it holds the last frame's position.
    p.prevPos = p.pos;
    if (!fx.stepEmitter(p, now)) {
        p.killed = true;
        return;
    }
    // Emitters without a model still step and emit; they just draw nothing.
    if (p.modelName.empty()) return;
    FxModelInst inst;
    inst.model = p.modelName;
    inst.scale = c.size();
    // Unbolted instances keep Euler angles. Bolted ones get a tag-space origin and explicit axes,
    // which are the particle's own axes expressed along the tag's current axes.
    if (!p.bolt) {
        inst.origin = p.pos;
        inst.angles = p.angles;
    } else {
        FxTag tag;
        if (!(*p.bolt)(tag)) return;
        inst.origin = fromTagSpace(tag, p.pos);
        inst.hasAxes = true;
        const Axis own = anglesAxis(p.angles);
        for (size_t k = 0; k < 3; ++k) inst.axes[k] = alongAxes(tag.axes, own[k]);
    }
    fx.modelInsts.push_back(std::move(inst));
}

void FxFrameBuilder::drawn(FxParticle& p, const Curves& c) {
    const EfxElement& element = *p.element;
    // Only Particle, OrientedParticle and Tail elements move; Light, Line, Cylinder and other
    // kinds stay where they spawned.
    const bool particleType = element.type == "Particle" || element.type == "OrientedParticle";
    const bool moving = particleType || p.isTail;
    if (p.isTail) p.prevPos = p.pos;
    if (moving && !fx.stepEmitter(p, now)) {
        p.killed = true;
        return;
    }
    // Position, through the tag when bolted.
    FxTag tag;
    const bool bolted = static_cast<bool>(p.bolt);
    if (bolted && !(*p.bolt)(tag)) return;
    // Moving particles use the simulated position, fixed bolted ones their tag-local offset from
    // spawn, and fixed unbolted ones the world spawn point.
    const Vec3 local = moving ? p.pos : bolted ? p.localOrigin : p.origin;
    const Vec3 P = bolted ? fromTagSpace(tag, local) : local;
    Vec3 lineEnd = p.origin2;
    // A bolted line's far end is taken relative to the spawn tag, then carried by the tag's
    // current origin and axes.
    if (bolted && p.isLine) lineEnd = fromTagSpace(tag, dirToTagSpace(p.spawnTag, sub(p.origin2, p.spawnTag.origin)));

    const float size = c.size();
    // Lights are pushed with unclamped colour and bypass culling, sheet frames and the skip
    // filter.
    if (element.type == "Light") {
        fx.lights.push_back({P, size, {c.rgb(0), c.rgb(1), c.rgb(2)}});
        return;
    }
    FxSprite sprite;
    sprite.pos = P;
    sprite.size = size;
    const std::vector<std::string>& shaders = c.values.of(FxWordKey::shaders);
    if (!shaders.empty())
        sprite.material = shaders[std::min<size_t>(static_cast<size_t>(p.shaderIndex), shaders.size() - 1)];
    float a = clamp01(c.alpha());
    for (int k = 0; k < 3; ++k) sprite.color[static_cast<size_t>(k)] = clamp01(c.rgb(k));
    const bool useAlpha = (c.flags & EfxFlag::useAlpha) != 0;
    // Without useAlpha the colour is premultiplied through a byte and alpha is forced to 1. For
    // example, channel 0.6 becomes byte 153, which times alpha 0.5 truncates to 76, giving 76/255.
    if (!useAlpha) {
        for (int k = 0; k < 3; ++k) {
            float& channel = sprite.color[static_cast<size_t>(k)];
            channel = std::trunc(a * static_cast<float>(byteOf(channel))) / 255.0f;
        }
        a = 1.0f;
    }
    sprite.color[3] = a;
    sheetRectangle(fx, p, sprite.material, now, sprite);
    // Sight blockers are recorded before culling and skipping, with the squared size and 1 − alpha
    // byte / 255. Alpha 0.5 under useAlpha gives byte 127 and about 0.502; without useAlpha the
    // value is 0.
    if (c.flags & EfxFlag::blocksSight) {
        const float A = useAlpha ? std::trunc(a * 255.0f) : 255.0f;
        fx.sightBlockers.push_back({P, size * size, 1.0f - A / 255.0f});
    }

    bool made = true;
    if (particleType) {
        sprite.height = c.size2();
        // Rotation is the spawn rotation plus the rate's integral over the life fraction, scaled
        // by life ms × 0.01: a constant rate of 1 with a 1000 ms life at t 0.5 adds 5.
        sprite.rotation = p.rotation + c.rotationDeltaIntegral() * p.rotationDeltaScale *
                                           static_cast<float>(p.deathTime - p.spawnTime) * 0.01f;
        if (element.type == "OrientedParticle") {
            sprite.oriented = true;
            sprite.normal = bolted ? turnedWithTag(p, tag, p.axes[0]) : p.axes[0];
        }
        // Particles are culled with their size as the radius, and only when a view is set.
        made = !(fx.hasView && (outsideFrustum(fx.frustumPlanes, P, size) || beyondFar(fx, c.flags, P, size)));
    } else if (p.isLine || p.isTail) {
        // A tail end is recomputed only after movement. It lies length units back from the
        // position, toward the previous one, and passes through the tag when bolted.
        if (p.isTail && p.prevPos != p.pos) {
            const Vec3 end = add(p.pos, scale(normalized(sub(p.prevPos, p.pos)), c.length()));
            p.tailEnd = bolted ? fromTagSpace(tag, end) : end;
        }
        sprite.beam = true;
        sprite.beamReverse = true;
        sprite.beamStart = P;
        sprite.beamEnd = p.isLine ? lineEnd : p.tailEnd;
        sprite.beamStartWidth = sprite.beamEndWidth = size;
        if (fx.hasView) sprite.beamDir = beamFacing(fx, sprite.beamStart, sprite.beamEnd);
        // Lines and tails need a view: without one, or when the facing vector is zero, no sprite
        // is made.
        made = fx.hasView && !isZero(sprite.beamDir);
    } else if (element.type == "Cylinder") {
        sprite.tube = true;
        sprite.beamStart = P;
        const Vec3 axis = bolted ? turnedWithTag(p, tag, p.axes[0]) : p.axes[0];
        sprite.beamEnd = add(P, scale(axis, c.length()));
        sprite.beamStartWidth = c.size2();
        sprite.beamEndWidth = size;
        sprite.tubeSides = 8;
        if (fx.hasView) {
            const Vec3 middle = scale(add(sprite.beamStart, sprite.beamEnd), 0.5f);
            const float s = fx.rangeScale == 0.0f ? 1.0f : 1.0f / fx.rangeScale;
            // The side count falls from 32 at the viewer to 8 at 768 scaled units, using
            // 1/rangeScale as the scale unless rangeScale is 0. At 512 units with rangeScale 1
            // there are 16 sides. Cylinders are never culled.
            const float sides = 32.0f * (1.0f - distance(fx.viewOrigin, middle) * s / 1024.0f);
            sprite.tubeSides = sides >= 32.0f ? 32 : sides >= 8.0f ? static_cast<int32_t>(sides) : 8;
        }
    }
    // Element kinds not handled above are emitted as plain sprites at P without culling.
    if (made && !skipped(skip, element)) out.push_back(std::move(sprite));
}

void FxFrameBuilder::tracer(const FxSystem::Tracer& tr) {
    // 100 ms after start the beam begins 500 units along. With a length of 2000 it is min(1500,
    // 300) = 300 long, and once 1900 units have been travelled it is only 100 long.
    const float travelled = static_cast<float>(now - tr.startTime) * kTracerSpeed;
    const float segment = std::min(tr.length - travelled, kTracerStreak);
    FxSprite sprite;
    sprite.color = {1.0f, 1.0f, 1.0f, 1.0f};
    sprite.material = kTracerMaterial;
    sprite.beam = true;
    sprite.beamStart = add(tr.start, scale(tr.direction, travelled));
    sprite.beamEnd = add(sprite.beamStart, scale(tr.direction, segment));
    // The width is 0.8 up to 5500 units from the view, then grows linearly to 50 × 0.8 = 40 at
    // 30000 units and beyond; 10000 units give 8.
    const auto width = [&](const Vec3& end) {
        if (!fx.hasView) return 0.8f;
        const float x = (distance(end, fx.viewOrigin) - 5000.0f) / 25000.0f * 50.0f;
        return x >= 1.0f ? std::min(x, 50.0f) * 0.8f : 0.8f;
    };
    sprite.beamStartWidth = width(sprite.beamStart);
    sprite.beamEndWidth = width(sprite.beamEnd);
    const Vec3 along = sub(sprite.beamEnd, sprite.beamStart);
    // The facing is perpendicular to the beam's projection on the camera's right/up plane. A beam
    // along the view direction projects to zero and is not drawn.
    const float a = dot(along, fx.cameraRight), b = dot(along, fx.cameraUp);
    sprite.beamDir = normalized(sub(scale(fx.cameraRight, b), scale(fx.cameraUp, a)));
    if (!isZero(sprite.beamDir)) out.push_back(std::move(sprite));
}

}  // namespace

std::vector<FxSprite> FxSystem::sprites(int64_t now) {
    // Pending runs start first, so the particles they spawn at now are built this frame.
    runPending(now);
    // Dead particles leave in place, in order; the survivors keep the list's storage.
    size_t kept = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        FxParticle& p = particles[i];
        // Killed particles pass expired = false, so impactKills deaths play no death effect, while
        // expired particles play theirs. Death plays are queued on deferredPlays and started at
        // the end of this call.
        if (p.killed || p.deathTime <= now) {
            deathEffect(p, !p.killed);
            continue;
        }
        if (kept != i) particles[kept] = std::move(p);
        ++kept;
    }
    particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(kept), particles.end());
    std::vector<FxSprite> out;
    // Per-frame outputs are rebuilt from scratch on each call.
    sightBlockers.clear();
    // TLM_FX_DEBUG is read once per process.
    static const bool debug = std::getenv("TLM_FX_DEBUG") != nullptr;
    if (debug) debugLines(*this, now);
    modelInsts.clear();
    lights.clear();
    clouds.clear();

    FxFrameBuilder builder{*this, now, std::getenv("TLM_FX_SKIP"), out};
    // Particles delayed to a later spawn time are kept but not built yet.
    for (FxParticle& p : particles)
        if (p.spawnTime <= now) builder.particle(p);

    // Expired tracers are dropped; jittered ones whose start is still ahead wait.
    std::erase_if(tracers, [now](const Tracer& tr) { return tr.endTime <= now; });
    for (const Tracer& tr : tracers)
        if (tr.startTime <= now) builder.tracer(tr);

    // The queue is moved out and then cleared, because a moved-from vector's contents are
    // unspecified. Plays queued while these run land in the fresh queue for the next call.
    std::vector<DeferredPlay> plays = std::move(deferredPlays);
    deferredPlays.clear();
    // Without a loader, the plays taken out above are discarded.
    if (!effectLoader) return out;
    const FxPlayScope scope(*this);
    for (const DeferredPlay& play : plays) {
        // Unbolted plays start at their stored origin and axes.
        if (!play.bolt) {
            playAxes(effectLoader(play.name), play.origin, play.axes, now);
            continue;
        }
        FxTag tag;
        // A bolted play is dropped when its bolt callback is empty or fails. Otherwise the effect
        // plays at the tag's origin and axes. During the play, currentBolt lets spawnParticle
        // attach relative particles and rangeOrigin points at the stored origin; both are cleared
        // after each play.
        if (!*play.bolt || !(*play.bolt)(tag)) continue;
        currentBolt = play.bolt;
        rangeOrigin = &play.origin;
        const FxEffectPtr effect = effectLoader(play.name);
        playAxes(effect, tag.origin, tag.axes, now);
        rangeOrigin = nullptr;
        currentBolt.reset();
    }
    return out;
}

// Decals queued by spawnDecals leave through fxTakeDue at now.
std::vector<FxDecal> FxSystem::takeDecals(int64_t now) { return fxTakeDue(decals, now); }

void FxSystem::spawnDecals(const EfxElement& element, uint32_t flags, const Vec3& origin, FxAxes axes, int64_t time) {
    const FxElementValues& values = fxValuesOf(element);
    const std::vector<std::string>& shaders = values.of(FxWordKey::shaders);
    // markDebug reports every decal element, including those without shaders, before the empty
    // check.
    if (markDebug()) {
        std::fprintf(stderr, "decal element %s: %zu shaders\n", util::escapeControlBytes(element.name).c_str(),
                     shaders.size());
    }
    if (shaders.empty()) return;
    FxDecal decal;
    decal.origin = spawnPoint(element, origin, axes);
    decal.normal = axes[0];
    decal.rotation = range(values.of(FxNumberKey::rotation), 0.0f);
    decal.time = time;
    // The curve's scale range is drawn whenever the curve exists; under the flag one more
    // draw blends the value at time 0 toward the rand curve.
    const auto value = [&](FxCurveKey key, FxCurveKey randKey, uint32_t flag, int column) {
        const EfxGraph* curve = values.of(key);
        // A scale range of 1 to 3 with frand 0.5 gives 2, and a sample of 0.4 then yields 0.8. A
        // missing curve yields 1 but still consumes the flag's draw.
        const float scaleDrawn = curve == nullptr ? 1.0f : curve->scale[0] + (curve->scale[1] - curve->scale[0]) * frand();
        const float r = (flags & flag) ? frand() : 0.0f;
        if (curve == nullptr) return scaleDrawn;
        const float v = curve->sample(0.0f, column);
        const EfxGraph* rand = (flags & flag) ? values.of(randKey) : nullptr;
        return scaleDrawn * (rand == nullptr ? v : v + (rand->sample(0.0f, column) - v) * r);
    };
    // Colour channels stay unclamped while alpha is held to 0..1. Random draws run per rgb
    // channel, then for alpha, size and the shader pick.
    for (int k = 0; k < 3; ++k)
        decal.color[static_cast<size_t>(k)] = value(FxCurveKey::rgb, FxCurveKey::rgbrand, EfxFlag::useRandomColors, k);
    decal.color[3] = clamp01(value(FxCurveKey::alpha, FxCurveKey::alpharand, EfxFlag::useRandomAlpha, 0));
    decal.size = value(FxCurveKey::size, FxCurveKey::sizerand, EfxFlag::useRandomSize, 0);
    decal.material = shaders[pickIndex(shaders.size())];
    enqueue(decals, std::move(decal));
}

void FxSystem::addTracer(const Vec3& start, const Vec3& end, int64_t time, int32_t jitter) {
    // Any frand() of 0.4 or more skips the tracer.
    if (frand() >= 0.4f) return;
    const float len = distance(end, start);
    // A zero-length tracer has no direction, so none is queued.
    if (len == 0.0f) return;
    int64_t offset = 0;
    // Jitter moves the start earlier by half of a draw modulo jitter: jitter 10 with n 1237 gives
    // 7, halved to 3, so the start is 3 ms earlier.
    if (jitter >= 1) {
        const int32_t n = fxToInt32(static_cast<double>(frand()) * 32768.0);
        offset = -((n % jitter) / 2);
    }
    // len / 5 ms matches kTracerSpeed; for example, 1000 units last 200 ms.
    const int64_t duration = fxToInt32(static_cast<double>(len) / 5000.0 * 1000.0);
    tracers.push_back({start, scale(sub(end, start), 1.0f / len), len, time + offset, time + offset + duration});
}

}  // namespace tlm::game
