/*
 * Advances script movers. runMover steps an entity's origin channel and then its angles channel,
 * writing each trajectory value into the object's field. Once stepMove reports the move finished,
 * it sends the done notify. pruneMovers removes the records whose entity is gone or freed.
 */
#include "game/movers/movers.hpp"

#include "game/movers/trajectory.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

void runChannel(World& world, Entity& e, MoverChannel& channel) {
    if (!channel.active) return;
    const bool finished = stepMove(channel, world.levelTime);
    // A finished step writes the trajectory's base rather than evaluating it, so the field lands
    // on that value exactly.
    const Vec3 value = finished ? channel.trajectory.base : channel.trajectory.evaluate(world.levelTime);
    script::Object& o = *e.object;
    o.set(channel.isAngles ? "angles" : "origin", value);
    if (!finished) return;
    if (channel.isAngles) {
        Vec3 angles = vectorOr0(o.get("angles"));
        // angleSubtract against 0 wraps each finished angle. The notify follows the write, so a
        // waiting script sees the final angles.
        for (float& a : angles) a = angleSubtract(a, 0.0f);
        o.set("angles", angles);
        world.vm.notify(e.object, "rotatedone", {});
    } else {
        world.vm.notify(e.object, "movedone", {});
    }
}

}  // namespace

void runMover(World& world, Entity& e) {
    auto it = world.motion.movers.find(e.number);
    if (it == world.motion.movers.end() || e.object->freed) return;
    runChannel(world, e, it->second.originChannel);
    runChannel(world, e, it->second.anglesChannel);
}

void pruneMovers(World& world) {
    std::erase_if(world.motion.movers, [&](const auto& entry) {
        const Entity* e = world.entityByNumber(entry.first);
        return e == nullptr || e->object->freed;
    });
}

}  // namespace tlm::game
