/*
 * Script-callable bodies for damage, magic bullets, bullet spread, view kicks, earthquakes, weapon
 * drops, entity flags and normal health. Each reads positional arguments from the call context and
 * usually acts on the calling entity. Bad input is reported by throwing std::runtime_error. A
 * magic bullet reuses fireBullet with a shooter made for that one call. bulletSpread and
 * dropWeapon draw from world.combat.random, so the order of calls shapes later random results.
 * addEarthquake keeps both the list of active earthquakes and the outbound earthquake queue.
 */
#include "game/combat/bullets.hpp"
#include "game/combat/combat_builtins.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/combat/damage.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/weapons/item_ammo.hpp"
#include "game/weapons/items.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The shooter of a magic bullet stands in for the world.
constexpr int32_t kCombatWorldEntityNumber = 2046;
// Length of a magic bullet, and distance to the end point bulletSpread answers.
constexpr float kCombatBulletRange = 8192.0f;
constexpr int32_t kCombatDefaultFullHealth = 100;
constexpr uint32_t kCombatDroppedItemMask = 0x491;
// Half of each height is where a hand drop's trace starts.
constexpr float kCombatDropPlayerHeight = 70.0f;
constexpr float kCombatDropActorHeight = 72.0f;

// "maxhealth" as an integer when it is a number, else 100.
int32_t combatFullHealth(const script::Object& o) { return numberAsInt(o.get("maxhealth")).value_or(kCombatDefaultFullHealth); }

}  // namespace

namespace combat_builtins {

// Without a vector point, the damage comes from the origin itself with a zero direction; otherwise
// the direction points from the point to the origin. No attacker or flags are passed.
Value doDamage(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr) return {};
    const int32_t amount = c.arg(0).asInt();
    const Vec3 origin = e->object->get("origin").asVector();
    const Vec3 point = c.arg(1).is<Vec3>() ? c.arg(1).asVector() : origin;
    damage(world, *e, nullptr, amount, sub(origin, point), point, "MOD_UNKNOWN", "none", 0, nullptr);
    return {};
}

Value magicBullet(World& world, CallContext& c) {
    const std::string name = c.arg(0).toString();
    // Unknown weapons throw; a definition with no "weapontype" is accepted as a bullet.
    const std::shared_ptr<const WeaponDef>& def = weapon(world, name);
    if (!def) throw std::runtime_error("unknown weapon " + name);
    const auto type = def->find("weapontype");
    if (type != def->end() && type->second != "bullet")
        throw std::runtime_error("MagicBullet only handle weapons of type bullet currently.");
    const Vec3 start = c.arg(1).asVector();
    const Vec3 end = c.arg(2).asVector();
    // The bullet runs 8192 units along the direction to end, not just as far as end.
    const Vec3 dir = normalizedOrSelf(sub(end, start));
    // A shooter for this call alone, whose object is the one that stands for the world; that
    // object is made first, so the bullet never reads a missing one.
    Entity shooter;
    shooter.number = kCombatWorldEntityNumber;
    shooter.object = attackerValue(world, nullptr).asObject();
    // Depth 0 and the weapon name let range fall-off from the definition apply; no attacker is
    // credited.
    fireBullet(world, shooter, start, add(start, scale(dir, kCombatBulletRange)), weaponDamage(world, name), nullptr, name, 0,
               1.0f, nullptr);
    return {};
}

Value bulletSpread(World& world, CallContext& c) {
    const Vec3 start = c.arg(0).asVector();
    const Vec3 end = c.arg(1).asVector();
    const float spread = c.arg(2).asFloat();
    const Vec3 dir = normalizedOrSelf(sub(end, start));
    const float h = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    // right is horizontal and perpendicular to dir; a nearly vertical dir uses the x axis instead.
    const Vec3 right = h < 0.0001f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{dir[1] / h, -dir[0] / h, 0.0f};
    const Vec3 up = cross(dir, right);
    // These are the same two draws as a shot's spread, angle then radius fraction. At 1 degree and
    // fraction 0.5, the end moves about 71.5 units off the straight line.
    const float angle = static_cast<float>(world.combat.random.draw()) * 360.0f / 32768.0f * kDegToRad;
    const float fraction = static_cast<float>(world.combat.random.draw()) / 32768.0f;
    const float t = std::tan(spread * kDegToRad) * kCombatBulletRange * fraction;
    const Vec3 straight = add(start, scale(dir, kCombatBulletRange));
    return Value(add(add(straight, scale(right, t * std::cos(angle))), scale(up, t * std::sin(angle))));
}

Value viewKick(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.self);
    if (e == nullptr || !e->isPlayer) throw std::runtime_error("not a player");
    const int32_t amount = c.arg(0).asInt();
    if (amount < 0) throw std::runtime_error("viewkick: damage " + std::to_string(amount) + " < 0");
    // Exact in 64 bits, then held in the 32-bit range.
    const int64_t scaled = (int64_t{amount} * combatFullHealth(*e->object) + 50) / 100;
    world.combat.damageFeedbackAmount = clampToInt32(static_cast<double>(scaled));
    const Vec3 origin = e->object->get("origin").asVector();
    const Vec3 source = c.arg(1).asVector();
    // Stored without normalising, pointing from the source to the player.
    world.combat.damageFeedbackDirection = sub(origin, source);
    return {};
}

Value earthquake(World& world, CallContext& c) {
    // Argument order is scale, seconds, source vector, then radius; the negated tests also reject
    // NaN. For example, 2.5 seconds becomes 2500 ms.
    const float scale = c.arg(0).asFloat();
    const float seconds = c.arg(1).asFloat();
    const float radius = c.arg(3).asFloat();
    if (!(scale > 0.0f)) throw std::runtime_error("Scale must be greater than 0");
    // Range-checked as a float before it becomes an integer; NaN gives 0.
    const int32_t duration = clampToInt32(static_cast<double>(seconds * 1000.0f));
    if (duration < 1) throw std::runtime_error("duration must be greater than 0");
    if (!(radius > 0.0f)) throw std::runtime_error("Radius must be greater than 0");
    addEarthquake(world, c.arg(2).asVector(), scale, duration, radius);
    return {};
}

Value dropWeapon(World& world, CallContext& c) {
    Entity& owner = world.requireEntity(c.self, kNotAnEntity);
    const std::string name = script::lower(c.arg(0).toString());
    // An empty, "none" or unknown name drops nothing and returns an empty value.
    if (name.empty() || name == "none" || !weapon(world, name)) return {};
    const std::string hand = script::lower(c.arg(1).toString());
    const bool fromHand = hand == "left" || hand == "right";
    const Vec3 origin = owner.object->get("origin").asVector();
    Vec3 pos = origin;
    if (fromHand) {
        // A hand drop starts at the hand's tag bone when the owner has one, else at the origin.
        const auto bones = world.entityBones(owner);
        const auto it = bones.find(hand == "left" ? "tag_weapon_left" : "tag_weapon_right");
        if (it != bones.end()) pos = it->second.position;
    }

    Entity* item = world.spawnEntity("weapon_" + name);
    script::Object& o = *item->object;
    o.set("origin", pos);
    o.set("angles", owner.object->get("angles"));
    const std::string model = weaponField(world, name, "worldmodel");
    if (!model.empty()) o.set("model", model);
    launchItem(world, *item, owner);

    // Only non-players get random drop ammo, from the weapon's min, max and clip size and the
    // combat random state.
    if (!owner.isPlayer) {
        const ItemAmmo ammo = actorDropAmmo(weaponInt(world, name, "dropAmmoMin"), weaponInt(world, name, "dropAmmoMax"),
                                            weaponInt(world, name, "clipSize"), world.combat.random.state);
        keys::kAmmoStock.set(o, ammo.stock);
        keys::kAmmoClip.set(o, ammo.clip);
    }

    // A box trace from half the owner's height to the hand stops the item at anything in between.
    // It runs after launchItem, so it writes origin, base and delta last.
    if (fromHand) {
        const float height = owner.isPlayer ? kCombatDropPlayerHeight : owner.isActor ? kCombatDropActorHeight : 0.0f;
        const Vec3 start{origin[0], origin[1], origin[2] + height * 0.5f};
        const TraceResult tr = world.collision.trace(start, pos, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f},
                                                     kCombatDroppedItemMask, owner.number, false, false);
        o.set("origin", tr.endPos);
        keys::kTrBase.set(o, Value(tr.endPos));
        const float speed = c.arg(2).isNumber() ? c.arg(2).asFloat() : 0.0f;
        // The launch points from body centre to hand, plus 2 units up, at the given speed; no
        // speed, or a zero direction, gives no motion.
        const Vec3 d = add(sub(pos, start), Vec3{0.0f, 0.0f, 2.0f});
        keys::kTrDelta.set(o, speed != 0.0f && length(d) > 0.0f ? scale(normalized(d), speed) : Vec3{});
    }
    return Value(item->object);
}

Value setStableMissile(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || !(e->isActor || e->isPlayer || e->vehicleState)) throw std::runtime_error("Type should be a sentient or a vehicle");
    keys::kStableMissile.set(*e->object, c.arg(0).truthy());
    return {};
}

Value isTurretReady(World& world, CallContext& c) {
    const VehicleState& s = vehicleState(world, c.self);
    if (s.owner < 0) throw std::runtime_error("Must be called on a player controlled vehicle");
    // Answers integer 1 while fireTime is below 1, else 0.
    return Value(s.fireTime < 1 ? 1 : 0);
}

Value enableGrenadeTouchDamage(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || e->classname != "trigger_damage")
        throw std::runtime_error("Currently on supported on damage triggers");
    keys::kGrenadeTouchDamage.set(*e->object, true);
    return {};
}

Value setNormalHealth(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr) return {};
    const float fraction = c.arg(0).asFloat();
    // The fraction is of "maxhealth", rounded: 0.5 with 150 sets 75, and 0.333 with 100 sets 33.
    const double health = std::round(static_cast<double>(fraction) * combatFullHealth(*e->object));
    e->object->set("health", clampToInt32(health));
    return {};
}

Value getNormalHealth(World& world, CallContext& c) {
    const Entity* e = world.entityOf(c.self);
    if (e == nullptr) return Value(0.0f);
    const float health = e->object->get("health").asFloat();
    const Value max = e->object->get("maxhealth");
    const float full = max.isNumber() ? max.asFloat() : static_cast<float>(kCombatDefaultFullHealth);
    // A maxhealth below 1 divides by 1 instead.
    return Value(health / std::max(full, 1.0f));
}

}  // namespace combat_builtins

void addEarthquake(World& world, const Vec3& source, float scale, int32_t durationMs, float radius) {
    std::vector<Earthquake>& list = world.combat.earthquakes;
    const int64_t now = world.levelTime;
    // Ended quakes, whose start plus duration is at or before now, are dropped before the new one
    // is added.
    std::erase_if(list, [now](const Earthquake& q) { return q.startTime + q.duration <= now; });
    list.push_back(Earthquake{scale, durationMs, source, radius, now});
    std::vector<EarthquakeEvent>& queue = world.outbox.earthquakes;
    // Drops the oldest events so that the push leaves at most the cap: with a cap of N and N or
    // more queued, the erase keeps the newest N - 1.
    if (queue.size() >= kMaxEarthquakeEvents)
        queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(kMaxEarthquakeEvents - 1));
    queue.push_back(EarthquakeEvent{source, scale, durationMs, radius, now});
}

}  // namespace tlm::game
