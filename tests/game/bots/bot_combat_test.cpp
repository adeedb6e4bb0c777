#include "game/bots/bot_combat.hpp"

#include "game/bots/bot_fixture.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/player_damage.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;

namespace bot_combat_test {

// Bots in slots 0 and 1 (allies, axis), a person in slot 2 (allies).
class BotCombatTest : public tlm::test::BotFixture {
protected:
    void startFight(const std::string& gametype) {
        startBots(4, gametype);
        mpAddBot(*world, "");
        mpAddBot(*world, "");
        mpConnect(*world, "Ann");
        const char* teams[] = {"allies", "axis", "allies"};
        for (int32_t slot = 0; slot < 3; ++slot) {
            player(slot).object->set("sessionteam", teams[slot]);
            player(slot).object->set("origin", Vec3{static_cast<float>(slot), 0.0f, 0.0f});
        }
        world->levelTime = 5000;
    }
    Entity& player(int32_t slot) { return *mpClientEntity(*world, slot); }
    void damage(int32_t victim, int32_t attacker, const char* means, bool killed) {
        mpBotOnDamage(*world, player(victim), attacker < 0 ? nullptr : &player(attacker), means, killed);
    }
};

TEST_F(BotCombatTest, AttackersCountKillsAndHits) {
    startFight("sd");
    struct Case {
        int32_t victim;
        const char* means;
        bool killed;
        int32_t kills, hits, grenadeHits;
    };
    const Case cases[] = {
        {1, "MOD_PISTOL_BULLET", false, 0, 1, 0},
        {1, "MOD_RIFLE_BULLET", true, 1, 1, 0},       // a kill is no hit
        {1, "MOD_GRENADE_SPLASH", false, 1, 1, 1},
        {1, "MOD_GRENADE_BULLET", false, 1, 1, 2},    // grenade first
        {1, "MOD_MELEE", false, 1, 1, 2},
        {2, "MOD_RIFLE_BULLET", false, 1, 2, 2},      // a teammate's hit still counts for the attacker
        {0, "MOD_RIFLE_BULLET", false, 1, 2, 2},      // hurting itself
        {0, "MOD_SUICIDE", true, 1, 2, 2},
    };
    for (const Case& c : cases) {
        damage(c.victim, 0, c.means, c.killed);
        const MpBot& attacker = bot(0);
        EXPECT_EQ(attacker.kills, c.kills) << c.means;
        EXPECT_EQ(attacker.stats[kStatKills], c.kills) << c.means;
        EXPECT_EQ(attacker.stats[kStatHits], c.hits) << c.means;
        EXPECT_EQ(attacker.stats[kStatGrenadeHits], c.grenadeHits) << c.means;
    }
    EXPECT_EQ(bot(1).stats[kStatDeaths], 1);
    EXPECT_EQ(bot(0).stats[kStatDeaths], 1);  // its own suicide
}

TEST_F(BotCombatTest, AHurtBotTurnsOnItsAttacker) {
    struct Case {
        const char* gametype;
        int32_t victim, attacker;
        bool combat, killed, turns;
    };
    const Case cases[] = {
        {"sd", 0, 1, true, false, true},
        {"sd", 0, 2, true, false, false},  // teammate in a team game
        {"dm", 0, 2, true, false, true},
        {"sd", 0, 1, false, false, false},  // combat off
        {"sd", 0, 1, true, true, false},    // dead
        {"sd", 0, -1, true, false, false},  // no attacker
        {"sd", 0, 0, true, false, false},   // itself
    };
    for (const Case& c : cases) {
        startFight(c.gametype);
        mpBotSetCombat(*world, c.victim, c.combat);
        world->combat.random.state = 1;
        const uint32_t draw = (1u * 214013u + 2531011u) >> 17;
        damage(c.victim, c.attacker, "MOD_RIFLE_BULLET", c.killed);
        const MpBot& b = bot(c.victim);
        const std::string what = std::string(c.gametype) + " " + std::to_string(c.attacker);
        if (c.turns) {
            EXPECT_EQ(b.enemy, player(c.attacker).number) << what;
            EXPECT_EQ(b.enemyOrigin, (Vec3{static_cast<float>(c.attacker), 0.0f, 0.0f})) << what;
            EXPECT_EQ(b.enemySeen, 5000) << what;
            EXPECT_EQ(b.strafeDir, -1.0f) << what;
            EXPECT_EQ(b.strafeChange, 5000 + static_cast<int64_t>(draw % 900) + 600) << what;
        } else {
            EXPECT_EQ(b.enemy, -1) << what;
            EXPECT_EQ(b.enemySeen, -100000) << what;
            EXPECT_EQ(b.strafeDir, 1.0f) << what;
            EXPECT_EQ(world->combat.random.state, 1u) << what;
        }
    }
}

TEST_F(BotCombatTest, NothingWithoutBots) {
    startBots(2);
    const int32_t slot = mpConnect(*world, "Ann");
    mpBotOnDamage(*world, *mpClientEntity(*world, slot), nullptr, "MOD_FALLING", true);
    EXPECT_EQ(world->botSystem, nullptr);
}

// A player's death in the match reaches the bots: the killing bot counts it.
TEST_F(BotCombatTest, APlayersDeathInTheMatchReachesTheBots) {
    startBots(4);
    mpAddBot(*world, "");
    mpAddBot(*world, "");
    Entity& victim = player(1);
    mpPlayerDie(*world, victim, &player(0), &player(0), 100, "MOD_RIFLE_BULLET", "", Vec3{1, 0, 0}, "head");
    EXPECT_EQ(bot(0).kills, 1);
    EXPECT_EQ(bot(0).stats[kStatKills], 1);
}

}  // namespace bot_combat_test
