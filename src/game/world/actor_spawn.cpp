// Actors from the map's actor spawners: the spawn itself with its refusals, dropping to the
// floor, and the census of the actors' states.

#include "game/ai/actor_limit.hpp"
#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/facing.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace tlm::game {

namespace {

// Live actors allowed at once, unless the limit is off.
constexpr int32_t kActorLimit = 32;
// spawnflags bits: 1 keeps the spawner in the map, and 2 may free another actor to make room.
constexpr int32_t kRealSpawner = 0x1;
constexpr int32_t kForcedSpawn = 0x2;
constexpr uint32_t kActorDropMask = 0x2820011;
// The drop traces this 30 by 30 by 30 box from 1 unit above the origin down to kActorDropDepth
// below it.
constexpr Vec3 kActorDropMins{-15.0f, -15.0f, 0.0f};
constexpr Vec3 kActorDropMaxs{15.0f, 15.0f, 30.0f};
constexpr float kActorDropDepth = 128.0f;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

int32_t liveActorCount(const World& world) {
    int32_t count = 0;
    for (const auto& e : world.entities)
        if (e->isActor && !e->object->freed && !e->ai.isCorpse) ++count;
    return count;
}

bool spawnDisabled(const World& world) {
    auto setting = world.cvars.find("ai_disableSpawn");
    // A value that atoi cannot read counts as 0, so spawning stays allowed.
    return setting != world.cvars.end() && std::atoi(setting->second.c_str()) != 0;
}

// A real spawner stays in the map; a placed soldier spawns once at level start.
bool isRealSpawner(const script::Object& spawner) {
    const script::Value* flags = spawner.find("spawnflags");
    // A spawnflags field that is not an integer counts as no flags.
    return flags && flags->is<int32_t>() && (flags->asInt() & kRealSpawner);
}

const char* teamOf(std::string_view classname) {
    // A classname with neither prefix is neutral.
    if (startsWith(classname, "actor_axis")) return "axis";
    if (startsWith(classname, "actor_ally")) return "allies";
    return "neutral";
}

void copySpawnerFields(const script::Object& spawner, script::Object& actor) {
    const bool skipName = isRealSpawner(spawner);
    for (const auto& [name, value] : spawner.fields) {
        // count and spawnflags stay with the spawner, and a real spawner's targetname is not
        // passed on to the actors it makes.
        if (name == "spawnflags" || name == "count" || (skipName && name == "targetname")) continue;
        actor.set(name, value);
    }
}

// Runs a script the actor's spawn starts; its start errors are printed and the spawn goes on.
void runSpawnScript(World& world, Entity& actor, const std::string& file, const std::string& label) {
    try {
        // The actor object is passed as self; only errors from starting the script are caught
        // here.
        world.vm.start(file, "main", {}, script::Value(actor.object));
    } catch (const std::exception& error) {
        world.hooks.print(label + ": " + util::escapeControlBytes(error.what()));
    }
}

}  // namespace

Entity* World::spawnActor(Entity& spawner, bool force, const script::Value& targetname) {
    script::Object& source = *spawner.object;
    // ai_disableSpawn does not stop the map's own actors at level start.
    if (!ai.spawningMapActors && spawnDisabled(*this)) {
        hooks.print("Attempted spawn prevented by ai_disableSpawn.");
        return nullptr;
    }
    const script::Value count = source.get("count");
    // An integer count below 1 means the spawner is used up; a spawner without an integer count is
    // never used up this way.
    if (count.is<int32_t>() && count.asInt() < 1) return nullptr;
    const script::Value* name = source.find("targetname");
    const std::string shownName = name && name->is<std::string>() ? name->asString() : "<unnamed>";
    const std::string refusal = "^3couldn't spawn from " + util::escapeControlBytes(shownName) + " because ";
    // force skips only the telefrag and sight checks, not the actor limit.
    if (!force) {
        if (spawnWouldTelefrag(*this, spawner)) {
            hooks.print(refusal + "spawnpoint would telefrag");
            return nullptr;
        }
        const script::Value* spot = source.find("origin");
        // The sight check is skipped at level start, when there is no player, and when the origin
        // is not a vector.
        if (!frameState.levelStarting && player && spot && spot->is<Vec3>() &&
            sightToActorBox(*this, eyePosition(*player), spot->asVector(), player->number, spawner.number)) {
            hooks.print(refusal + "player can see spawnpoint");
            return nullptr;
        }
    }
    const script::Value* flagValue = source.find("spawnflags");
    const int32_t flags = flagValue && flagValue->is<int32_t>() ? flagValue->asInt() : 0;

    bool full = !ai.actorLimitOff && liveActorCount(*this) >= kActorLimit;
    // A forced-spawn spawner may free an actor and then recounts; it is still refused if the world
    // is still full.
    if (full && (flags & kForcedSpawn) && freeActorForForceSpawn(*this)) full = liveActorCount(*this) >= kActorLimit;
    if (full) {
        // At level start, a map actor that does not fit has its spawner released and freed without
        // a message.
        if (ai.spawningMapActors) {
            if (!source.freed) {
                releaseEntityLinks(spawner);
                vm.freeObject(spawner.object);
            }
        } else {
            hooks.print(refusal + "there are no free actors");
        }
        return nullptr;
    }
    // The count is spent before the spawn, using the value read at the top.
    if (count.is<int32_t>()) source.set("count", count.asInt() - 1);

    const std::string classname = spawner.classname;
    Entity* actor = spawnEntity(classname);
    actor->isActor = true;
    script::Object& o = *actor->object;
    o.className = "actor";
    copySpawnerFields(source, o);
    if (!targetname.isUndefined()) o.set("targetname", targetname);
    o.set("classname", classname);
    // The actor keeps the spawner's flags except the real-spawner bit.
    o.set("$spawnflags", flags & ~kRealSpawner);

    if (ai.spawningMapActors) {
        // Only brush models earlier in the map stand under a placed soldier.
        const std::vector<EntityClip> all = collision.entityClips();
        std::vector<EntityClip> earlier;
        for (const EntityClip& clip : all) {
            const Entity* owner = entityByNumber(clip.entity);
            if (owner && owner->classname == "script_brushmodel" && owner->number < spawner.number)
                earlier.push_back(clip);
        }
        collision.setEntityClips(std::move(earlier));
        dropActorToFloor(*actor);
        collision.setEntityClips(all);
    } else {
        dropActorToFloor(*actor);
    }

    o.set("team", teamOf(classname));
    useAnimTree(*actor, "generic_human");
    applyActorFieldDefaults(o);
    // Without a budget a new path gets no look, and a standing actor drops it unwalked.
    actor->path.lookBudget = kFreshLookBudget;
    o.set("$goalpos", o.get("origin"));
    o.set("movemode", "stop");
    o.set("anim_pose", "stand");

    // The first six characters of the classname are cut: actor_axis_rifle runs
    // aitype/axis_rifle.gsc.
    const std::string typeScript = "aitype/" + classname.substr(6) + ".gsc";
    runSpawnScript(*this, *actor, typeScript, "aitype " + util::escapeControlBytes(typeScript));
    runSpawnScript(*this, *actor, "animscripts/init.gsc", "animscripts/init");

    const script::Value angles = o.get("angles");
    const Vec3 a = angles.is<Vec3>() ? angles.asVector() : Vec3{};
    // Facing comes from the pitch and yaw of the angles field, or from zero when it is not a
    // vector.
    setFacing(actor->ai, false, a[0], a[1]);
    actor->ai.baseStateTime = levelTime;
    aiStart(*this, *actor, actor->ai.currentState());

    // Listeners on the spawner receive the new actor.
    vm.notify(spawner.object, "spawned", {script::Value(actor->object)});
    // count still holds the value from before the decrement, so a spawner that just made its last
    // actor is freed unless it is a real spawner.
    if (count.is<int32_t>() && count.asInt() <= 1 && !isRealSpawner(source)) source.freed = true;
    return actor;
}

bool World::dropActorToFloor(Entity& e) {
    const script::Value origin = e.object->get("origin");
    if (!origin.is<Vec3>()) return false;
    const Vec3 o = origin.asVector();
    const Vec3 start{o[0], o[1], o[2] + 1.0f};
    const Vec3 end{o[0], o[1], o[2] - kActorDropDepth};
    e.object->set("origin", start);
    const TraceResult drop = collision.trace(start, end, kActorDropMins, kActorDropMaxs, kActorDropMask, -1, false, false);
    // True means the box started in solid, and the origin is then left 1 unit raised.
    if (drop.startSolid) return true;
    // Example: z 100 starts at 101 and ends at -28, and a hit at fraction 0.5 puts the actor at
    // 36.5.
    e.object->set("origin", Vec3{start[0], start[1], start[2] + drop.fraction * (end[2] - start[2])});
    return false;
}

void World::dropSpawners() {
    setLevelStartDropClips();
    for (const auto& e : entities) {
        if (!e->isSpawner || e->object->freed || !isRealSpawner(*e->object)) continue;
        const script::Value origin = e->object->get("origin");
        if (!origin.is<Vec3>()) continue;
        const Vec3 o = origin.asVector();
        // Only a spawner found in solid is reported, at its origin from before the 1-unit raise.
        if (!dropActorToFloor(*e)) continue;
        char line[160];
        std::snprintf(line, sizeof line, "^3Spawner at (%g %g %g) is in solid", static_cast<double>(o[0]),
                      static_cast<double>(o[1]), static_cast<double>(o[2]));
        hooks.print(line);
    }
    syncEntityClips();
}

int32_t World::spawnAllActors() {
    // The actor limit is turned off and stays off after this returns.
    ai.actorLimitOff = true;
    std::vector<Entity*> spawners;
    // The spawner list is taken before any spawn runs, and each spawn is forced, which skips the
    // sight and telefrag checks.
    for (const auto& e : entities)
        if (e->isSpawner && !e->object->freed) spawners.push_back(e.get());
    int32_t made = 0;
    for (Entity* spawner : spawners)
        if (spawnActor(*spawner, true, script::Value())) ++made;
    return made;
}

void World::debugActorCounts() {
    // Prints only when the level time is an exact multiple of 5000 ms and TLM_AI_DEBUG is set.
    if (levelTime % 5000 != 0 || std::getenv("TLM_AI_DEBUG") == nullptr) return;
    std::map<std::string, int32_t> counts;
    for (const auto& e : entities) {
        if (!e->isActor || e->object->freed) continue;
        // Actors are grouped by state, sub state and anim script, as in "st2/0 walk(done) path";
        // the std::map keeps the printed line sorted by key.
        std::string key = "st" + std::to_string(e->ai.currentState()) + "/" + std::to_string(e->ai.subState) + " " +
                          util::escapeControlBytes(e->animScript);
        if (e->animScriptThread == 0 || !vm.isThreadAlive(e->animScriptThread)) key += "(done)";
        if (e->ai.isCorpse) key += " corpse";
        if (actorHasPath(*e)) key += " path";
        ++counts[key];
    }
    // The level time is printed in whole seconds.
    std::string line = "AI " + std::to_string(levelTime / 1000) + "s:";
    for (const auto& [key, count] : counts) line += " [" + key + "]x" + std::to_string(count);
    hooks.print(line);
}

}  // namespace tlm::game
