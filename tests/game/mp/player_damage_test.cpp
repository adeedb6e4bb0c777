/*
 * Tests multiplayer player damage and death against the fixture gametype. That gametype logs each
 * damage or killed callback in level.calls and its arguments in level.damageargs or
 * level.killedargs. startPlaying puts all three players in the playing session state at health 100
 * before each test. mpPlayerDamage and mpPlayerDie hand hits and deaths to the gametype, and the
 * general damage entry forwards players there too. mpDeadYaw, mpDebugDamage, the button and
 * knockback helpers, and HUD visibility are checked directly.
 */
#include "game/mp/player_damage.hpp"

#include "game/combat/damage.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/child_process.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
namespace script = tlm::script;

namespace player_damage_test {

class PlayerDamageTest : public tlm::test::MpFixture {
protected:
    void SetUp() override { startPlaying(); }

    // attackerValue with no attacker gives the value scripts see for a hit from the world.
    Value worldspawn() { return attackerValue(*world, nullptr); }
};

TEST_F(PlayerDamageTest, DamageCallbackArguments) {
    const Vec3 point{1, 2, 3};
    // A null inflictor gives an undefined argument 0, a null attacker gives the world value, and a
    // zero direction gives an undefined argument 7.
    mpPlayerDamage(*world, playerEntity(1), nullptr, nullptr, 25, 2, "MOD_RIFLE_BULLET", "kar", point, {}, "head");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"damage Bob 25"});
    EXPECT_TRUE(argOf("damageargs", 0).isUndefined());
    EXPECT_EQ(argOf("damageargs", 1), worldspawn());
    EXPECT_EQ(argOf("damageargs", 2), Value(int32_t{25}));
    EXPECT_EQ(argOf("damageargs", 3), Value(int32_t{2}));
    EXPECT_EQ(argOf("damageargs", 4), Value(std::string("MOD_RIFLE_BULLET")));
    EXPECT_EQ(argOf("damageargs", 5), Value(std::string("kar")));
    EXPECT_EQ(argOf("damageargs", 6), Value(point));
    EXPECT_TRUE(argOf("damageargs", 7).isUndefined());
    EXPECT_EQ(argOf("damageargs", 8), Value(std::string("head")));
    EXPECT_EQ(argOf("damageargs", 9), Value(int32_t{0}));
    // After the callback, level.self holds Bob's player.
    EXPECT_EQ(world->vm.level->get("self"), playerOf(1));

    Entity& grenade = *world->spawnEntity("grenade");
    mpPlayerDamage(*world, playerEntity(1), &grenade, &playerEntity(2), 5, 0, "MOD_GRENADE", "frag", point, {0, 0, 1}, "none");
    EXPECT_EQ(argOf("damageargs", 0), Value(grenade.object));
    EXPECT_EQ(argOf("damageargs", 1), playerOf(2));
    EXPECT_EQ(argOf("damageargs", 7), Value(Vec3{0, 0, 1}));
    // The last attacker is recorded by the victim's entity number.
    EXPECT_EQ(world->combat.lastAttackers.at(playerEntity(1).number), playerEntity(2).number);
}

TEST_F(PlayerDamageTest, KilledCallbackArguments) {
    // A death with no inflictor or attacker passes the world value for both. Argument 8 is -1
    // while no animation script has loaded.
    mpPlayerDie(*world, playerEntity(2), nullptr, nullptr, 40, "MOD_FALLING", "none", {}, "none");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"killed Cid MOD_FALLING"});
    EXPECT_EQ(argOf("killedargs", 0), worldspawn());
    EXPECT_EQ(argOf("killedargs", 1), worldspawn());
    EXPECT_EQ(argOf("killedargs", 2), Value(int32_t{40}));
    EXPECT_EQ(argOf("killedargs", 4), Value(std::string("none")));
    EXPECT_TRUE(argOf("killedargs", 5).isUndefined());
    EXPECT_EQ(argOf("killedargs", 7), Value(int32_t{0}));
    EXPECT_EQ(argOf("killedargs", 8), Value(int32_t{-1}));  // no player animation script

    // With the player animation script the first death draws death_c, 1000 ms long.
    tlm::test::addPlayerAnimFiles(folder);
    // Clearing the flag makes mpAnimScript read the newly added files.
    world->mpState->animScriptTried = false;
    mpPlayerDie(*world, playerEntity(2), &playerEntity(1), &playerEntity(1), 40, "MOD_MELEE", "kar", {3, 4, 0}, "head");
    EXPECT_EQ(argOf("killedargs", 0), playerOf(1));
    EXPECT_EQ(argOf("killedargs", 5), Value(Vec3{3, 4, 0}));
    EXPECT_EQ(argOf("killedargs", 6), Value(std::string("head")));
    EXPECT_EQ(argOf("killedargs", 8), Value(int32_t{1000}));
    EXPECT_EQ(client(2).anim.deathAnim, "death_c");
    // Only the local player's death stores a dead yaw.
    EXPECT_FALSE(world->levelEnd.deathYaw.has_value());  // not the local player
}

TEST_F(PlayerDamageTest, NoCallbackForHitsThatDoNotCount) {
    struct Case {
        const char* sessionstate;
        int32_t state;
        int32_t damage;
    };
    // Damage of zero or less, a client state other than 2, or any session state but playing gives
    // no callback and leaves lastAttackers untouched.
    const Case cases[] = {
        {"playing", 2, 0},  {"playing", 2, -5},       {"playing", 1, 10},
        {"dead", 2, 10},    {"spectator", 2, 10},     {"intermission", 2, 10},
    };
    for (const Case& c : cases) {
        playerEntity(1).object->set("sessionstate", c.sessionstate);
        client(1).state = c.state;
        mpPlayerDamage(*world, playerEntity(1), nullptr, &playerEntity(2), c.damage, 0, "MOD_RIFLE_BULLET", "kar", {}, {}, "none");
        EXPECT_TRUE(takeCalls().empty()) << c.sessionstate << " " << c.state << " " << c.damage;
        EXPECT_EQ(world->combat.lastAttackers.count(playerEntity(1).number), 0u) << c.sessionstate;
    }
    // An entity that is no client's player.
    mpPlayerDamage(*world, *world->spawnEntity("player"), nullptr, nullptr, 10, 0, "MOD_UNKNOWN", "none", {}, {}, "none");
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(PlayerDamageTest, TheDamageEntryHandsPlayersToTheGametype) {
    // The weapon's torso-upper factor of 1.5 turns 40 into the 60 the gametype receives.
    folder.add("weapons/mp/kar", tlm::test::weaponFile({{"locTorsoUpper", "1.5"}}));
    keys::kWeapon.set(*playerEntity(2).object, "kar");
    damage(*world, playerEntity(1), &playerEntity(2), 40, {1, 0, 0}, {5, 5, 5}, "MOD_RIFLE_BULLET", "torso_upper", 8, nullptr);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"damage Bob 60"});
    EXPECT_EQ(argOf("damageargs", 3), Value(int32_t{8}));
    EXPECT_EQ(argOf("damageargs", 5), Value(std::string("kar")));
    EXPECT_EQ(argOf("damageargs", 8), Value(std::string("torso_upper")));
    // Health is left alone, because the gametype script decides what the hit does.
    EXPECT_EQ(playerEntity(1).object->get("health"), Value(int32_t{100}));  // the script decides
}

TEST_F(PlayerDamageTest, DebugDamageAimsFromTheAttacker) {
    playerEntity(1).object->set("origin", Vec3{100, 0, 0});
    playerEntity(2).object->set("origin", Vec3{0, 50, 0});
    // Bob in slot 1 is hit by Cid in slot 2. The point is Bob's origin and the direction is victim
    // minus attacker, unnormalized: (100,0,0) - (0,50,0) = (100,-50,0).
    mpDebugDamage(*world, 1, 2, 30, "MOD_RIFLE_BULLET", "torso_upper");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"damage Bob 30"});
    EXPECT_EQ(argOf("damageargs", 6), Value(Vec3{100, 0, 0}));
    EXPECT_EQ(argOf("damageargs", 7), Value(Vec3{100, -50, 0}));
    // An invalid attacker slot gives the world as attacker and the direction (1,0,0).
    mpDebugDamage(*world, 1, 9, 30, "MOD_RIFLE_BULLET", "torso_upper");
    EXPECT_EQ(argOf("damageargs", 7), Value(Vec3{1, 0, 0}));
    EXPECT_EQ(argOf("damageargs", 1), worldspawn());
    mpDebugDamage(*world, 9, 1, 30, "MOD_RIFLE_BULLET", "torso_upper");
    // The calls were not taken after the second hit, and the invalid-target call added none.
    EXPECT_EQ(takeCalls().size(), 1u);  // only the second call reached Bob
}

// dx, dy of the killer from the victim, or the victim's own yaw without a killer.
TEST_F(PlayerDamageTest, DeadYawAgreesWithAtan2) {
    struct Case {
        const char* name;
        Vec3 killer;  // the victim stands at the origin
        bool hasKiller;
        float ownYaw;
    };
    const Case cases[] = {
        {"north", {0, 200, 0}, true, 10},  {"south", {0, -200, 0}, true, 10}, {"same place", {0, 0, 0}, true, 10},
        {"off axis", {3, -4, 9}, true, 10}, {"suicide", {}, false, 123.9f},  {"suicide left", {}, false, -45.5f},
    };
    // Builds a Python script that computes each expected yaw. It uses the victim's own yaw without
    // a killer, 0 when the killer stands on the victim, and otherwise atan2 in degrees with
    // negatives raised by 360. Python's int truncates toward zero, so (3,-4) gives -53.13 + 360 =
    // 306.87, printed as 306, and own yaw -45.5 prints as -45.
    std::ostringstream expected;
    expected << "import math, sys\n"
                "for dx, dy, own in [";
    for (const Case& c : cases) {
        expected << "(" << c.killer[0] << ", " << c.killer[1] << ", " << (c.hasKiller ? "None" : std::to_string(c.ownYaw))
                 << "),";
    }
    expected << "]:\n"
                "    if own is not None:\n"
                "        y = own\n"
                "    elif dx == 0 and dy == 0:\n"
                "        y = 0.0\n"
                "    else:\n"
                "        y = math.atan2(dy, dx) * 180 / math.pi\n"
                "        y = y + 360 if y < 0 else y\n"
                "    print(int(y))\n";
    // Runs the script as a child process.
    const tlm::test::ChildResult r = tlm::test::runChild({"/usr/bin/python3", "-c", expected.str()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Pins the child's output so a broken interpreter cannot silently match.
    EXPECT_EQ(r.out, "90\n270\n0\n306\n123\n-45\n");
    std::istringstream lines(r.out);
    Entity& victim = playerEntity(1);
    Entity& killer = playerEntity(2);
    victim.object->set("origin", Vec3{});
    for (const Case& c : cases) {
        int wanted = 0;
        lines >> wanted;
        victim.object->set("angles", Vec3{0, c.ownYaw, 0});
        killer.object->set("origin", c.killer);
        // A suicide names the victim as attacker and inflictor.
        const float yaw = c.hasKiller ? mpDeadYaw(*world, victim, nullptr, &killer)
                                      : mpDeadYaw(*world, victim, &victim, &victim);
        // mpDeadYaw must equal the whole-degree value from the script.
        EXPECT_EQ(yaw, static_cast<float>(wanted)) << c.name;
    }
    // The inflictor stands in for a missing or self attacker.
    killer.object->set("origin", Vec3{0, 200, 0});
    // A killer inflictor stands in for an attacker that is the victim or missing, so both give 90.
    EXPECT_EQ(mpDeadYaw(*world, victim, &killer, &victim), 90.0f);
    EXPECT_EQ(mpDeadYaw(*world, victim, &killer, nullptr), 90.0f);
}

TEST_F(PlayerDamageTest, TheLocalPlayersDeathKeepsItsDeadYaw) {
    playerEntity(0).object->set("origin", Vec3{});
    playerEntity(1).object->set("origin", Vec3{0, -10, 0});
    // The killer is at (0,-10,0) from the local victim, so atan2 gives -90, raised to 270.
    mpPlayerDie(*world, playerEntity(0), nullptr, &playerEntity(1), 100, "MOD_RIFLE_BULLET", "kar", {}, "none");
    ASSERT_TRUE(world->levelEnd.deathYaw.has_value());
    EXPECT_EQ(*world->levelEnd.deathYaw, 270.0f);
}

TEST_F(PlayerDamageTest, ButtonsAndKnockbacks) {
    // The slot's buttons take the latest bits while pressedButtons collects them all, so 1 | 4
    // gives 5. The call for slot 7 leaves slot 1 unchanged.
    mpSetButtons(*world, 1, 1);
    mpSetButtons(*world, 1, 4);
    mpSetButtons(*world, 7, 4);
    EXPECT_EQ(client(1).buttons, 4u);
    EXPECT_EQ(client(1).pressedButtons, 5u);
    client(1).knockbacks.push_back(KnockbackHit{10, {1, 0, 0}, false, true});
    client(1).knockbacks.push_back(KnockbackHit{20, {0, 1, 0}, false, true});
    // Taking knockbacks returns them in order and empties the slot, and slot -1 gives an empty
    // list.
    const std::vector<KnockbackHit> first = mpTakeKnockbacks(*world, 1);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].amount, 20);
    EXPECT_TRUE(mpTakeKnockbacks(*world, 1).empty());
    EXPECT_TRUE(mpTakeKnockbacks(*world, -1).empty());
}

TEST_F(PlayerDamageTest, HudElementsByOwnerAndTeam) {
    playerEntity(1).object->set("sessionteam", "axis");
    playerEntity(2).object->set("sessionteam", "allies");
    const auto element = [&](const char* key, Value v) {
        script::ObjectPtr o = world->vm.newObject("hudelem");
        if (key) o->set(key, std::move(v));
        return o;
    };
    struct Case {
        script::ObjectPtr element;
        std::vector<bool> visible;  // to slots 0 .. 3 (slot 3 has no player) and 4 (invalid)
    };
    // An int or float owner of 2 shows only to slot 2, and team "axis" shows only to Bob in slot
    // 1. A non-string team or no key shows to every valid slot, the empty slot 3 included. Slot 4
    // is out of range and sees nothing.
    const Case cases[] = {
        {element("$owner", Value(int32_t{2})), {false, false, true, false, false}},
        {element("$owner", Value(2.0f)), {false, false, true, false, false}},
        {element("$team", Value(std::string("axis"))), {false, true, false, false, false}},
        {element("$team", Value(int32_t{5})), {true, true, true, true, false}},
        {element(nullptr, {}), {true, true, true, true, false}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int32_t slot = 0; slot < 5; ++slot) {
            EXPECT_EQ(mpHudElemVisibleTo(*world, *cases[i].element, slot), cases[i].visible[static_cast<size_t>(slot)])
                << "case " << i << " slot " << slot;
        }
    }
    // The local viewer is slot 0.
    EXPECT_TRUE(mpHudElemVisible(*world, *element("$owner", Value(int32_t{0}))));
    EXPECT_FALSE(mpHudElemVisible(*world, *element("$owner", Value(int32_t{1}))));
}

}  // namespace player_damage_test
