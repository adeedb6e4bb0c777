/*
 * Runs a multiplayer bot's combat for one frame in two calls. mpBotCombatChoices picks the held
 * weapon and refreshes low cover, stance, the aim-down-sights wish, strafing, the look goals,
 * turning and the reload wish, writing into BotFrame and MpBot. mpBotWeaponStep then decides
 * whether to fire, feeds the PlayerWeapon input, forwards weapon events as client events and fires
 * the shots with hit rolls. The step reads the goals, target, aim error and clip that the choices
 * left in the frame, so the choices come first within a frame.
 */
#include "game/bots/bot_aim.hpp"

#include "game/bots/bot_combat.hpp"
#include "game/bots/bot_frame.hpp"
#include "game/bots/bot_frame_context.hpp"
#include "game/bots/bot_state.hpp"
#include "game/bots/weapon_classes.hpp"
#include "game/combat/accuracy.hpp"
#include "game/combat/bullets.hpp"
#include "game/killcam/client_events.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tlm::game {

namespace {

using WeaponState = PlayerWeapon::State;

// The one content mask passed to every sight trace in this file; a trace counts as clear when it
// gets at least kAimReach of the way.
constexpr uint32_t kAimSightMask = 0x801803u;
constexpr float kAimReach = 0.999f;
constexpr float kPitchLimit = 85.0f;
constexpr float kTargetDrop = 14.0f;         // below the enemy's eye
constexpr float kSidearmRange = 500.0f;
constexpr int64_t kBackToMainMs = 2000;
constexpr int64_t kCoverCheckMs = 500;
constexpr float kMaxFireError = 8.0f;        // degrees
constexpr int64_t kLostSightLookMs = 1999;
constexpr float kHiddenEnemyRaise = 48.0f;
// Client event numbers pushed through mpPushClientEvent when an offhand is pulled and when a
// grenade is released.
constexpr int32_t kEventOffhandPulled = 165;
constexpr int32_t kEventGrenadeReleased = 166;

// True for state values 5 through 9 inclusive; it blocks a reload wish and tells the stance choice
// that the bot is busy.
bool reloadState(WeaponState s) {
    const int32_t n = static_cast<int32_t>(s);
    return n >= 5 && n <= 9;
}

// Inventory keys are lower case, so the name is lowered before the lookup.
bool owns(const Inventory& inventory, const std::string& weapon) {
    return inventory.owned.count(util::asciiLower(weapon)) != 0;
}

// Clip plus stock, summed in 64 bits.
int64_t roundsOf(World& world, Inventory& inventory, const std::string& weapon) {
    return int64_t{botClipOf(world, inventory, weapon)} + botStockOf(world, inventory, weapon);
}

// Degrees in the horizontal plane; pitchTo is negative when the target is above. Example: a target
// 100 units ahead and 100 up gives pitch −45.
float yawTo(const Vec3& from, const Vec3& to) { return std::atan2(to[1] - from[1], to[0] - from[0]) * kRadToDeg; }

float pitchTo(const Vec3& from, const Vec3& to) {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    return -std::atan2(to[2] - from[2], std::sqrt(dx * dx + dy * dy)) * kRadToDeg;
}

float clampPitch(float pitch) { return std::clamp(pitch, -kPitchLimit, kPitchLimit); }

// Writes the weapon to the player object's key, the bot and the frame together so all three agree;
// an empty name or "none" counts as holding nothing.
void setHeld(MpBot& bot, BotFrame& frame, const std::string& weapon) {
    keys::kWeapon.set(*frame.player->object, weapon);
    bot.weapon = weapon;
    frame.held = weapon;
    frame.holds = !weapon.empty() && weapon != "none";
}

// The sidearm is the first of primary and primaryb whose class is "pistol", and main is the other
// slot. The bot switches to the sidearm when the held clip is empty and either the enemy is
// engaged within kSidearmRange or the held weapon has no stock left, and switches back after
// kBackToMainMs without combat while not engaged.
void chooseWeapon(World& world, MpBot& bot, BotFrame& frame) {
    Inventory& inventory = *frame.inventory;
    std::string sidearm;
    bool primaryIsSidearm = false;
    if (!inventory.primary.empty() && mpWeaponClass(world, inventory.primary) == "pistol") {
        sidearm = inventory.primary;
        primaryIsSidearm = true;
    } else if (!inventory.primaryb.empty() && mpWeaponClass(world, inventory.primaryb) == "pistol") {
        sidearm = inventory.primaryb;
    }
    const std::string main = primaryIsSidearm ? inventory.primaryb : inventory.primary;

    if (frame.holds && !frame.client->weaponDisabled && !sidearm.empty() && sidearm != frame.held &&
        owns(inventory, sidearm) && roundsOf(world, inventory, sidearm) > 0 &&
        botClipOf(world, inventory, frame.held) < 1 &&
        ((frame.engaged && frame.enemyDist < kSidearmRange) || botStockOf(world, inventory, frame.held) <= 0)) {
        setHeld(bot, frame, sidearm);
        bot.sidearmTime = frame.now;
        ++bot.stats[kStatSidearmSwitches];
        return;
    }
    if (!sidearm.empty() && frame.held == sidearm && !main.empty() && main != frame.held && owns(inventory, main) &&
        !frame.engaged && frame.now - bot.lastCombatTime > kBackToMainMs && roundsOf(world, inventory, main) > 0) {
        setHeld(bot, frame, main);
        bot.sidearmTime = -1;
    }
}

// Clear when the trace covers at least 99.9% of the line.
bool clearSight(const World& world, const Vec3& from, const Vec3& to, int32_t pass) {
    return world.collision.trace(from, to, {}, {}, kAimSightMask, pass, false, false).fraction >= kAimReach;
}

// Low cover means a line from 60 units above the origin reaches the enemy while one from 40 units
// does not. The test runs at most every kCoverCheckMs while engaged and is cleared as soon as the
// bot is not engaged.
void coverCheck(World& world, MpBot& bot, BotFrame& frame) {
    if (!frame.engaged) {
        bot.lowCover = false;
        return;
    }
    if (frame.now < bot.coverCheckTime) return;
    bot.coverCheckTime = frame.now + kCoverCheckMs;
    const Vec3 target = sub(world.eyePosition(*frame.enemyEntity), {0.0f, 0.0f, kTargetDrop});
    const Vec3& o = bot.ps.origin;
    const int32_t pass = frame.player->number;
    const bool upper = clearSight(world, {o[0], o[1], o[2] + 60.0f}, target, pass);
    const bool lower = clearSight(world, {o[0], o[1], o[2] + 40.0f}, target, pass);
    bot.lowCover = upper && !lower;
}

// The strafe move for the current direction; zero when the stance is not standing.
std::array<float, 2> strafeMove(const MpBot& bot, const BotFrame& frame, const Vec3& enemyOrigin) {
    if (frame.stance != 0) return {};
    const float dx = enemyOrigin[0] - bot.ps.origin[0];
    const float dy = enemyOrigin[1] - bot.ps.origin[1];
    const float d = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    const float ux = dx / d;
    const float uy = dy / d;
    const float approach = d > 900.0f ? 1.0f : d < 250.0f ? -0.6f : 0.0f;
    return {ux * approach + uy * bot.strafeDir * 0.8f, uy * approach - ux * bot.strafeDir * 0.8f};
}

// Probes a point 40 units along the move direction and asks the nav graph for a node within 40
// units of it.
bool strafeOnGraph(const MpBot& bot, const BotFrame& frame, const std::array<float, 2>& move) {
    const float len = std::sqrt(move[0] * move[0] + move[1] * move[1]);
    if (!(len > 0.0f)) return true;  // nothing to test: the move stays zero either way
    const Vec3 point{bot.ps.origin[0] + move[0] / len * 40.0f, bot.ps.origin[1] + move[1] / len * 40.0f,
                     bot.ps.origin[2]};
    return frame.nav->nearest(point, 40.0f, true) >= 0;
}

// Skipped while using an objective, not engaged, heading somewhere, or more than 200 ms before
// firing is allowed. The side is redrawn every 600–1499 ms. When the move leaves the nav graph the
// other side is tried, and if that also fails the original side is restored and the bot stands
// still.
void combatStrafe(World& world, MpBot& bot, BotFrame& frame) {
    if (frame.usingObjective || !frame.engaged || frame.heading || frame.now < bot.fireNotBefore - 200) return;
    if (frame.now >= bot.strafeChange) {
        bot.strafeDir = (world.combat.random.draw() & 1) != 0 ? 1.0f : -1.0f;
        bot.strafeChange = frame.now + world.combat.random.draw() % 900 + 600;
    }
    const Vec3 enemyOrigin = vectorOr0(frame.enemyEntity->object->get("origin"));
    std::array<float, 2> move = strafeMove(bot, frame, enemyOrigin);
    if (frame.nav && !frame.nav->nodes.empty() && !strafeOnGraph(bot, frame, move)) {
        bot.strafeDir = -bot.strafeDir;
        move = strafeMove(bot, frame, enemyOrigin);
        if (!strafeOnGraph(bot, frame, move)) {
            bot.strafeDir = -bot.strafeDir;
            move = {};
        }
    }
    frame.move = move;
    bot.path.clear();
}

// Every 1500–2999 ms, traces 512 units out at ±45° and ±90° from eye level. A later direction
// replaces the best only when it is more than 0.05 more open. If the best one is over half open,
// the bot looks that way for 700 ms.
void glance(World& world, MpBot& bot, BotFrame& frame) {
    if (frame.now >= bot.glanceCheckTime) {
        bot.glanceCheckTime = frame.now + world.combat.random.draw() % 1500 + 1500;
        float best = 0.0f;
        bool found = false;
        for (const float offset : {-90.0f, -45.0f, 45.0f, 90.0f}) {
            const float yaw = bot.yaw + offset;
            const Vec3 end = add(frame.eye, {std::cos(yaw * kDegToRad) * 512.0f, std::sin(yaw * kDegToRad) * 512.0f,
                                             0.0f});
            const float f =
                world.collision.trace(frame.eye, end, {}, {}, kAimSightMask, frame.player->number, false, false)
                    .fraction;
            // The first direction only needs to be more than 0.05 open; each later one must beat
            // the best by 0.05.
            if (found ? f > best + 0.05f : f > 0.05f) {
                best = f;
                found = true;
                bot.glanceYaw = yaw;
            }
        }
        if (found && best > 0.5f) {
            bot.glanceUntil = frame.now + 700;
            ++bot.stats[kStatGlances];
        }
    }
    if (frame.now < bot.glanceUntil) frame.yawGoal = bot.glanceYaw;
}

// With a known enemy, the aim point eases toward the target and the look goals point at the aim
// point, so aimError measures how far the aim still trails. Without one, the bot keeps its yaw
// with level pitch, then either faces its move direction or, shortly after losing sight, faces the
// enemy's last origin raised by kHiddenEnemyRaise.
void lookDirection(World& world, MpBot& bot, BotFrame& frame) {
    if (frame.enemyKnown) {
        frame.target = sub(world.eyePosition(*frame.enemyEntity), {0.0f, 0.0f, kTargetDrop});
        if (!bot.aimValid) {
            bot.aimPoint = add(frame.eye, scale(frame.forward, distance(frame.eye, frame.target)));
            bot.aimValid = true;
        }
        // Example: aimSettleMs 200 closes 50/200 = 0.25 of the remaining gap each frame; values
        // below 2 become 1, which closes the whole gap at once.
        const int32_t settle = frame.skill->aimSettleMs < 2 ? 1 : frame.skill->aimSettleMs;
        const float closing = std::min(50.0f / static_cast<float>(settle), 1.0f);
        bot.aimPoint = add(bot.aimPoint, scale(sub(frame.target, bot.aimPoint), closing));
        frame.aimError = distance(bot.aimPoint, frame.target);
        frame.yawGoal = yawTo(frame.eye, bot.aimPoint);
        frame.pitchGoal = pitchTo(frame.eye, bot.aimPoint);
        return;
    }
    bot.aimValid = false;
    frame.yawGoal = bot.yaw;
    frame.pitchGoal = 0.0f;
    if (bot.enemy < 0 || frame.now - bot.enemySeen > kLostSightLookMs || frame.onLink || !bot.combat) {
        if (frame.move[0] == 0.0f && frame.move[1] == 0.0f) return;
        frame.yawGoal = std::atan2(frame.move[1], frame.move[0]) * kRadToDeg;
        if (bot.enemy < 0 && frame.skill->glances && !frame.onLink) glance(world, bot, frame);
        return;
    }
    frame.yawGoal = yawTo(frame.eye, bot.enemyOrigin);
    frame.pitchGoal = pitchTo(frame.eye, add(bot.enemyOrigin, {0.0f, 0.0f, kHiddenEnemyRaise}));
}

// Turns at most turnRate × 0.05 degrees per call on each axis; yaw goes the short way round
// through botTurn, and pitch is kept within ±kPitchLimit.
void turn(MpBot& bot, const BotFrame& frame) {
    const float step = frame.skill->turnRate * 0.05f;
    bot.yaw = botTurn(bot.yaw, frame.yawGoal, step);
    bot.pitch = clampPitch(bot.pitch + std::clamp(frame.pitchGoal - bot.pitch, -step, step));
}

// Only when holding a weapon, with no enemy known, not already reloading and with stock left.
void reloadWish(World& world, MpBot& bot, BotFrame& frame) {
    if (!frame.holds || frame.enemyKnown || reloadState(bot.playerWeapon.state) ||
        botStockOf(world, *frame.inventory, frame.held) < 1) {
        return;
    }
    const int32_t s = frame.clipSize < 2 ? 1 : frame.clipSize;
    // Wants a reload when the clip is under a third of its size; the extra 1 lets an empty clip
    // qualify even when s/3 is 0. Example: s 30 wants at 9 or fewer, s 2 wants only at 0.
    frame.reloadWish = bot.clip < s / 3 + (bot.clip == 0 ? 1 : 0) && bot.clip < s;
}

// Sum of the wrapped yaw difference and the pitch difference, in degrees.
float angularError(const MpBot& bot, float yawGoal, float pitchGoal) {
    return std::fabs(wrap180(yawGoal - bot.yaw)) + std::fabs(pitchGoal - bot.pitch);
}

void fireDecision(World& world, MpBot& bot, BotFrame& frame) {
    const int32_t inMs = frame.holds ? roundedMilliseconds(weaponFloat(world, frame.held, "adsTransInTime")) : 0;
    // ADS counts as ready once it has been wanted for at least the weapon's adsTransInTime,
    // measured from adsStart.
    frame.adsReady = frame.adsWanted && bot.adsStart >= 0 && frame.now - bot.adsStart >= inMs;
    if (!frame.engaged || frame.client->weaponDisabled) return;
    float error = angularError(bot, frame.yawGoal, frame.pitchGoal);
    if (frame.enemyKnown) {
        // Taking the larger of the goal error and the true-target error keeps a trailing aim point
        // from letting the bot fire.
        error = std::max(error, angularError(bot, yawTo(frame.eye, frame.target), pitchTo(frame.eye, frame.target)));
    }
    // A sniper that wants ADS waits until ADS is ready; the held weapon must also be the one the
    // PlayerWeapon has equipped.
    frame.fire = frame.now >= bot.fireNotBefore && frame.now >= bot.burstPauseUntil && error < kMaxFireError &&
                 bot.clip > 0 && frame.holds && bot.playerWeapon.weaponName == frame.held &&
                 !(frame.weaponClass == "sniper" && frame.adsWanted && !frame.adsReady);
}

// Swaps the event queue out, so each event is handled once even if a handler queues more, and
// drops the queued sounds.
void weaponEvents(World& world, MpBot& bot, BotFrame& frame) {
    std::vector<PlayerWeapon::Event> events;
    events.swap(bot.playerWeapon.events);
    bot.playerWeapon.sounds.clear();
    for (const PlayerWeapon::Event& event : events) {
        switch (event.kind) {
        case PlayerWeapon::kGrenadeThrow: {
            mpPushClientEvent(world, bot.client, kEventGrenadeReleased, event.weapon);
            // The remaining fuse time is handed to the pending throw in milliseconds and cleared,
            // so it is not reused by the next throw.
            const float cook = bot.playerWeapon.fuseLeft;
            bot.playerWeapon.fuseLeft = 0.0f;
            mpBotThrowPending(world, bot, *frame.player, frame.eye, roundedMilliseconds(cook));
            break;
        }
        case PlayerWeapon::kNoGrenade:
            bot.throwPending = false;
            bot.throwSmoke = false;
            bot.throwWeapon.clear();
            break;
        case PlayerWeapon::kLeaveSights:
            if (!event.weapon.empty()) frame.client->animInput.reload = true;
            break;
        case PlayerWeapon::kStateCode:
            mpPushClientEvent(world, bot.client, event.code, event.weapon);
            break;
        default:
            break;
        }
    }
}

// For each shot, the hit chance comes from the weapon's accuracy graph (the true variant first,
// then the false one) or else from half the skill accuracy. It is scaled by ADS, stance, speed and
// aim error and capped at 1. A hit aims at the j_spine4 bone when the enemy has one; a miss is
// pushed sideways or up by missOffset.
void fireShots(World& world, MpBot& bot, BotFrame& frame, int32_t shots) {
    const BotSkillRow& skill = *frame.skill;
    // Example: aimError 32 gives quality 0.5; errors of 44.8 and above give the floor of 0.3.
    const float quality = std::max(1.0f - frame.aimError / 64.0f, 0.3f);
    const char* spreadKey = frame.adsReady ? "adsSpread" : "hipSpreadMin";
    const float horizontalSpeed = std::sqrt(bot.ps.velocity[0] * bot.ps.velocity[0] + bot.ps.velocity[1] * bot.ps.velocity[1]);
    WorldRandom& random = world.combat.random;
    for (int32_t shot = 0; shot < shots; ++shot) {
        const AccuracyGraph* graph = accuracyGraph(world, frame.held, true);
        if (!graph) graph = accuracyGraph(world, frame.held, false);
        const float d = distance(frame.eye, frame.target);
        float p = graph ? aiHitChance(*graph, d, skill.accuracy, 1.0f) : skill.accuracy * 0.5f;
        if (frame.adsReady) p *= 1.2f;
        if (bot.ps.stance == Stance::Crouching) p *= 1.1f;
        if (bot.ps.stance == Stance::Prone) p *= 1.2f;
        if (horizontalSpeed > 60.0f) p *= 0.75f;
        if (frame.aimError > 16.0f) p *= quality;
        p = std::min(p, 1.0f);

        const float roll = static_cast<float>(random.draw()) / 32768.0f;
        const Vec3 jitter{static_cast<float>(random.draw() % 9 - 4), static_cast<float>(random.draw() % 9 - 4),
                          static_cast<float>(random.draw() % 17 - 8)};
        Vec3 aim = add(frame.target, jitter);
        if (roll < p) {
            const auto bones = world.entityBones(*frame.enemyEntity);
            if (const auto spine = bones.find("j_spine4"); spine != bones.end()) {
                aim = add(spine->second.position, scale(jitter, 0.5f));
            }
        } else {
            const float a = static_cast<float>(random.draw()) * 360.0f / 32768.0f * kDegToRad;
            const float m = skill.missOffset * (1.0f + static_cast<float>(random.draw() % 100) / 100.0f);
            const float yawRad = bot.yaw * kDegToRad;
            // (−sin yaw, cos yaw) is horizontal and perpendicular to the facing, so angle a picks
            // a point on a circle around the aim line; m ranges from 1.00 to 1.99 times
            // missOffset.
            aim = add(aim, {-std::sin(yawRad) * std::cos(a) * m, std::cos(yawRad) * std::cos(a) * m, std::sin(a) * m});
        }
        const Vec3 toward = sub(aim, frame.eye);
        const Vec3 direction = scale(toward, 1.0f / std::max(length(toward), 0.001f));
        // The view snaps to each shot's direction, so the next frame's aim error starts from where
        // the bot really fired.
        bot.yaw = std::atan2(direction[1], direction[0]) * kRadToDeg;
        bot.pitch = clampPitch(-std::atan2(direction[2], std::sqrt(direction[0] * direction[0] +
                                                                   direction[1] * direction[1])) *
                               kRadToDeg);
        const float spread = frame.weaponClass == "shotgun" ? weaponFloat(world, frame.held, spreadKey) : 0.0f;
        // The shot counts as last when it is the final one this frame and the clip is already
        // empty.
        const bool last = shot == shots - 1 && bot.playerWeapon.clip == 0;
        fireWeaponShot(world, *frame.player, frame.held, frame.eye, direction, last, spread);

        frame.client->animInput.fire = true;
        ++bot.shots;
        ++bot.stats[kStatShots];
        if (frame.adsReady) ++bot.stats[kStatAdsShots];
        bot.clip = bot.playerWeapon.clip;

        // After burstShots shots in a row, firing pauses for the returned pause plus 0–199 ms.
        const auto [burstShots, pause] = botBurst(frame.weaponClass, d, skill.burstShots, skill.burstPauseMs);
        if (++bot.burstCount >= burstShots) {
            bot.burstCount = 0;
            if (pause > 0) bot.burstPauseUntil = frame.now + pause + random.draw() % 200;
        }
    }
}

}  // namespace

// Example: current 170, goal −170, step 5: the wrapped difference is 20, clamped to 5, giving 175
// rather than a 340° turn the long way round.
float botTurn(float current, float goal, float step) {
    const float diff = std::clamp(wrap180(goal - current), -step, step);
    return wrap180(current + diff);
}

bool botAdsForced() {
    // The variable is read once per process; any non-zero integer forces ADS whenever a weapon is
    // held.
    static const bool forced = [] {
        const char* text = std::getenv("TLM_MP_BOT_ADS");
        return text && std::atoi(text) != 0;
    }();
    return forced;
}

void mpBotCombatChoices(World& world, MpBot& bot, BotFrame& frame) {
    chooseWeapon(world, bot, frame);
    frame.weaponClass = frame.holds ? mpWeaponClass(world, frame.held) : std::string();
    frame.clipSize = frame.holds ? weaponInt(world, frame.held, "clipSize") : 0;
    bot.clip = frame.holds ? botClipOf(world, *frame.inventory, frame.held) : 0;

    coverCheck(world, bot, frame);

    // Counts as engaged only while not using an objective; stance, ADS and strafing use this.
    const bool engagedHere = frame.engaged && !frame.usingObjective;
    BotStanceIn stanceIn{frame.weaponClass,
                         frame.enemyDist,
                         engagedHere,
                         frame.onLink || frame.heading,
                         bot.lowCover,
                         reloadState(bot.playerWeapon.state) || frame.now < bot.burstPauseUntil};
    frame.stance = botChooseStance(stanceIn);
    if (frame.stance == 1) ++bot.stats[kStatCrouches];
    if (frame.stance == 2) ++bot.stats[kStatProne];

    frame.adsWanted = (frame.holds && botAdsForced()) ||
                      (engagedHere && !frame.onLink && !frame.heading && botWantAds(frame.weaponClass, frame.enemyDist));
    // adsStart marks the first frame ADS was wanted and is cleared when it is no longer wanted, so
    // fireDecision measures the time spent going into sights.
    if (!frame.adsWanted) {
        bot.adsStart = -1;
    } else if (bot.adsStart < 0) {
        bot.adsStart = frame.now;
    }

    combatStrafe(world, bot, frame);
    lookDirection(world, bot, frame);
    turn(bot, frame);
    reloadWish(world, bot, frame);
}

void mpBotWeaponStep(World& world, MpBot& bot, BotFrame& frame) {
    fireDecision(world, bot, frame);

    PlayerWeapon& weapon = bot.playerWeapon;
    // One pull per press: the trigger is let go every other frame.
    const bool single = frame.holds && (weaponField(world, frame.held, "semiAuto") == "1" ||
                                        weaponField(world, frame.held, "boltAction") == "1");
    PlayerWeapon::Input input;
    // prevFire stores the input actually sent, so a held fire wish on a semi-auto or bolt-action
    // weapon alternates between true and false.
    input.fire = single ? frame.fire && !bot.prevFire : frame.fire;
    bot.prevFire = input.fire;
    // Reload is sent only on the first frame of a wish.
    input.reload = frame.reloadWish && !bot.prevReload;
    bot.prevReload = frame.reloadWish;
    input.ads = frame.adsWanted;
    input.weapon = frame.holds ? frame.held : std::string();
    const bool proneMoving = bot.ps.stance == Stance::Prone && (frame.move[0] != 0.0f || frame.move[1] != 0.0f);
    input.lowered = frame.client->weaponDisabled || proneMoving;
    if (bot.throwPending && static_cast<int32_t>(weapon.state) <= 11) {
        (bot.throwSmoke ? input.smokeGrenade : input.fragGrenade) = true;
    }
    // Equips the held weapon when the PlayerWeapon has none and is not dropping one.
    if (frame.holds && weapon.weaponName.empty() && weapon.state != WeaponState::Drop) {
        if (const auto& def = game::weapon(world, frame.held)) weapon.equip(frame.held, def);
    }
    // One 0.05 s weapon step; the shots it reports are ignored when nothing is held.
    const int32_t fired = weapon.update(0.05f, input);
    const int32_t shots = frame.holds ? fired : 0;

    // The offhand event fires once, on the frame the state enters OffhandHold, naming the offhand
    // when one is active.
    if (weapon.state == WeaponState::OffhandHold && bot.prevWeaponState != static_cast<int32_t>(WeaponState::OffhandHold)) {
        mpPushClientEvent(world, bot.client, kEventOffhandPulled, weapon.offhandActive ? weapon.offhandName : weapon.weaponName);
    }
    bot.prevWeaponState = static_cast<int32_t>(weapon.state);
    weaponEvents(world, bot, frame);

    // Shots are aimed and rolled only while the enemy is known.
    if (frame.enemyKnown && shots >= 1) fireShots(world, bot, frame, shots);
}

}  // namespace tlm::game
