/*
 * Creates, finds and frees the world's entities. spawnEntity makes the script object, picks a
 * number that skips the reserved ones, seeds default fields and records the entity in the owning
 * list, the object map, byNumber and live. Lookups go from a script value or a number to an
 * Entity, and the require functions throw std::runtime_error when the value is not the wanted
 * kind. freeEntity only releases links and frees the object, while deleteEntityScripted first
 * notifies "death" and tears down turret, actor and sound state. Freed records stay in place;
 * their heavy state is dropped later by releaseFreedEntityState.
 */
#include "game/ai/anim_scripts.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/corpses.hpp"
#include "game/movers/links.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

namespace {

// Stops the sound whose handle a numeric field holds, then clears the field.
void stopFieldSound(World& world, script::Object& object, ObjectKey<int32_t> field) {
    // The optional is empty when the field is unset, so no sound is stopped then, but the field is
    // cleared either way.
    if (const std::optional<int32_t> handle = field.get(object)) world.hooks.stopSound(*handle);
    field.clear(object);
}

}  // namespace

Entity* World::spawnEntity(const std::string& classname) {
    auto entity = std::make_unique<Entity>();
    entity->object = vm.newObject(classname);
    entity->classname = classname;
    // Numbers that other code reads as "the world" and "nothing"; no entity gets them.
    while (nextEntityNumber == kWorldEntityNumber || nextEntityNumber == kNoEntityNumber) ++nextEntityNumber;
    entity->number = nextEntityNumber++;

    script::Object& o = *entity->object;
    o.set("classname", classname);
    o.set("origin", Vec3{0.0f, 0.0f, 0.0f});
    o.set("angles", Vec3{0.0f, 0.0f, 0.0f});
    o.set("spawnflags", int32_t{0});
    o.set("count", int32_t{0});
    o.set("health", int32_t{0});
    o.set("dmg", int32_t{0});
    o.set("maxhealth", int32_t{0});
    // Script vehicles start able to take damage; every other class starts with the field unset.
    if (classname == "script_vehicle") keys::kTakeDamage.set(o, 1);

    Entity* e = entity.get();
    // The list owns the entity first, so no map can point at one that a failed insert destroyed.
    entities.push_back(std::move(entity));
    objectEntities.insert_or_assign(e->object.get(), e);
    // emplace keeps an existing entry, so byNumber holds the first entity spawned with a number.
    entityIndex.byNumber.emplace(e->number, e);
    // Appending to live means an entity spawned during the entity pass is run later in that same
    // pass.
    entityIndex.live.push_back(e);
    return e;
}

Entity* World::entityOf(const script::Value& v) const {
    // Values that are not objects, and objects without an entity, give null.
    if (!v.is<script::ObjectPtr>()) return nullptr;
    auto it = objectEntities.find(v.asObject().get());
    return it == objectEntities.end() ? nullptr : it->second;
}

Entity* World::entityByNumber(int32_t number) const {
    auto it = entityIndex.byNumber.find(number);
    return it == entityIndex.byNumber.end() ? nullptr : it->second;
}

Entity& World::requirePlayer(const script::Value& self) const {
    Entity* e = entityOf(self);
    if (e && e->isPlayer) return *e;
    // The message carries -1 when the value is no entity at all.
    throw std::runtime_error(entityNotAPlayer(e ? e->number : -1));
}

Entity& World::requirePlayer(const script::Value& self, std::string_view message) const {
    Entity* e = entityOf(self);
    if (e && e->isPlayer) return *e;
    throw std::runtime_error(std::string(message));
}

Entity& World::requireEntity(const script::Value& self, std::string_view message) const {
    Entity* e = entityOf(self);
    if (!e) throw std::runtime_error(std::string(message));
    return *e;
}

// Throws both for a value with no entity and for an entity that is not an actor.
Entity& requireActor(const World& world, const script::Value& value, std::string_view message) {
    Entity* e = world.entityOf(value);
    if (!e || !e->isActor) throw std::runtime_error(std::string(message));
    return *e;
}

void World::freeEntity(Entity& e) {
    // A second call on a freed entity does nothing.
    if (e.object->freed) return;
    releaseEntityLinks(e);
    vm.freeObject(e.object);
}

void World::deleteEntityScripted(Entity& e) {
    // Paths are connected and "death" is notified before any teardown, while the object is not yet
    // freed; the object is freed last of all.
    connectEntityPaths(*this, e);
    vm.notify(e.object, "death", {});
    if (e.usedTurret) turretStateFinish(*this, e);
    if (e.isActor) {
        killActorAnimScript(*this, e);
        releaseSentient(*this, e);
        clearActorReferences(*this, e);
    }
    stopFieldSound(*this, *e.object, keys::kLoopSound);
    keys::kLoopAlias.clear(*e.object);
    stopFieldSound(*this, *e.object, keys::kBlendHandle);
    releaseEntityLinks(e);
    vm.freeObject(e.object);
}

void World::releaseEntityLinks(Entity& e) {
    unlinkEntity(*this, e);
    // Children are gathered first because the loop below erases from motion.links, which would
    // break iteration over it.
    std::vector<int32_t> children;
    for (const auto& [child, link] : motion.links) {
        if (link.parent == e.number) children.push_back(child);
    }
    for (int32_t child : children) {
        // A child whose entity no longer exists has only its link record dropped.
        if (const Entity* c = entityByNumber(child)) unlinkEntity(*this, *c);
        else motion.links.erase(child);
    }
    // A player link to this entity ends as well.
    if (motion.playerLink && motion.playerLink->parent == e.number) motion.playerLink.reset();
    ai.corpseSlots.release(e.number);
}

void EntityIndex::gaveState(Entity& e) {
    // Only freed entities are queued; a live one is handled when the release step walks live.
    if (e.object->freed) freedWithState.push_back(&e);
}

void World::releaseFreedEntityState(Entity& e) {
    // The Entity record itself stays, so pointers held in the maps stay valid; only animation,
    // attachments, vehicle state and the scripted animation go.
    e.animState.reset();
    e.animTree.clear();
    e.attachments.clear();
    e.vehicleState.reset();
    e.scriptedAnim.reset();
}

}  // namespace tlm::game
