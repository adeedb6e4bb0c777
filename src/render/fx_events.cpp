/*
 * Moves the world's queued effect and tracer events into the client effect system, loading effects
 * through a name-keyed cache that keeps failures as nulls. Events tied to an entity tag play on a
 * bolt whose TagFollower takes the tag's pose drawn this pass, else asks the world; it holds
 * pointers to the context's current world and pass counter, so it sees their later values.
 * setFxFrustum hands the effect system the view's four side planes.
 */
#include "render/fx_events.hpp"

#include "assets/efx.hpp"
#include "fs/vfs.hpp"
#include "game/fx/mark_debug.hpp"
#include "game/world/view_time.hpp"
#include "game/world/world.hpp"
#include "render/draw_list.hpp"
#include "util/ascii.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::render {

using tlm::game::FxEffectPtr;
using tlm::game::FxTag;
using tlm::game::Vec3;
using tlm::game::World;

namespace {

constexpr std::string_view kHostPrefix = "file:";

// The effect of the text, or null with a warning when it does not parse.
FxEffectPtr parsedEffect(const std::string& name, std::string_view text) {
    // Parse errors become a logged warning and a null effect, which the callers cache like any
    // other result.
    try {
        return std::make_shared<const assets::EfxEffect>(assets::parseEfx(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "warning: effect %s: %s\n", util::escapeControlBytes(name).c_str(),
                     util::escapeControlBytes(e.what()).c_str());
        return nullptr;
    }
}

// The whole regular file at the path; none for a missing, unreadable or special file.
std::optional<std::string> readRegularFile(const std::string& path) {
    std::error_code error;
    // The error_code overload keeps a missing path from throwing, and the check refuses
    // directories, devices and pipes before they are opened.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

struct TagFollower {
    World& world;
    World* const* currentWorld;
    const World* madeFor;
    const DrawnTagRegistry& tags;
    const int64_t* passCounter;
    int32_t entity;
    std::string tag;
    int64_t lastTime = -1;
    FxTag last;
    bool found = false;

    bool operator()(FxTag& out) {
        // Once the context points at another world, the bolt reports no tag.
        if (*currentWorld != madeFor) return false;
        const auto drawn = tags.drawn.find({entity, tag});
        // A pose drawn in this very pass wins, since frame is compared with the pass counter's
        // current value.
        if (drawn != tags.drawn.end() && drawn->second.frame == *passCounter) {
            out.origin = drawn->second.origin;
            out.axes = drawn->second.axis;
            out.hasAxes = drawn->second.valid;
            return true;
        }
        // The world is asked at most once per level time; lastTime starts at −1 so the first call
        // asks.
        if (world.levelTime != lastTime) {
            lastTime = world.levelTime;
            Vec3 origin{};
            tlm::game::Axis axes = tlm::game::kFxIdentityAxes;
            bool axesKnown = false;
            found = world.entityTagOrientation(entity, tag, origin, axes, axesKnown);
            if (found) {
                last.origin = origin;
                last.axes = axesKnown ? axes : tlm::game::kFxIdentityAxes;
                last.hasAxes = axesKnown;
            }
        }
        // On a miss, out still gets the last found pose, or the default one, while false is
        // returned.
        out = last;
        return found;
    }
};

}  // namespace

// Milliseconds bolted plays start early, from TLM_FX_MS (read once).
int32_t boltedLead() {
    // Initialized once on first call; text that is not a number reads as 0, and values beyond
    // int32 clamp to its ends.
    static const int32_t lead = [] {
        const char* text = std::getenv("TLM_FX_MS");
        if (text == nullptr) return 0;
        errno = 0;
        const long value = std::strtol(text, nullptr, 10);
        if (value > INT32_MAX) return INT32_MAX;
        if (value < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(value);
    }();
    return lead;
}

FxEffectPtr loadEffect(EffectCache& cache, const std::string& name) {
    // A cached null is returned too, so a missing or broken effect is not retried.
    if (const auto it = cache.effects.find(name); it != cache.effects.end()) return it->second;
    FxEffectPtr effect;
    try {
        const std::optional<std::vector<uint8_t>> bytes = cache.vfs != nullptr ? cache.vfs->read(name) : std::nullopt;
        if (bytes) effect = parsedEffect(name, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "warning: effect %s: %s\n", util::escapeControlBytes(name).c_str(),
                     util::escapeControlBytes(e.what()).c_str());
    }
    cache.effects[name] = effect;
    return effect;
}

FxEffectPtr loadUserEffect(EffectCache& cache, const std::string& name) {
    if (!name.starts_with(kHostPrefix)) return loadEffect(cache, name);
    // hostFiles, not the effects map, tells whether the host was read, so a "file:" name that
    // loadEffect cached from the virtual file system is still read from the host once and
    // overwritten.
    if (cache.hostFiles.contains(name)) return cache.effects[name];
    const std::optional<std::string> text = readRegularFile(name.substr(kHostPrefix.size()));
    FxEffectPtr effect = text && !text->empty() ? parsedEffect(name, *text) : nullptr;
    cache.hostFiles.insert(name);
    cache.effects[name] = effect;
    return effect;
}

std::shared_ptr<tlm::game::FxBolt> entityTagBolt(World& world, World* const* currentWorld,
                                                 const DrawnTagRegistry& tags, const int64_t* passCounter,
                                                 int32_t entity, const std::string& tag) {
    return std::make_shared<tlm::game::FxBolt>(
        TagFollower{world, currentWorld, &world, tags, passCounter, entity, tag, -1, FxTag{}, false});
}

void pumpEffectEvents(SceneDrawContext& context, EffectCache& cache) {
    if (context.world == nullptr || context.effects == nullptr) return;
    World& world = *context.world;
    tlm::game::FxSystem& fx = *context.effects;
    const int64_t now = context.spriteTime.value_or(tlm::game::viewTime(world.levelTime, context.frameAlpha));
    // Moved out rather than copied, leaving the world's queue empty.
    const std::vector<tlm::game::FxEvent> events = std::exchange(world.outbox.fxEvents, {});
    const bool markDebug = tlm::game::markDebug();
    for (const tlm::game::FxEvent& event : events) {
        if (markDebug) std::fprintf(stderr, "fx event %s\n", util::escapeControlBytes(event.name).c_str());
        if (event.entity < 0 || event.tag.empty()) {
            // The decal switches hold for this one play only and are reset so they do not leak
            // into later events.
            fx.noImmediateDecals = event.noDecals;
            fx.decalsOnly = event.decalsOnly;
            fx.play(loadEffect(cache, event.name), event.origin, event.direction, now);
            fx.noImmediateDecals = false;
            fx.decalsOnly = false;
            continue;
        }
        // Records the tag as bolted in the same registry the bolt reads drawn poses from.
        context.tagRecorder.bolted[event.entity].insert(event.tag);
        const auto bolt =
            entityTagBolt(world, &context.world, context.tagRecorder, &context.passCounter, event.entity, event.tag);
        fx.playBolted(loadEffect(cache, event.name), bolt, tlm::game::axesFromDirection(event.direction),
                      now - boltedLead());
    }
    const std::vector<tlm::game::TracerEvent> tracers = std::exchange(world.outbox.tracerEvents, {});
    for (const tlm::game::TracerEvent& tracer : tracers) fx.addTracer(tracer.start, tracer.end, now, 0);
}

void setFxFrustum(tlm::game::FxSystem& fx, const Camera& camera, float aspect) {
    using tlm::game::add;
    using tlm::game::scale;
    using tlm::game::sub;
    const Vec3 f = camera.forward();
    const Vec3 r = camera.right();
    const Vec3 u = tlm::game::cross(r, f);
    // The same vertical half-tangent as viewProj, 0.75 · tan(fov/2); th widens it by the aspect.
    const float tv = 0.75f * std::tan(camera.fov * 0.5f * tlm::game::kDegToRad);
    const float th = aspect * tv;
    // Left, right, top and bottom normals, each at right angles to its edge ray, e.g. (f·th +
    // r)·(f − th·r) = 0, and pointing inward. Roll is ignored, and looking straight up or down
    // zeroes r and u, so all four turn into forward.
    const Vec3 normals[4] = {add(scale(f, th), r), sub(scale(f, th), r), sub(scale(f, tv), u), add(scale(f, tv), u)};
    fx.frustumPlanes.clear();
    for (const Vec3& n : normals) {
        const Vec3 unit = tlm::game::normalized(n);
        fx.frustumPlanes.push_back({unit, tlm::game::dot(unit, camera.origin)});
    }
}

}  // namespace tlm::render
