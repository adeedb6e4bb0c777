/*
 * Runs bots through the match frame in arenas built by the fixture and checks the state each pass
 * leaves behind. It covers joining through the team and weapon menus, pressing use while waiting,
 * and finding enemies by sight, memory and hearing. It also covers starting a new life, choosing
 * and throwing frag and smoke grenades, falling back to the pistol and reloading, firing cadence
 * and aim, and script kicks during the pass. Each case resets the world, places players with play
 * and advances with pass, a 50 ms step as the times in the comments show. State set between passes
 * takes effect in the next pass, so each expectation is read after that pass.
 */
#include "game/bots/bot_frame.hpp"

#include "game/bots/bot_combat.hpp"
#include "game/bots/bot_frame_fixture.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/killcam/client_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::MapBuilder;

namespace bot_frame_test {

// Adds nothing to the fixture; it only names the group the frame tests belong to.
class BotFrameTest : public tlm::test::BotFrameFixture {};

TEST_F(BotFrameTest, NewBotBeginsThenAnswersTheTeamMenuThenTheWeaponMenu) {
    startArena(1, 0);
    // Drops the calls made while starting the arena, so each later takeCalls returns only what the
    // passes since the last one produced.
    takeCalls();
    pass();  // 1000: begins and nothing else
    EXPECT_EQ(client(0).state, 2);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"begin bot0"}));
    pass();  // 1050: before the first menu turn
    EXPECT_TRUE(takeCalls().empty());
    pass();  // 1100: the team menu
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"menu bot0 team_select autoassign"}));
    // menuStep counts the menus answered: 1 after the team menu here, 2 after the weapon menu
    // below.
    EXPECT_EQ(bot(0).menuStep, 1);
    EXPECT_EQ(player(0).object->get("sessionstate").toString(), "playing");

    // The scripts open a weapon menu for a spectator without a weapon.
    player(0).object->set("sessionstate", "spectator");
    // A spectator state together with an open weapon menu is what the bot answers next, and it
    // makes no call until its next menu turn at 1350, five passes after the team answer.
    client(0).menu = "weapon_american";
    for (int i = 0; i < 4; ++i) pass();  // 1150 .. 1300: waiting for the next turn
    EXPECT_TRUE(takeCalls().empty());
    pass();  // 1350
    const std::vector<std::string> calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Only the prefix is pinned; the weapon the bot names after it is not checked here.
    EXPECT_TRUE(calls[0].starts_with("menu bot0 weapon_american ")) << calls[0];
    EXPECT_EQ(bot(0).menuStep, 2);
}

TEST_F(BotFrameTest, RunningMatchBringsAnAddedBotIntoPlayAndOntoItsEnemy) {
    startBots(2);
    // Ann takes slot 0 and is placed on axis 800 units away, so the bot added next lands in slot
    // 1.
    mpConnect(*world, "Ann");
    play(0, "axis", {800, 0, 0});
    // Fixes the generator so the draws made while the bot joins repeat from run to run.
    world->combat.random.state = 7;
    ASSERT_EQ(mpAddBot(*world, ""), 1);
    // An empty navigation graph leaves the bot without paths, so the checks below concern only
    // joining and enemy choice.
    bots().nav = NavGraph{};
    // world->frame runs the whole frame instead of the fixture's pass; eight frames cover the
    // begin, the team answer and the first scan.
    for (int i = 0; i < 8; ++i) world->frame(true);
    EXPECT_EQ(client(1).state, 2);
    EXPECT_EQ(player(1).object->get("sessionstate").toString(), "playing");
    // With Ann alone on axis, the auto-assigned team is the other one.
    EXPECT_EQ(player(1).object->get("sessionteam").toString(), "allies");
    EXPECT_TRUE(bot(1).lifeInit);
    EXPECT_EQ(bot(1).enemy, player(0).number);
    EXPECT_TRUE(bot(1).enemyVisible);
}

TEST_F(BotFrameTest, WaitingBotPressesUseEveryHalfSecondAfterTwoAndAHalf) {
    struct Case {
        const char* session;
        const char* weapon;  // pers weapon
    };
    // A dead player and a spectator that already has a weapon both count as waiting and must give
    // the same timeline.
    for (const Case c : {Case{"dead", ""}, Case{"spectator", "m1garand_mp"}}) {
        startArena(1, 0);
        play(0, "allies", {});
        player(0).object->set("sessionstate", c.session);
        setPers(0, "weapon", c.weapon);
        std::vector<int64_t> pressed;
        std::vector<int64_t> released;
        // t mirrors the level time at which each pass runs, starting at 1000 as the arena leaves
        // it.
        for (int64_t t = 1000; t <= 4100; t += 50) {
            const uint32_t before = client(0).buttons;
            pass();
            // A press is a pass that ends with the buttons at exactly 8; a release is counted only
            // on the pass after one, when 8 drops back to 0.
            if (client(0).buttons == 8) pressed.push_back(t);
            if (before == 8 && client(0).buttons == 0) released.push_back(t);
        }
        // deadSince is 1000, so the first press comes 2500 ms later at 3500 and the next 500 ms
        // after that, each held for one pass only.
        EXPECT_EQ(pressed, (std::vector<int64_t>{3500, 4000})) << c.session;
        EXPECT_EQ(released, (std::vector<int64_t>{3550, 4050})) << c.session;
        EXPECT_EQ(bot(0).deadSince, 1000) << c.session;
        // Waiting does not start a life for the bot.
        EXPECT_FALSE(bot(0).lifeInit);
    }
}

TEST_F(BotFrameTest, TwoBotsScanEveryEnemyOnAlternateFrames) {
    startArena(2, 2);
    play(0, "allies", {0, 0, 0});
    play(1, "allies", {0, 100, 0});
    play(2, "axis", {1000, 0, 0});
    play(3, "axis", {500, 50, 0});
    // With player 3 at health 0 only player 2 counts as an enemy, so both bots settle on it in the
    // first pass.
    player(3).object->set("health", int32_t{0});
    pass();  // frames 1: both take the only enemy
    const int32_t far = player(2).number;
    const int32_t near = player(3).number;
    EXPECT_EQ(bot(0).enemy, far);
    EXPECT_EQ(bot(1).enemy, far);

    // Reviving player 3 puts a nearer enemy at about 502 units against 1000; only a bot whose full
    // scan falls on this pass can switch to it.
    player(3).object->set("health", int32_t{100});
    pass();  // frames 2: bot 0 scans all, bot 1 only its enemy
    // Bot 0 switches on the second pass, while bot 1 keeps its enemy until its own full scan a
    // pass later.
    EXPECT_EQ(bot(0).enemy, near);
    EXPECT_EQ(bot(1).enemy, far);
    pass();  // frames 3: now bot 1
    EXPECT_EQ(bot(1).enemy, near);
}

TEST_F(BotFrameTest, VeteranSeesBehindRecruitOnlyItsEnemy) {
    struct Case {
        int32_t skill;
        bool alreadyEnemy;
        bool seen;
    };
    // The enemy stands directly behind: only the skill 3 bot sees it, and skills 0 and 2 do not
    // unless it is already the bot's enemy.
    const Case cases[] = {{3, false, true}, {0, false, false}, {0, true, true}, {2, false, false}};
    for (const Case& c : cases) {
        startArena(1, 1);
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {-300, 0, 0});
        bot(0).skill = c.skill;
        // A first pass with the enemy dead starts the bot's life with no enemy, so the second pass
        // decides sight alone.
        player(1).object->set("health", int32_t{0});
        pass();
        player(1).object->set("health", int32_t{100});
        // Handing over the enemy directly models a recruit that had already picked this player.
        if (c.alreadyEnemy) bot(0).enemy = player(1).number;
        pass();
        EXPECT_EQ(bot(0).enemyVisible, c.seen) << c.skill << " " << c.alreadyEnemy;
        EXPECT_EQ(bot(0).enemy, c.seen ? player(1).number : -1) << c.skill;
    }
}

TEST_F(BotFrameTest, EnemyOutOfSightIsRememberedForTheSkillsMemory) {
    // Each skill pairs with how long an unseen enemy is kept: 4000 ms for skill 0 and 10000 ms for
    // skill 3.
    for (const auto& [skill, memory] : {std::pair{0, 4000}, std::pair{3, 10000}}) {
        startArena(1, 1);
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {1000, 0, 0});
        bot(0).skill = skill;
        pass();
        // The pass has already moved the level time on by 50, so the sighting happened one step
        // back.
        const int64_t seen = world->levelTime - 50;
        ASSERT_EQ(bot(0).enemySeen, seen);
        player(1).object->set("origin", Vec3{6000, 0, 0});  // beyond every sight range
        // Exactly memory ms after the sighting, the enemy is still held though not visible; for
        // skill 0 seen at t, it stays at t + 4000 and is dropped in the pass at t + 4050.
        world->levelTime = seen + memory;
        pass();
        EXPECT_EQ(bot(0).enemy, player(1).number) << skill;
        EXPECT_FALSE(bot(0).enemyVisible);
        world->levelTime = seen + memory + 50;
        pass();
        EXPECT_EQ(bot(0).enemy, -1) << skill;
    }
}

TEST_F(BotFrameTest, HeardFireMakesAnEnemy) {
    startArena(1, 1);
    play(0, "allies", {0, 0, 0});
    play(1, "axis", {-1000, 0, 0});  // behind a recruit
    bot(0).skill = 0;
    pass();
    ASSERT_EQ(bot(0).enemy, -1);
    // When the next pass runs the shot is 300 ms old, the oldest fire the bot still hears; the
    // origin is the shooter's position raised by 60.
    client(1).lastFireTime = world->levelTime - 300;
    client(1).lastFireOrigin = {-1000, 0, 60};
    pass();
    EXPECT_EQ(bot(0).enemy, player(1).number);
    // The hearing counter records that this enemy came from sound.
    EXPECT_EQ(bot(0).stats[kStatHeard], 1);
    client(1).lastFireTime = world->levelTime - 301;  // too old
    // Clearing the enemy makes the third pass rely on hearing alone, and a shot 301 ms old is one
    // past the window.
    bot(0).enemy = -1;
    pass();
    EXPECT_EQ(bot(0).enemy, -1);
}

TEST_F(BotFrameTest, MovedMoreThan64UnitsIsANewLife) {
    const MapBuilder floor = floorArena();
    // A jump of exactly 64 units is still the same life; 64.5 units starts a new one.
    for (const auto& [moved, fresh] : {std::pair{64.0f, false}, std::pair{64.5f, true}}) {
        startArena(1, 0, "", &floor);
        play(0, "allies", {0, 0, 0});
        pass();
        ASSERT_TRUE(bot(0).lifeInit);
        // Marks smoke as spent and sets grenadeReady to 0, two values a new life resets.
        bot(0).smokeUsed = true;
        bot(0).grenadeReady = 0;
        player(0).object->set("origin", Vec3{moved, 0, 0});
        pass();
        EXPECT_EQ(bot(0).smokeUsed, !fresh) << moved;
        // A new life sets grenadeReady 3000 ms after the pass that noticed it; otherwise it stays
        // 0.
        EXPECT_EQ(bot(0).grenadeReady, fresh ? world->levelTime - 50 + 3000 : 0) << moved;
        // Without a new life, the bot's own state keeps its old origin of 0 rather than the moved
        // entity's.
        EXPECT_EQ(bot(0).ps.origin[0], fresh ? moved : 0.0f);
    }
    // A new spawn with the same origin is a new life too.
    startArena(1, 0);
    play(0, "allies", {0, 0, 0});
    pass();
    bot(0).smokeUsed = true;
    // Raising spawnCount with the origin unchanged also starts a new life, whose lifeId takes the
    // new count.
    ++client(0).spawnCount;
    pass();
    EXPECT_FALSE(bot(0).smokeUsed);
    EXPECT_EQ(bot(0).lifeId, client(0).spawnCount);
}

// Bot 0 (allies, veteran) with frags; enemies 1 and 2 (axis); mate 3 (allies).
class BotGrenadeTest : public BotFrameTest {
protected:
    // Registers frag_mp with a speed of 900 and a 3.5 s fuse, and gives bot 0 two grenades in its
    // clip.
    void arm() {
        addWeapon("frag_mp", {{"offhandClass", "Frag Grenade"},
                              {"weaponType", "grenade"},
                              {"projectileSpeed", "900"},
                              {"fuseTime", "3.5"},
                              {"clipName", "frag_clip"},
                              {"ammoName", "frag_ammo"}});
        Inventory& inventory = world->inventory(player(0));
        inventory.owned.insert("frag_mp");
        inventory.clip["frag_clip"] = 2;
    }
    // Places enemy 1 at enemyAt, enemy 2 150 units to its side when cluster is set, and the mate
    // 200 units to the other side when mate is set; those left out are kept at health 0.
    void place(float enemyAt, bool cluster, bool mate) {
        const MapBuilder floor = floorArena();
        startArena(1, 3, "", &floor);
        arm();
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {enemyAt, 0, 0});
        play(2, "axis", {enemyAt, 150, 0});
        play(3, "allies", {enemyAt, -200, 0});
        if (!cluster) player(2).object->set("health", int32_t{0});
        if (!mate) player(3).object->set("health", int32_t{0});
        bot(0).skill = 3;
        // The first pass starts the life, which sets grenadeReady 3000 ms ahead; the 3000 ms jump
        // below passes it.
        pass();
        // The bot is marked as on the ground for the throw check that follows.
        bot(0).ps.onGround = true;
        world->levelTime += 3000;
        // A check time of 0 lets the next pass look for a throw at once.
        bot(0).grenadeCheckTime = 0;
        world->combat.random.state = 5;  // the next draws are all low
    }
};

TEST_F(BotGrenadeTest, FragOnlyAtAClusterFarEnoughAndAwayFromMates) {
    struct Case {
        float enemyAt;
        bool cluster;
        bool mate;
        bool thrown;
    };
    // From 600 units, a visible cluster of two with no teammate near gets a frag; each other case
    // changes one of these conditions.
    const Case cases[] = {
        {600, true, false, true},
        {200, true, false, false},   // too close
        {600, true, true, false},    // a teammate stands within 256 of the target
        {600, false, false, false},  // visible and alone
    };
    for (const Case& c : cases) {
        place(c.enemyAt, c.cluster, c.mate);
        // now is the time at which the deciding pass runs.
        const int64_t now = world->levelTime;
        pass();
        EXPECT_EQ(bot(0).throwPending, c.thrown) << c.enemyAt << c.cluster << c.mate;
        if (c.thrown) {
            EXPECT_EQ(bot(0).throwWeapon, "frag_mp");
            // A throw holds back the next grenade for 6000 ms.
            EXPECT_EQ(bot(0).grenadeReady, now + 6000);
        }
        // Thrown or not, the next throw check comes 2000 ms after the pass.
        EXPECT_EQ(bot(0).grenadeCheckTime, now + 2000);
    }
}

TEST_F(BotGrenadeTest, PreparedFragIsThrownThroughTheWeaponWithTheFuseLeft) {
    struct Case {
        const char* fuseTime;
        int64_t fuseMs;
    };
    // The grenade cooks one frame in the hand; a fuse past the integer range is held there.
    const Case cases[] = {{"3.5", 3450}, {"1e30", 2147483647}};
    for (const Case& c : cases) {
        place(600, true, false);
        // Registers frag_mp again with this case's fuseTime, after arm registered it with 3.5.
        addWeapon("frag_mp", {{"offhandClass", "Frag Grenade"},
                              {"weaponType", "grenade"},
                              {"projectileSpeed", "900"},
                              {"fuseTime", c.fuseTime},
                              {"clipName", "frag_clip"},
                              {"ammoName", "frag_ammo"}});
        // Holding a rifle makes the throw go through the bot's weapon rather than straight from
        // the decision.
        addWeapon("rifle_mp", gun("rifle_mp", "rifle"));
        give(0, "rifle_mp", "primary", 0, 0);
        hold(0, "rifle_mp");
        pass();
        ASSERT_TRUE(bot(0).throwPending);
        // The velocity chosen when the throw was decided must reach the grenade unchanged.
        const Vec3 velocity = bot(0).throwVelocity;
        int64_t thrownAt = -1;
        Vec3 thrownFrom{};  // where the bot stood when the pass that threw began
        // Keeps the level time and origin from the start of the pass that clears throwPending,
        // giving up after ten passes.
        for (int i = 0; i < 10 && bot(0).throwPending; ++i) {
            thrownAt = world->levelTime;
            thrownFrom = bot(0).ps.origin;
            pass();
        }
        EXPECT_FALSE(bot(0).throwPending);
        EXPECT_EQ(bot(0).stats[kStatGrenades], 1);
        // One of the two grenades is used.
        EXPECT_EQ(world->inventory(player(0)).clip["frag_clip"], 1);
        ASSERT_EQ(world->combat.grenadeList.size(), 1u);
        const GrenadeState& grenade = world->combat.grenades.at(world->combat.grenadeList[0]);
        EXPECT_EQ(grenade.weapon, "frag_mp");
        EXPECT_EQ(grenade.owner, player(0).number);
        // The fuse counts from the throwing pass: 3.5 s less the 50 ms spent in the hand gives
        // 3450.
        EXPECT_EQ(grenade.explodeTime - thrownAt, c.fuseMs) << c.fuseTime;
        EXPECT_EQ(grenade.motionDelta, velocity);
        // The grenade starts 60 units above where the bot stood.
        EXPECT_EQ(grenade.motionBase, add(thrownFrom, Vec3{0, 0, 60}));
        const MpEventRing* ring = mpClientEvents(*world, 0);
        ASSERT_NE(ring, nullptr);
        const std::vector<int32_t> events(ring->events.begin(), ring->events.end());
        // The thrower's event ring must hold both of these event codes.
        EXPECT_NE(std::find(events.begin(), events.end(), 165), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), 166), events.end());
    }
}

TEST_F(BotFrameTest, SmokeOnlyForTheAttackersOfSearchAndDestroy) {
    struct Case {
        const char* gametype;
        const char* attackers;
        bool planted;
        bool thrown;
    };
    // Only the attacking team in sd throws smoke, and only while the bomb is not planted; dm does
    // not.
    const Case cases[] = {
        {"sd", "allies", false, true},
        {"sd", "axis", false, false},
        {"sd", "allies", true, false},
        {"dm", "allies", false, false},
    };
    for (const Case& c : cases) {
        startArena(1, 1, c.gametype);
        // Smoke with one grenade in its clip, for bot 0, which stands on allies.
        addWeapon("smoke_mp", {{"offhandClass", "Smoke Grenade"}, {"projectileSpeed", "900"}, {"clipName", "smoke_clip"}});
        world->inventory(player(0)).owned.insert("smoke_mp");
        world->inventory(player(0)).clip["smoke_clip"] = 1;
        // The attacking team is set on the game object and the plant flag on the level object.
        world->vm.game->set("attackers", c.attackers);
        if (c.planted) world->vm.level->set("bombplanted", int32_t{1});
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {800, 0, 0});
        pass();
        bot(0).ps.onGround = true;
        bot(0).grenadeCheckTime = 0;
        // The second pass, with the ground flag set and the check time cleared, is the one that
        // may throw.
        pass();
        EXPECT_EQ(bot(0).throwPending, c.thrown) << c.gametype << " " << c.attackers << " " << c.planted;
        // smokeUsed changes only with a throw.
        EXPECT_EQ(bot(0).smokeUsed, c.thrown);
        if (c.thrown) {
            EXPECT_TRUE(bot(0).throwSmoke);
            EXPECT_EQ(bot(0).throwWeapon, "smoke_mp");
        }
    }
}

TEST_F(BotFrameTest, WallShortOfTheTargetStopsEveryArc) {
    tlm::test::MapBuilder map;
    const int concrete = map.material("test/concrete", 1);
    // A closed concrete room, and a 20-unit wall across its full width and height at x 300, so no
    // arc can pass over or around the wall.
    map.room({-1024, -1024, 0}, {1024, 1024, 4000}, 16, concrete);
    map.box({300, -1024, 0}, {320, 1024, 4000}, concrete);
    // A target at 200 lies short of the wall and can be reached; one at 700 lies beyond it.
    for (const auto& [x, thrown] : {std::pair{200.0f, true}, std::pair{700.0f, false}}) {
        startArena(1, 0, "", &map);
        addWeapon("frag_mp", {{"offhandClass", "Frag Grenade"}, {"projectileSpeed", "900"}, {"clipName", "frag_clip"}});
        world->inventory(player(0)).owned.insert("frag_mp");
        world->inventory(player(0)).clip["frag_clip"] = 1;
        play(0, "allies", {0, 0, 0});
        // mpBotGrenade is called directly with the bot's eye 60 units up; its result and
        // throwPending must agree.
        EXPECT_EQ(mpBotGrenade(*world, bot(0), player(0), {0, 0, 60}, false, {x, 0, 8}), thrown) << x;
        EXPECT_EQ(bot(0).throwPending, thrown);
    }
}

TEST_F(BotFrameTest, GrenadeSpeedsOutsideTheIntegerRangeAreHeldThere) {
    struct Case {
        const char* speed;
        bool thrown;
    };
    // Held at the largest integer, a speed flies past every target; text without digits is 0.
    const Case cases[] = {{"99999999999999999999", false}, {"-99999999999999999999", false}, {"nan", false},
                          {"900", true}};
    for (const Case& c : cases) {
        startArena(1, 0);
        addWeapon("frag_mp", {{"offhandClass", "Frag Grenade"}, {"projectileSpeed", c.speed}, {"clipName", "frag_clip"}});
        world->inventory(player(0)).owned.insert("frag_mp");
        world->inventory(player(0)).clip["frag_clip"] = 1;
        play(0, "allies", {0, 0, 0});
        // Only the speed of 900 reaches a target 500 units away.
        EXPECT_EQ(mpBotGrenade(*world, bot(0), player(0), {0, 0, 60}, false, {500, 0, 8}), c.thrown) << c.speed;
    }
}

TEST_F(BotFrameTest, HitTurnsARecruitOnAnAttackerBehindIt) {
    startArena(1, 1);
    play(0, "allies", {0, 0, 0});
    play(1, "axis", {-300, 0, 0});
    bot(0).skill = 0;
    pass();
    ASSERT_EQ(bot(0).enemy, -1);
    // Damage from player 1 makes the recruit take the attacker as a visible enemy, although it
    // stands behind.
    mpBotOnDamage(*world, player(0), &player(1), "MOD_RIFLE_BULLET", false);
    pass();
    EXPECT_TRUE(bot(0).enemyVisible);
    EXPECT_EQ(bot(0).enemy, player(1).number);
    // The aim point starts 300 ahead and closes a sixth of the gap a frame: it passes behind
    // the bot in the fourth frame, from which on the bot turns 7 degrees a frame.
    for (int i = 0; i < 2; ++i) pass();
    // Three passes after the hit, the bot still faces yaw 0 and its aim point is still ahead of
    // it.
    EXPECT_EQ(bot(0).yaw, 0.0f);
    EXPECT_GT(bot(0).aimPoint[0], 0.0f);
    for (int i = 0; i < 7; ++i) pass();
    // Seven more passes, the fourth to the tenth, each turn 7 degrees: 49 in all, with the sign
    // left open.
    EXPECT_NEAR(std::fabs(bot(0).yaw), 49.0f, 0.01f);
}

// A rifle (primary) and a pistol (primaryb).
class BotSidearmTest : public BotFrameTest {
protected:
    // Rifle in primary with an empty clip and rifleStock in reserve, pistol in primaryb with 8
    // loaded and none in reserve, the rifle in hand, and the enemy enemyAt ahead.
    void arm(float enemyAt, int32_t rifleStock) {
        startArena(1, 1);
        addWeapon("rifle_mp", gun("rifle_mp", "rifle"));
        addWeapon("pistol_mp", gun("pistol_mp", "pistol"));
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {enemyAt, 0, 0});
        give(0, "rifle_mp", "primary", 0, rifleStock);
        give(0, "pistol_mp", "primaryb", 8, 0);
        hold(0, "rifle_mp");
    }
    // The weapon the player entity holds.
    std::string held() { return player(0).object->get("$weapon").toString(); }
};

TEST_F(BotSidearmTest, EmptyMainWeaponGivesWayToThePistol) {
    struct Case {
        float enemyAt;
        int32_t rifleStock;
        bool pistol;
    };
    // An empty rifle with reserve rounds is dropped for the pistol only with the enemy at 300, not
    // at 700; without reserve the pistol comes out at 700 and even at 6000.
    const Case cases[] = {{300, 5, true}, {700, 5, false}, {700, 0, true}, {6000, 0, true}};
    for (const Case& c : cases) {
        arm(c.enemyAt, c.rifleStock);
        pass();
        EXPECT_EQ(held(), c.pistol ? "pistol_mp" : "rifle_mp") << c.enemyAt << " " << c.rifleStock;
        EXPECT_EQ(bot(0).stats[kStatSidearmSwitches], c.pistol ? 1 : 0);
        // sidearmTime is the time of the pass that switched.
        if (c.pistol) EXPECT_EQ(bot(0).sidearmTime, world->levelTime - 50);
    }
}

TEST_F(BotSidearmTest, BackToTheMainWeaponTwoSecondsAfterCombat) {
    arm(300, 5);
    pass();
    ASSERT_EQ(held(), "pistol_mp");
    const int64_t lastCombat = bot(0).lastCombatTime;
    // With the enemy dead, the pistol stays through every pass up to lastCombatTime + 2000
    // inclusive, and the next pass returns to the rifle.
    player(1).object->set("health", int32_t{0});
    while (world->levelTime <= lastCombat + 2000) {
        pass();
        ASSERT_EQ(held(), "pistol_mp") << world->levelTime;
    }
    pass();
    EXPECT_EQ(held(), "rifle_mp");
    EXPECT_EQ(bot(0).sidearmTime, -1);

    // Without rounds for the main weapon the bot keeps the pistol.
    arm(300, 0);
    pass();
    ASSERT_EQ(held(), "pistol_mp");
    player(1).object->set("health", int32_t{0});
    for (int i = 0; i < 60; ++i) pass();
    EXPECT_EQ(held(), "pistol_mp");
}

TEST_F(BotSidearmTest, ReloadsALowClipOnlyWithoutAnEnemyInView) {
    struct Case {
        int32_t clip;
        bool enemy;
        bool reloads;
    };
    // A clip of 10 is reloaded below 10 / 3.
    const Case cases[] = {{2, false, true}, {3, false, false}, {2, true, false}};
    for (const Case& c : cases) {
        arm(300, 5);
        // Gives the rifle c.clip loaded and 5 in reserve; the 10 / 3 threshold acts as 3, since a
        // clip of 3 does not reload.
        give(0, "rifle_mp", "primary", c.clip, 5);
        if (!c.enemy) player(1).object->set("health", int32_t{0});
        bool reloaded = false;
        // A reload that starts in any of the four passes counts, since it need not start in the
        // first.
        for (int i = 0; i < 4; ++i) {
            pass();
            reloaded = reloaded || bot(0).playerWeapon.state == PlayerWeapon::State::Reload;
        }
        EXPECT_EQ(reloaded, c.reloads) << c.clip << " " << c.enemy;
    }
}

// A veteran facing an enemy 400 units ahead with the weapon, shooting once the reaction passed.
class BotFireTest : public BotFrameTest {
protected:
    // A fresh arena with gun_mp built from keys and 30 rounds loaded, an enemy with 100000 health
    // so it survives the shots, and the given skill; after one pass the reaction delay is cleared
    // so firing can start in the next.
    void face(const tlm::test::WeaponKeys& keys, float enemyAt, int32_t skill) {
        startArena(1, 1);
        addWeapon("gun_mp", keys);
        play(0, "allies", {0, 0, 0});
        play(1, "axis", {enemyAt, 0, 0});
        player(1).object->set("health", int32_t{100000});
        give(0, "gun_mp", "primary", 30, 0);
        hold(0, "gun_mp");
        bot(0).skill = skill;
        pass();
        bot(0).fireNotBefore = 0;
    }
    // Records the fire input the bot left down after each of the given number of passes.
    std::vector<bool> fireInputs(int frames) {
        std::vector<bool> out;
        for (int i = 0; i < frames; ++i) {
            pass();
            out.push_back(bot(0).prevFire);
        }
        return out;
    }
};

TEST_F(BotFireTest, BoltActionAndSemiAutomaticFireOnAlternateFrames) {
    const std::vector<bool> everyFrame(6, true);
    const std::vector<bool> alternate{true, false, true, false, true, false};
    struct Case {
        const char* key;
        const char* value;
        std::vector<bool> inputs;
    };
    // Bolt-action and semi-automatic guns need the trigger up for one pass between shots; a
    // boltAction of 0 keeps it down on every pass.
    const Case cases[] = {{"boltAction", "1", alternate}, {"semiAuto", "1", alternate}, {"boltAction", "0", everyFrame}};
    for (const Case& c : cases) {
        face(gun("gun_mp", "rifle", {{c.key, c.value}}), 400, 3);
        EXPECT_EQ(fireInputs(6), c.inputs) << c.key << "=" << c.value;
    }
}

TEST_F(BotFireTest, SniperWaitsForItsSightsToComeUp) {
    const tlm::test::WeaponKeys sights{{"aimDownSight", "1"}, {"adsTransInTime", "0.3"}};
    tlm::test::WeaponKeys scoped = sights;
    // The scope overlay makes this rifle a sniper; the gun below has sights but no overlay.
    scoped.push_back({"adsOverlayShader", "scope"});
    face(gun("gun_mp", "rifle", scoped), 600, 3);
    // adsStart is the time of the pass that raised the sights.
    const int64_t raised = bot(0).adsStart;
    ASSERT_EQ(raised, world->levelTime - 50);
    // Frames at raised + 50 .. + 400: no trigger before 300 ms.
    EXPECT_EQ(fireInputs(8), (std::vector<bool>{false, false, false, false, false, true, true, true}));

    // A rifle that wants its sights at 600 does not wait for them.
    face(gun("gun_mp", "rifle", sights), 600, 3);
    // Without the overlay, the first pass already fires.
    EXPECT_TRUE(fireInputs(1)[0]);
}

TEST_F(BotFireTest, AimClosesASixthOfTheGapEachFrameForARecruit) {
    face(gun("gun_mp", "rifle"), 600, 0);
    // The aim target is the enemy 600 ahead, raised by 46 units.
    const Vec3 target{600, 0, 46};
    const float first = distance(bot(0).aimPoint, target);
    ASSERT_GT(first, 1.0f);
    pass();
    // Each pass leaves 5/6 of the previous distance, so after two passes 25/36 of the first
    // remains.
    EXPECT_NEAR(distance(bot(0).aimPoint, target), first * 5.0f / 6.0f, 1e-3f);
    pass();
    EXPECT_NEAR(distance(bot(0).aimPoint, target), first * 25.0f / 36.0f, 1e-3f);
}

TEST_F(BotFireTest, RecruitPistolBurstOfThreeThenAPause) {
    face(gun("gun_mp", "pistol"), 600, 0);
    // thirdShot is the time at which the pass that fired the third shot ran.
    int64_t thirdShot = -1;
    for (int i = 0; i < 40 && thirdShot < 0; ++i) {
        const int64_t now = world->levelTime;
        pass();
        if (bot(0).shots == 3) thirdShot = now;
    }
    ASSERT_GE(thirdShot, 0);
    // The burst counter is back at 0 once three shots are out.
    EXPECT_EQ(bot(0).burstCount, 0);
    const int64_t pause = bot(0).burstPauseUntil - thirdShot;
    // The pause after the third shot lasts 700 to 899 ms.
    EXPECT_GE(pause, 700);
    EXPECT_LE(pause, 899);
    // No shot is fired while the pause runs; within four passes after it ends, the bot fires
    // again.
    while (world->levelTime < bot(0).burstPauseUntil) {
        pass();
        ASSERT_EQ(bot(0).shots, 3);
    }
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_GT(bot(0).shots, 3);
}

// Callbacks that kick bots by name through the test's "kick" built-in, from inside the bot
// pass: bot1 kicks itself and bot2 when it begins, bot3 kicks itself and bot4 when it
// answers a menu. A team answer puts the player into play.
const char* const kKickingCallbacks =
    "CodeCallback_StartGameType()\n{\n}\n"
    "CodeCallback_PlayerConnect()\n{\n    self thread kickOnBegin();\n    self thread kickOnMenu();\n}\n"
    "CodeCallback_PlayerDisconnect()\n{\n}\n"
    "CodeCallback_PlayerDamage(inflictor, attacker, damage, flags, means, weapon, point, dir, hitloc, offset)\n{\n}\n"
    "CodeCallback_PlayerKilled(inflictor, attacker, damage, means, weapon, dir, hitloc, offset, deathanim)\n{\n}\n"
    "kickOnBegin()\n"
    "{\n"
    "    self waittill(\"begin\");\n"
    "    if (self.name == \"bot1\")\n"
    "    {\n"
    "        kick(\"bot1\");\n"
    "        kick(\"bot2\");\n"
    "    }\n"
    "}\n"
    "kickOnMenu()\n"
    "{\n"
    "    for (;;)\n"
    "    {\n"
    "        self waittill(\"menuresponse\", menu, response);\n"
    "        if (self.name == \"bot3\")\n"
    "        {\n"
    "            kick(\"bot3\");\n"
    "            kick(\"bot4\");\n"
    "        }\n"
    "        else if (menu == game[\"menu_team\"])\n"
    "        {\n"
    "            self.sessionteam = \"allies\";\n"
    "            self.sessionstate = \"playing\";\n"
    "        }\n"
    "    }\n"
    "}\n";

// Fixture for bots removed by script while the bot pass is still running them.
class BotKickTest : public BotFrameTest {
protected:
    // Five bots and the person P0 in slot 5, over the floor, with the kicking callbacks.
    void startKicking() {
        // A floor map with one player start, the mp scripts, and the kicking callbacks written
        // over the callback setup.
        load(floorArena(), {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        tlm::test::addMpScripts(folder);
        folder.add("maps/mp/gametypes/_callbacksetup.gsc", kKickingCallbacks);
        // Six slots fit the five bots and P0 exactly.
        world->cvars["sv_maxclients"] = "6";
        world->mpState->dedicated = true;
        // kick removes each slot in use whose name matches; called from the scripts, it removes
        // bots while the bot pass is still going.
        world->vm.registerBuiltin("kick", [this](tlm::script::CallContext& call) {
            const std::string name = call.arg(0).toString();
            for (size_t slot = 0; slot < world->mpState->clients.size(); ++slot) {
                if (client(slot).state != 0 && client(slot).name == name) mpKickBot(*world, int32_t(slot));
            }
            return tlm::script::Value();
        });
        mpStart(*world, tlm::test::kMpGametype);
        for (int i = 0; i < 5; ++i) mpAddBot(*world, "");
        mpConnect(*world, "P0");
        // An empty navigation graph and a fixed seed keep the later passes repeatable, and the
        // level clock starts at 1000.
        mpBotSystem(*world).nav = NavGraph{};
        world->combat.random.state = 0x1234u;
        world->levelTime = 1000;
    }

    // Client slots of the bots still in the bot system, in its order.
    std::vector<int32_t> botClients() {
        std::vector<int32_t> out;
        for (const MpBot& b : bots().bots) out.push_back(b.client);
        return out;
    }
};

TEST_F(BotKickTest, ScriptsKickTheRunningBotAndAnotherAndTheRestPlayOn) {
    startKicking();
    // 1000: bot1 begins and kicks itself and bot2; the bots after it still begin.
    pass();
    // Bot1's begin removes slots 1 and 2, while bots 0, 3 and 4 still reach the begun state.
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0, 3, 4}));
    for (const int32_t slot : {1, 2}) EXPECT_EQ(client(size_t(slot)).state, 0) << slot;
    for (const int32_t slot : {0, 3, 4}) EXPECT_EQ(client(size_t(slot)).state, 2) << slot;

    // 1050, 1100: the team menu; bot3's answer kicks bot3 and bot4, bot0 goes into play.
    pass();
    pass();
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0}));
    for (const int32_t slot : {3, 4}) EXPECT_EQ(client(size_t(slot)).state, 0) << slot;
    EXPECT_EQ(player(0).object->get("sessionstate").toString(), "playing");
    // The streamed message, and so errors.front(), is evaluated only when the check fails, that is
    // when errors is not empty.
    EXPECT_TRUE(world->vm.errors.empty()) << world->vm.errors.front();

    // bot0 plays on: it finds P0 and shoots at it.
    addWeapon("gun_mp", gun("gun_mp", "rifle"));
    play(0, "allies", {0, 0, 0});
    play(5, "axis", {400, 0, 0});
    // 30 loaded and 90 in reserve; the clip dropping below 30 shows that bot 0 fired at P0.
    give(0, "gun_mp", "primary", 30, 90);
    hold(0, "gun_mp");
    bot(0).skill = 3;
    // Twenty passes, one second, for the veteran to find P0 and shoot.
    for (int i = 0; i < 20; ++i) pass();
    EXPECT_EQ(bot(0).enemy, player(5).number);
    EXPECT_LT(bot(0).clip, 30);
}

}  // namespace bot_frame_test
