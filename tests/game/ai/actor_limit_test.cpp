/*
 * Tests the rules that decide whether an actor spawns: when a spawn point would overlap a living
 * body, when an unforced spawn is refused, which actor a forced spawn deletes to make room, which
 * actors are never deleted, the 32-actor limit, and that firing with tracing switched on leaves
 * the fire monitor empty. Each test builds a level through the fixture's `start`, with two
 * spawners and a player looking north. It then calls `spawnActor`, `spawnWouldTelefrag` or
 * `freeActorForForceSpawn` directly. Printed warnings collect in the base fixture and are drained
 * with `takeLines`, so a test drains them before the call whose message it checks.
 */
#include "game/ai/actor_limit.hpp"

#include "game/ai/fire_monitor.hpp"
#include "game/combat/bullets.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace actor_limit_test {

class ActorLimitTest : public tlm::test::SoldierLevelTest {
protected:
    // Spawner 0 stands at `spawnAt`, spawner 1 far off in the north-east corner; the player at
    // `playerAt` looks north.
    void start(tlm::test::MapVec spawnAt = {0, 0, 0}, tlm::test::MapVec playerAt = {0, -400, 0}) {
        // Entity numbers follow the order of this list, so `entityByNumber(0)` and
        // `entityByNumber(1)` are the two spawners.
        level({spawnAt, {480, 480, 0}}, playerAt);
    }
    // Counts actors that are neither freed nor corpses; health is not checked. The 32-actor test
    // uses it to show a forced spawn replaced an actor instead of adding one.
    std::vector<Entity*> liveActors() const {
        std::vector<Entity*> out;
        for (const auto& e : world->entities)
            if (e->isActor && !e->object->freed && !e->ai.isCorpse) out.push_back(e.get());
        return out;
    }
};

TEST_F(ActorLimitTest, TelefragIsAnOverlapWithALivingBody) {
    struct Case {
        const char* name;
        tlm::test::MapVec spawnAt;
        bool telefrag;
    };
    // With the player standing at (0, -400, 0), these pairs bracket the player's box: vertically
    // it ends between 60 and 100 above the feet, and sideways between 31 and 32 from the centre.
    const Case cases[] = {
        {"100 above a standing player", {0, -400, 100}, false},
        {"60 above a standing player", {0, -400, 60}, true},
        {"beside the player, 31 units off", {31, -400, 0}, true},
        {"beside the player, 32 units off", {32, -400, 0}, false},
    };
    start();
    Entity& spawner = *world->entityByNumber(0);
    for (const Case& c : cases) {
        spawner.object->set("origin", Vec3{c.spawnAt[0], c.spawnAt[1], c.spawnAt[2]});
        EXPECT_EQ(spawnWouldTelefrag(*world, spawner), c.telefrag) << c.name;
    }
    // Crouching lowers the player's box.
    spawner.object->set("origin", Vec3{0, -400, 60});
    // The 60-above case overlapped while standing, so a false result here shows the crouched box
    // ends below 60.
    world->localInput.inputStance = Stance::Crouching;
    EXPECT_FALSE(spawnWouldTelefrag(*world, spawner));
    // With the origin unset, the check reports no telefrag rather than failing.
    spawner.object->set("origin", Value());
    EXPECT_FALSE(spawnWouldTelefrag(*world, spawner));
}

TEST_F(ActorLimitTest, TelefragIgnoresTheDeadAndCorpses) {
    start({0, 0, 0});
    Entity* body = soldier(0, {0, 0, 0});
    Entity& spawner = *world->entityByNumber(0);
    EXPECT_TRUE(spawnWouldTelefrag(*world, spawner));
    // The body stands exactly on the spawn point, so each false result below comes only from the
    // corpse flag or from zero health.
    body->ai.isCorpse = true;
    EXPECT_FALSE(spawnWouldTelefrag(*world, spawner));
    body->ai.isCorpse = false;
    body->object->set("health", 0);
    EXPECT_FALSE(spawnWouldTelefrag(*world, spawner));
}

TEST_F(ActorLimitTest, ASpawnThatIsNotForcedIsRefusedWhenItWouldBeSeenOrTelefrag) {
    start({0, 0, 0});
    Entity& spawner = *world->entityByNumber(0);
    // The control byte in the name comes back escaped as `\x01` in the warning text.
    spawner.object->set("targetname", "guard\x01");
    EXPECT_EQ(world->spawnActor(spawner, false, Value()), nullptr);
    EXPECT_EQ(takeLines(), (Lines{"^3couldn't spawn from guard\\x01 because player can see spawnpoint"}));
    // During level start the sight check is skipped, so the spawn the player could see now
    // succeeds; the actor it makes then stands on the spawn point and blocks the next unforced
    // spawn.
    world->frameState.levelStarting = true;
    Entity* first = world->spawnActor(spawner, false, Value());
    EXPECT_NE(first, nullptr);
    takeLines();
    EXPECT_EQ(world->spawnActor(spawner, false, Value()), nullptr);
    EXPECT_EQ(takeLines(), (Lines{"^3couldn't spawn from guard\\x01 because spawnpoint would telefrag"}));
    EXPECT_NE(world->spawnActor(spawner, true, Value()), nullptr);  // forced
    // Behind the north wall the player cannot see the spawn point.
    world->frameState.levelStarting = false;
    // At y = 700 the spawn point is behind the north wall, so the unforced spawn goes through even
    // with `levelStarting` cleared.
    spawner.object->set("origin", Vec3{0, 700, 0});
    EXPECT_NE(world->spawnActor(spawner, false, Value()), nullptr);
    EXPECT_TRUE(sightToActorBox(*world, world->eyePosition(*world->player), {0, 0, 0}, world->player->number, -1));
    // The eye is about 400 from (0, 0, 0), beyond a fog limit of 100 (stored squared), so the same
    // sight line now fails.
    world->fog.fogSightLimitSq = 100.0f * 100.0f;
    EXPECT_FALSE(sightToActorBox(*world, world->eyePosition(*world->player), {0, 0, 0}, world->player->number, -1));
}

TEST_F(ActorLimitTest, ForcedSpawnDeletesTheActorLeastLikelyToBeMissed) {
    // The player's eye is at (0, -400, 60), looking north; the room is open.
    struct Case {
        const char* name;
        float fogLimit;  // 0: none
        std::vector<Vec3> places;
        int deleted;
    };
    // Eye at y = -400. Case 1: the soldiers are 100, 500 and 800 ahead and 50 behind; only index 2
    // (800) lies past the 300 fog, and it is chosen over the one behind. Case 2: of two behind
    // (50, 100) and one 800 ahead, the farther behind (index 1) goes. Case 3: index 1 is only 10
    // ahead but 300 to the side, and it is chosen over index 2, which is 800 ahead in plain view.
    // Case 4: all in view at 400, 700 and about 500, so index 1 goes. Case 5: a tie goes to the
    // later one.
    const Case cases[] = {
        {"the farthest unseen", 300, {{0, -300, 0}, {0, 100, 0}, {0, 400, 0}, {0, -450, 0}}, 2},
        {"the farthest behind", 0, {{0, -450, 0}, {0, -500, 0}, {0, 400, 0}}, 1},
        {"the farthest well off the view", 0, {{200, -300, 0}, {300, -390, 0}, {0, 400, 0}}, 1},
        {"the farthest", 0, {{0, 0, 0}, {0, 300, 0}, {10, 100, 0}}, 1},
        {"the later of two equally far", 0, {{0, 300, 0}, {0, 300, 0}}, 1},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the level so that soldiers from the previous case are gone; spawner 0
        // sits in the corner, away from the candidates.
        start({480, 480, 0});
        if (c.fogLimit > 0) world->fog.fogSightLimitSq = c.fogLimit * c.fogLimit;
        std::vector<Entity*> made;
        for (const Vec3& p : c.places) made.push_back(soldier(0, p));
        EXPECT_TRUE(freeActorForForceSpawn(*world)) << c.name;
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->object->freed, static_cast<int>(i) == c.deleted) << c.name << " " << i;
    }
}

TEST_F(ActorLimitTest, SomeActorsAreNeverDeleted) {
    start({480, 480, 0});
    Entity* undeletable = soldier(0, {0, -500, 0});
    // Spawnflag 4 marks this soldier undeletable, and marking `running` as the current entity
    // protects it too, so with the corpse skipped no candidate remains.
    undeletable->object->set("$spawnflags", 4);
    Entity* running = soldier(0, {0, -450, 0});
    Entity* corpse = soldier(0, {0, -480, 0});
    corpse->ai.isCorpse = true;
    world->frameState.currentEntity = running->number;
    takeLines();
    EXPECT_FALSE(freeActorForForceSpawn(*world));
    EXPECT_EQ(takeLines(), (Lines{"Tried to force spawning of an AI when all AI slots are used by undeletable AI"}));
    EXPECT_FALSE(undeletable->object->freed);
    EXPECT_FALSE(running->object->freed);
    EXPECT_FALSE(corpse->object->freed);
    world->frameState.currentEntity = -1;
    // Once `running` is no longer the current entity, it is the only deletable soldier left.
    EXPECT_TRUE(freeActorForForceSpawn(*world));
    EXPECT_TRUE(running->object->freed);

    // During level start the call refuses and reports the map's actor count, even though the new
    // soldier could be deleted.
    world->frameState.levelStarting = true;
    soldier(0, {0, 0, 0});
    takeLines();
    EXPECT_FALSE(freeActorForForceSpawn(*world));
    EXPECT_EQ(takeLines(), (Lines{"too many actors in bsp file"}));
}

TEST_F(ActorLimitTest, AtThirtyTwoOnlyAForcedSpawnerMakesRoom) {
    start({480, 480, 0});
    // An 8 × 4 grid 60 apart, x from -240 to 180 and y from 0 to 180, fills all 32 actor slots.
    for (int i = 0; i < 32; ++i) soldier(0, {float(i % 8) * 60 - 240, float(i / 8) * 60, 0});
    ASSERT_EQ(liveActors().size(), 32u);
    Entity& spawner = *world->entityByNumber(1);
    spawner.object->set("origin", Vec3{0, 700, 0});
    takeLines();
    EXPECT_EQ(world->spawnActor(spawner, false, Value()), nullptr);
    EXPECT_EQ(takeLines(), (Lines{"^3couldn't spawn from <unnamed> because there are no free actors"}));
    // Spawnflags 3 on the spawner make the spawn succeed even though `spawnActor` is passed false
    // for forced; the count staying at 32 shows one actor was deleted to make room.
    spawner.object->set("spawnflags", 3);
    EXPECT_NE(world->spawnActor(spawner, false, Value()), nullptr);
    EXPECT_EQ(liveActors().size(), 32u);
}

TEST_F(ActorLimitTest, TheFireMonitorStaysEmpty) {
    start();
    Entity* shooter = soldier(0, {0, 0, 0});
    takeLines();
    // The trace switches are set only around the shot and the frames after it, and unset before
    // the checks so other tests see them off. Even with tracing on, the monitor stays disabled,
    // records nothing and prints no lines.
    setenv("TLM_FIRE_TRACE", "1", 1);
    setenv("TLM_FIRE_TRACE_FIELDS", "1", 1);
    fireBullet(*world, *shooter, {0, 0, 60}, {0, 400, 60}, 10, shooter, "", 0, 1.0f, nullptr);
    noteAiShot(*world, *shooter, shooter);
    frames(3);
    unsetenv("TLM_FIRE_TRACE");
    unsetenv("TLM_FIRE_TRACE_FIELDS");
    EXPECT_FALSE(world->ai.fireMonitor.enabled);
    EXPECT_TRUE(world->ai.fireMonitor.shotsByShooter.empty());
    EXPECT_TRUE(world->ai.fireMonitor.sampleTimes.empty());
    EXPECT_EQ(takeLines(), Lines{});
}

}  // namespace actor_limit_test
