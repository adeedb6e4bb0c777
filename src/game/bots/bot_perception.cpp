/*
 * Decides each frame which enemy a bot knows of. mpBotPerceive scans the client slots through
 * isEnemy and keeps the nearest enemy within sight range, view cone and line of sight. Otherwise
 * it forgets a lost enemy after the skill's memory time, or, when the bot is in combat, picks up
 * one that was heard firing. The result goes into the bot's enemy fields and into the frame's
 * enemyKnown, engaged, enemyEntity and enemyDist fields.
 */
#include "game/bots/bot_perception.hpp"

#include "game/bots/bot_frame_context.hpp"
#include "game/bots/bot_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>

namespace tlm::game {

namespace {

constexpr uint32_t kBotSightMask = 0x801803u;
constexpr float kSightReach = 0.999f;
constexpr float kChestHeight = 40.0f;
constexpr int64_t kHeardWithinMs = 300;

// A point trace counts as clear when it covers at least 0.999 of the way, so a stop just short of
// the end still passes.
bool sightClear(const World& world, const Vec3& from, const Vec3& to, int32_t pass) {
    return world.collision.trace(from, to, {}, {}, kBotSightMask, pass, false, false).fraction >= kSightReach;
}

bool entityGoneOrDead(const World& world, const Entity* e) {
    return !e || e->object->freed || !world.isAlive(*e);
}

}  // namespace

std::string persValue(const script::Value& pers, const std::string& key) {
    if (!pers.is<script::ArrayPtr>()) return {};
    const script::Value* v = pers.get<script::ArrayPtr>()->get(script::ArrayKey::ofString(key));
    if (!v || v->isUndefined()) return {};
    return v->toString();
}

bool isEnemy(World& world, const MpBot& bot, const BotFrame& frame, int32_t i, Entity*& out) {
    const std::vector<MpClient>& clients = world.mpState->clients;
    out = i >= 0 && static_cast<size_t>(i) < clients.size() ? clients[static_cast<size_t>(i)].player : nullptr;
    // Excludes the bot itself, empty slots and clients whose state is not 2, and then requires a
    // living player whose sessionstate is "playing".
    if (i == bot.client || !out || clients[static_cast<size_t>(i)].state != 2) return false;
    const script::Object& o = *out->object;
    if (o.freed || !world.isAlive(*out) || o.get("sessionstate").toString() != "playing") return false;
    // In a team game, only a player whose sessionteam text differs from the bot's counts as an
    // enemy.
    if (!frame.teamGame) return true;
    return o.get("sessionteam").toString() != frame.player->object->get("sessionteam").toString();
}

void mpBotPerceive(World& world, MpBot& bot, BotFrame& frame) {
    const BotSkillRow& skill = *frame.skill;
    const BotSystem& system = *world.botSystem;
    const int32_t slots = static_cast<int32_t>(world.mpState->clients.size());
    // With a current enemy, alternate passes look only at that enemy, since the frame count plus
    // the client number flips parity each pass. For example, frame 10 and client 3 give 13, which
    // is odd, so only the current enemy is checked.
    const bool onlyCurrent = bot.enemy >= 0 && ((system.frames + static_cast<uint64_t>(bot.client)) & 1u) != 0;

    Entity* best = nullptr;
    float bestDist = 1e9f;
    for (int32_t i = 0; i < slots; ++i) {
        Entity* candidate = nullptr;
        if (!isEnemy(world, bot, frame, i, candidate)) continue;
        const bool current = candidate->number == bot.enemy;
        if (onlyCurrent && !current) continue;
        const Vec3 eye = world.eyePosition(*candidate);
        const Vec3 chest = add(vectorOr0(candidate->object->get("origin")), {0.0f, 0.0f, kChestHeight});
        const Vec3 toward = sub(eye, frame.eye);
        const float d = length(toward);
        // Candidates beyond sight range, or not nearer than the best so far, are skipped before
        // any trace.
        if (d > skill.sightRange || d >= bestDist) continue;
        // The view cone applies only to a new enemy: dot < d * fovCos means the enemy lies outside
        // the half-angle. An fovCos of 0 or less skips the test.
        if (!current && skill.fovCos > 0.0f && dot(toward, frame.forward) < d * skill.fovCos) continue;
        const int32_t pass = frame.player->number;
        // Seeing either the eye or a point 40 units above the origin is enough.
        if (sightClear(world, frame.eye, eye, pass) || sightClear(world, frame.eye, chest, pass)) {
            best = candidate;
            bestDist = d;
        }
    }

    if (best) {
        // A new enemy, or one seen again after losing sight, delays fire by the reaction time plus
        // draw() % 200 ms. std::max keeps any later delay already set.
        if (best->number != bot.enemy || !bot.enemyVisible) {
            const int64_t reaction = frame.now + skill.reactionMs + world.combat.random.draw() % 200;
            bot.fireNotBefore = std::max(bot.fireNotBefore, reaction);
        }
        if (best->number != bot.enemy) bot.aimValid = false;
        bot.enemy = best->number;
        bot.enemyVisible = true;
        bot.enemySeen = frame.now;
        bot.enemyOrigin = vectorOr0(best->object->get("origin"));
    } else {
        bot.enemyVisible = false;
        // The enemy is forgotten once its entity is missing, freed or dead, or once memoryMs have
        // passed since it was last seen.
        if (bot.enemy >= 0 &&
            (entityGoneOrDead(world, world.entityByNumber(bot.enemy)) || frame.now - bot.enemySeen > skill.memoryMs)) {
            bot.enemy = -1;
        }
        // Only in combat with no enemy left. Takes the first slot in order, not the nearest, whose
        // player fired within 300 ms at a point within hearing range of the eye. Clearing the path
        // makes mpBotPlanPath search again, toward enemyOrigin when there is no valid objective.
        if (bot.enemy < 0 && bot.combat) {
            for (int32_t i = 0; i < slots; ++i) {
                Entity* candidate = nullptr;
                if (!isEnemy(world, bot, frame, i, candidate)) continue;
                const MpClient& heard = world.mpState->clients[static_cast<size_t>(i)];
                if (frame.now - heard.lastFireTime > kHeardWithinMs ||
                    distance(heard.lastFireOrigin, frame.eye) > skill.hearingRange) {
                    continue;
                }
                bot.enemy = candidate->number;
                bot.enemySeen = frame.now;
                bot.enemyOrigin = vectorOr0(candidate->object->get("origin"));
                bot.path.clear();
                bot.pathIndex = 0;
                ++bot.stats[kStatHeard];
                break;
            }
        }
    }

    Entity* enemy = bot.enemy >= 0 ? world.entityByNumber(bot.enemy) : nullptr;
    if (enemy && enemy->object->freed) enemy = nullptr;
    // A remembered or heard enemy still sets enemyEntity, but enemyKnown and engaged need it
    // visible, and the distance is then kBotNoEnemyDist.
    frame.enemyKnown = bot.enemyVisible && enemy;
    frame.engaged = frame.enemyKnown && bot.combat;
    if (frame.engaged) bot.lastCombatTime = frame.now;
    frame.enemyEntity = enemy;
    frame.enemyDist = frame.enemyKnown ? distance(world.eyePosition(*enemy), frame.eye) : kBotNoEnemyDist;
}

}  // namespace tlm::game
