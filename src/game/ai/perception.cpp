/*
 * Works out what each actor sees and keeps it in per-pair SentientInfo records. sightEye caches an
 * eye point and a flat facing per entity per level time, taken from a tag_eye bone when an actor's
 * model has one. sightCheck applies the viewer's cone and range, traces only when those pass, and
 * records the result; for an actor target it fills the reverse record from the same trace.
 * updatePerception orders enemy-team candidates by time since their last check over distance and
 * stops at the first that passes the cone and range test, so its loop runs at most one sight
 * trace.
 */
#include "game/ai/perception.hpp"

#include "assets/xmodel.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/sentient.hpp"
#include "game/ai/threat.hpp"
#include "game/combat/impacts.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tlm::game {

namespace {

constexpr float kActorEyeHeight = 64.0f;
// Checks of a sentient less than this long ago count for nothing in the priority.
constexpr int64_t kRecheckGraceMs = 100;

// The eye of a model that has "tag_eye": placed by the entity's origin and angles.
bool modelSightEye(World& world, const Entity& e, const Vec3& origin, const Vec3& angles, Vec3& eye, Vec3& dir) {
    for (const HitBoxModel& m : world.entityModels(e)) {
        const size_t bones = std::min({m.parts->bones.size(), m.positions.size(), m.rotations.size()});
        for (size_t i = 0; i < bones; ++i) {
            if (!util::equalsIgnoreAsciiCase(m.parts->bones[i].name, "tag_eye")) continue;
            const assets::Quat q = assets::anglesQuat(angles[0], angles[1], angles[2]);
            eye = add(origin, assets::rotate(q, m.positions[i]));
            const Vec3 f = assets::rotate(assets::multiply(q, m.rotations[i]), {1.0f, 0.0f, 0.0f});
            const float flat = f[0] * f[0] + f[1] * f[1];
            if (flat > 0.0f) {
                const float l = std::sqrt(flat);
                dir = {f[0] / l, f[1] / l, 0.0f};
            }
            return true;
        }
    }
    return false;
}

void computeSightEye(World& world, Entity& e) {
    const Vec3 origin = vecField(*e.object, "origin");
    const Vec3 angles = vecField(*e.object, "angles");
    const float yaw = angles[1] * kDegToRad;
    Vec3 dir{std::cos(yaw), std::sin(yaw), 0.0f};
    // Actors start 64 units above their origin, facing their yaw; only actors with a string model
    // look for an eye bone.
    Vec3 eye = e.isActor ? add(origin, {0.0f, 0.0f, kActorEyeHeight}) : world.eyePosition(e);
    const script::Value* model = e.object->find("model");
    if (e.isActor && model != nullptr && model->is<std::string>()) modelSightEye(world, e, origin, angles, eye, dir);
    e.sightEyePos = eye;
    e.sightEyeDir = dir;
}

// Where the owner learnt that `other` is, now.
void learnInto(const World& world, SentientInfo& info, const Entity& owner, const Entity& other) {
    info.lastKnownTime = world.levelTime;
    info.knownPosition = vecField(*other.object, "origin");
    info.knownNode = other.sentientNodeIndex;
    info.ownerPosition = vecField(*owner.object, "origin");
}

bool sightLineClear(const World& world, const Vec3& from, const Vec3& to, int32_t skipA, int32_t skipB) {
    return !world.collision.sightBlocked(from, to, {}, {}, kSightMask, skipA, skipB) &&
           fxVisibility(world, from, to) >= kMinSightVisibility;
}

struct SightCandidate {
    Entity* entity;
    float priority;
};

}  // namespace

bool fieldHoldsEntity(const script::Object& o, const std::string& field, const Entity& e) {
    const script::Value* v = o.find(field);
    return v != nullptr && v->is<script::ObjectPtr>() && v->asObject() == e.object;
}

// Creates the record on first use, keyed by the other entity's script object id.
SentientInfo& sentientRecord(Entity& owner, const Entity& other) { return owner.knownSentients[other.object->id]; }

const SentientInfo* findSentientRecord(const Entity& owner, const Entity& other) {
    const auto it = owner.knownSentients.find(other.object->id);
    return it == owner.knownSentients.end() ? nullptr : &it->second;
}

Vec3 sightEye(World& world, Entity& e, Vec3* direction) {
    // Computed at most once per level time; later calls in the same frame return the cached eye
    // even if the entity has moved since.
    if (e.sightCacheTime != world.levelTime) {
        e.sightCacheTime = world.levelTime;
        computeSightEye(world, e);
    }
    if (direction != nullptr) *direction = e.sightEyeDir;
    return e.sightEyePos;
}

// range is a squared distance and is also capped by the fog sight limit; a zero range or zero
// fovCosine skips that test. The cone keeps points with along ≥ 0 and along² ≥ cos²·d². With
// fovCosine 0.5, direction (1,0,0) and d = (1,1,0), 1 ≥ 0.5, so the point is inside.
bool sightTest(const World& world, const Vec3& eye, const Vec3& direction, const Vec3& point, float fovCosine,
               float range) {
    const Vec3 d = sub(point, eye);
    const float d2 = dot(d, d);
    if (range != 0.0f && (d2 > range || d2 > world.fog.fogSightLimitSq)) return false;
    if (fovCosine != 0.0f) {
        const float along = dot(direction, d);
        if (along < 0.0f || along * along < fovCosine * fovCosine * d2) return false;
    }
    return true;
}

bool actorSightClear(const World& world, const Entity& viewer, const Entity& target, const Vec3& from,
                     const Vec3& to, float range) {
    const Vec3 d = sub(to, from);
    const float d2 = dot(d, d);
    if (range != 0.0f && (d2 > range || d2 > world.fog.fogSightLimitSq)) return false;
    return sightLineClear(world, from, to, viewer.number, target.number);
}

bool sightCheck(World& world, Entity& viewer, Entity& target) {
    Vec3 viewerDir{};
    Vec3 targetDir{};
    const Vec3 viewerEye = sightEye(world, viewer, &viewerDir);
    const Vec3 targetEye = sightEye(world, target, &targetDir);
    const script::Object& vo = *viewer.object;
    // The current and favourite enemy are tested for range only, without the view cone.
    const bool exempt = fieldHoldsEntity(vo, "enemy", target) || fieldHoldsEntity(vo, "favoriteenemy", target);
    const float cosine = exempt ? 0.0f : fieldFloat(vo, "fovcosine");
    const bool traced = sightTest(world, viewerEye, viewerDir, targetEye, cosine, fieldFloat(vo, "maxsightdistsqrd"));
    const bool visible = traced && sightLineClear(world, viewerEye, targetEye, viewer.number, target.number);

    const int64_t now = world.levelTime;
    SentientInfo& info = sentientRecord(viewer, target);
    info.sees = visible;
    info.lastCheckTime = now;
    // Returns whether the cone and range test passed, not whether the target is visible. A blocked
    // line leaves sees false and lastSeenTime unchanged.
    if (!visible) return traced;
    info.lastSeenTime = now;
    // An actor that has used a turret keeps its ignoreUntil when it sees the target.
    if (!viewer.usedTurret) info.ignoreUntil = 0;
    learnInto(world, info, viewer, target);

    // The target's view of the viewer, from the same trace.
    if (!target.isActor || target.usedTurret) return traced;
    const script::Object& to = *target.object;
    const bool back = sightTest(world, targetEye, targetDir, viewerEye, fieldFloat(to, "fovcosine"),
                                fieldFloat(to, "maxsightdistsqrd"));
    // The reverse record gets only the target's own cone and range test; a failure still marks it
    // checked now.
    SentientInfo& reverse = sentientRecord(target, viewer);
    reverse.sees = back;
    reverse.lastCheckTime = now;
    if (back) {
        reverse.lastSeenTime = now;
        reverse.ignoreUntil = 0;
        learnInto(world, reverse, target, viewer);
    }
    return traced;
}

bool seesWithin(World& world, Entity& viewer, Entity& target, int64_t windowMs) {
    const SentientInfo* info = findSentientRecord(viewer, target);
    // A check made within windowMs is reused; a lastCheckTime of 0 means never checked.
    if (info != nullptr && info->lastCheckTime != 0 && info->lastCheckTime + windowMs >= world.levelTime)
        return info->sees;
    sightCheck(world, viewer, target);
    return sentientRecord(viewer, target).sees;
}

Entity* actorEnemy(const World& world, const Entity& actor) { return world.entityOf(actor.object->get("enemy")); }

bool seesEnemyRecently(World& world, Entity& actor, int64_t windowMs) {
    Entity* enemy = world.entityOf(actor.object->get("enemy"));
    return enemy != nullptr && seesWithin(world, actor, *enemy, windowMs);
}

void updatePerception(World& world, Entity& actor) {
    if (!world.isAlive(actor)) return;
    if (Entity* enemy = world.entityOf(actor.object->get("enemy")); enemy != nullptr && !isSentient(world, *enemy))
        setEnemy(world, actor, nullptr, true);
    const int32_t team = aiTeamNumber(*actor.object);
    if (team != 1 && team != 2) return;
    const int32_t enemyTeam = kAiEnemyTeam[static_cast<size_t>(team)];

    const int64_t now = world.levelTime;
    const Vec3 origin = vecField(*actor.object, "origin");
    std::vector<SightCandidate> candidates;
    for (Entity* other : world.entityIndex.live) {
        if (other == &actor || !isSentient(world, *other) || aiTeamNumber(*other->object) != enemyTeam) continue;
        const Vec3 d = sub(vecField(*other->object, "origin"), origin);
        const float d2 = dot(d, d);
        if (d2 == 0.0f) continue;
        const SentientInfo& info = sentientRecord(actor, *other);
        // Priority is the time since the last check, less 100 ms, per unit of distance. A check
        // 600 ms ago at 250 units gives 500 / 250 = 2; a check 50 ms ago gives 0. Sentients at the
        // actor's own origin are skipped.
        const int64_t waited = std::max<int64_t>(now - info.lastCheckTime - kRecheckGraceMs, 0);
        const float priority = static_cast<float>(waited) / std::sqrt(d2);
        // An origin that is not a number must not break the sort's ordering.
        candidates.push_back({other, priority == priority ? priority : 0.0f});
    }
    // stable_sort keeps entity order among equal priorities, such as all those checked within the
    // grace period.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SightCandidate& a, const SightCandidate& b) { return a.priority > b.priority; });
    for (const SightCandidate& c : candidates) {
        const SentientInfo* info = findSentientRecord(actor, *c.entity);
        // Skips targets already checked this frame, for instance by another actor's reverse check.
        if (info != nullptr && info->lastCheckTime != 0 && info->lastCheckTime >= now) continue;
        // The first candidate to pass the cone and range test gets this update's trace; candidates
        // that fail cost no trace.
        if (sightCheck(world, actor, *c.entity)) break;
    }
    selectEnemy(world, actor);
    updateLastEnemySightPos(world, actor);
}

void actorLearns(World& world, Entity& owner, const Entity& other) {
    learnInto(world, sentientRecord(owner, other), owner, other);
}

bool actorKnowsRecently(const World& world, const Entity& owner, const Entity& other, int64_t windowMs) {
    const SentientInfo* info = findSentientRecord(owner, other);
    // A lastKnownTime of 0 means never learnt, so such a record never counts.
    return info != nullptr && info->lastKnownTime >= 1 && world.levelTime - info->lastKnownTime < windowMs;
}

// Returns the node nearest the point within radius, or -1. Because the test uses <=, ties go to
// the later index, and a radius of 0 matches only an exact position.
int32_t nearestNodeWithin(const World& world, const Vec3& point, float radius) {
    const std::vector<Vec3>& positions = world.pathGraph.positions;
    int32_t best = -1;
    float bestDistance = radius * radius;
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3 d = sub(positions[i], point);
        const float d2 = dot(d, d);
        if (d2 <= bestDistance) {
            best = static_cast<int32_t>(i);
            bestDistance = d2;
        }
    }
    return best;
}

}  // namespace tlm::game
