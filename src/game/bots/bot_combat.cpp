/*
 * Holds the small rules bots fight by and their grenade handling. mpBotGrenadeDecisions runs on a
 * timer and calls the frag decision and then the smoke decision. Each one picks a target point.
 * mpBotGrenade then finds the first owned grenade weapon of the right kind that has a round,
 * solves a launch velocity for the low arc and then the high one, and flies each arc with
 * arcReaches. When an arc works it stores the throw in the bot's throw fields and turns the bot
 * toward it. mpBotThrowPending later spends those fields: it takes a round and spawns the grenade.
 * mpBotOnDamage counts hits, kills and deaths and makes a hurt bot turn on its attacker.
 */
#include "game/bots/bot_combat.hpp"

#include "game/bots/bot_aim.hpp"
#include "game/bots/bot_frame_context.hpp"
#include "game/bots/bot_state.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/combat/grenades.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tlm::game {

namespace {

// After a hit, the next strafe change falls 600 to 1499 ms later, from draw() % 900 + 600.
constexpr int32_t kStrafeChangeMinMs = 600;
constexpr int32_t kStrafeChangeSpreadMs = 900;

// Grenade arcs: flight steps and the trace that tests them.
constexpr float kArcStep = 0.05f;
// The arc is followed up to t = 5.0, that is 100 steps of 0.05.
constexpr int32_t kArcSteps = 100;
constexpr uint32_t kArcMask = 0x280E891u;
// A blocked arc still counts if it stops within 120 of the target. A free arc counts once a sample
// comes within 64. An arc that falls more than 256 below the target is given up.
constexpr float kArcHitReach = 120.0f;
constexpr float kArcFreeReach = 64.0f;
constexpr float kArcFallBelow = 256.0f;

// Frag and smoke decisions.
constexpr int64_t kGrenadeCheckBaseMs = 2000;
// A frag is only weighed while the enemy was seen within the last 2999 ms.
constexpr int64_t kFragAfterSeenMs = 2999;
constexpr float kFragMin = 250.0f;
constexpr float kFragMax = 1400.0f;
// Danger means the bot itself, or a teammate, is within 256 of the target. A cluster means a
// non-teammate other than the enemy is within 200 of it.
constexpr float kFragDangerNear = 256.0f;
constexpr float kFragClusterNear = 200.0f;
// After a prepared frag, the next frag waits 6000 ms.
constexpr int64_t kFragCooldownMs = 6000;
constexpr float kSmokeMin = 400.0f;
constexpr float kSmokeMax = 1500.0f;
// Thrown targets are raised by 8 units.
constexpr float kThrowRaise = 8.0f;

// Without match state the game counts as a team game; only gametype "dm" is not.
bool isTeamGame(const World& world) { return !world.mpState || world.mpState->gametype != "dm"; }

// A kill counts in both the kill field and the kill stat and is not also counted as a hit.
// Otherwise a means of death starting with MOD_GRENADE counts as a grenade hit, and one containing
// BULLET anywhere counts as a hit.
void countHit(MpBot& bot, std::string_view meansOfDeath, bool killed) {
    if (killed) {
        ++bot.kills;
        ++bot.stats[kStatKills];
    } else if (meansOfDeath.starts_with("MOD_GRENADE")) {
        ++bot.stats[kStatGrenadeHits];
    } else if (meansOfDeath.find("BULLET") != std::string_view::npos) {
        ++bot.stats[kStatHits];
    }
}

// The hurt bot takes the attacker as its enemy.
void turnOn(World& world, MpBot& bot, const Entity& victim, const Entity& attacker) {
    // Bots outside combat ignore damage. In a team game, an attacker with the same sessionteam
    // string as the victim is ignored.
    if (!bot.combat) return;
    if (isTeamGame(world) &&
        attacker.object->get("sessionteam").toString() == victim.object->get("sessionteam").toString()) {
        return;
    }
    bot.enemy = attacker.number;
    const script::Value origin = attacker.object->get("origin");
    // The last known enemy origin is only replaced when the attacker's origin is a vector.
    if (origin.is<Vec3>()) bot.enemyOrigin = origin.asVector();
    bot.enemySeen = world.levelTime;
    // Flipping the strafe and rescheduling its change makes the hurt bot dodge at once.
    bot.strafeDir = -bot.strafeDir;
    bot.strafeChange = world.levelTime + world.combat.random.draw() % kStrafeChangeSpreadMs + kStrafeChangeMinMs;
}

// Clip and stock are summed in 64 bits, and a name missing from a table counts as 0.
bool hasGrenadeRound(World& world, const Inventory& inventory, const std::string& weaponName) {
    const auto count = [](const std::map<std::string, int32_t>& table, const std::string& key) {
        const auto it = table.find(key);
        return it == table.end() ? int64_t{0} : int64_t{it->second};
    };
    const int64_t sum = count(inventory.clip, weaponField(world, weaponName, "clipName")) +
                        count(inventory.stock, weaponField(world, weaponName, "ammoName"));
    return sum > 0;
}

// Flies the arc in steps; true when it ends near the target.
bool arcReaches(const World& world, const Entity& player, const Vec3& from, const Vec3& velocity, float g,
                const Vec3& target) {
    // The arc is traced as a 4-unit box from the previous sample, ignoring the thrower.
    const Vec3 box{2.0f, 2.0f, 2.0f};
    const Vec3 negBox{-2.0f, -2.0f, -2.0f};
    Vec3 previous = from;
    for (int32_t step = 1; step <= kArcSteps; ++step) {
        const float t = kArcStep * static_cast<float>(step);
        // Height loses g·t²/2. For example, at step 20 (t = 1.0) the drop is g/2 below the
        // straight line.
        const Vec3 at{from[0] + velocity[0] * t, from[1] + velocity[1] * t,
                      from[2] + velocity[2] * t - g * t * t / 2.0f};
        const TraceResult r = world.collision.trace(previous, at, negBox, box, kArcMask, player.number, false, false);
        // The first obstruction decides the result: success only if it stopped within 120 of the
        // target.
        if (r.fraction < 1.0f || r.startSolid) return distance(r.endPos, target) <= kArcHitReach;
        if (distance(at, target) <= kArcFreeReach) return true;
        if (at[2] < target[2] - kArcFallBelow) return false;
        previous = at;
    }
    return false;
}

bool isAliveClient(World& world, const Entity* e) { return e && world.isAlive(*e); }

// The frag rule: at a hidden enemy or a cluster, never near a teammate or close by.
void fragDecision(World& world, MpBot& bot, BotFrame& frame) {
    // grenadeReady also holds off frags for the first 3000 ms of a life, since setUpLife sets it.
    if (bot.enemy < 0 || frame.now < bot.grenadeReady) return;
    Entity* enemy = world.entityByNumber(bot.enemy);
    if (!enemy || enemy->object->freed || !world.isAlive(*enemy) || frame.now - bot.enemySeen > kFragAfterSeenMs)
        return;
    // A visible enemy is aimed at where it stands; a hidden one at its last known origin.
    const Vec3 target = bot.enemyVisible ? vectorOr0(enemy->object->get("origin")) : bot.enemyOrigin;
    const Vec3 origin = bot.ps.origin;
    // The bot's own distance is flat. The tests against other players below use full 3D distance
    // to the target.
    const float d = std::sqrt(distance2dSquared(origin, target));
    bool danger = d < kFragDangerNear;
    bool cluster = false;
    const std::string ownTeam = frame.player->object->get("sessionteam").toString();
    const std::vector<MpClient>& clients = world.mpState->clients;
    for (size_t i = 0; i < clients.size(); ++i) {
        const MpClient& other = clients[i];
        // Skips the bot's own slot, slots whose state is not 2, and slots without a player.
        if (static_cast<int32_t>(i) == bot.client || other.state != 2 || !other.player) continue;
        const Entity* p = other.player;
        if (p == enemy || !isAliveClient(world, p) || p->object->get("sessionstate").toString() != "playing") continue;
        const bool mate = frame.teamGame && p->object->get("sessionteam").toString() == ownTeam;
        const float near = distance(vectorOr0(p->object->get("origin")), target);
        if (!mate && near < kFragClusterNear) cluster = true;
        if (mate && near < kFragDangerNear) danger = true;
    }
    // Throw only at a hidden enemy or at a cluster, with no danger, and at a flat distance of 250
    // to 1400. A visible lone enemy at 600 gets no frag; a hidden one at 600 with no teammate near
    // it passes on to the roll.
    if (!(!bot.enemyVisible || cluster) || danger || d < kFragMin || d > kFragMax) return;
    // The draw is divided by 32768 and compared with the skill's grenade chance; a chance of 0.25
    // passes rolls below 0.25.
    const float roll = static_cast<float>(world.combat.random.draw()) / 32768.0f;
    if (roll >= frame.skill->grenadeChance) return;
    // The cooldown starts only when an arc was found. A failed search lets the frag be tried again
    // at the next check.
    if (mpBotGrenade(world, bot, *frame.player, frame.eye, false, add(target, {0.0f, 0.0f, kThrowRaise}))) {
        bot.grenadeReady = frame.now + kFragCooldownMs;
    }
}

// In CTF the bot wants smoke when it carries a flag (the flag field is defined) or its goal is
// "take flag" or "escort". In SD it wants smoke only on the attacking team before the bomb is
// planted. Other gametypes never use smoke.
bool smokeWanted(World& world, const MpBot& bot, const BotFrame& frame) {
    const std::string& type = world.mpState->gametype;
    const script::Object& o = *frame.player->object;
    if (type == "ctf") {
        return !o.get("flag").isUndefined() || bot.goalText == "take flag" || bot.goalText == "escort";
    }
    if (type == "sd") {
        const script::Value attackers = world.vm.game->get("attackers");
        return attackers.is<std::string>() && attackers.asString() == o.get("sessionteam").toString() &&
               !world.vm.level->get("bombplanted").truthy();
    }
    return false;
}

void smokeDecision(World& world, MpBot& bot, BotFrame& frame) {
    // One smoke per life: mpBotGrenade sets smokeUsed on success and setUpLife clears it. The
    // enemy must be strictly between 400 and 1500 away.
    if (bot.smokeUsed || !frame.engaged || !(frame.enemyDist > kSmokeMin && frame.enemyDist < kSmokeMax)) return;
    if (!smokeWanted(world, bot, frame)) return;
    const Vec3 enemyOrigin = vectorOr0(frame.enemyEntity->object->get("origin"));
    // The smoke lands a third of the way to the enemy: an enemy 900 away gives a point 300 out.
    Vec3 point = add(bot.ps.origin, scale(sub(enemyOrigin, bot.ps.origin), 1.0f / 3.0f));
    point[2] += kThrowRaise;
    mpBotGrenade(world, bot, *frame.player, frame.eye, true, point);
}

}  // namespace

// Checks run in order. Not engaged, or moving, means standing. A sniper at 1000 or more goes
// prone. Low cover crouches only while ducking. Under 800 the bot stands. The long guns crouch. So
// a rifle at 900 without cover gives 1, and at 700 gives 0.
int32_t botChooseStance(const BotStanceIn& in) {
    if (!in.engaged || in.moving) return 0;
    if (in.weaponClass == "sniper" && in.enemyDist >= 1000.0f) return 2;
    if (in.lowCover) return in.duck ? 1 : 0;
    if (in.enemyDist < 800.0f) return 0;
    const std::string& c = in.weaponClass;
    if (c == "rifle" || c == "bolt" || c == "sniper" || c == "mg") return 1;
    return 0;
}

// Sights go up from 400 for sniper, from 500 for rifle, bolt and mg, and from 900 for smg; never
// for other classes.
bool botWantAds(std::string_view weaponClass, float enemyDist) {
    if (weaponClass == "sniper") return enemyDist >= 400.0f;
    if (weaponClass == "rifle" || weaponClass == "bolt" || weaponClass == "mg") return enemyDist >= 500.0f;
    if (weaponClass == "smg") return enemyDist >= 900.0f;
    return false;
}

// An SMG or MG under 600 fires the given shots (at least 1) with the given pause. Farther out it
// fires half the shots (at least 2) with 1.5 times the pause, computed in 64 bits and clamped: 6
// shots with a 400 ms pause become 3 shots with 600 ms. Pistols fire 3 shots; every other class
// fires single shots with no pause.
std::pair<int32_t, int32_t> botBurst(std::string_view weaponClass, float enemyDist, int32_t shots, int32_t pauseMs) {
    if (weaponClass == "smg" || weaponClass == "mg") {
        if (enemyDist < 600.0f) return {std::max(shots, 1), pauseMs};
        const int64_t longPause = int64_t{pauseMs} * 3 / 2;
        return {std::max(shots / 2, 2), clampToInt32(static_cast<double>(longPause))};
    }
    if (weaponClass == "pistol") return {3, pauseMs};
    return {1, 0};
}

// Solves tan θ = (v² ± √(v⁴ − g(g·d² + 2h·v²))) / (g·d), where d is the flat distance and h the
// rise; the minus root gives the low arc. With v = 100, g = 100, d = 100 and h = 0, the
// discriminant is 0 and θ = 45°. The negated comparisons also reject NaN.
bool botGrenadeVelocity(const Vec3& from, const Vec3& to, float speed, float gravity, bool high, Vec3& velocity) {
    const double v = speed;
    const double g = gravity;
    if (!(v > 0.0) || !(g > 0.0)) return false;
    const double dx = double{to[0]} - from[0];
    const double dy = double{to[1]} - from[1];
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d >= 1.0)) return false;
    const double h = double{to[2]} - from[2];
    const double v2 = v * v;
    const double disc = v2 * v2 - g * (g * d * d + 2.0 * h * v2);
    if (!(disc >= 0.0)) return false;
    const double root = std::sqrt(disc);
    const double angle = std::atan((high ? v2 + root : v2 - root) / (g * d));
    // The horizontal speed v·cos θ is split along the flat direction to the target; v·sin θ is the
    // vertical part.
    const double horizontal = v * std::cos(angle);
    velocity = {static_cast<float>(dx / d * horizontal), static_cast<float>(dy / d * horizontal),
                static_cast<float>(v * std::sin(angle))};
    return true;
}

std::string mpBotGrenadeWeapon(World& world, Entity& player, bool smoke) {
    const Inventory& inventory = world.inventory(player);
    for (const std::string& name : inventory.owned) {
        const std::string cls = util::asciiLower(weaponField(world, name, "offhandClass"));
        // The class is compared in lowercase. Smoke wants "smoke grenade"; a frag takes any other
        // class except empty or "none".
        const bool qualifies = smoke ? cls == "smoke grenade" : !cls.empty() && cls != "none" && cls != "smoke grenade";
        if (qualifies && hasGrenadeRound(world, inventory, name)) return name;
    }
    return {};
}

bool mpBotGrenade(World& world, MpBot& bot, Entity& player, const Vec3& from, bool smoke, const Vec3& target) {
    const std::string weaponName = mpBotGrenadeWeapon(world, player, smoke);
    if (weaponName.empty()) return false;
    const int32_t v = weaponInt(world, weaponName, "projectileSpeed");
    const float g = gravity(world);
    if (!(g > 0.0f) || v < 1) return false;
    // The low arc is tried first. The high arc is tried only when the low one has no solution or
    // is blocked.
    for (const bool high : {false, true}) {
        Vec3 velocity{};
        if (!botGrenadeVelocity(from, target, static_cast<float>(v), g, high, velocity)) continue;
        if (!arcReaches(world, player, from, velocity, g, target)) continue;
        // Only recorded here. The offhand hook reports throwWeapon while throwPending is set, and
        // mpBotThrowPending spends it.
        bot.throwPending = true;
        bot.throwSmoke = smoke;
        bot.throwWeapon = weaponName;
        bot.throwVelocity = velocity;
        if (smoke) bot.smokeUsed = true;
        const float direction = std::atan2(velocity[1], velocity[0]) * kRadToDeg;
        // The yaw moves toward the flat throw direction by at most turnRate × 0.05 degrees.
        bot.yaw = botTurn(bot.yaw, direction, botSkill(bot.skill).turnRate * 0.05f);
        return true;
    }
    return false;
}

void mpBotThrowPending(World& world, MpBot& bot, Entity& player, const Vec3& from, int32_t fuseMs) {
    // The pending fields are copied and cleared first, so each prepared throw is spent once.
    if (!bot.throwPending) return;
    const std::string weaponName = bot.throwWeapon;
    const bool smoke = bot.throwSmoke;
    const Vec3 velocity = bot.throwVelocity;
    bot.throwPending = false;
    bot.throwSmoke = false;
    bot.throwWeapon.clear();
    bot.throwVelocity = {};

    Inventory& inventory = world.inventory(player);
    const std::string clipName = weaponField(world, weaponName, "clipName");
    const std::string ammoName = weaponField(world, weaponName, "ammoName");
    // The round comes from the clip when it holds at least 1, otherwise from stock when stock is
    // above 0.
    if (const auto clip = inventory.clip.find(clipName); clip != inventory.clip.end() && clip->second >= 1) {
        --clip->second;
    } else if (const auto stock = inventory.stock.find(ammoName); stock != inventory.stock.end() && stock->second > 0) {
        --stock->second;
    }
    // A fuse under 1 ms means the weapon's whole fuseTime, rounded to milliseconds.
    if (fuseMs < 1) fuseMs = roundedMilliseconds(weaponFloat(world, weaponName, "fuseTime"));
    spawnGrenade(world, &player, weaponName, from, velocity, fuseMs);
    ++bot.stats[smoke ? kStatSmokes : kStatGrenades];
}

void mpBotGrenadeDecisions(World& world, MpBot& bot, BotFrame& frame) {
    // No grenades on a link, outside combat, in the air, with weapons disabled, or before the next
    // check time.
    if (frame.onLink || !bot.combat || !bot.ps.onGround || frame.client->weaponDisabled ||
        frame.now < bot.grenadeCheckTime) {
        return;
    }
    // Checks repeat every 2000 ms plus a per-slot offset of client × 61 mod 400: slot 3 adds 183,
    // and slot 7 adds 27.
    bot.grenadeCheckTime = frame.now + (int64_t{bot.client} * 61) % 400 + kGrenadeCheckBaseMs;
    fragDecision(world, bot, frame);
    smokeDecision(world, bot, frame);
}

void mpBotOnDamage(World& world, const Entity& victim, const Entity* attacker, std::string_view meansOfDeath,
                   bool killed) {
    if (!world.botSystem) return;
    // a is the victim's slot and b the attacker's, or -1 without an attacker; a negative slot
    // matches no bot.
    const int32_t a = mpClientOf(world, &victim);
    const int32_t b = attacker ? mpClientOf(world, attacker) : -1;
    for (MpBot& bot : world.botSystem->bots) {
        // Damage a client does to itself counts no hit or kill.
        if (b >= 0 && bot.client == b && a != b) countHit(bot, meansOfDeath, killed);
        if (a >= 0 && bot.client == a) {
            if (killed) {
                ++bot.stats[kStatDeaths];
            } else if (b >= 0 && b != a) {
                turnOn(world, bot, victim, *attacker);
            }
        }
    }
}

}  // namespace tlm::game
