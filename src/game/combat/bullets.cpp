/*
 * Turns a trigger pull into a rocket or traced bullets and carries each bullet to the damage it
 * deals. fireWeaponShot picks the weapon, builds an aim frame and draws a spread offset from
 * world.combat.random. Projectile weapons spawn a rocket. Other weapons rewind lag-compensated
 * players and fire one bullet, or a set of pellets, through fireOne into fireBullet. fireBullet
 * traces the bullet, skips team mates of an AI shooter, and raises AI events, damage triggers and
 * impacts. It then recurses one depth deeper through pierceable surfaces, linked parents, missed
 * player axes and, for rifle bullets, the victim. The firingLastShot and firingExtraPellet flags
 * in world.combat are set by fireWeaponShot for the shot and read downstream to choose and gate
 * the fire sound.
 */
#include "game/combat/bullets.hpp"
#include "game/ai/fire_monitor.hpp"
#include "game/combat/crosshair.hpp"
#include "game/world/map_keys.hpp"

#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/combat/antilag.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/player_weapon_values.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

using weapon_values::integer;
using weapon_values::lookup;

// Used when the weapon has no definition or no "damage" key; fireWeaponShot also looks up "kar98k"
// when it has no weapon name at all.
constexpr int32_t kDefaultBulletDamage = 35;
// fireBullet gives up after this many traces in a row that met only team mates of an AI shooter,
// and then treats the bullet as hitting nobody.
constexpr int32_t kMaxTeamMateTraces = 13;

// Sets a flag for the life of a scope and clears it on every way out.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag) { flag_ = value; }
    // The destructor writes false rather than the flag's earlier value, so the flag is false after
    // any scope on it ends.
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// Puts the players rewound for a shot back on every way out of it.
class AntilagRestoreScope {
public:
    explicit AntilagRestoreScope(World& world) : world_(world) {}
    // Called from the destructor, so every return of fireWeaponShot after the scope is made puts
    // rewound players back.
    ~AntilagRestoreScope() { mpAntilagRestore(world_); }
    AntilagRestoreScope(const AntilagRestoreScope&) = delete;
    AntilagRestoreScope& operator=(const AntilagRestoreScope&) = delete;

private:
    World& world_;
};

// Orthonormal basis of an aim; spread offsets are built on right and up.
struct AimFrame {
    Vec3 forward, right, up;
};

// Rebuilds the frame from the pitch and yaw of d, taken as unit length with no roll. The clamp
// keeps asin inside its domain. For d = (1, 0, 0) this gives forward (1, 0, 0), right (0, -1, 0)
// and up (0, 0, 1).
AimFrame aimFrame(const Vec3& d) {
    const float p = -std::asin(std::clamp(d[2], -1.0f, 1.0f));
    const float y = std::atan2(d[1], d[0]);
    const float cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y);
    return {{cp * cy, cp * sy, -sp}, {sy, -cy, 0.0f}, {sp * cy, sp * sy, cp}};
}

// Two draws, angle first: the offset per unit of distance.
Vec3 spreadOffset(World& world, const Vec3& right, const Vec3& up, float tanSpread) {
    // The first draw becomes the angle around the aim, so a draw of 8192 gives 90 degrees. The
    // second becomes the radius fraction, so 16384 gives half of tanSpread.
    const float a = static_cast<float>(world.combat.random.draw()) * 360.0f / 32768.0f * kDegToRad;
    const float r = static_cast<float>(world.combat.random.draw()) / 32768.0f;
    return add(scale(right, tanSpread * r * std::cos(a)), scale(up, tanSpread * r * std::sin(a)));
}

bool isSentient(const Entity& e) { return e.isPlayer || e.isActor; }

std::string textOf(const Entity& e, const char* key) { return e.object->get(key).toString(); }

bool sameTeam(const Entity& a, const Entity& b) { return textOf(a, "team") == textOf(b, "team"); }

// The definition named by a string field, or null.
const WeaponDef* fieldWeapon(World& world, const Entity& e, const char* key) {
    const script::Value v = e.object->get(key);
    // A missing field or a non-string value gives null without a weapon lookup.
    if (!v.is<std::string>()) return nullptr;
    return weapon(world, v.asString()).get();
}

const WeaponDef* namedWeapon(World& world, const std::string& name) {
    return name.empty() ? nullptr : weapon(world, name).get();
}

bool friendlyFireOn(const World& world) {
    // A missing "scr_friendlyfire" cvar counts as off.
    const auto it = world.cvars.find("scr_friendlyfire");
    return it != world.cvars.end() && textToInt(it->second) != 0;
}

// Whether a rifle bullet goes on through the entity it damaged.
bool riflePassesOn(const World& world, const Entity& hit, const Entity* attacker) {
    // Outside multiplayer, or when the victim is not a player, the bullet goes on through any
    // player or actor and stops at anything else. A multiplayer player victim lets it through when
    // friendly fire is on, when there is no attacker, or when the two are not session team mates.
    if (!world.isMultiplayer() || !hit.isPlayer) return isSentient(hit);
    return friendlyFireOn(world) || attacker == nullptr || !mpSameTeam(hit, *attacker);
}

void fireOne(World& world, Entity& shooter, const Vec3& start, const Vec3& forward, const Vec3& offset, float range,
             int32_t damage, const std::string& name) {
    // The offset is per unit of distance, so it is scaled by the same range as forward. For
    // example, a 1 degree spread with radius fraction 0.5 moves an 8192-unit end about 71.5 units
    // sideways.
    const Vec3 end = add(add(start, scale(forward, range)), scale(offset, range));
    // Each pellet starts a fresh chain at depth 0, with damage scale 1, no skipped entity, and the
    // shooter as its own attacker.
    fireBullet(world, shooter, start, end, damage, &shooter, name, 0, 1.0f, nullptr);
}

}  // namespace

Vec3 fireWeaponShot(World& world, Entity& shooter, const std::string& weaponName, const Vec3& start, const Vec3& aim,
                    bool lastShot, float spreadDegrees) {
    // Returns before any random draw, so a dead shooter leaves the random sequence untouched.
    if (!world.isAlive(shooter)) return Vec3{};
    CombatState& combat = world.combat;
    FlagScope lastShotScope(combat.firingLastShot, lastShot);
    std::string name = weaponName;
    // With no name given, the weapon comes from the shooter's "$weapon" field; if that is not a
    // string, the name stays empty.
    if (name.empty()) {
        const script::Value held = shooter.object->get("$weapon");
        if (held.is<std::string>()) name = held.asString();
    }
    const AimFrame frame = aimFrame(aim);
    const float t = std::tan(spreadDegrees * kDegToRad);
    // Drawn before the weapon type is known, so a rocket and a bullet both use up these two random
    // numbers.
    const Vec3 offset = spreadOffset(world, frame.right, frame.up, t);
    const WeaponDef* def = namedWeapon(world, name);

    // Projectiles skip the trace and the lag rewind. The spread is added to forward and
    // renormalised unless the sum has zero length.
    if (def && lookup(*def, "weapontype") == "projectile") {
        Vec3 direction = add(frame.forward, offset);
        if (length(direction) > 0.0f) direction = normalized(direction);
        spawnRocket(world, &shooter, name, start, direction);
        playWeaponFireSound(world, shooter, *def, start, lastShot, name);
        return scale(frame.forward, 64.0f);
    }

    // The damage fireBullet falls back on when it finds no definition for range fall-off.
    const int32_t damage = weaponDamage(world, name.empty() ? std::string("kar98k") : name);
    // Made before the rewind test, so the restore runs on every return below whether or not a
    // rewind happened. A negative antilagTime means no rewind.
    AntilagRestoreScope restore(world);
    if (combat.antilagTime >= 0) mpAntilagRewind(world, combat.antilagTime);
    if (def && util::asciiLower(lookup(*def, "weaponclass")) == "spread") {
        // Pellets fly only to "mindamagerange", not to 8192 units. A count below 1 fires nothing.
        const int32_t count = integer(*def, "shotcount");
        const float range = weapon_values::number(*def, "mindamagerange");
        if (count < 1) return Vec3{};
        // The first pellet uses the offset drawn above and is not marked as extra, so only it can
        // play the fire sound.
        fireOne(world, shooter, start, frame.forward, offset, range, damage, name);
        // Extra pellets draw two numbers each on the mirrored right vector; a shotcount of 8 makes
        // 14 more draws.
        const Vec3 mirroredRight = scale(frame.right, -1.0f);
        for (int32_t i = 1; i < count; ++i) {
            const Vec3 pellet = spreadOffset(world, mirroredRight, frame.up, t);
            // Scoped to each iteration, so the flag is set only while that pellet is traced.
            FlagScope extraScope(combat.firingExtraPellet, true);
            fireOne(world, shooter, start, frame.forward, pellet, range, damage, name);
        }
        return Vec3{};
    }
    fireOne(world, shooter, start, frame.forward, offset, 8192.0f, damage, name);
    return Vec3{};
}

Vec3 playerFire(World& world, const Vec3& eye, const Vec3& aim, bool lastShot, float spreadDegrees,
                const Vec3& offset) {
    if (world.player == nullptr) return Vec3{};
    return fireWeaponShot(world, *world.player, std::string(), add(eye, offset), aim, lastShot, spreadDegrees);
}

Vec3 clientFire(World& world, Entity& shooter, const Vec3& origin, const Vec3& aim, bool lastShot,
                float spreadDegrees, const Vec3& offset) {
    return fireWeaponShot(world, shooter, std::string(), add(origin, offset), aim, lastShot, spreadDegrees);
}

Entity* fireBullet(World& world, Entity& shooter, const Vec3& start, const Vec3& end, int32_t damage,
                   Entity* attacker, const std::string& weaponName, int32_t depth, float damageScale, Entity* skip) {
    // Each recursion adds 1 to depth, so one bullet makes at most 13 chained traces before
    // answering null.
    if (depth > kMaxBulletDepth) return nullptr;
    // Only the top call tells the AI a shot was fired.
    if (depth == 0) noteAiShot(world, shooter, attacker);
    // A turret fires its own weapon; a vehicle fires the weapon it names.
    const WeaponDef* w = fieldWeapon(world, shooter, shooter.isPlayer ? "$weapon" : "weapon");
    // The overrides apply in order: a turret's weapon name replaces the field, and a vehicle given
    // a weaponName replaces both.
    if (shooter.turret && !shooter.turret->weaponName.empty()) w = namedWeapon(world, shooter.turret->weaponName);
    if (shooter.vehicleState && !weaponName.empty()) w = namedWeapon(world, weaponName);
    const bool rifle = w && integer(*w, "riflebullet") != 0;
    const HitPriorities& priorities = rifle ? kHitPriorityRifle : kHitPriorityDefault;

    // The trace ignores skip when a recursion passes one, and the shooter otherwise.
    Entity* pass = skip ? skip : &shooter;
    Vec3 from = start;
    TraceResult tr;
    int32_t location = 0;
    Entity* hit = nullptr;
    // An AI shooter's bullet goes through sentient entities with the same "team" text. Each pass
    // restarts at the mate's hit point and ignores that mate. After 13 such traces nobody is hit,
    // yet tr keeps the last trace for the events and impact below.
    for (int32_t traces = 1;; ++traces) {
        tr = locationalTrace(world, from, end, kBulletMask, pass, &priorities, location);
        hit = tr.entity >= 0 ? world.entityByNumber(tr.entity) : nullptr;
        const bool teamMate = hit && shooter.isActor && isSentient(*hit) && sameTeam(*hit, shooter);
        if (!teamMate) break;
        if (traces == kMaxTeamMateTraces) {
            hit = nullptr;
            break;
        }
        from = tr.endPos;
        pass = hit;
    }

    Entity* a = attacker ? attacker : &shooter;
    if (a->isActor || a->isPlayer) {
        const int32_t team = aiTeamNumber(*a->object);
        // The gunshot event goes only to the enemy team's bit; a player's bullet line also reaches
        // the player's own team.
        int32_t mask = 1 << kAiEnemyTeam[static_cast<size_t>(team)];
        aiEventPoint(world, *a, kAiEventGunshot, start, 0.0f, mask);
        if (a->isPlayer) mask |= 1 << team;
        aiEventLine(world, *a, kAiEventBulletLine, start, tr.endPos, 0.0f, mask);
    }
    triggerDamageSegment(world, a, start, tr.endPos, damage, rifle ? 2 : 1, false);
    bulletImpact(world, shooter, w, start, end, tr, hit);
    // A turret's or a vehicle turret's shot plays its fire sound itself.
    if (depth == 0 && w && !world.combat.firingExtraPellet && !shooter.turret && !shooter.vehicleState)
        playWeaponFireSound(world, shooter, *w, start, world.combat.firingLastShot, weaponName);

    const Vec3 travel = sub(end, start);
    // Surfaces with contents bit 0x10 are pierced. The bullet restarts past the hit point with the
    // same damage, scale and skip. Traces that start in solid, and shots of zero length, do not
    // pierce.
    if (tr.fraction < 1.0f && (tr.contents & 0x10) && !tr.startSolid && !(end == start)) {
        const Vec3 u = normalized(travel);
        const float c = dot(u, tr.normal);
        // The push past the surface grows as the hit gets more glancing. Head on (c = -1) it is
        // 0.25 units; at c = -0.125 it is 2 units; shallower hits get no push.
        const float step = c <= -0.125f ? -0.25f / c : 0.0f;
        return fireBullet(world, shooter, add(tr.endPos, scale(u, step)), end, damage, attacker, weaponName, depth + 1,
                          damageScale, skip);
    }
    if (hit == nullptr || !takesDamage(world, *hit) || hit == &shooter) return nullptr;
    // This is a unit direction for travel of at least 1 unit; shorter travel is not scaled up.
    const Vec3 dir = scale(travel, 1.0f / std::max(length(travel), 1.0f));

    // An actor's bullet passes the entity it is linked to.
    if (shooter.isActor) {
        // An actor linked to the hit entity as its parent shoots on through it, skipping that
        // parent.
        auto link = world.motion.links.find(shooter.number);
        if (link != world.motion.links.end() && link->second.parent == hit->number)
            return fireBullet(world, shooter, tr.endPos, end, damage, attacker, weaponName, depth + 1, damageScale, hit);
    }
    // In single player, a bullet passing more than 8 units sideways from the player's axis,
    // measured from the hit point to the origin, goes through the player.
    if (!world.isMultiplayer() && hit->isPlayer &&
        bulletMissesPlayerAxis(dir, sub(tr.endPos, vectorOr0(hit->object->get("origin")))))
        return fireBullet(world, shooter, tr.endPos, end, damage, attacker, weaponName, depth + 1, damageScale, hit);

    ++world.combat.bulletHits;
    // Fall-off uses the definition named by weaponName, else the shooter's weapon; with neither,
    // the raw damage is dealt.
    const WeaponDef* d = weaponName.empty() ? w : namedWeapon(world, weaponName);
    const int32_t amount = d ? bulletDamageAtDistance(*d, hit->isPlayer, distance(tr.endPos, start)) : damage;
    // Armour piercing adds 2 to the flags; a rifle bullet adds 32 in multiplayer or 64 in single
    // player.
    int32_t flags = w && integer(*w, "armorpiercing") != 0 ? 2 : 0;
    if (rifle) flags += world.isMultiplayer() ? 32 : 64;
    // damageScale halves with each rifle pass-through, so 50 fall-off damage deals 50, then 25,
    // then 12.5 before the integer clamp.
    const int32_t dealt = clampToInt32(static_cast<double>(damageScale) * static_cast<double>(amount));
    tlm::game::damage(world, *hit, attacker, dealt, dir, tr.endPos, rifle ? "MOD_RIFLE_BULLET" : "MOD_PISTOL_BULLET",
                      std::string(hitLocationName(location)), flags, shooter.turret ? &shooter : nullptr);
    // The pass-through starts at the hit point and skips the victim. Its result is ignored, so the
    // first victim is the answer.
    if (rifle && riflePassesOn(world, *hit, attacker))
        fireBullet(world, shooter, tr.endPos, end, damage, attacker, weaponName, depth + 1, damageScale * 0.5f, hit);
    return hit;
}

int32_t weaponDamage(World& world, const std::string& weaponName) {
    const WeaponDef* def = namedWeapon(world, weaponName);
    if (def == nullptr || def->find("damage") == def->end()) return kDefaultBulletDamage;
    // A present but zero or negative "damage" still gives 1.
    return std::max(integer(*def, "damage"), 1);
}

// Turret-class weapons use their player keys against players. With damage 50, mindamage 30 and
// ranges 100 to 300, a hit at 200 has fraction 0.5 and gives 40. When farRange is not above
// nearRange, the two early returns cover every distance, so the division only runs over a positive
// span.
int32_t bulletDamageAtDistance(const WeaponDef& def, bool targetIsPlayer, float dist) {
    const bool turret = targetIsPlayer && lookup(def, "weaponclass") == "turret";
    const int32_t dmg = integer(def, turret ? "playerdamage" : "damage");
    const int32_t min = integer(def, turret ? "minplayerdamage" : "mindamage");
    const float nearRange = static_cast<float>(integer(def, "maxdamagerange"));
    const float farRange = static_cast<float>(integer(def, "mindamagerange"));
    if (dist < nearRange) return dmg;
    if (dist >= farRange) return min;
    const float f = (dist - nearRange) / (farRange - nearRange);
    return clampToInt32(static_cast<double>((1.0f - f) * static_cast<float>(dmg) + f * static_cast<float>(min)));
}

// The horizontal cross product over d's horizontal length is o's sideways distance from the line
// of travel. For d = (1, 0, 0) and o = (0, 10, 0) it is 10, which is over 8, so a miss. A straight
// vertical shot never misses.
bool bulletMissesPlayerAxis(const Vec3& d, const Vec3& o) {
    const float h = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (h == 0.0f) return false;
    return std::fabs(d[1] * o[0] - o[1] * d[0]) / h > 8.0f;
}

bool mpSameTeam(const Entity& a, const Entity& b) {
    if (!a.isPlayer || !b.isPlayer) return false;
    const std::string team = textOf(a, "sessionteam");
    // An empty or "none" team never matches.
    return !team.empty() && team != "none" && textOf(b, "sessionteam") == team;
}

void playWeaponFireSound(World& world, Entity& shooter, const WeaponDef& def, const Vec3& origin, bool lastShot,
                         const std::string& weaponName) {
    const bool mp = world.isMultiplayer();
    const int32_t slot = mp && shooter.isPlayer ? mpClientOf(world, &shooter) : -1;
    MpClient* client = slot >= 0 ? mpClient(world, slot) : nullptr;
    // Only a multiplayer player has a client slot. Its fire count, flag, animation input and event
    // are updated only when this world is not a remote mirror.
    if (client && !isRemoteMirror(world)) {
        ++client->fireCount;
        client->fireFlag = lastShot;
        client->animInput.fire = true;
        const std::string name = weaponName.empty() ? shooter.object->get("$weapon").toString() : weaponName;
        // The event code differs for a last shot; the weapon name falls back to the shooter's
        // "$weapon".
        mpPushClientEvent(world, slot, lastShot ? 160 : 158, name);
    }

    const bool ownView = shooter.isPlayer && (!mp || &shooter == world.player);
    const auto pick = [&](const char* key, const std::string& current) {
        const std::string& v = lookup(def, key);
        return v.empty() ? current : v;
    };
    // The shooter's own view prefers "firesoundplayer" over "firesound". A last shot then prefers
    // its own key over that pick. An empty alias ends the call, so there is then no fire time,
    // archive, sound, ping or flash.
    std::string alias = ownView ? pick("firesoundplayer", lookup(def, "firesound")) : lookup(def, "firesound");
    if (lastShot) alias = pick(ownView ? "lastshotsoundplayer" : "lastshotsound", alias);
    if (alias.empty()) return;

    if (client) {
        client->lastFireTime = world.levelTime;
        client->lastFireOrigin = origin;
    }
    if (mp && shooter.isPlayer) {
        ArchivedEvent event;
        event.kind = 0;
        event.name = alias;
        event.position = origin;
        event.owner = slot;
        event.entity = shooter.number;
        mpArchiveEvent(world, std::move(event));
    }
    // During the local killcam, sound and flash are skipped, but the archive entry and the compass
    // ping remain.
    const bool watching = mp && mpLocalInKillcam(world);
    float seconds = 0.0f;
    // Own-view sounds get no position. seconds starts at 0, and its value after the call becomes
    // the ping's milliseconds, floored at 0.
    if (!watching) world.hooks.playSound(alias, ownView ? nullptr : &origin, &seconds, shooter.number);
    if ((!shooter.isPlayer && shooter.classname == "actor") || (mp && shooter.isPlayer && &shooter != world.player))
        compassPing(world, shooter, origin, std::max(truncatedMilliseconds(seconds), 0));
    const std::string& flash = lookup(def, "worldflasheffect");
    // The muzzle flash is queued at "tag_flash" only for other players in multiplayer.
    if (mp && shooter.isPlayer && &shooter != world.player && !flash.empty() && !watching) {
        FxEvent event;
        event.name = flash;
        event.origin = origin;
        event.direction = Vec3{};
        event.entity = shooter.number;
        event.tag = "tag_flash";
        world.outbox.fxEvents.push_back(std::move(event));
    }
}

}  // namespace tlm::game
