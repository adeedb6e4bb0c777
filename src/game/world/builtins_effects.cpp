// Effects: loaded by name into ids, played once at a point or on an entity's tag, or again
// and again at a point. The owner plays the queued events.

#include "game/world/builtins_general.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <optional>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr float kMinLoopInterval = 0.05f;

// The effect name of an id: an integer, or a float toward zero, within fxNames. None for
// any other value, a name that is empty, or a float that is not finite.
std::optional<std::string> effectName(const World& world, const Value& id) {
    double index = 0.0;
    if (id.is<int32_t>()) {
        index = id.asInt();
    } else if (id.is<float>() && std::isfinite(id.asFloat())) {
        index = std::trunc(static_cast<double>(id.asFloat()));
    } else {
        return std::nullopt;
    }
    if (index < 0.0 || index >= static_cast<double>(world.effects.fxNames.size())) return std::nullopt;
    const std::string& name = world.effects.fxNames[static_cast<size_t>(index)];
    if (name.empty()) return std::nullopt;
    return name;
}

void queueEffect(World& world, std::string name, const Vec3& origin, const Vec3& direction,
                 int32_t entity, std::string tag) {
    World::FxEvent event;
    event.name = std::move(name);
    event.origin = origin;
    event.direction = direction;
    event.entity = entity;
    event.tag = std::move(tag);
    world.outbox.fxEvents.push_back(std::move(event));
}

}  // namespace

namespace general {

Value loadFx(World& world, CallContext& c) {
    std::string name = c.arg(0).toString();
    world.noteAsset("loadfx", name);
    world.effects.fxNames.push_back(std::move(name));
    return Value(world.effects.nextFxId++);
}

Value playFx(World& world, CallContext& c) {
    std::optional<std::string> name = effectName(world, c.arg(0));
    if (!name || !c.arg(1).is<Vec3>()) return {};
    const Vec3 direction =
        c.argc >= 3 && c.arg(2).is<Vec3>() ? c.arg(2).asVector() : Vec3{0.0f, 0.0f, 1.0f};
    queueEffect(world, std::move(*name), c.arg(1).asVector(), direction, -1, {});
    return {};
}

Value playFxOnTag(World& world, CallContext& c) {
    std::optional<std::string> name = effectName(world, c.arg(0));
    const Entity* entity = world.entityOf(c.arg(1));
    if (!name || !entity) return {};
    Vec3 origin = entity->object->get("origin").asVector();
    std::string tag = script::lower(c.arg(2).toString());
    // The tag's bone when the posed models have it, else the entity's origin; the owner keeps
    // the effect on the tag from there.
    const auto bones = world.entityBones(*entity);
    if (auto bone = bones.find(tag); bone != bones.end()) origin = bone->second.position;
    queueEffect(world, std::move(*name), origin, {0.0f, 0.0f, 1.0f}, entity->number, std::move(tag));
    return {};
}

Value playLoopedFx(World& world, CallContext& c) {
    const Value& id = c.arg(0);
    if (!effectName(world, id) || !c.arg(2).is<Vec3>()) return {};
    float interval = c.arg(1).asFloat();
    if (!(interval >= kMinLoopInterval)) interval = kMinLoopInterval;
    World::LoopedFx looped;
    looped.fxId = id.asInt();
    looped.interval = interval;
    looped.origin = c.arg(2).asVector();
    looped.nextDue = world.levelTime;
    world.effects.loopedFx.push_back(looped);
    return {};
}

}  // namespace general
}  // namespace tlm::game
