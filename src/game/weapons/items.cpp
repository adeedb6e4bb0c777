/*
 * Moves weapon items and player corpses, keeping all motion state in the entity's script fields.
 * $trtype, $trtime, $trduration, $trbase and $trdelta hold a trajectory, $groundent holds what the
 * item rests on, and $itemsettled records first placement. runItem reads these each frame, traces
 * one frame ahead and rewrites them, laying items down or freeing them when they stop. The spawn
 * and launch functions only write these fields, which decides how runItem moves the item next.
 */
#include "game/weapons/items.hpp"

#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <string>

namespace tlm::game {

namespace {

// These are trajectory type codes stored in $trtype.
constexpr int32_t kTrStationary = 0;
constexpr int32_t kTrLinearStop = 3;
constexpr int32_t kTrGravity = 5;
constexpr int32_t kTrInterpolate = 6;
// This is the $groundent value for resting on nothing.
constexpr int32_t kGroundNone = 2047;
constexpr int64_t kFrameMs = 50;
constexpr uint32_t kItemMask = 0x491;
constexpr uint32_t kCorpseMask = 0x10001;
constexpr uint32_t kNoDropContents = 0x80000000u;
// Downward acceleration of gravity trajectories, in units per second squared.
constexpr float kGravity = 800.0f;

bool isCorpse(const Entity& e) { return e.classname == "playercorpse"; }
// rfind from position 0 only matches at the start, so this is a prefix test.
bool isItemClass(const Entity& e) { return e.classname.rfind("weapon_", 0) == 0; }

// The item's motion as its script fields hold it.
struct ItemTrajectory {
    int32_t type = kTrStationary;
    float time = 0.0f;
    int32_t duration = 0;
    Vec3 base{};
    Vec3 delta{};

    // Linear-stop clamps the elapsed time to its duration, so the item halts there. For gravity,
    // base z 100 and delta z 200 at 0.5 s give 100 + 100 - 100 = 100.
    Vec3 evaluate(int64_t at) const {
        float seconds = (static_cast<float>(at) - time) * 0.001f;
        if (type == kTrStationary) return base;
        if (type == kTrLinearStop) {
            const float limit = static_cast<float>(duration) * 0.001f;
            seconds = seconds < 0.0f ? 0.0f : (seconds > limit ? limit : seconds);
        }
        Vec3 p = add(base, scale(delta, seconds));
        if (type == kTrGravity) p[2] -= 0.5f * kGravity * seconds * seconds;
        return p;
    }
};

// A script mover under the item whose move is running.
bool groundMoves(const World& world, int32_t ground) {
    // A missing entity, or one that is not a script mover, never counts as moving ground.
    const Entity* e = world.entityByNumber(ground);
    if (!e || !World::isScriptMover(*e)) return false;
    auto it = world.motion.movers.find(ground);
    return it != world.motion.movers.end() && it->second.originChannel.active;
}

float numberOr(const script::Value& v, float fallback) { return v.isNumber() ? v.asFloat() : fallback; }

ItemTrajectory readTrajectory(const script::Object& o) {
    ItemTrajectory tr;
    tr.type = numberAsInt(o.get("$trtype")).value_or(kTrStationary);
    tr.time = numberOr(o.get("$trtime"), 0.0f);
    tr.duration = numberAsInt(o.get("$trduration")).value_or(0);
    tr.base = vectorOr0(o.get("$trbase"));
    tr.delta = vectorOr0(o.get("$trdelta"));
    return tr;
}

void writeTrajectory(script::Object& o, const ItemTrajectory& tr) {
    o.set("$trtype", tr.type);
    o.set("$trtime", tr.time);
    o.set("$trduration", tr.duration);
    o.set("$trbase", tr.base);
    o.set("$trdelta", tr.delta);
}

// First drop of a map-placed item onto the floor below; false when it was freed.
void dropToFloor(World& world, Entity& e, const Vec3& mins, const Vec3& maxs) {
    script::Object& o = *e.object;
    Vec3 start = vectorOr0(o.get("origin"));
    // Traces 4096 units straight down with the item's box. An item starting in solid gets one
    // retry 15 units lower and is freed if still stuck.
    TraceResult tr = world.collision.trace(start, {start[0], start[1], start[2] - 4096.0f}, mins, maxs, kItemMask,
                                           e.number, false, false);
    if (tr.startSolid) {
        start[2] -= 15.0f;
        tr = world.collision.trace(start, {start[0], start[1], start[2] - 4096.0f}, mins, maxs, kItemMask, e.number,
                                   false, false);
        if (tr.startSolid) {
            world.freeEntity(e);
            return;
        }
    }
    o.set("origin", tr.endPos);
    o.set("$groundent", tr.fraction < 1.0f ? tr.entity : kGroundNone);
}

float positiveDegrees(float radians) {
    const float degrees = radians / kDegToRad;
    // atan2 gives -180 to 180 degrees; negative angles are shifted, so -90 becomes 270.
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

// Angles of an item lying on the plane: forward projected onto it, rolled onto its side.
Vec3 lyingAngles(const Vec3& angles, const Vec3& normal) {
    const float p = angles[0] * kDegToRad;
    const float y = angles[1] * kDegToRad;
    const Vec3 forward{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    // For a unit normal, this takes forward with its part along the normal removed. On a flat
    // floor, pitch 30 and yaw 0 give pitch 0 and yaw 0.
    const Vec3 d = cross(cross(normal, forward), normal);
    float pitch = 0.0f;
    float yaw = 0.0f;
    if (d[0] == 0.0f && d[1] == 0.0f) {
        pitch = d[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        yaw = positiveDegrees(std::atan2(d[1], d[0]));
        pitch = positiveDegrees(-std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])));
    }
    // Roll 90 lays the item on its side.
    return {pitch, yaw, 90.0f};
}

// A weapon item that stopped: freed against a wall or in no-drop contents, else laid down.
void comeToRest(World& world, Entity& e, const TraceResult& tr) {
    script::Object& o = *e.object;
    const Vec3 origin = vectorOr0(o.get("origin"));
    // A surface not facing up, or an origin inside no-drop contents, frees the item.
    if (tr.normal[2] <= 0.0f ||
        world.collision.trace(origin, origin, {}, {}, kNoDropContents, e.number, false, false).startSolid) {
        world.freeEntity(e);
        return;
    }
    o.set("angles", lyingAngles(vectorOr0(o.get("angles")), tr.normal));
    // Clearing $arate stops the spin that runItem applies.
    o.set("$arate", script::Value());
    writeTrajectory(o, ItemTrajectory{kTrStationary, numberOr(o.get("$trtime"), 0.0f), 0, origin, {}});
    o.set("$groundent", tr.entity);
    o.set("$itemsettled", int32_t{1});
}

}  // namespace

void launchItem(World& world, Entity& item, const Entity& owner) {
    const script::Object& from = *owner.object;
    const Vec3 ownerOrigin = from.get("origin").asVector();
    const script::Value angles = from.get("angles");
    const float yaw = angles.is<Vec3>() ? angles.asVector()[1] * kDegToRad : 0.0f;
    float height = 0.0f;
    // The launch point is raised half the owner's height: the player box height, 72 for actors, or
    // 0 for anything else.
    if (owner.isPlayer) height = world.playerBoxHeight();
    else if (owner.isActor) height = 72.0f;
    const Vec3 origin{ownerOrigin[0], ownerOrigin[1], ownerOrigin[2] + height / 2.0f};
    // A generator of its own keeps the world generator's order of draws.
    const float r = static_cast<float>(world.combat.itemRandom.draw() % 32768) / 32768.0f;
    script::Object& o = *item.object;
    o.set("origin", origin);
    writeTrajectory(o, ItemTrajectory{kTrGravity, static_cast<float>(world.levelTime), 0, origin,
                                      {150.0f * std::cos(yaw), 150.0f * std::sin(yaw), 200.0f + 50.0f * (2.0f * r - 1.0f)}});
    o.set("$groundent", kGroundNone);
}

void runItem(World& world, Entity& e) {
    if (e.object->freed) return;
    const bool corpse = isCorpse(e);
    if (!corpse && !isItemClass(e)) return;
    script::Object& o = *e.object;
    Vec3 mins{-1.0f, -1.0f, -1.0f};
    Vec3 maxs{1.0f, 1.0f, 1.0f};
    uint32_t mask = kItemMask;
    if (corpse) {
        mins = {-15.0f, -15.0f, 0.0f};
        maxs = {15.0f, 15.0f, numberOr(o.get("$bodyheight"), 70.0f)};
        mask = kCorpseMask;
    }
    // Spawnflag bit 1 keeps an item in place: it gets no drop to floor and no switch to gravity.
    const bool stays = (numberAsInt(o.get("spawnflags")).value_or(0) & 1) != 0;

    if (!o.get("$trtype").isNumber()) {
        // Without a trajectory, the item waits for first placement, which happens once after level
        // time 100.
        if (o.get("$itemsettled").truthy() || world.levelTime < 100) return;
        o.set("$itemsettled", int32_t{1});
        o.set("$trtype", kTrStationary);
        if (!stays) dropToFloor(world, e, mins, maxs);
        return;
    }

    ItemTrajectory tr = readTrajectory(o);
    const Vec3 origin = vectorOr0(o.get("origin"));
    if (o.get("$arate").is<Vec3>()) {
        const float seconds = (static_cast<float>(world.levelTime) - o.get("$atime").asFloat()) / 1000.0f;
        o.set("angles", add(o.get("$abase").asVector(), scale(o.get("$arate").asVector(), seconds)));
    }
    const int32_t ground = numberAsInt(o.get("$groundent")).value_or(kGroundNone);
    // If the ground is gone or moving and the item does not stay, it restarts falling from its
    // current origin with zero velocity.
    if ((ground == kGroundNone || groundMoves(world, ground)) && !stays && tr.type != kTrGravity)
        tr = ItemTrajectory{kTrGravity, static_cast<float>(world.levelTime), 0, origin, {}};
    // Stationary, interpolated and linked entities are not stepped; only their type is written
    // back.
    if (tr.type == kTrStationary || tr.type == kTrInterpolate || world.motion.links.contains(e.number)) {
        o.set("$trtype", tr.type);
        return;
    }

    Vec3 target = tr.evaluate(world.levelTime + kFrameMs);
    const Vec3 step = sub(target, origin);
    // A resting item would not move, so the target is nudged 1 unit down to let the trace find the
    // floor.
    if (dot(step, step) < 0.1f) target[2] -= 1.0f;
    TraceResult hit = world.collision.trace(origin, target, mins, maxs, mask, e.number, false, false);
    Vec3 end = target;
    if (hit.fraction < 1.0f) {
        end = add(origin, scale(sub(target, origin), hit.fraction));
        // An almost immediate hit on a steep surface tries once to slide along it, then traces
        // again from the contact point.
        if (hit.fraction < 0.01f && !hit.startSolid && hit.normal[2] < 0.5f) {
            const Vec3 slide = add(target, scale(hit.normal, 1.0f - dot(sub(target, origin), hit.normal)));
            const Vec3 from = end;
            hit = world.collision.trace(from, slide, mins, maxs, mask, e.number, false, false);
            end = add(from, scale(sub(slide, from), hit.fraction));
        }
        // After a hit, the item reaches the end point in exactly one frame, because 20 is 1000 /
        // kFrameMs.
        tr = ItemTrajectory{kTrLinearStop, static_cast<float>(world.levelTime), static_cast<int32_t>(kFrameMs), origin,
                            scale(sub(end, origin), 20.0f)};
    }
    o.set("origin", end);
    writeTrajectory(o, tr);
    // Only weapon items come to rest; corpses are never laid down or freed here.
    if (!corpse && hit.fraction < 0.01f) comeToRest(world, e, hit);
}

void dropDeadPlayerWeapon(World& world, Entity& player) {
    const script::Object& po = *player.object;
    const std::string name = util::asciiLower(po.get("$weapon").toString());
    const Vec3 origin = vectorOr0(po.get("origin"));
    // No drop happens in no-drop contents, with no weapon held or owned, with zero stock, or while
    // on a turret.
    if (world.collision.trace(origin, origin, {}, {}, kNoDropContents, -1, false, false).startSolid) return;
    if (name.empty() || name == "none") return;
    Inventory& inventory = world.weapons.inventories[player.number];
    if (!inventory.owned.contains(name)) return;
    if (inventory.stock[weaponField(world, name, "ammoname")] == 0) return;
    if (&player == world.player && world.turrets.player.onTurret()) return;
    Entity* item = world.spawnEntity("weapon_" + name);
    script::Object& o = *item->object;
    o.set("origin", po.get("origin"));
    o.set("angles", po.get("angles"));
    const std::string model = weaponField(world, name, "worldmodel");
    if (!model.empty()) o.set("model", model);
    // launchItem replaces the copied origin with one raised by half the player's height.
    launchItem(world, *item, player);
}

Entity* debugDropItem(World& world, std::string_view name, const Vec3& position, const Vec3& velocity) {
    Entity* e = world.spawnEntity("weapon_" + util::asciiLower(name));
    script::Object& o = *e->object;
    o.set("origin", position);
    o.set("angles", Vec3{});
    const std::string model = weaponField(world, name, "worldmodel");
    if (!model.empty()) o.set("model", model);
    // The falling trajectory is written directly; $trduration is left unset and reads as 0.
    o.set("$trtype", kTrGravity);
    o.set("$trtime", static_cast<float>(world.levelTime));
    o.set("$trbase", position);
    o.set("$trdelta", velocity);
    o.set("$groundent", kGroundNone);
    return e;
}

void scriptSpawnItem(World& /*world*/, Entity& e) {
    script::Object& o = *e.object;
    const bool stays = (numberAsInt(o.get("spawnflags")).value_or(0) & 1) != 0;
    const Vec3 origin = vectorOr0(o.get("origin"));
    if (!stays) {
        const script::Value angles = o.get("angles");
        Vec3 a = angles.is<Vec3>() ? angles.asVector() : Vec3{};
        a[2] += 90.0f;
        o.set("angles", a);
    }
    writeTrajectory(o, ItemTrajectory{kTrStationary, 0.0f, 0, origin, {}});
    o.set("$groundent", kGroundNone);
    // $trtype is set and there is no ground, so the next runItem makes an item that does not stay
    // fall from here.
    o.set("$itemsettled", int32_t{1});
}

}  // namespace tlm::game
