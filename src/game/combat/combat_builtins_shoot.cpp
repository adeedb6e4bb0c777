// "canshoot" and "shoot": whether a soldier's shot from its muzzle would reach a point, and
// one shot of its weapon at its enemy or a point.

#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/exposed.hpp"
#include "game/ai/facing.hpp"
#include "game/ai/perception.hpp"
#include "game/combat/accuracy.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/combat/rockets.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The bullet's end point is always placed this far from the muzzle along the aim direction,
// however close the aim point is.
constexpr float kShotReach = 8192.0f;

std::optional<bool> accDebugSwitch;

// Reads the environment only on the first call; the variable being present, with any value, turns
// the accuracy log on.
bool accDebugOn() {
    if (!accDebugSwitch) accDebugSwitch = std::getenv("TLM_ACC_DEBUG") != nullptr;
    return *accDebugSwitch;
}

// One draw of the world's Mersenne Twister as a float in [0, 1].
float shotDraw(World& world) {
    // Each call advances world.combat.rng, so the number and order of draws in rollShot decide
    // every later result from that engine.
    return static_cast<float>(static_cast<double>(world.combat.rng.next()) / 4294967296.0);
}

// The hit chance, the accuracy roll and its log line; moves `aim` to where the shot goes.
void rollShot(World& world, Entity& shooter, Entity& enemy, const Vec3& muzzle, float factor, Vec3& aim) {
    script::Object& s = *shooter.object;
    // The mask has one bit set, at the shooter's team number: team 2 gives 4.
    aiEventPoint(world, shooter, kAiEventShareEnemy, vecField(s, "origin"), 0.0f, 1 << aiTeamNumber(s));
    // 0.5 is the default when the field is missing.
    const float accuracy = floatField(s, "accuracy", 0.5f);
    const Value weaponValue = s.get("weapon");
    const float dist = distance(vecField(s, "origin"), vecField(*enemy.object, "origin"));
    // A graph is looked up only when "weapon" is a string name.
    const AccuracyGraph* graph =
        weaponValue.is<std::string>() ? accuracyGraph(world, weaponValue.asString(), enemy.isPlayer) : nullptr;
    // Without a graph the chance is factor times accuracy, clamped: 1.0 times 0.5 gives 0.5, and
    // 3.0 times 0.5 gives 1.5, clamped to 1.
    const float chance =
        graph != nullptr ? aiHitChance(*graph, dist, accuracy, factor) : std::clamp(factor * accuracy, 0.0f, 1.0f);
    // A chance of 0 never hits, because the draw is never below 0.
    const bool hit = chance > shotDraw(world);
    if (accDebugOn()) {
        char number[32];
        std::snprintf(number, sizeof number, "%f", static_cast<double>(chance));
        world.hooks.print("ACC #" + std::to_string(shooter.number) + " " + s.get("origin").toString() + " " +
                          weaponValue.toString() + " " + (enemy.isPlayer ? "player" : "ai") + " dist " +
                          std::to_string(static_cast<int64_t>(dist)) + " chance " + number + (hit ? " hit" : " miss") +
                          " clip " + s.get("bulletsinclip").toString());
    }
    // Taken from the aim point before the roll moves it.
    const Vec3 dir = normalized(sub(aim, muzzle));
    // Facing is set up on first need so that lookAngles holds real values.
    if (!shooter.ai.facingInitialized) initActorFacing(world, shooter);
    const Vec3 up = aiShooterUp(shooter.ai.lookAngles[0], shooter.ai.lookAngles[1]);
    const Vec3 side = aiSideAxis(dir, up);
    // A rolled shot uses three draws when it hits and four when it misses, counting the one on the
    // hit test.
    const float r2 = shotDraw(world);
    if (hit) {
        const float r3 = shotDraw(world);
        aim = aiHitPoint(aim, side, up, enemy.isPlayer, chance, r2, r3);
    } else {
        const float r3 = shotDraw(world);
        const float r4 = shotDraw(world);
        aim = aiMissPoint(aim, dir, side, up, enemy.isPlayer, r2, r3, r4);
    }
}

// Queues a named effect tied to the shooter's number and a bone tag in the world outbox.
void queueShotFx(World& world, const Entity& shooter, const std::string& effect, const Vec3& at, const Vec3& d,
                 const char* tag) {
    FxEvent event;
    event.name = effect;
    event.origin = at;
    event.direction = d;
    event.entity = shooter.number;
    event.tag = tag;
    world.outbox.fxEvents.push_back(std::move(event));
}

}  // namespace

namespace combat_builtins {

Value canShoot(World& world, CallContext& c) {
    Entity* actor = world.entityOf(c.self);
    // Throws for non-entities and for players.
    if (actor == nullptr || !actor->isActor) throw std::runtime_error("not an actor");
    Vec3 muzzle{};
    if (!muzzlePosition(world, *actor, muzzle))
        throw std::runtime_error("Couldn't find tag_flash in entity " + std::to_string(actor->number));
    const Vec3 target = c.arg(0).asVector();
    // The optional second argument moves the trace start away from the muzzle.
    if (c.argc >= 2) muzzle = add(muzzle, c.arg(1).asVector());
    return int32_t{muzzleTraceOk(world, *actor, muzzle, target) ? 1 : 0};
}

Value shoot(World& world, CallContext& c) {
    Entity* shooter = world.entityOf(c.self);
    // No shot and no notify for dead shooters or for entities that are neither actor nor player.
    if (shooter == nullptr || !(shooter->isActor || shooter->isPlayer) || !world.isAlive(*shooter)) return Value();
    Entity& s = *shooter;
    const float factor = c.arg(0).isNumber() ? c.arg(0).asFloat() : 1.0f;
    const auto bones = world.entityBones(s);
    const auto flash = bones.find("tag_flash");
    // Without a tag_flash bone, the shot leaves from the eye.
    const Vec3 muzzle = flash != bones.end() ? flash->second.position : world.eyePosition(s);
    Entity* enemy = actorEnemy(world, s);
    Vec3 aim{};
    // With a point given, there is no enemy requirement, no accuracy roll, no random draws and no
    // share event.
    if (c.arg(1).is<Vec3>()) {
        aim = c.arg(1).asVector();
    } else {
        if (enemy == nullptr) return Value();
        aim = enemy->isPlayer ? world.eyePosition(*enemy) : sightEye(world, *enemy);
        rollShot(world, s, *enemy, muzzle, factor, aim);
    }

    const Value weaponValue = s.object->get("weapon");
    const bool named = weaponValue.is<std::string>();
    const std::string weapon = named ? weaponValue.asString() : std::string();
    // A weapon that is not named leaves the type empty, and an empty type fires as a bullet.
    const std::string type = named ? util::asciiLower(weaponField(world, weapon, "weaponType")) : std::string();
    const Vec3 d = sub(aim, muzzle);
    if (type == "projectile") {
        spawnRocket(world, &s, weapon, muzzle, normalized(d));
        // The fire sound plays only when the weapon definition is found.
        if (const auto& def = named ? tlm::game::weapon(world, weapon) : nullptr)
            playWeaponFireSound(world, s, *def, muzzle, false, std::string());
    } else if (type.empty() || type == "bullet") {
        // Stretches d to kShotReach: if d is 100 long, it is scaled by 81.92. The max with 1 keeps
        // the division defined when the aim point equals the muzzle.
        const Vec3 end = add(muzzle, scale(d, kShotReach / std::max(length(d), 1.0f)));
        fireBullet(world, s, muzzle, end, weaponDamage(world, weapon), &s, std::string(), 0, 1.0f, nullptr);
    }
    if ((type.empty() || type == "bullet" || type == "projectile") && named && !s.object->freed) {
        const std::string flashFx = weaponField(world, weapon, "worldFlashEffect");
        // The flash effect needs tag_flash, because without it the shot started at the eye.
        if (!flashFx.empty() && flash != bones.end()) queueShotFx(world, s, flashFx, muzzle, d, "tag_flash");
        const std::string shell = weaponField(world, weapon, "shellEjectEffect");
        // No shell effect for "none", for bolt-action weapons, or for models without tag_brass;
        // both effects start from the muzzle point.
        if (!shell.empty() && shell != "none" && weaponInt(world, weapon, "boltAction") == 0 &&
            bones.find("tag_brass") != bones.end())
            queueShotFx(world, s, shell, muzzle, d, "tag_brass");
    }
    // Sent after the shot even when the weapon type matched neither branch.
    if (!s.object->freed) world.vm.notify(s.object, "weapon_fired", {});
    return Value();
}

}  // namespace combat_builtins

}  // namespace tlm::game
