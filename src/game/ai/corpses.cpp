/*
 * Turns dead actors into corpses. actorBecomeCorpse ends the turret state and detaches the actor
 * from other entities' enemies, knowledge and actor links. It takes a slot, freeing its previous
 * corpse, and marks the AI dead. It clears the path and raises "death", then moves the entity onto
 * a fresh object that keeps only the corpse fields. The slot choice looks from the player's eye,
 * and restoreCorpses rebuilds the table after a load.
 */
#include "game/ai/corpses.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/prone.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/threat.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace tlm::game {

namespace {

constexpr std::array<std::string_view, 14> kCorpseFields = {
    "origin", "target",           "classname",       "spawnflags", "targetname", "model",    "count",
    "health", "dmg",              "angles",          "script_noteworthy",        "script_linkname",
    "maxhealth", "anglelerprate"};

// A field is kept when its name starts with '$' or appears in kCorpseFields.
bool keptOnCorpse(const std::string& name) {
    return (!name.empty() && name[0] == '$') ||
           std::find(kCorpseFields.begin(), kCorpseFields.end(), name) != kCorpseFields.end();
}

bool holdsObjectOf(const script::Value& field, const Entity& e) {
    return field.is<script::ObjectPtr>() && field.asObject() == e.object;
}

// An actor, not a spawner, whose object is not freed.
bool placedActor(const Entity& e) { return e.isActor && !e.isSpawner && !e.object->freed; }

void becomeCorpseInSlot(World& world, Entity& e, int32_t slot) {
    world.ai.corpseSlots.slots[static_cast<size_t>(slot)] = e.number;
    e.ai.isCorpse = true;
    e.ai.alive = false;
    proneCorpseStart(world, e, true);
}

}  // namespace

void releaseSentient(World& world, Entity& e) {
    setEnemy(world, e, nullptr, false);
    removeDangerPlanesFrom(world, e.number);
    e.object->set("team", "dead");
    for (Entity* other : world.entityIndex.live) {
        if (other == &e || other->object->freed) continue;
        auto known = other->knownSentients.find(e.object->id);
        if (known != other->knownSentients.end()) known->second.sees = false;
        const script::Value* enemy = other->object->find("enemy");
        if (enemy && holdsObjectOf(*enemy, e)) setEnemy(world, *other, nullptr, other->isActor);
        if (other->isActor) {
            const script::Value* favorite = other->object->find("favoriteenemy");
            if (favorite && holdsObjectOf(*favorite, e)) other->object->set("favoriteenemy", script::Value());
        }
    }
}

void clearActorReferences(World& world, Entity& e) {
    for (Entity* other : world.entityIndex.live) {
        if (!other->isActor) continue;
        ActorAi& ai = other->ai;
        if (ai.bumpedEntityNum == e.number) ai.bumpedEntityNum = kNoEntityNumber;
        if (ai.followed == &e) ai.followed = nullptr;
        if (ai.waitRoot == &e) {
            ai.waitRoot = nullptr;
            ai.waitFor = nullptr;
        }
    }
}

void actorBecomeCorpse(World& world, Entity& actor) {
    // "death" is raised while the entity still holds its old object, before releaseCorpseObject
    // frees that object, so the notify goes to the object scripts already know.
    turretStateFinish(world, actor);
    releaseSentient(world, actor);
    clearActorReferences(world, actor);
    const int32_t slot = takeCorpseSlot(world);
    becomeCorpseInSlot(world, actor, slot);
    clearActorPath(world, actor);
    world.vm.notify(actor.object, "death", {});
    releaseCorpseObject(world, actor);
}

int32_t takeCorpseSlot(World& world) {
    Vec3 eye{};
    // With no player or no vector origin, the view is from the world origin along +X.
    Vec3 forward{1.0f, 0.0f, 0.0f};
    if (world.player && world.player->object->get("origin").is<Vec3>()) {
        eye = playerEye(world);
        forward = anglesAxis(world.localInput.inputAngles)[0];
    }
    const auto positionOf = [&world](int32_t number) {
        const Entity* e = world.entityByNumber(number);
        return e ? vecField(*e->object, "origin") : Vec3{};
    };
    CorpseSlots& table = world.ai.corpseSlots;
    const int32_t index = table.pick(eye, forward, positionOf);
    // When the limit is below 1, pick gives 0, so slot 0 is used anyway. The corpse already in the
    // slot is freed, and the slot is left empty for the caller to fill.
    int32_t& slot = table.slots[static_cast<size_t>(index)];
    if (slot != -1) {
        if (Entity* occupant = world.entityByNumber(slot)) world.freeEntity(*occupant);
    }
    slot = -1;
    return index;
}

void releaseCorpseObject(World& world, Entity& e) {
    if (e.object->freed) return;
    const script::ObjectPtr old = e.object;
    // Knowledge of the corpse is erased under the old object's id in every live entity.
    for (Entity* other : world.entityIndex.live) other->knownSentients.erase(old->id);
    script::ObjectPtr fresh = world.vm.newObject(old->className);
    fresh->fields = old->fields;
    stripCorpseFields(*fresh);
    // The entity lookup is moved to the fresh object before the old one is freed, so finding an
    // entity by its object keeps working.
    world.objectEntities.erase(old.get());
    world.objectEntities.insert_or_assign(fresh.get(), &e);
    e.object = std::move(fresh);
    world.vm.freeObject(old);
}

void stripCorpseFields(script::Object& object) {
    std::erase_if(object.fields, [](const auto& field) { return !keptOnCorpse(field.first); });
}

int32_t corpseCountDvar(const World& world) {
    auto setting = world.cvars.find(std::string_view("ai_corpseCount"));
    if (setting == world.cvars.end()) return kDefaultCorpseLimit;
    // Text that is not a number parses as 0. For example "100" clamps to 64 and "-5" to 0.
    const long count = std::strtol(setting->second.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(count, 0, kCorpseSlotCount));
}

void trimCorpses(World& world) {
    for (int32_t number : world.ai.corpseSlots.trim(corpseCountDvar(world)))
        if (Entity* corpse = world.entityByNumber(number)) world.freeEntity(*corpse);
}

void restoreCorpses(World& world, std::span<const int32_t> saved) {
    // The limit is set to 64 here, not to "ai_corpseCount"; only trimCorpses brings it down.
    for (Entity* e : world.entityIndex.live)
        if (placedActor(*e) && !e->ai.alive) e->object->set("targetname", script::Value());
    CorpseSlots& table = world.ai.corpseSlots;
    table.slots = CorpseSlots::filled();
    table.limit = kCorpseSlotCount;
    // Saved value i goes to slot i; a missing or freed entity leaves its slot empty.
    if (!saved.empty()) {
        for (size_t i = 0; i < std::min(saved.size(), table.slots.size()); ++i) {
            Entity* e = world.entityByNumber(saved[i]);
            if (!e || e->object->freed) continue;
            stripCorpseFields(*e->object);
            becomeCorpseInSlot(world, *e, static_cast<int32_t>(i));
        }
        return;
    }
    // The loop runs over a copy, because takeCorpseSlot may free entities while it runs.
    const std::vector<Entity*> live = world.entityIndex.live;
    for (Entity* e : live) {
        // Only dead placed actors in the death state whose anim script has finished become
        // corpses.
        if (!placedActor(*e) || world.isAlive(*e) || e->ai.currentState() != kAiDeath) continue;
        if (!actorAnimScriptDone(world, *e)) continue;
        const int32_t slot = takeCorpseSlot(world);
        becomeCorpseInSlot(world, *e, slot);
        releaseCorpseObject(world, *e);
    }
}

}  // namespace tlm::game
