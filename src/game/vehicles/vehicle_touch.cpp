/*
 * Handles contact between a moving script vehicle and nearby players, actors and script movers.
 * vehicleTouch runs with the frame's old origin and angles: it culls entities by distance and
 * tests each box against the vehicle's collision map. For each contact it sends "touch" both ways
 * and applies collision damage. It then tries to carry a touched player or actor along with the
 * vehicle, crushing it when no free spot is found. tryPushEntity turns the entity's offset by the
 * frame's angle change and tries that place and twelve nudges around it. collisionDamageAmount
 * holds the formula vehicleTouchDamage uses.
 */
#include "game/vehicles/vehicle_touch.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/rocket_debug.hpp"
#include "game/movers/trajectory.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tlm::game {

namespace {

constexpr uint32_t kMoverTouchContents = 0x2006081;
constexpr uint32_t kActorPushMask = 0x2820011;
constexpr uint32_t kPlayerPushMask = 0x281C011;
// Used wherever an entity is crushed outright.
constexpr int32_t kCrushDamage = 999999;
constexpr float kPushNudge = 4.0f;
// Hits with a heading below 0.8 do nothing; damage grows from zero at that point.
constexpr float kMinHeading = 0.8f;

struct TouchBox {
    Vec3 mins{};
    Vec3 maxs{};
};

// Players and actors use a fixed 30 × 30 box from their feet, 72 high for actors and 70 for
// players.
TouchBox sentientBox(const Entity& e) { return {{-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, e.isActor ? 72.0f : 70.0f}}; }

// A script mover's box: a point, or a brush model's bounds grown to cover every turn it may
// have.
TouchBox moverBox(const World& world, const Entity& e) {
    TouchBox box;
    if (e.classname != "script_brushmodel") return box;
    // A brush model without bounds gets an empty box, like any other mover.
    if (!world.submodelBounds(e.object->get("model").toString(), box.mins, box.maxs)) return {};
    Vec3 half{};
    for (size_t k = 0; k < 3; ++k) half[k] = std::max(std::fabs(box.mins[k]), std::fabs(box.maxs[k]));
    const Vec3 angles = vectorOr0(e.object->get("angles"));
    // With pitch or roll the box may turn any way, so it becomes a cube of the extent's diagonal;
    // e.g. half {10, 10, 5} gives r 15.
    if (angles[0] != 0.0f || angles[2] != 0.0f) {
        const float r = length(half);
        box = {{-r, -r, -r}, {r, r, r}};
    } else if (angles[1] != 0.0f) {
        const float r = std::sqrt(half[0] * half[0] + half[1] * half[1]);
        box.mins[0] = box.mins[1] = -r;
        box.maxs[0] = box.maxs[1] = r;
    }
    return box;
}

// The farthest a corner of the box lies from its origin.
float boxReach(const TouchBox& box) {
    Vec3 corner{};
    for (size_t k = 0; k < 3; ++k) corner[k] = std::max(std::fabs(box.mins[k]), std::fabs(box.maxs[k]));
    return length(corner);
}

// The farthest a point of the collision map lies from the vehicle's origin; unbounded when
// the map has no bounds.
float clipReach(const World& world, const std::string& collmap) {
    TouchBox box;
    // An infinite reach turns off the distance cull below for this vehicle.
    if (!world.submodelBounds(collmap, box.mins, box.maxs)) return std::numeric_limits<float>::infinity();
    return boxReach(box);
}

bool touchCandidate(const World& world, const Entity& e) {
    // Movers count only when their contents share a bit with kMoverTouchContents; players and
    // actors only while alive.
    if (World::isScriptMover(e)) return (world.entityContents(e) & kMoverTouchContents) != 0;
    return (e.isPlayer || e.isActor) && world.isAlive(e);
}

bool pushBlockedByAiState(const Entity& e) {
    if (!e.isActor) return false;
    const ActorAi& ai = e.ai;
    // Scans from index 0 to requestedTop, never past the vector's end.
    for (int32_t i = 0; i <= ai.requestedTop && i < static_cast<int32_t>(ai.requestedStates.size()); ++i) {
        const int32_t state = ai.requestedStates[static_cast<size_t>(i)];
        if (state == kAiScripted || state == kAiNegotiation) return true;
    }
    return false;
}

// True for any player while world.motion.playerLink is set.
bool playerLinked(const World& world, const Entity& e) { return e.isPlayer && world.motion.playerLink.has_value(); }

void crush(World& world, Entity& vehicle, Entity& e, const Vec3& dir) {
    damage(world, e, &vehicle, kCrushDamage, dir, vectorOr0(e.object->get("origin")), "MOD_CRUSH", "none", 0, nullptr);
}

void takePlace(World& world, Entity& pushed, const Vec3& place, const Vec3& angleDelta) {
    pushed.object->set("origin", place);
    if (!pushed.isPlayer || &pushed != world.player) return;
    const Vec3& view = world.localInput.inputAngles;
    // The local player's new origin and turned yaw are also handed on as pending, so his view yaw
    // turns by the vehicle's yaw change.
    world.weapons.pendingPlayerOrigin = place;
    world.weapons.pendingPlayerAngles = Vec3{view[0], view[1] + angleDelta[1], view[2]};
}

}  // namespace

void vehicleTouch(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles) {
    const std::string collmap = world.vehicleCollmap(vehicle);
    if (collmap.empty()) return;
    const Vec3 origin = vectorOr0(vehicle.object->get("origin"));
    const Vec3 angles = vectorOr0(vehicle.object->get("angles"));
    const Vec3 moveDelta = sub(origin, oldOrigin);
    Vec3 angleDelta{};
    for (size_t k = 0; k < 3; ++k) angleDelta[k] = angleSubtract(angles[k], oldAngles[k]);
    // Squared changes below 0.001 count as still; a still vehicle touches but neither pushes nor
    // crushes.
    const bool moved = dot(moveDelta, moveDelta) >= 0.001f || dot(angleDelta, angleDelta) >= 0.001f;
    // Entity clips are synced before any trace against them.
    world.syncEntityClips();

    // A vehicle never touches its own driver.
    const int32_t owner = vehicle.vehicleState ? vehicle.vehicleState->owner : -1;
    const float reach = clipReach(world, collmap);
    // The model number is read from the collmap text after its first character.
    const int32_t model = textToInt(collmap.substr(1));
    const uint32_t solid = world.collision.modelContents(model);
    // Entities spawned by what the touches set off wait for the next frame.
    const size_t count = world.entities.size();
    for (size_t i = 0; i < count; ++i) {
        Entity& e = *world.entities[i];
        if (&e == &vehicle || e.number == owner || e.object->freed) continue;
        const bool mover = World::isScriptMover(e);
        if (!mover && !e.isPlayer && !e.isActor) continue;
        const script::Value at = e.object->get("origin");
        if (!at.is<Vec3>()) continue;
        const TouchBox box = mover ? moverBox(world, e) : sentientBox(e);
        // Too far for the boxes to meet, whatever the turns.
        const Vec3 apart = sub(at.asVector(), origin);
        // Cull on centre distance; e.g. reach 100 and a player box reach of about 73.1 give a
        // limit of about 174.1.
        const float limit = reach + boxReach(box) + 1.0f;
        if (dot(apart, apart) > limit * limit || !touchCandidate(world, e)) continue;
        // The box against the vehicle's own clip: the clip's contents are the vehicle's, not
        // those of the brushes its model is made of.
        const Vec3 p = at.asVector();
        // A zero-length trace asks only whether the box starts inside the clip.
        if (!world.collision.traceModel(model, origin, angles, p, p, box.mins, box.maxs, solid).startSolid) continue;

        // Notifies go out both ways before damage, for movers too.
        world.vm.notify(vehicle.object, "touch", {script::Value(e.object)});
        world.vm.notify(e.object, "touch", {script::Value(vehicle.object)});
        vehicleTouchDamage(world, vehicle, e);

        // Movers, linked entities, a linked player and actors in scripted or negotiation states
        // get touched but never pushed or crushed; none is pushed when the vehicle stood still.
        if (mover || world.motion.links.count(e.number) != 0 || !moved || playerLinked(world, e) ||
            pushBlockedByAiState(e))
            continue;
        if (tryPushEntity(world, e, vehicle, moveDelta, angleDelta)) continue;
        if (rocketDebug())
            world.hooks.print("vehicle " + std::to_string(vehicle.number) + " crushes " + std::to_string(e.number));
        // A failed push crushes with kCrushDamage and no direction.
        crush(world, vehicle, e, {});
    }
}

bool tryPushEntity(World& world, Entity& pushed, Entity& vehicle, const Vec3& moveDelta, const Vec3& angleDelta) {
    const Vec3 vehicleOrigin = vectorOr0(vehicle.object->get("origin"));
    // rel is the entity's offset from the vehicle after moving it by moveDelta.
    const Vec3 rel = sub(add(vectorOr0(pushed.object->get("origin")), moveDelta), vehicleOrigin);
    Vec3 forward{}, right{}, up{};
    anglesToAxis(angleDelta, forward, right, up);
    // The offset is turned by the frame's angle change about the vehicle's origin.
    const Vec3 place = add(add(add(vehicleOrigin, scale(forward, rel[0])), scale(right, -rel[1])), scale(up, rel[2]));

    const TouchBox box = sentientBox(pushed);
    const uint32_t mask = pushed.isActor ? kActorPushMask : kPlayerPushMask;
    // Each test uses the pushed entity's own box and mask and skips the entity itself.
    auto free = [&](const Vec3& p) {
        return !world.collision.trace(p, p, box.mins, box.maxs, mask, pushed.number, false, false).startSolid;
    };
    if (free(place)) {
        takePlace(world, pushed, place, angleDelta);
        return true;
    }
    // Twelve nudges of 4 units: level first, then below, then above, each over the four diagonal
    // xy offsets; the first free one wins.
    for (const float dz : {0.0f, -kPushNudge, kPushNudge}) {
        for (const float dx : {-kPushNudge, kPushNudge}) {
            for (const float dy : {-kPushNudge, kPushNudge}) {
                const Vec3 p = add(place, {dx, dy, dz});
                if (!free(p)) continue;
                takePlace(world, pushed, p, angleDelta);
                return true;
            }
        }
    }
    return false;
}

void vehicleTouchDamage(World& world, Entity& vehicle, Entity& other) {
    const VehicleState* s = vehicle.vehicleState.get();
    // Nothing happens unless collisionDamage is positive; NaN fails this test too.
    if (s == nullptr || s->info == nullptr || !(s->info->collisionDamage > 0.0f)) return;
    if (world.motion.links.count(other.number) != 0 || playerLinked(world, other)) return;
    const float speed = length(s->velocity);
    // A vehicle with no velocity deals no damage.
    if (speed < 0.001f) return;
    const Vec3 dir = scale(s->velocity, 1.0f / speed);
    // A script mover is crushed outright, whatever the heading.
    if (World::isScriptMover(other)) {
        crush(world, vehicle, other, dir);
        return;
    }
    const Vec3 apart = sub(vectorOr0(other.object->get("origin")), vectorOr0(vehicle.object->get("origin")));
    float hx = apart[0], hy = apart[1];
    const float flat = std::sqrt(hx * hx + hy * hy);
    // An entity straight above or below leaves hx and hy at 0, so m is 0 and no damage follows.
    if (flat != 0.0f) {
        hx /= flat;
        hy /= flat;
    }
    // m is the cosine between the flat direction to the entity and the velocity's flat part; any
    // vertical velocity shrinks it.
    const float m = dir[0] * hx + dir[1] * hy;
    if (m < kMinHeading) return;
    // A player hit while the local input's stance is prone is crushed outright.
    if (other.isPlayer && world.localInput.inputStance == Stance::Prone) {
        crush(world, vehicle, other, dir);
        return;
    }
    const int32_t amount = collisionDamageAmount(s->info->collisionDamage, s->info->collisionSpeed, s->freeSpeed, m);
    // Amounts below 1 deal nothing.
    if (amount >= 1)
        damage(world, other, &vehicle, amount, dir, vectorOr0(other.object->get("origin")), "MOD_CRUSH", "none", 0,
               nullptr);
}

int32_t collisionDamageAmount(float collisionDamage, float collisionSpeed, float freeSpeed, float m) {
    // E.g. collisionDamage 100, collisionSpeed 200, freeSpeed 100 and m 1 give ratio 0.5 and 100 ×
    // (0.2 × 0.5 × 5) = 50. A collisionSpeed of 0 gives 0.
    const float ratio = collisionSpeed == 0.0f ? 0.0f : std::min(freeSpeed / collisionSpeed, 1.0f);
    return clampToInt32(collisionDamage * (((m - kMinHeading) * ratio) * 5.0f));
}

}  // namespace tlm::game
