/*
 * Builds a level when it starts. prepareStart sets the skill-dependent cvars, spawns the map
 * entities, and sets up vehicle nodes, turrets, entity clips and paths. runLevelMain then advances
 * the clock, runs the map script's main and one frame; start calls the two in that order.
 * dropPathNodes settles each path node onto the floor below it with collision traces. It warns
 * about nodes in solid or with no floor and, unless TLM_NODE_DROP_STRICT says otherwise, disables
 * them. During the traces it narrows the entity clips to script brushmodels, then restores the
 * full set.
 */
#include "game/world/world.hpp"

#include "game/ai/bad_places.hpp"
#include "game/ai/corpses.hpp"
#include "game/ai/path_node.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/vehicles/vehicle_nodes.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace tlm::game {

namespace {

// Both tables are indexed by the clamped g_gameskill, 0 to 3, so they must keep four entries in
// the same order.
constexpr std::array<const char*, 4> kSkillHealthCvar = {"player_healthEasy", "player_healthMedium",
                                                         "player_healthHard", "player_healthFu"};
constexpr std::array<int32_t, 4> kSkillDeathInvulMs = {4000, 1000, 100, 100};

// Contents that a path node drop stops on.
constexpr uint32_t kNodeDropMask = 0x820011;
// How far below the node the drop trace looks for a floor.
constexpr float kNodeDropDepth = 256.0f;

// The drop box is 30 units tall. The 72-unit standing box is only checked at the landing point.
const Vec3 kDropMins{-15.0f, -15.0f, 0.0f};
const Vec3 kNodeDropMaxs{15.0f, 15.0f, 30.0f};
const Vec3 kStandingMaxs{15.0f, 15.0f, 72.0f};

// TLM_NODE_DROP_STRICT starting with '0' keeps failed nodes usable; read once.
bool disableFailedNodes() {
    // The environment is read on the first call only. When the variable is unset, or its value
    // does not start with '0', failed nodes are disabled.
    static const bool disable = [] {
        const char* text = std::getenv("TLM_NODE_DROP_STRICT");
        return !(text && text[0] == '0');
    }();
    return disable;
}

}  // namespace

void World::start() {
    prepareStart();
    runLevelMain();
}

void World::prepareStart() {
    // mapname and the four health cvars are always overwritten, while try_emplace keeps any
    // g_gameskill or ai_corpseCount already set.
    cvars.insert_or_assign("mapname", mapName);
    cvars.try_emplace("g_gameskill", "1");
    cvars.try_emplace("ai_corpseCount", "20");
    cvars.insert_or_assign("player_healthEasy", "500");
    cvars.insert_or_assign("player_healthMedium", "275");
    cvars.insert_or_assign("player_healthHard", "165");
    cvars.insert_or_assign("player_healthFu", "115");

    // The find cannot miss, because g_gameskill was just ensured. For example, skill "2" picks
    // player_healthHard ("165") and 100 ms of invulnerability, and "7" clamps to 3.
    const int32_t skill = std::clamp(textToInt(cvars.find(std::string_view("g_gameskill"))->second), 0, 3);
    const std::string health = cvars.find(std::string_view(kSkillHealthCvar[skill]))->second;
    cvars.insert_or_assign("g_player_maxhealth", health);
    cvars.insert_or_assign("player_deathInvulnerableTime", std::to_string(kSkillDeathInvulMs[skill]));

    // Read after ai_corpseCount is given its default above.
    ai.corpseSlots.limit = corpseCountDvar(*this);
    spawnMapEntities();
    linkVehicleNodes(*this);
    initMapTurrets(*this);
    syncEntityClips();
    disconnectDynamicPaths(*this);
    vm.level->set("script", mapName);
}

void World::runLevelMain() {
    // The clock advances 50 ms before main starts, and frameStartTime follows it, so the first
    // frame runs at the advanced time.
    levelTime += 50;
    frameState.frameStartTime = levelTime;
    // main runs with the level object as self; drainReady runs whatever is ready before the first
    // frame.
    vm.start("maps/" + mapName + ".gsc", "main", {}, script::Value(vm.level));
    vm.drainReady();
    frame(false);
    // levelStarting is cleared only after that first frame has run.
    frameState.levelStarting = false;
}

void World::dropPathNodes() {
    setLevelStartDropClips();
    const bool disable = disableFailedNodes();
    for (PathNode& node : pathNodes) {
        // A node whose origin is not a vector is traced from (0, 0, 0).
        const Vec3 o = vectorOr0(node.object->get("origin"));
        const Vec3 start{o[0], o[1], o[2] + 1.0f};
        const Vec3 end{o[0], o[1], o[2] - kNodeDropDepth};

        const char* reason = nullptr;
        const TraceResult drop = collision.trace(start, end, kDropMins, kNodeDropMaxs, kNodeDropMask, -1, false, false);
        // There are three outcomes: starting in solid, hitting nothing over the whole depth
        // (fraction 1), or landing. For example, origin z 100 with fraction 0.5 lands at 101 + 0.5
        // × (−156 − 101) = −27.5.
        if (drop.startSolid || drop.allSolid) {
            reason = "is in solid";
        } else if (drop.fraction == 1.0f) {
            reason = "is floating";
        } else {
            const Vec3 landing{o[0], o[1], start[2] + drop.fraction * (end[2] - start[2])};
            // A zero-length trace with the taller box tests whether a standing figure fits at the
            // landing point; the origin is moved only if it does.
            const TraceResult fit =
                collision.trace(landing, landing, kDropMins, kStandingMaxs, kNodeDropMask, -1, false, false);
            if (fit.startSolid || fit.allSolid) {
                reason = "is in solid";
            } else {
                node.object->set("origin", landing);
            }
        }
        if (!reason) continue;

        // The warning shows the original origin, and snprintf cuts it to 255 characters.
        char line[256];
        std::snprintf(line, sizeof line, "^3WARNING: Pathnode (%s) at (%g %g %g) %s",
                      pathNodeTypeName(node.classname).c_str(), static_cast<double>(o[0]), static_cast<double>(o[1]),
                      static_cast<double>(o[2]), reason);
        hooks.print(line);
        if (disable) {
            // A disabled node gets type 0, and its script object's type field becomes the text
            // "BAD NODE".
            node.type = 0;
            node.object->set("type", "BAD NODE");
        }
    }
    // Restores the full entity clip set that setLevelStartDropClips narrowed.
    syncEntityClips();
}

void World::setLevelStartDropClips() {
    // Syncs first, so the filter starts from the current full clip set. It keeps only clips of
    // script_brushmodel entities whose spawnflags lack bit 1; a spawnflags that is not an integer
    // counts as no flags.
    syncEntityClips();
    std::vector<EntityClip> kept;
    for (const EntityClip& clip : collision.entityClips()) {
        const Entity* e = entityByNumber(clip.entity);
        if (!e || e->classname != "script_brushmodel") continue;
        const script::Value flags = e->object->get("spawnflags");
        if (flags.is<int32_t>() && (flags.asInt() & 0x1)) continue;
        kept.push_back(clip);
    }
    collision.setEntityClips(std::move(kept));
}

}  // namespace tlm::game
