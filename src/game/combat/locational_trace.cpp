/*
 * Finds the nearest thing a shot segment hits by refining a world collision trace with two model
 * passes. The world trace sets Running::best, the fraction of the segment still open;
 * collSurfacePass tests collision surfaces of script models, vehicles and vehicle corpses, then
 * hitBoxPass, only with a priority table, tests posed hit boxes of character clips. Each pass
 * traces only up to best and takes a hit only when strictly nearer, so the last taker is the
 * nearest, and endPos is rebuilt from the final best.
 */
#include "game/combat/locational_trace.hpp"

#include "assets/quat.hpp"
#include "game/collision/coll_surfs.hpp"
#include "game/combat/hit_boxes.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// The box around a body's clip origin that a shot must cross before its hit boxes are posed.
constexpr Vec3 kBodyMins{-64.0f, -64.0f, -32.0f};
// The box spans 128 by 128 units and 104 in height.
constexpr Vec3 kBodyMaxs{64.0f, 64.0f, 72.0f};

struct Segment {
    Vec3 start;
    Vec3 end;
    Vec3 delta;
};

// The running result of the passes.
struct Running {
    TraceResult result;
    // Fraction of start-to-end still open; every accepted hit shortens it.
    float best = 1.0f;
};

bool hasCollSurfaceClass(const Entity& e) {
    return e.classname == "script_model" || e.vehicleState != nullptr || e.classname == "script_vehicle_corpse";
}

// Whether the segment up to `best` comes within the model's reach of its origin.
bool withinReach(const World& world, const std::string& model, const Vec3& origin, const Segment& seg, float best) {
    const auto it = world.models.xmodelBounds.find(model);
    // A model without known bounds is always tested.
    if (it == world.models.xmodelBounds.end()) return true;
    Vec3 extent{};
    // The reach is the length of the largest absolute bound per axis: bounds (-10,-10,0) to
    // (10,10,40) give (10,10,40), about 42.4 units.
    for (size_t a = 0; a < 3; ++a) extent[a] = std::max(std::fabs(it->second.first[a]), std::fabs(it->second.second[a]));
    const Vec3 d = scale(seg.delta, best);
    const float lenSq = dot(d, d);
    // Closest point to the origin on the part of the segment up to best.
    const float t = lenSq > 0.0f ? std::clamp(dot(sub(origin, seg.start), d) / lenSq, 0.0f, 1.0f) : 0.0f;
    return distance(add(seg.start, scale(d, t)), origin) <= length(extent);
}

// Points of the world in the space of a body at `origin` turned by `rotation`.
Vec3 intoBody(const Vec3& p, const Vec3& origin, const assets::Quat& rotation) {
    // Subtracting the origin and rotating by the conjugate undoes the body's placement, so traces
    // run in model space.
    return assets::rotate(assets::conjugate(rotation), sub(p, origin));
}

assets::Quat rotationOf(const Entity& e) {
    const Vec3 angles = vectorOr0(e.object->get("angles"));
    return assets::anglesQuat(angles[0], angles[1], angles[2]);
}

void takeModelHit(Running& run, float fraction, const Vec3& normal, uint32_t contents, uint32_t surfaceFlags,
                  int32_t entity) {
    run.best = fraction;
    TraceResult& r = run.result;
    r.fraction = fraction;
    r.normal = normal;
    r.contents = contents;
    r.surfaceFlags = surfaceFlags;
    // Model hits carry no material and never start solid.
    r.material = -1;
    r.entity = entity;
    r.startSolid = false;
    r.allSolid = false;
    r.modelHit = true;
}

void collSurfacePass(World& world, const Segment& seg, uint32_t mask, int32_t pass, int32_t passOwner, Running& run,
                     int32_t& outLocation) {
    for (Entity* e : world.entityIndex.live) {
        const script::Object& o = *e->object;
        // The pass entity and its owner are never hit.
        if (o.freed || !hasCollSurfaceClass(*e) || e->number == pass || e->number == passOwner) continue;
        // The model first: most script models have none with collision surfaces.
        const script::Value model = o.get("model");
        if (!model.is<std::string>()) continue;
        const std::string& name = model.asString();
        if (world.skeleton(name) == nullptr) continue;
        const auto surfaces = world.models.xmodelCollSurfs.find(name);
        if (surfaces == world.models.xmodelCollSurfs.end() || surfaces->second.empty()) continue;
        // Checked after the cheaper model tests; fake AI and entities whose contents miss the mask
        // are skipped.
        if (keys::kFakeAi.get(o) || (world.entityContents(*e) & mask) == 0) continue;
        const script::Value originValue = o.get("origin");
        if (!originValue.is<Vec3>()) continue;
        const Vec3& origin = originValue.asVector();
        if (!withinReach(world, name, origin, seg, run.best)) continue;
        const assets::Quat q = rotationOf(*e);
        const std::vector<HitBoxModel> models = world.entityModels(*e);
        const CollSurfTraceResult hit = traceCollSurfs(models, intoBody(seg.start, origin, q),
                                                       intoBody(seg.end, origin, q), mask, run.best);
        if (!hit.hit || !(hit.fraction < run.best)) continue;
        // The normal is turned back out of model space by the body's rotation.
        takeModelHit(run, hit.fraction, assets::rotate(q, hit.normal), world.entityContents(*e), hit.surfaceFlags,
                     e->number);
        // A collision surface carries no hit location.
        outLocation = 0;
    }
}

// The slab test of the segment up to `best` against the box around a body's origin.
bool crossesBodyBox(const Segment& seg, const Vec3& origin, float best) {
    // Slab test clipped to [0, best]: starting 164 units before the origin along x with delta 400,
    // the x slab spans fractions 0.25 to 0.57, so with best 0.2 the box is not crossed.
    float lo = 0.0f, hi = best;
    for (size_t a = 0; a < 3; ++a) {
        const float s = seg.start[a] - origin[a];
        const float d = seg.delta[a];
        // A segment parallel to an axis crosses only when its start lies inside that slab.
        if (d == 0.0f) {
            if (s < kBodyMins[a] || s > kBodyMaxs[a]) return false;
            continue;
        }
        float f0 = (kBodyMins[a] - s) / d, f1 = (kBodyMaxs[a] - s) / d;
        if (f0 > f1) std::swap(f0, f1);
        lo = std::max(lo, f0);
        hi = std::min(hi, f1);
        if (lo > hi) return false;
    }
    return true;
}

void hitBoxPass(World& world, const Segment& seg, uint32_t mask, int32_t pass, int32_t passOwner,
                const HitPriorities& priorities, Running& run, int32_t& outLocation) {
    for (const EntityClip& clip : world.collision.entityClips()) {
        if (!clip.characterClip || CollisionWorld::skipClip(clip, mask, pass, passOwner)) continue;
        const Entity* e = world.entityByNumber(clip.entity);
        if (e == nullptr || !crossesBodyBox(seg, clip.origin, run.best)) continue;
        const assets::Quat q = rotationOf(*e);
        const std::vector<HitBoxModel> models = world.entityModels(*e);
        const HitBoxTraceResult hit = traceHitBoxes(models, intoBody(seg.start, clip.origin, q),
                                                    intoBody(seg.end, clip.origin, q), priorities, run.best);
        if (!hit.hit || !(hit.fraction < run.best)) continue;
        // Hit boxes report no surface flags; the location is the one traceHitBoxes chose by
        // priority.
        takeModelHit(run, hit.fraction, assets::rotate(q, hit.normal), clip.contents, 0, clip.entity);
        outLocation = hit.location;
    }
}

}  // namespace

TraceResult locationalTrace(World& world, const Vec3& start, const Vec3& end, uint32_t contentsMask,
                            const Entity* passEntity, const HitPriorities* priorities, int32_t& outLocation) {
    outLocation = 0;
    const int32_t pass = passEntity ? passEntity->number : -1;
    Running run;
    // Tells the world trace whether a priority table is in use; without one bodies are hit as
    // their clips.
    run.result = world.collision.trace(start, end, {}, {}, contentsMask, pass, priorities != nullptr, true);
    run.best = run.result.fraction;
    // A trace blocked at its start can get no nearer, so the model passes are skipped.
    if (run.best == 0.0f) return run.result;

    const Segment seg{start, end, sub(end, start)};
    const int32_t passOwner = world.collision.ownerOf(pass);
    collSurfacePass(world, seg, contentsMask, pass, passOwner, run, outLocation);
    if (priorities != nullptr) hitBoxPass(world, seg, contentsMask, pass, passOwner, *priorities, run, outLocation);
    // Rebuilt because a model hit sets only the fraction, not endPos.
    run.result.endPos = add(start, scale(seg.delta, run.best));
    return run.result;
}

}  // namespace tlm::game
