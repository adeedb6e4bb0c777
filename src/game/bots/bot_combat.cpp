#include "game/bots/bot_combat.hpp"

#include "game/bots/bot_state.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"

#include <cstdint>

namespace tlm::game {

namespace {

constexpr int32_t kStrafeChangeMinMs = 600;
constexpr int32_t kStrafeChangeSpreadMs = 900;

bool teamGame(const World& world) { return !world.mpState || world.mpState->gametype != "dm"; }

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
    if (!bot.combat) return;
    if (teamGame(world) &&
        attacker.object->get("sessionteam").toString() == victim.object->get("sessionteam").toString()) {
        return;
    }
    bot.enemy = attacker.number;
    const script::Value origin = attacker.object->get("origin");
    if (origin.is<Vec3>()) bot.enemyOrigin = origin.asVector();
    bot.enemySeen = world.levelTime;
    bot.strafeDir = -bot.strafeDir;
    bot.strafeChange = world.levelTime + world.combat.random.draw() % kStrafeChangeSpreadMs + kStrafeChangeMinMs;
}

}  // namespace

void mpBotOnDamage(World& world, const Entity& victim, const Entity* attacker, std::string_view meansOfDeath,
                   bool killed) {
    if (!world.botSystem) return;
    const int32_t a = mpClientOf(world, &victim);
    const int32_t b = attacker ? mpClientOf(world, attacker) : -1;
    for (MpBot& bot : world.botSystem->bots) {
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
