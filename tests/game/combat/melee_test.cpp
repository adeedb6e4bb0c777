/*
 * Tests melee blows in the bullet room with a knife dealing 60 melee damage: which traces find a
 * target, which sound plays and where, and how much damage a body takes. The fixture adds a thin
 * pole and a concrete wall, spawns the map's entities and replaces playSound to record each alias
 * with its point, using (-1, -1, -1) for an unpositioned sound. Tests compare the world's random
 * state before and after to tell whether a damage draw was taken. aiMelee and clientMelee are
 * checked as entry points that lead to the same blow.
 */
#include "game/combat/melee.hpp"

#include "game/combat/bullet_room.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;

namespace melee_test {

// The bullet room's walls, with a thin pole at x 40..42, y -7..-5 and a concrete wall at
// x 500..516 (y 200..400).
class MeleeRoom : public tlm::test::BulletRoom {
protected:
    void SetUp() override {
        addWeapon("knife", {{"meleeDamage", "60"}});
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, tlm::test::kRoomConcreteSurface);
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        map.box({40, -7, 0}, {42, -5, 200}, concrete);
        map.box({500, 200, 0}, {516, 400, 200}, concrete);
        addBody();
        load(map, {{{"classname", "info_player_start"}, {"origin", "-900 0 0"}}});
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->hooks.playSound = [this](const std::string& alias, const Vec3* at, float*, int32_t) {
            sounds.push_back(alias);
            // (-1, -1, -1) marks a sound played without a position.
            points.push_back(at ? *at : Vec3{-1, -1, -1});
            return 1;
        };
    }

    // A blow along +x with the yaw-0 right and up.
    void blow(Entity& attacker, const Vec3& eye) {
        // Direction +x, right -y and up +z, matching yaw 0; the knife's meleeDamage of 60 comes
        // from SetUp.
        meleeBlow(*world, attacker, eye, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, "knife");
    }

    std::vector<std::string> sounds;
    std::vector<Vec3> points;
};

TEST_F(MeleeRoom, AnOffsetTraceHitsAThinPoleTheFirstTraceMisses) {
    // The attacker's body is far away; the blow starts from the eye given, at y 0 beside the pole
    // at y -7 to -5.
    Entity* attacker = body({-200, 0, 0}, "axis");
    blow(*attacker, {0, 0, 40});
    ASSERT_EQ(sounds, (std::vector<std::string>{"melee_hit_other"}));
    // The first offset goes right (-y) and up: it meets the pole's near face.
    EXPECT_NEAR(points[0][0], 40.0f, 0.2f);
    EXPECT_LT(points[0][1], -5.0f);
    EXPECT_GT(points[0][2], 40.0f);
}

TEST_F(MeleeRoom, AWallPlaysTheOtherSoundAndDealsNothing) {
    Entity* attacker = body({-200, 0, 0}, "axis");
    // A wall hit takes no draw, so the random state must not move.
    const uint32_t state = world->combat.random.state;
    // The eye is 40 units before the wall at x 500.
    blow(*attacker, {460, 300, 40});
    ASSERT_EQ(sounds, (std::vector<std::string>{"melee_hit_other"}));
    EXPECT_NEAR(points[0][0], 500.0f, 0.2f);
    EXPECT_EQ(world->combat.random.state, state);
}

TEST_F(MeleeRoom, ABlowIntoOpenAirEndsSilently) {
    Entity* attacker = body({-200, 0, 0}, "axis");
    const uint32_t state = world->combat.random.state;
    // Nothing lies within reach of this eye, so no trace hits.
    blow(*attacker, {-500, 300, 40});
    EXPECT_TRUE(sounds.empty());
    EXPECT_EQ(world->combat.random.state, state);
}

TEST_F(MeleeRoom, BodiesTakeMeleeDamagePlusADrawModFive) {
    struct Case {
        bool player;
        bool positioned;
    };
    // An actor victim gets a positioned sound; a player victim, set as world->player, gets an
    // unpositioned one.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        sounds.clear();
        points.clear();
        const float y = c.player ? 700.0f : 600.0f;
        Entity* attacker = body({-300, y, 0}, "axis");
        Entity* victim = body({-260, y, 0}, "allies", c.player);
        if (c.player) world->player = victim;
        // A copy of the generator predicts the one draw the blow takes: 60 plus a draw mod 5 gives
        // 60 to 64.
        WorldRandom model = world->combat.random;
        const int32_t expected = 60 + model.draw() % 5;
        blow(*attacker, {-300, y, 50});
        ASSERT_EQ(sounds, (std::vector<std::string>{"melee_hit"})) << c.player;
        EXPECT_EQ(points[0] != (Vec3{-1, -1, -1}), c.positioned) << c.player;
        EXPECT_EQ(world->combat.random.state, model.state);
        // Bodies start at 1000 health here.
        EXPECT_EQ(1000 - health(victim), expected) << c.player;
        // An actor is struck in its hit boxes.
        if (!c.player) EXPECT_EQ(victim->object->get("damagelocation").toString(), "torso_upper");
        // Cleared so the next case's actor is not treated as the player.
        world->player = nullptr;
    }
}

TEST_F(MeleeRoom, AnActorStrikesAtItsEnemyWhereverItFaces) {
    Entity* actor = body({-300, -600, 0}, "axis");
    Entity* enemy = body({-260, -600, 0}, "allies");
    // Yaw 180 points away from the enemy, yet aiMelee still hits it.
    actor->object->set("angles", Vec3{0, 180, 0});
    actor->object->set("weapon", "knife");
    actor->object->set("enemy", tlm::script::Value(enemy->object));
    aiMelee(*world, *actor);
    EXPECT_EQ(sounds, (std::vector<std::string>{"melee_hit"}));
    const int32_t lost = 1000 - health(enemy);
    EXPECT_GE(lost, 60);
    EXPECT_LE(lost, 64);
}

TEST_F(MeleeRoom, OnlyALivingClientStrikes) {
    Entity* attacker = body({-300, 600, 0}, "axis");
    Entity* victim = body({-260, 600, 0}, "allies");
    attacker->object->set("$weapon", "knife");
    // A client at health 0 does nothing; at 100 the same call deals at least the knife's 60.
    attacker->object->set("health", 0);
    clientMelee(*world, *attacker, {-300, 600, 50}, {0, 0, 0});
    EXPECT_EQ(health(victim), 1000);
    attacker->object->set("health", 100);
    clientMelee(*world, *attacker, {-300, 600, 50}, {0, 0, 0});
    EXPECT_GE(1000 - health(victim), 60);
}

}  // namespace melee_test
