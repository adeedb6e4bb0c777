/*
 * Tests how multiplayer bots react to damage and deaths, and the fixed rules they fight by. The
 * fixture starts a match with two bots and a person on fixed teams and origins. Damage then goes
 * through mpBotOnDamage or the match's death handling, and the tests read the bot's counters and
 * target state. Plain tests check the stance, sights, burst and grenade-arc rules case by case.
 */
#include "game/bots/bot_combat.hpp"

#include "game/bots/bot_fixture.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/player_damage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace tlm::game;

namespace bot_combat_test {

// Bots in slots 0 and 1 (allies, axis), a person in slot 2 (allies).
class BotCombatTest : public tlm::test::BotFixture {
protected:
    // Each player stands at an x equal to its slot, so a turning bot's remembered enemy origin can
    // be checked. levelTime 5000 becomes the time the enemy was seen.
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
    // A negative attacker passes no attacker entity at all.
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
    // The rows share one match, so the expected counts are running totals. A kill raises kills
    // only, both grenade means raise grenade hits only, melee and self-damage raise nothing, and a
    // hit on teammate Ann still counts.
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
    // The rifle kill gives bot 1 one death.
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
        // Each case starts a new match, so no case inherits an enemy or a generator state.
        startFight(c.gametype);
        mpBotSetCombat(*world, c.victim, c.combat);
        // Seeding state 1 lets the test compute a turning bot's draw: one linear congruential step
        // with its high bits taken by shifting right 17.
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
            // A turning bot flips its strafe direction to -1 and sets its next strafe change 600
            // to 1499 ms after the hit.
            EXPECT_EQ(b.strafeChange, 5000 + static_cast<int64_t>(draw % 900) + 600) << what;
        } else {
            // A bot that does not turn keeps its defaults and leaves the generator at state 1, so
            // it has drawn nothing.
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
    // Damage in a match with no bots added leaves the bot system unmade.
    EXPECT_EQ(world->botSystem, nullptr);
}

// A player's death in the match reaches the bots: the killing bot counts it.
TEST_F(BotCombatTest, APlayersDeathInTheMatchReachesTheBots) {
    startBots(4);
    mpAddBot(*world, "");
    mpAddBot(*world, "");
    Entity& victim = player(1);
    // The kill goes through the match's death handling rather than mpBotOnDamage, and bot 0 still
    // counts it.
    mpPlayerDie(*world, victim, &player(0), &player(0), 100, "MOD_RIFLE_BULLET", "", Vec3{1, 0, 0}, "head");
    EXPECT_EQ(bot(0).kills, 1);
    EXPECT_EQ(bot(0).stats[kStatKills], 1);
}

TEST(BotRules, StanceByClassDistanceAndCover) {
    struct Case {
        BotStanceIn in;
        int32_t stance;
    };
    // In these rows a sniper lies down (2) at 1000 and beyond, even with cover, and crouches (1)
    // at 900. A rifle stands (0) behind low cover but crouches while reloading or pausing. mg and
    // bolt crouch at 800, and smg, not engaged or moving all give 0.
    const Case cases[] = {
        {{"sniper", 1200, true, false, false, false}, 2},
        {{"sniper", 1000, true, false, true, false}, 2},  // lying down comes before cover
        {{"sniper", 900, true, false, false, false}, 1},
        {{"rifle", 900, true, false, true, false}, 0},   // behind low cover: up to shoot
        {{"rifle", 900, true, false, true, true}, 1},    // down while reloading or pausing
        {{"rifle", 799, true, false, false, false}, 0},
        {{"mg", 800, true, false, false, false}, 1},
        {{"bolt", 800, true, false, false, false}, 1},
        {{"smg", 2000, true, false, false, false}, 0},
        {{"sniper", 1200, false, false, false, false}, 0},  // not engaged
        {{"sniper", 1200, true, true, false, false}, 0},    // moving
    };
    for (const Case& c : cases) EXPECT_EQ(botChooseStance(c.in), c.stance) << c.in.weaponClass << " " << c.in.enemyDist;
}

TEST(BotRules, SightsFromAClassDistance) {
    struct Case {
        const char* cls;
        float from;  // first distance that wants them; 0: never
    };
    const Case cases[] = {{"sniper", 400}, {"rifle", 500}, {"bolt", 500}, {"mg", 500},
                          {"smg", 900},    {"pistol", 0},  {"shotgun", 0}, {"", 0}};
    // Each class is checked one unit below its threshold and at it. Classes marked 0 are checked
    // far out at 1e6.
    for (const Case& c : cases) {
        if (c.from > 0) {
            EXPECT_FALSE(botWantAds(c.cls, c.from - 1.0f)) << c.cls;
            EXPECT_TRUE(botWantAds(c.cls, c.from)) << c.cls;
        } else {
            EXPECT_FALSE(botWantAds(c.cls, 1e6f)) << c.cls;
        }
    }
}

TEST(BotRules, BurstsByClassAndDistance) {
    struct Case {
        const char* cls;
        float dist;
        int32_t shots, pause;
        std::pair<int32_t, int32_t> burst;
    };
    // In these rows the near smg keeps its burst, while far shots are halved with integer
    // division, at least two, and half again is added to the pause. For example, mg 5 and 333
    // become 2 and 333 + 166 = 499. Rifle and shotgun give one shot with no pause, and zero shots
    // still give one.
    const Case cases[] = {
        {"smg", 500, 3, 700, {3, 700}},     // a recruit close by: full burst, full pause
        {"mg", 650, 8, 250, {4, 375}},      // a veteran far off: half the shots, half again the pause
        {"smg", 600, 3, 700, {2, 1050}},    // at least two shots
        {"smg", 100, 0, 500, {1, 500}},
        {"mg", 900, 5, 333, {2, 499}},      // integer halves
        {"pistol", 2000, 8, 250, {3, 250}},
        {"rifle", 100, 8, 250, {1, 0}},
        {"shotgun", 100, 8, 250, {1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(botBurst(c.cls, c.dist, c.shots, c.pause), c.burst) << c.cls << " " << c.dist;
}

TEST(BotRules, ArcsWithKnownAngles) {
    // Level ground, speed 400, gravity 800, 100 away: sin 2a = 0.5, so 15 or 75 degrees.
    const float toRad = 3.14159265f / 180.0f;
    Vec3 v{};
    // Passing false picks the low 15-degree arc, aimed along x toward the target.
    ASSERT_TRUE(botGrenadeVelocity({0, 0, 0}, {100, 0, 0}, 400, 800, false, v));
    EXPECT_NEAR(v[0], 400 * std::cos(15 * toRad), 0.01f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v[2], 400 * std::sin(15 * toRad), 0.01f);
    // Passing true picks the steep 75-degree arc, here aimed along y.
    ASSERT_TRUE(botGrenadeVelocity({0, 0, 0}, {0, 100, 0}, 400, 800, true, v));
    EXPECT_NEAR(v[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v[1], 400 * std::cos(75 * toRad), 0.01f);
    EXPECT_NEAR(v[2], 400 * std::sin(75 * toRad), 0.01f);

    struct Fail {
        Vec3 to;
        float speed, gravity;
    };
    const Fail fails[] = {
        {{100, 0, 0}, 0, 800},      // no speed
        {{100, 0, 0}, 400, 0},      // no gravity
        {{0.5f, 0, 50}, 400, 800},  // straight up
        {{1000, 0, 0}, 50, 800},    // out of reach
        {{10, 0, 1000}, 100, 800},  // too high
    };
    // Each failing case returns false and leaves the output vector as it was.
    for (const Fail& f : fails) {
        Vec3 untouched{1, 2, 3};
        EXPECT_FALSE(botGrenadeVelocity({0, 0, 0}, f.to, f.speed, f.gravity, false, untouched));
        EXPECT_EQ(untouched, (Vec3{1, 2, 3}));
    }
}

}  // namespace bot_combat_test
