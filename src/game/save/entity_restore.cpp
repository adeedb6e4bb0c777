/*
 * Rebuilds the world's entities from the state stream in two steps. readEntityList checks each
 * record's number and object, reuses the entity with that number or appends a new one, and reads
 * the record's parts, gathering references to other entities in fix-ups; a freed entity stops
 * after its header. finishEntityList has to run after the rest of the stream: it demands no
 * trailing bytes and a record for every entity, sorts the list by number and rebuilds the lookup
 * maps, then resolves the fix-ups and rebuilds projectile lists, node claims, the player, the
 * player turret, corpses, actor touches and path links.
 */
#include "game/save/entity_restore.hpp"

#include "game/ai/bad_places.hpp"
#include "game/ai/corpses.hpp"
#include "game/combat/rockets.hpp"
#include "game/save/turret_vehicle_records.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/vehicles/vehicle_info.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tlm::game {

using script::ObjectTable;
using script::StateReader;

namespace {

// Streams before this version have no freed byte, so every record goes on to the body.
constexpr uint32_t kFreedVersion = 17;
// The shortest record: number, class name, three flags, object index and freed byte.
constexpr size_t kMinRecordBytes = 4 + 4 + 3 + 4 + 1;

// The entity with the number; a new one at the end of the list when there is none.
Entity& entityForRecord(World& world, int32_t number, const script::ObjectPtr& object) {
    // An existing entity is reused, so members the record does not carry keep their values.
    if (Entity* e = world.entityByNumber(number)) return *e;
    auto entity = std::make_unique<Entity>();
    entity->number = number;
    entity->object = object;
    Entity* e = entity.get();
    world.entities.push_back(std::move(entity));
    world.entityIndex.byNumber.emplace(number, e);
    world.entityIndex.live.push_back(e);
    return *e;
}

void setObject(World& world, Entity& e, const script::ObjectPtr& object) {
    // The old object's mapping is dropped only while it still points at this entity, so another
    // entity that owns that object keeps its entry.
    if (object != e.object && e.object) {
        const auto it = world.objectEntities.find(e.object.get());
        if (it != world.objectEntities.end() && it->second == &e) world.objectEntities.erase(it);
    }
    e.object = object;
    world.objectEntities.insert_or_assign(object.get(), &e);
}

void readAnimation(World& world, StateReader& r, Entity& e) {
    const std::string tree = r.str();
    if (tree.empty()) {
        e.animState.reset();
        e.animTree.clear();
    } else if (tree != e.animTree || !e.animState) {
        // The tree is rebuilt only when its name changes or no state exists; otherwise the node
        // states are overwritten in place.
        world.useAnimTree(e, tree);
    }
    const uint32_t count = r.u32();
    if (count == 0) return;
    // readAnimNodes reads the nodes by position, so the saved count has to match the tree exactly
    // or the load throws.
    if (!e.animState || e.animState->nodes.size() != count)
        throw std::runtime_error("savegame: anim tree " + tree + " node count differs");
    readAnimNodes(r, e, count);
}

void readProjectiles(World& world, StateReader& r, Entity& e, EntityFixup& fixup) {
    // Erased first, so an entity whose presence byte is 0 loses any grenade it had.
    world.combat.grenades.erase(e.number);
    if (r.u8() != 0) world.combat.grenades.insert_or_assign(e.number, readGrenadeRecord(r, fixup));
    world.combat.rockets.erase(e.number);
    if (r.u8() != 0) world.combat.rockets.insert_or_assign(e.number, readRocketRecord(r, fixup));
}

// The vehicle's state; one whose type has no info, not even the default, goes on without
// it, as in the running world.
VehicleState& restoredVehicleState(World& world, Entity& e) {
    try {
        return vehicleState(world, script::Value(e.object));
    } catch (const MissingVehicleInfo& error) {
        // The error is printed and the entity's current vehicle state is used.
        world.hooks.print(error.what());
        return *e.vehicleState;
    }
}

void readTurretAndVehicle(World& world, StateReader& r, const ObjectTable& table, Entity& e) {
    if (r.u8() != 0) {
        const std::string weapon = r.str();
        // A turret is set up only when the entity has none; the saved weapon name then overwrites
        // it either way.
        if (!e.turret) initTurret(world, e, weapon);
        e.turret->weaponName = weapon;
        readTurretRecord(r, table, *e.turret);
    }
    if (r.u8() != 0) readVehicleRecord(world, e.number, r, table, restoredVehicleState(world, e));
}

// The entity of a kept number, or -1 when there is none.
int32_t resolvedNumber(const World& world, int32_t number) {
    // A number whose entity is absent after the load becomes -1.
    return number != -1 && world.entityByNumber(number) != nullptr ? number : -1;
}

void resolveFixups(World& world, const std::vector<EntityFixup>& fixups) {
    for (const EntityFixup& f : fixups) {
        Entity& e = *f.entity;
        if (const int32_t attacker = resolvedNumber(world, f.lastAttacker); attacker != -1)
            world.combat.lastAttackers.insert_or_assign(e.number, attacker);
        else
            world.combat.lastAttackers.erase(e.number);
        if (const auto g = world.combat.grenades.find(e.number); g != world.combat.grenades.end()) {
            g->second.owner = resolvedNumber(world, f.grenadeOwner);
            g->second.holder = resolvedNumber(world, f.grenadeClaimer);
        }
        if (const auto rocket = world.combat.rockets.find(e.number); rocket != world.combat.rockets.end()) {
            rocket->second.owner = resolvedNumber(world, f.rocketOwner);
            rocket->second.danger.holder = resolvedNumber(world, f.rocketClaimer);
            // Runs after owner and holder are resolved, so the sync sees final numbers.
            rocketAiSync(world, e);
        }
    }
}

// Sorts the list by number; the live walk follows the same order, and the maps are rebuilt.
void sortEntities(World& world) {
    std::stable_sort(world.entities.begin(), world.entities.end(),
                     [](const auto& a, const auto& b) { return a->number < b->number; });
    // The live set is taken before the indexes are cleared, then rebuilt in sorted order, so the
    // live walk follows the number order too.
    const std::unordered_set<const Entity*> live(world.entityIndex.live.begin(), world.entityIndex.live.end());
    world.entityIndex.live.clear();
    world.entityIndex.byNumber.clear();
    world.objectEntities.clear();
    for (const auto& e : world.entities) {
        if (live.count(e.get()) != 0) world.entityIndex.live.push_back(e.get());
        world.entityIndex.byNumber.emplace(e->number, e.get());
        world.objectEntities.insert_or_assign(e->object.get(), e.get());
    }
}

void rebuildProjectileLists(World& world) {
    CombatState& combat = world.combat;
    combat.grenadeList.clear();
    combat.rocketList.clear();
    for (const auto& e : world.entities) {
        // Entities with freed objects are skipped even if their grenade or rocket entries remain.
        if (e->object->freed) continue;
        if (combat.grenades.count(e->number) != 0) combat.grenadeList.push_back(e->number);
        if (combat.rockets.count(e->number) != 0) combat.rocketList.push_back(e->number);
    }
}

void restoreActorTouches(World& world, const StateNumbers& numbers) {
    world.motion.actorTouches.clear();
    for (const auto& [trigger, actor] : numbers.actorTouches) {
        const Entity* t = world.entityByNumber(trigger);
        const Entity* a = world.entityByNumber(actor);
        // Pairs in which either number has no entity are dropped.
        if (t != nullptr && a != nullptr) world.motion.actorTouches.push_back(ActorTouch{t->object, a->object});
    }
}

// Connects the paths of the entities the save has connected, then disconnects those of the
// entities the save has disconnected; an entity disconnected in both keeps its links.
void reconcilePaths(World& world, const std::vector<int32_t>& saved) {
    const std::set<int32_t> savedSet(saved.begin(), saved.end());
    std::vector<int32_t> live;
    for (const auto& [number, links] : world.ai.entityBlockedLinks) live.push_back(number);
    // Example: live {3, 5} and saved {5, 7} connects 3, disconnects 7 and leaves 5 disconnected.
    for (int32_t number : live)
        if (savedSet.count(number) == 0)
            if (Entity* e = world.entityByNumber(number)) connectEntityPaths(world, *e);
    for (int32_t number : saved)
        if (std::find(live.begin(), live.end(), number) == live.end())
            if (Entity* e = world.entityByNumber(number)) disconnectEntityPaths(world, *e);
}

}  // namespace

void readEntityList(World& world, StateReader& r, const ObjectTable& table, EntityListRead& read) {
    const size_t count = r.count(kMinRecordBytes);
    std::unordered_set<int32_t> numbersRead;
    std::unordered_map<const script::Object*, int32_t> objectOwners;
    for (size_t i = 0; i < count; ++i) {
        const int32_t number = r.i32();
        // Numbers outside 0 to 2^24 - 1, and the reserved world and none numbers, throw.
        if (number < 0 || number > kMaxRecordEntityNumber || number == kWorldEntityNumber ||
            number == kNoEntityNumber)
            badEntityValue(number, "number", number);
        // A second record with the same number throws, giving 2 as the value.
        if (!numbersRead.insert(number).second) badEntityValue(number, "records", 2);
        read.numbers.push_back(number);
        std::string className = r.str();
        const bool isPlayer = r.u8() != 0;
        const bool isSpawner = r.u8() != 0;
        const bool isActor = r.u8() != 0;
        const int32_t index = r.i32();
        const script::ObjectPtr object = table.object(index);
        if (!object) badEntityValue(number, "object index", index);
        // Two records naming one object throw, and the error names the number that claimed it
        // first.
        if (const auto [it, added] = objectOwners.emplace(object.get(), number); !added)
            badEntityValue(number, "shares the object of entity", it->second);

        // Made only once its object is known: no entity is ever without one.
        Entity& e = entityForRecord(world, number, object);
        // The next number is raised past every number read; a record for 40 lifts it to at least
        // 41.
        world.nextEntityNumber = std::max(world.nextEntityNumber, number + 1);
        e.classname = std::move(className);
        e.isPlayer = isPlayer;
        e.isSpawner = isSpawner;
        e.isActor = isActor;
        setObject(world, e, object);

        if (r.version >= kFreedVersion && r.u8() != 0) {
            // A freed entity gets its state released and no body is read, so it gets no fix-up
            // either.
            world.releaseFreedEntityState(e);
            e.knownSentients.clear();
            continue;
        }
        EntityFixup fixup;
        fixup.entity = &e;
        readAnimation(world, r, e);
        readAttachments(r, e);
        readScriptedAnim(r, e);
        readActorPath(world, number, r, e.path);
        readActorRecord(world, r, table, e, fixup);
        readProjectiles(world, r, e, fixup);
        readTurretAndVehicle(world, r, table, e);
        e.knownSentients.clear();
        e.sightCacheTime = -1;
        read.fixups.push_back(fixup);
    }
}

void finishEntityList(World& world, const StateReader& r, const StateNumbers& numbers, const EntityListRead& read) {
    // The entity list is the last section, so any bytes left mean the stream is malformed.
    if (r.remaining() != 0) throw std::runtime_error("savegame: trailing bytes in the state");
    const std::unordered_set<int32_t> numbersRead(read.numbers.begin(), read.numbers.end());
    for (const auto& e : world.entities) {
        // Every entity the world holds, including those of the map, must have a record in the
        // save.
        if (numbersRead.count(e->number) == 0)
            throw std::runtime_error("savegame: entity " + std::to_string(e->number) +
                                     " of the map is missing from the save");
    }
    if (world.nextEntityNumber < 0 || world.nextEntityNumber > kMaxRecordEntityNumber + 1)
        throw std::runtime_error("savegame: next entity number " + std::to_string(world.nextEntityNumber));
    // Sorting rebuilds byNumber, which the steps below rely on through entityByNumber.
    sortEntities(world);
    resolveFixups(world, read.fixups);
    rebuildProjectileLists(world);
    // Only the shorter of the two tables is covered; a claim number with no entity gives a null
    // owner.
    for (size_t i = 0; i < world.pathNodes.size() && i < numbers.nodeClaims.size(); ++i)
        world.pathNodes[i].claimOwner = world.entityByNumber(numbers.nodeClaims[i]);
    world.player = world.entityByNumber(numbers.player);
    rebindPlayerTurret(world);
    restoreCorpses(world, numbers.corpseSlots);
    restoreActorTouches(world, numbers);
    reconcilePaths(world, numbers.disconnectedPaths);
    world.frameState.levelStarting = false;
}

}  // namespace tlm::game
