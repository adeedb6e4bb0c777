/*
 * Ends a gunner's hold on a turret and detects when an obstruction should make an AI gunner leave.
 * releaseTurret clears the turret side, the other functions start from the actor's usedTurret
 * reference, and turretObstruction either sends the gunner away through the same release path or
 * narrows the turret's side arc by one degree per call.
 */
#include "game/turrets/turret_release.hpp"

#include "game/ai/ai_states.hpp"
#include "game/ai/sentient.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cstdio>

namespace tlm::game {

namespace {

// A gunner must have been in its base state at least this long before a bump counts.
constexpr int64_t kObstructionGraceMs = 1000;

bool seatOffsetZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// Formats into 256 bytes, longer text cut, and prints.
template <typename... Args>
void printTurretWarning(World& world, const char* format, Args... args) {
    char buffer[256];
    // snprintf cuts longer output to 255 characters plus the terminator.
    std::snprintf(buffer, sizeof buffer, format, args...);
    world.hooks.print(buffer);
}

// Only an axis and allies pair counts as opposed; any other team text counts as not opposed.
bool opposedTeams(const std::string& a, const std::string& b) {
    return (a == "axis" && b == "allies") || (a == "allies" && b == "axis");
}

}  // namespace

void releaseTurret(World& world, Entity& turret) {
    TurretState& t = *turret.turret;
    // turret_deactivate is sent only for an in-use turret, while turretownerchange is sent on
    // every call.
    if (t.inUse) world.vm.notify(turret.object, "turret_deactivate", {});
    t.inUse = false;
    t.owner.reset();
    t.flags &= ~kTurretDropActive;
    world.vm.notify(turret.object, "turretownerchange", {});
}

void releaseUsedTurret(World& world, Entity& actor) {
    Entity* turret = actor.usedTurret ? world.entityOf(script::Value(actor.usedTurret)) : nullptr;
    if (turret && turret->turret && turret->turret->inUse && turret->turret->owner == actor.object)
        releaseTurret(world, *turret);
}

void turretStateFinish(World& world, Entity& actor) {
    releaseUsedTurret(world, actor);
    actor.usedTurret.reset();
}

void leaveTurret(World& world, Entity& actor) {
    turretStateFinish(world, actor);
    aiSetState(world, actor, kAiExposed);
}

bool turretObstruction(World& world, Entity& actor, Entity& turret) {
    TurretState& t = *turret.turret;
    const int32_t blocker = actor.ai.bumpedEntityNum;
    if (blocker == kNoEntityNumber || world.levelTime - actor.ai.baseStateTime < kObstructionGraceMs) return false;
    // A turret aimed outside its own arcs is not treated as obstructed.
    if (!(t.topArc <= t.pitch && t.pitch <= t.bottomArc && t.rightArc <= t.yaw && t.yaw <= t.leftArc)) return false;
    if (!seatOffsetZero(t.seatPosOffset) || !seatOffsetZero(t.seatAngleOffset)) return false;

    Entity* other = blocker == kWorldEntityNumber ? nullptr : world.entityByNumber(blocker);
    if (other != nullptr && isSentient(world, *other)) {
        // A player not on the opposing team ends the turret state and is passed in a trigger
        // notify before the actor goes to the exposed state; any other sentient just makes the
        // actor leave.
        if (other->isPlayer &&
            !opposedTeams(actor.object->get("team").toString(), other->object->get("team").toString())) {
            turretStateFinish(world, actor);
            world.vm.notify(actor.object, "trigger", {script::Value(other->object)});
            aiSetState(world, actor, kAiExposed);
            return true;
        }
        leaveTurret(world, actor);
        return true;
    }

    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    bool detach = false;
    // Yaw 0 takes the left branch. The arc on the side the gun points to shrinks by one degree;
    // example: rightArc -30 becomes -29 with a warning showing 29, while rightArc -0.5 would pass
    // 0, so it is set to 0 and the gunner detaches.
    if (t.yaw < 0.0f) {
        t.rightArc += 1.0f;
        if (t.rightArc > 0.0f) {
            t.rightArc = 0.0f;
            detach = true;
        } else {
            printTurretWarning(world, "WARNING: capping rightarc of turret at (%.2f, %.2f, %.2f) to %.2f\n", origin[0],
                         origin[1], origin[2], -t.rightArc);
        }
    } else {
        t.leftArc -= 1.0f;
        if (t.leftArc < 0.0f) {
            t.leftArc = 0.0f;
            detach = true;
        } else {
            printTurretWarning(world, "WARNING: capping leftarc of turret at (%.2f, %.2f, %.2f) to %.2f\n", origin[0],
                         origin[1], origin[2], t.leftArc);
        }
    }
    if (!detach) return false;
    const Vec3 at = vectorOr0(actor.object->get("origin"));
    printTurretWarning(world,
                 "WARNING: AI %d at (%.2f, %.2f, %.2f) with turret angles (%.2f, %.2f) detaching from turret due to "
                 "obstruction\n",
                 actor.number, at[0], at[1], at[2], t.pitch, t.yaw);
    leaveTurret(world, actor);
    return true;
}

}  // namespace tlm::game
