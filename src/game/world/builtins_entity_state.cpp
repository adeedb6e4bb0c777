// Deleting entities, their marker fields, and questions about an entity.

#include "game/world/builtin_errors.hpp"
#include "game/world/builtins_general.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game::general {

namespace {

using script::CallContext;
using script::Value;

// Contents of a script model that belongs to no entity.
constexpr int32_t kLooseModelContents = 0x2080;
// Added to the contents of a script model that plays a soldier.
constexpr int32_t kFakeAiContents = 0x8000;

// The centre of inline brush model N in the world, for a "model" of "*N" with 1 <= N.
std::optional<Vec3> brushModelCentre(const World& world, const script::Object& o) {
    // Only a string "model" of the form "*N" qualifies. Any other value returns none, and
    // getOrigin then falls back to the stored origin.
    const Value model = o.get("model");
    if (!model.is<std::string>()) return std::nullopt;
    const std::string& name = model.asString();
    if (name.size() < 2 || name[0] != '*') return std::nullopt;
    // N must satisfy 1 <= N < modelBounds.size(). With five bounds entries, "*3" uses entry 3,
    // while "*0" or "*5" returns none.
    const int32_t n = textToInt(name.substr(1));
    if (n < 1 || static_cast<size_t>(n) >= world.modelBounds.size()) return std::nullopt;

    const auto& [mins, maxs] = world.modelBounds[static_cast<size_t>(n)];
    const Vec3 origin = vectorOr0(o.get("origin"));
    const Vec3 angles = vectorOr0(o.get("angles"));
    // When pitch or roll is set, no bounds offset is applied and the origin alone is returned.
    if (angles[0] != 0.0f || angles[2] != 0.0f) return origin;
    // With yaw alone, only the height midpoint is added. Origin z 10 with mins z -8 and maxs z 24
    // gives z 18.
    if (angles[1] != 0.0f) return Vec3{origin[0], origin[1], origin[2] + (mins[2] + maxs[2]) / 2.0f};
    Vec3 centre{};
    // With no rotation, each axis gets the bounds midpoint added. Mins (0,0,0) and maxs (64,32,16)
    // at origin (100,0,0) give (132,16,8).
    for (size_t k = 0; k < 3; ++k) centre[k] = origin[k] + (mins[k] + maxs[k]) / 2.0f;
    return centre;
}

Value setAimAssist(World& world, const CallContext& c, bool on) {
    // A self that is not an entity is ignored; the flag is kept on the script object.
    if (Entity* e = world.entityOf(c.self)) keys::kAimAssist.set(*e->object, on);
    return {};
}

// Returns false for null; an actor is recognised only by its class name.
bool isActorObject(const Entity* e) { return e && e->object->className == "actor"; }

}  // namespace

Value clearEnemy(World&, CallContext& c) {
    // Clears enemy on any object self, even one with no entity; a self that is not an object is
    // ignored.
    if (c.self.is<script::ObjectPtr>()) c.self.asObject()->set("enemy", Value());
    return {};
}

Value deleteEntity(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, onNonEntity("delete"));
    // The player check comes before the deletion, so the player entity is never removed here.
    if (e.isPlayer) throw std::runtime_error("cannot delete the player");
    world.deleteEntityScripted(e);
    return {};
}

Value makeFakeAi(World& world, CallContext& c) {
    script::Object& o = *c.self.asObject();
    if (o.get("classname").toString() != "script_model")
        throw std::runtime_error("makeFakeAI must be applied to a script_model");
    const Entity* e = world.entityOf(c.self);
    // An entity keeps its own contents with the fake-AI bit ORed in. A loose model gets 0x2080 |
    // 0x8000 = 0xA080.
    const int32_t contents = e ? static_cast<int32_t>(world.entityContents(*e)) : kLooseModelContents;
    // The box is 30 units square and 72 tall, with its base at the origin.
    keys::kFakeAiMins.set(o, Vec3{-15.0f, -15.0f, 0.0f});
    keys::kFakeAiMaxs.set(o, Vec3{15.0f, 15.0f, 72.0f});
    keys::kFakeAi.set(o, true);
    keys::kContents.set(o, contents | kFakeAiContents);
    return {};
}

Value enableAimAssist(World& world, CallContext& c) { return setAimAssist(world, c, true); }

Value disableAimAssist(World& world, CallContext& c) { return setAimAssist(world, c, false); }

Value hide(World&, CallContext& c) {
    keys::kHidden.set(*c.self.asObject(), true);
    return {};
}

Value show(World&, CallContext& c) {
    // show removes the key instead of setting it to false.
    keys::kHidden.clear(*c.self.asObject());
    return {};
}

Value getOrigin(World& world, CallContext& c) {
    const script::Object& o = *c.self.asObject();
    // Brush models report their bounds centre; any other object returns its stored origin value
    // unchanged.
    if (const std::optional<Vec3> centre = brushModelCentre(world, o)) return *centre;
    return o.get("origin");
}

Value isAlive(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.arg(0));
    // A missing or freed entity counts as not alive.
    if (!e || e->object->freed) return int32_t{0};
    const Value health = e->object->get("health");
    // Undefined health counts as dead; otherwise the result is 1 only when health is above zero.
    if (health.isUndefined()) return int32_t{0};
    return health.asInt() > 0 ? 1 : 0;
}

Value isPlayer(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.arg(0));
    return e && e->isPlayer ? 1 : 0;
}

Value isAi(World& world, CallContext& c) { return isActorObject(world.entityOf(c.arg(0))) ? 1 : 0; }

Value isSentient(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.arg(0));
    // Sentient means the player or an actor.
    return e && (e->isPlayer || isActorObject(e)) ? 1 : 0;
}

}  // namespace tlm::game::general
