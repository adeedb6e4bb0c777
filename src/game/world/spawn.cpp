/*
 * Turns the map's entity list into struct objects, path nodes, grenade hints, vehicle nodes and
 * game entities, choosing each by its classname and skipping entries that have none. It then
 * builds the path graph and friendly chains, spawns the player at the first player start, and last
 * spawns the placed soldiers. The struct script's init entry must run before any struct is
 * created, and the player must exist before the soldiers spawn.
 */
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include "assets/d3dbsp.hpp"
#include "game/ai/chains_world.hpp"
#include "game/ai/sentient.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

// Map classes that become entities as they are.
constexpr std::array<std::string_view, 23> kEntityClasses = {
    "corona",           "info_notnull",          "info_notnull_big",   "info_player_start",
    "info_volume",      "misc_mg42",             "misc_turret",        "script_brushmodel",
    "script_model",     "script_origin",         "script_vehicle",     "script_vehicle_collmap",
    "sound_blend",      "trigger_damage",        "trigger_disk",       "trigger_friendlychain",
    "trigger_hurt",     "trigger_lookat",        "trigger_multiple",   "trigger_once",
    "trigger_radius",   "trigger_use",           "trigger_use_touch",
};

// isEntityClass uses binary_search, which needs this array sorted; adding a class out of order
// stops compilation here.
static_assert(std::is_sorted(kEntityClasses.begin(), kEntityClasses.end()));

constexpr const char* kStructScript = "codescripts/struct.gsc";

// Comparing a substr avoids reading past a shorter text: "node" against the prefix "node_"
// compares "node" with "node_" and gives false.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isEntityClass(std::string_view classname) {
    return std::binary_search(kEntityClasses.begin(), kEntityClasses.end(), classname);
}

// Key names are matched without regard to ASCII case, so a key "Angles" counts as "angles".
bool hasKey(const assets::BspEntity& entity, std::string_view key) {
    return std::any_of(entity.pairs.begin(), entity.pairs.end(),
                       [&](const auto& pair) { return util::equalsIgnoreAsciiCase(pair.first, key); });
}

}  // namespace

// Runs createstruct to append a struct to level.struct, then copies the map keys onto the last
// entry, which is taken to be the new one. Nothing is applied when level.struct is not an array,
// is empty, or ends in something other than an object.
void World::applyStructKeys(const assets::BspEntity& entity) {
    vm.start(kStructScript, "createstruct", {}, script::Value());
    const script::Value structs = vm.level->get("struct");
    if (!structs.is<script::ArrayPtr>()) return;
    const auto& array = structs.get<script::ArrayPtr>();
    if (!array || array->entries.empty()) return;
    const script::Value& last = array->entries.back().second;
    if (last.is<script::ObjectPtr>() && last.asObject()) applyMapKeys(entity, *last.asObject(), radiantKeyTypes);
}

void World::spawnMapEntities() {
    // initstructs runs first so that level.struct exists before any script_struct entry calls
    // createstruct.
    vm.start(kStructScript, "initstructs", {}, script::Value());

    const std::vector<assets::BspEntity> mapEntities = bsp->entities();
    std::vector<script::ObjectPtr> playerStarts;
    std::vector<Entity*> placedSoldiers;  // spawned once the player exists
    // index starts at -1 and is raised before any skip, so it always equals the entry's position
    // in the map list; each spawned entity records it as mapEntityIndex.
    int32_t index = -1;
    for (const assets::BspEntity& mapEntity : mapEntities) {
        ++index;
        const std::string* found = mapEntity.get("classname");
        if (!found) continue;
        const std::string& classname = *found;

        if (classname == "worldspawn") {
            const std::string* yaw = mapEntity.get("northyaw");
            // A missing or empty northyaw becomes "0".
            northYaw = yaw && !yaw->empty() ? *yaw : "0";
        } else if (classname == "script_struct") {
            applyStructKeys(mapEntity);
        } else if (startsWith(classname, "node_")) {
            script::ObjectPtr o = vm.newObject(classname);
            // These defaults are set before the map keys, so a node that lacks those keys still
            // has radius, flags, origin and angles.
            o->set("radius", 0.0f);
            o->set("spawnflags", int32_t{0});
            o->set("origin", Vec3{0.0f, 0.0f, 0.0f});
            o->set("angles", Vec3{0.0f, 0.0f, 0.0f});
            applyMapKeys(mapEntity, *o, radiantKeyTypes);
            o->set("type", pathNodeTypeName(classname));
            PathNode node;
            node.classname = classname;
            node.type = pathNodeTypeNum(classname);
            const script::Value flags = o->get("spawnflags");
            node.spawnflags = flags.is<int32_t>() ? flags.asInt() : 0;
            // Only a node whose map entry gives angles is changed here: it keeps just its wrapped
            // yaw, with pitch and roll set to zero, and spawnflags bit 0x8000 is set on both the
            // node and its object.
            if (hasKey(mapEntity, "angles")) {
                const float yaw = wrapDegrees(vectorOr0(o->get("angles"))[1]);
                o->set("angles", Vec3{0.0f, yaw, 0.0f});
                node.spawnflags |= 0x8000;
                o->set("spawnflags", node.spawnflags);
            }
            node.object = std::move(o);
            pathNodes.push_back(std::move(node));
        } else if (classname == "info_grenade_hint") {
            // The hint cap is checked before the object is made, and going over it aborts the
            // whole spawn.
            if (grenadeHints.size() >= kMaxGrenadeHints)
                throw std::runtime_error("MAX_GRENADE_HINTS (" + std::to_string(kMaxGrenadeHints) + ") exceeded");
            script::ObjectPtr o = vm.newObject(classname);
            applyMapKeys(mapEntity, *o, radiantKeyTypes);
            grenadeHints.push_back(vectorOr0(o->get("origin")));
        } else if (classname == "info_vehicle_node" || classname == "info_vehicle_node_rotate") {
            script::ObjectPtr o = vm.newObject(classname);
            applyMapKeys(mapEntity, *o, radiantKeyTypes);
            vehicleNodeObjects.push_back(std::move(o));
        } else if (startsWith(classname, "actor_")) {
            Entity* e = spawnEntity(classname);
            e->mapEntityIndex = index;
            e->isSpawner = true;
            applyMapKeys(mapEntity, *e->object, radiantKeyTypes);
            // A spawner without a count key gets a count of 1.
            if (!hasKey(mapEntity, "count")) e->object->set("count", int32_t{1});
            const script::Value flags = e->object->get("spawnflags");
            // A spawner whose spawnflags are not an integer, or have bit 1 clear, is spawned as a
            // placed soldier at the end; one with the bit set stays only a spawner here.
            if (!flags.is<int32_t>() || !(flags.asInt() & 0x1)) placedSoldiers.push_back(e);
        } else if (isEntityClass(classname) || (isMultiplayer() && startsWith(classname, "mp_"))) {
            Entity* e = spawnEntity(classname);
            e->mapEntityIndex = index;
            script::Object& o = *e->object;
            applyMapKeys(mapEntity, o, radiantKeyTypes);
            // Player starts are renamed to info_player_deathmatch on both the entity and its
            // object, and are kept so the player can be placed below.
            if (classname == "info_player_start") {
                playerStarts.push_back(e->object);
                e->classname = "info_player_deathmatch";
                o.set("classname", "info_player_deathmatch");
            } else if (classname == "trigger_hurt") {
                const std::optional<int32_t> dmg = numberAsInt(o.get("dmg"));
                // A hurt trigger with no dmg, or a dmg of zero, deals 5; spawnflags bit 1 starts
                // it switched off.
                if (!dmg || *dmg == 0) o.set("dmg", int32_t{5});
                const std::optional<int32_t> flags = numberAsInt(o.get("spawnflags"));
                if (flags && (*flags & 1)) keys::kHurtOff.set(o, true);
            } else if (classname == "trigger_damage" && combat.hooks.spawnTriggerDamage) {
                combat.hooks.spawnTriggerDamage(*this, *e);
            }
        } else if (startsWith(classname, "weapon_")) {
            // An item only for a weapon that has a definition.
            if (weapon(*this, std::string_view(classname).substr(7))) {
                Entity* e = spawnEntity(classname);
                e->mapEntityIndex = index;
                applyMapKeys(mapEntity, *e->object, radiantKeyTypes);
            }
        }
    }

    // These run before the node positions are gathered, so nodePositions is built from pathNodes
    // as these calls leave it.
    dropPathNodes();
    dropSpawners();

    std::vector<Vec3> nodePositions;
    nodePositions.reserve(pathNodes.size());
    for (const PathNode& node : pathNodes) nodePositions.push_back(vectorOr0(node.object->get("origin")));
    // A path lump that fails to load is reported through hooks.print and leaves pathGraph
    // unchanged, so the map still spawns.
    try {
        pathGraph = PathGraph(bsp->lump(assets::kLumpPaths), std::move(nodePositions));
    } catch (const std::exception& e) {
        hooks.print(std::string("path data: ") + e.what());
    }
    buildFriendlyChains(*this);

    Entity* p = spawnEntity("player");
    p->isPlayer = true;
    // try_emplace adds an empty g_player_maxhealth cvar when it is missing; textToInt of its text
    // sets both health and maxhealth.
    auto health = cvars.try_emplace("g_player_maxhealth").first;
    const int32_t maxHealth = textToInt(health->second);
    p->object->set("health", maxHealth);
    p->object->set("maxhealth", maxHealth);
    p->object->set("team", "allies");
    applySentientFieldDefaults(*p->object);
    // Without a player start, the player keeps its default origin and angles.
    if (!playerStarts.empty()) {
        p->object->set("origin", playerStarts.front()->get("origin"));
        p->object->set("angles", playerStarts.front()->get("angles"));
    }
    player = p;

    // spawningMapActors is true only while the placed soldiers spawn; the catch clears it before
    // rethrowing, so a failed spawn does not leave it set.
    ai.spawningMapActors = true;
    try {
        for (Entity* spawner : placedSoldiers) spawnActor(*spawner, true, script::Value());
    } catch (...) {
        ai.spawningMapActors = false;
        throw;
    }
    ai.spawningMapActors = false;
}

}  // namespace tlm::game
