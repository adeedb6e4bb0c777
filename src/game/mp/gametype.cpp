/*
 * Implements the gametype scripts' built-ins as free functions over the World and a call context,
 * gathered in one row table that registerMpGametypeBuiltins hands to registerRows. Team scores
 * live in the multiplayer state's teamScores, indexed 0 for "allies" and 1 for "axis" through
 * teamIndex, which throws on any other word. Spawn placement sweeps a box through the collision
 * world and writes the result back into the entity's script object, while the telefrag test only
 * reads player origins. The trigger built-ins store a team or a claiming slot on the trigger
 * object through typed keys, and map_restart only records a request in the multiplayer state.
 */
#include "game/mp/gametype.hpp"

#include "game/bots/bots.hpp"

#include "game/collision/collision_world.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The box and mask shared by every sweep in placeSpawnPoint; the box spans 30 by 30 units and
// rises 70 from the origin.
constexpr uint32_t kSpawnPointMask = 0x2810011;
constexpr Vec3 kSpawnPointMins{-15.0f, -15.0f, 0.0f};
constexpr Vec3 kSpawnPointMaxs{15.0f, 15.0f, 70.0f};
// Placement first sweeps up at most the rise, then drops from wherever that sweep stopped by at
// most the drop distance to find a floor.
constexpr float kSpawnPointRise = 128.0f;
constexpr float kSpawnPointDrop = 262144.0f;
// positionWouldTelefrag overlaps two boxes of this size, one at the tested point and one at each
// player's origin.
constexpr float kTelefragHalfWidth = 15.0f;
constexpr float kTelefragHeight = 70.0f;

// Index into teamScores of a team word.
size_t teamIndex(const Value& team) {
    // The exact text form is compared, so "Allies" or "AXIS" throws as well.
    const std::string word = team.toString();
    if (word == "allies") return 0;
    if (word == "axis") return 1;
    throw std::runtime_error("Illegal team string '" + word + "'. Must be allies, or axis.");
}

bool isUseTrigger(const Entity& e) { return e.classname == "trigger_use" || e.classname == "trigger_use_touch"; }

Value getTeamScore(World& world, CallContext& c) {
    // teamIndex throws before any access, so an unknown word never indexes past the two scores.
    return Value(world.mpState->teamScores[teamIndex(c.arg(0))]);
}

Value setTeamScore(World& world, CallContext& c) {
    const size_t index = teamIndex(c.arg(0));
    // The index is worked out before arg(1) is read, so a bad team word throws before the score
    // argument is converted.
    world.mpState->teamScores[index] = c.arg(1).asInt();
    return {};
}

Value placeSpawnPoint(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    // A self that is not an entity is left alone and yields undefined.
    if (!e) return {};
    const Value origin = e->object->get("origin");
    // A non-vector origin is treated as the world origin.
    const Vec3 start = origin.is<Vec3>() ? origin.asVector() : Vec3{};
    const auto sweep = [&](const Vec3& from, const Vec3& to) {
        // Every sweep uses the same box and mask and the entity's own number; the two trailing
        // flags are fixed to false.
        return world.collision.trace(from, to, kSpawnPointMins, kSpawnPointMaxs, kSpawnPointMask, e->number, false,
                                     false);
    };
    Vec3 top = start;
    // Lifts the start by the free fraction of a 128-unit upward sweep: a fraction of 0.5 puts the
    // top 64 units above the origin.
    top[2] += sweep(start, {start[0], start[1], start[2] + kSpawnPointRise}).fraction * kSpawnPointRise;
    Vec3 floor = top;
    // Drops from that top by the free fraction of the long downward sweep, so the box lands on the
    // first surface below; a fraction of 1 means nothing was hit within the drop distance.
    floor[2] -= sweep(top, {top[0], top[1], top[2] - kSpawnPointDrop}).fraction * kSpawnPointDrop;
    // A zero-length sweep at the settled position reports whether the box starts inside solid;
    // only a warning follows, and the point is still moved there.
    if (sweep(floor, floor).startSolid) {
        // Coordinates far outside the map still convert to integers.
        char line[160];
        std::snprintf(line, sizeof line, "WARNING: Spawn point entity %i is in solid at (%i, %i, %i)\n", e->number,
                      clampToInt32(static_cast<double>(floor[0])), clampToInt32(static_cast<double>(floor[1])),
                      clampToInt32(static_cast<double>(floor[2])));
        world.hooks.print(line);
    }
    e->object->set("origin", floor);
    return {};
}

Value positionWouldTelefrag(World& world, CallContext& c) {
    const Vec3 p = c.arg(0).asVector();
    for (const MpClient& client : world.mpState->clients) {
        // Free slots and slots without a player entity are skipped, as are players that are not
        // playing or not alive, so spectators and the dead never count.
        if (client.state == 0 || !client.player) continue;
        const Entity& player = *client.player;
        if (player.object->get("sessionstate").toString() != "playing" || !world.isAlive(player)) continue;
        const Vec3 o = vectorOr0(player.object->get("origin"));
        const float w = kTelefragHalfWidth;
        // Boxes are apart when they are separated on any one axis: heights span 70 up from each
        // origin, and x and y reach 15 on each side of each centre. With the two points 20 apart
        // on x only, p0 - 15 > o0 + 15 is 5 > 15, false, so they overlap; at 31 apart it is 16 >
        // 15 and they are apart.
        const bool apart = p[2] + kTelefragHeight < o[2] || p[2] > o[2] + kTelefragHeight || p[1] + w < o[1] - w ||
                           p[1] - w > o[1] + w || p[0] + w < o[0] - w || p[0] - w > o[0] + w;
        // The first overlapping player settles the answer as 1.
        if (!apart) return Value(int32_t{1});
    }
    return Value(int32_t{0});
}

Value setTeamForTrigger(World& world, CallContext& c) {
    Entity* trigger = world.entityOf(c.self);
    // A self that is not an entity throws the same message as a trigger of the wrong class.
    if (!trigger || !isUseTrigger(*trigger))
        throw std::runtime_error("setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch");
    const std::string word = c.arg(0).toString();
    int32_t team = 0;
    // allies is stored as 2, axis as 1 and none as 0; any other word throws before the trigger is
    // changed.
    if (word == "allies") team = 2;
    else if (word == "axis") team = 1;
    else if (word != "none") throw std::runtime_error("setteamfortrigger: invalid team used must be allies, axis or none");
    keys::kTriggerTeam.set(*trigger->object, team);
    return {};
}

void setWeaponDisabled(World& world, const Value& self, bool disabled) {
    // The flag is set only when mpClient yields a record for self's slot; otherwise the call does
    // nothing.
    if (MpClient* client = mpClient(world, mpClientOf(world, world.entityOf(self)))) client->weaponDisabled = disabled;
}

Value disableWeapon(World& world, CallContext& c) {
    setWeaponDisabled(world, c.self, true);
    return {};
}

Value enableWeapon(World& world, CallContext& c) {
    setWeaponDisabled(world, c.self, false);
    return {};
}

// The local player's ground flag, a bot's own, else the one the networked game stored with the client's
// latest command (on the ground until the first).
Value isOnGround(World& world, CallContext& c) {
    // The checks run in order: the local player's input flag, then a bot's own flag, then the
    // stored ground entity, where any nonzero entity counts as on the ground.
    const int32_t slot = mpSelfClient(world, c.self);
    const MpClient& client = *mpClient(world, slot);
    if (client.player == world.player) return Value(int32_t{world.localInput.onGround ? 1 : 0});
    if (const MpBot* bot = mpBot(world, slot)) return Value(int32_t{bot->ps.onGround ? 1 : 0});
    return Value(int32_t{client.animInput.groundEntity != 0 ? 1 : 0});
}

// The claimer's slot and the trigger of clientclaimtrigger and clientreleasetrigger.
std::pair<int32_t, script::Object*> claimArguments(World& world, CallContext& c, const char* name) {
    // The claimer is checked before the trigger, so a non-client self throws even when the trigger
    // argument is also bad.
    const int32_t slot = mpClientOf(world, world.entityOf(c.self));
    if (slot < 0) throw std::runtime_error(std::string(name) + ": claimer must be a client.");
    Entity* trigger = world.entityOf(c.arg(0));
    if (!trigger) throw std::runtime_error(kNotAnEntity);
    if (!isUseTrigger(*trigger))
        throw std::runtime_error(std::string(name) + ": trigger entity must be of type trigger_use or trigger_use_touch");
    return {slot, trigger->object.get()};
}

Value clientClaimTrigger(World& world, CallContext& c) {
    const auto [slot, trigger] = claimArguments(world, c, "clientclaimtrigger");
    const std::optional<int32_t> holder = keys::kClaimedBy.get(*trigger);
    // A claim takes effect only on an unclaimed trigger or one already held by the same slot; a
    // trigger held by another slot keeps its holder, with no error.
    if (!holder || *holder == slot) keys::kClaimedBy.set(*trigger, slot);
    return {};
}

Value clientReleaseTrigger(World& world, CallContext& c) {
    const auto [slot, trigger] = claimArguments(world, c, "clientreleasetrigger");
    const std::optional<int32_t> holder = keys::kClaimedBy.get(*trigger);
    // Only the holder can release; a release by any other slot, or of an unclaimed trigger, does
    // nothing.
    if (holder && *holder == slot) keys::kClaimedBy.clear(*trigger);
    return {};
}

// Asks for a fast restart at the end of the frame, once per world.
Value mapRestart(World& world, CallContext& c) {
    MpState& mp = *world.mpState;
    // Request 2 comes from exitlevel and 1 from an earlier map_restart, so either makes a second
    // request throw and at most one level end is queued per world.
    if (mp.levelEndRequest == 2) throw std::runtime_error("exitlevel already called");
    if (mp.levelEndRequest == 1) throw std::runtime_error("map_restart already called");
    mp.levelEndRequest = 1;
    // keepPers becomes true only with a truthy first argument; it decides whether each slot's
    // "pers" is carried over the fast restart.
    mp.keepPers = c.argc > 0 && c.arg(0).truthy();
    return {};
}

// Maps each script name to its function; a row added here is registered by
// registerMpGametypeBuiltins with no other change.
constexpr BuiltinRow kGametypeRows[] = {
    {"getteamscore", getTeamScore},
    {"setteamscore", setTeamScore},
    {"placespawnpoint", placeSpawnPoint},
    {"positionwouldtelefrag", positionWouldTelefrag},
    {"setteamfortrigger", setTeamForTrigger},
    {"disableweapon", disableWeapon},
    {"enableweapon", enableWeapon},
    {"isonground", isOnGround},
    {"clientclaimtrigger", clientClaimTrigger},
    {"clientreleasetrigger", clientReleaseTrigger},
    {"map_restart", mapRestart},
};

}  // namespace

int32_t mpTeamScore(const World& world, std::string_view team) {
    // Unlike getteamscore, an unknown word or a world without multiplayer state yields 0 rather
    // than throwing.
    if (!world.mpState) return 0;
    if (team == "allies") return world.mpState->teamScores[0];
    if (team == "axis") return world.mpState->teamScores[1];
    return 0;
}

void registerMpGametypeBuiltins(World& world) { registerRows(world, kGametypeRows); }

}  // namespace tlm::game
