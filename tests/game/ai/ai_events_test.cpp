/*
 * Tests AI perception events: how far each kind reaches, which teams a point, line, bullet or
 * rocket event reaches, and how often records are refreshed. Events land in per-listener
 * SentientInfo records for the source. knows() and attacked() read the time fields of those
 * records, or give -1 when there is no record. Later tests cover the player's ring of four
 * movement events, the actor's footstep timer, foliage rustles played through the world's sound
 * hook, and the think calling the footstep timer only after the actor moves. Times are measured
 * from kStart and advanced with advance().
 */
#include "game/ai/ai_events.hpp"

#include "game/ai/perception.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/rockets.hpp"
#include "sight_level.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace ai_events_test {

// Surface flag given to the foliage material in FoliageTest.
constexpr uint32_t kFoliage = 0x2u;

class AiEventsTest : public tlm::test::SightLevel {
protected:
    void SetUp() override { build(tlm::test::aiRoom()); }

    // When the listener last learnt where `other` is; -1 without a record.
    int64_t knows(const Entity& listener, const Entity& other) {
        const SentientInfo* info = findSentientRecord(listener, other);
        return info ? info->lastKnownTime : -1;
    }
    int64_t attacked(const Entity& listener, const Entity& other) {
        const SentientInfo* info = findSentientRecord(listener, other);
        return info ? info->attackedTime : -1;
    }
};

TEST_F(AiEventsTest, DefaultRadiiByKind) {
    struct Case {
        int32_t kind;
        float radiusSq;
    };
    // Each expected value is a squared radius: 262144 = 512², 65536 = 256², 16384 = 128². An
    // unknown kind (-1) gets 512².
    const Case cases[] = {{0, 262144}, {2, 262144}, {3, 65536},     {4, 1048576}, {5, 262144},
                          {6, 1048576}, {10, 4194304}, {11, 16777216}, {16, 16384}, {17, 262144},
                          {20, 65536}, {21, 262144}, {-1, 262144}};
    for (const Case& c : cases) EXPECT_EQ(aiEventRadiusSq(c.kind, 0.0f), c.radiusSq) << c.kind;
    // A non-zero radius passed in is returned as given, without squaring.
    EXPECT_EQ(aiEventRadiusSq(16, 5.0f), 5.0f);
}

TEST_F(AiEventsTest, PointEventsReachTheMaskedTeamsWithinTheRadius) {
    Entity& source = soldier("axis", {0, 0, 0});
    Entity& atEdge = soldier("allies", {512, 0, 0});
    Entity& beyond = soldier("allies", {0, 512.1f, 0});
    Entity& teammate = soldier("axis", {100, 0, 0});
    Entity& teamless = soldier("", {0, 100, 0});
    Entity& dead = soldier("allies", {-100, 0, 0});
    dead.ai.alive = false;
    // A mask of 0 means the enemy teams of the source's team. Footsteps reach 512, and a listener
    // at exactly 512 counts.
    aiEventPoint(*world, source, kAiEventFootstep, {0, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(atEdge, source), kStart) << "the radius counts";
    EXPECT_EQ(knows(beyond, source), -1);
    EXPECT_EQ(knows(teammate, source), -1);
    EXPECT_EQ(knows(teamless, source), -1);
    EXPECT_EQ(knows(dead, source), -1);

    // A mask of 0 from a teamless or neutral source reaches nobody; an explicit one does.
    Entity& quiet = soldier("neutral", {0, 0, 0});
    aiEventPoint(*world, quiet, kAiEventFootstep, {0, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(teamless, quiet), -1);
    // Mask bit n stands for team number n, so bit 0 reaches the teamless listener but not allies.
    aiEventPoint(*world, quiet, kAiEventFootstep, {0, 0, 0}, 0.0f, 1);
    EXPECT_EQ(knows(teamless, quiet), kStart);
    EXPECT_EQ(knows(atEdge, quiet), -1);
}

TEST_F(AiEventsTest, HearingRefreshesAfterTwoSeconds) {
    Entity& source = soldier("axis", {0, 0, 0});
    Entity& listener = soldier("allies", {100, 0, 0});
    aiEventPoint(*world, source, kAiEventGunshot, {0, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(listener, source), kStart);
    source.object->set("origin", Vec3{50, 0, 0});
    advance(1999);
    // Moving the record on needs the old one to be 2000 ms old. At 1999 ms nothing changes; at
    // 2000 ms the time and position are updated.
    aiEventPoint(*world, source, kAiEventWalkStep, {50, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(listener, source), kStart);
    advance(1);
    aiEventPoint(*world, source, kAiEventWalkStep, {50, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(listener, source), kStart + 2000);
    EXPECT_EQ(findSentientRecord(listener, source)->knownPosition, (Vec3{50, 0, 0}));

    // A gunner hears only what it knew of 2 to 3 s ago.
    Entity& gunner = soldier("allies", {-100, 0, 0});
    // A turret user hears only when it already knows the source, with a record less than 3000 ms
    // old (2999 passes, 3000 does not).
    gunner.usedTurret = world->vm.newObject("misc_turret");
    aiEventPoint(*world, source, kAiEventFootstep, {50, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(gunner, source), -1);
    sentientRecord(gunner, source).lastKnownTime = world->levelTime - 2999;
    aiEventPoint(*world, source, kAiEventFootstep, {50, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(gunner, source), world->levelTime);
    sentientRecord(gunner, source).lastKnownTime = world->levelTime - 3000;
    aiEventPoint(*world, source, kAiEventFootstep, {50, 0, 0}, 0.0f, 0);
    EXPECT_EQ(knows(gunner, source), world->levelTime - 3000);
}

TEST_F(AiEventsTest, SharedEnemyAndAttackedAllies) {
    Entity& caller = soldier("axis", {0, 0, 0});
    Entity& mate = soldier("axis", {300, 0, 0});
    Entity& enemy = soldier("allies", {0, 800, 0});
    caller.object->set("enemy", enemy.object);
    SentientInfo& told = sentientRecord(caller, enemy);
    told.lastKnownTime = kStart - 100;
    told.knownPosition = {0, 790, 0};
    SentientInfo& mine = sentientRecord(mate, enemy);
    mine.attackedTime = 5;
    mine.ignoreUntil = kStart + 5000;
    // The mask 1 << 1 reaches axis. The caller's record of its enemy is newer than the mate's, so
    // it is copied, and the mate's attacked and ignore times are cleared.
    aiEventPoint(*world, caller, kAiEventShareEnemy, {0, 0, 0}, 0.0f, 1 << 1);
    EXPECT_EQ(mine.lastKnownTime, kStart - 100);
    EXPECT_EQ(mine.knownPosition, (Vec3{0, 790, 0}));
    EXPECT_EQ(mine.attackedTime, 0);
    EXPECT_EQ(mine.ignoreUntil, 0);
    mine.knownPosition = {1, 1, 1};
    // The mate's time now equals the caller's, so the share is not newer and the changed position
    // stays.
    aiEventPoint(*world, caller, kAiEventShareEnemy, {0, 0, 0}, 0.0f, 1 << 1);
    EXPECT_EQ(mine.knownPosition, (Vec3{1, 1, 1})) << "not newer: nothing";

    // Pain marks the attacker as having attacked; death only teaches where it is.
    Entity& hurt = soldier("axis", {0, -300, 0});
    // The attacker of the hurt soldier is looked up here when the pain event is raised.
    world->combat.lastAttackers[hurt.number] = enemy.number;
    Entity& fresh = soldier("axis", {100, -300, 0});
    aiEventPoint(*world, hurt, kAiEventAttackedAlly, {0, -300, 0}, 0.0f, 1 << 1);
    EXPECT_EQ(attacked(fresh, enemy), kStart);
    EXPECT_EQ(attacked(caller, enemy), 0) << "knew of it recently: nothing";
    Entity& other = soldier("axis", {-300, 0, 0});
    aiEventPoint(*world, hurt, kAiEventDeadAlly, {0, -300, 0}, 0.0f, 1 << 1);
    EXPECT_EQ(knows(other, enemy), kStart);
    EXPECT_EQ(attacked(other, enemy), 0);
}

TEST_F(AiEventsTest, LineEventsMeasureFromTheSegment) {
    Entity& shooter = soldier("axis", {0, 0, 0});
    Entity& behind = soldier("allies", {-50, 0, 0});
    Entity& beside = soldier("allies", {200, 128, 0});
    Entity& pastEnd = soldier("allies", {400, 100, 0});
    Entity& farFromLine = soldier("allies", {200, 129, 0});
    // The mask 1 << 2 is allies. Distance is measured to the segment from (0,0,0) to (300,0,0),
    // with a reach of 128: beside at 128 hears and farFromLine at 129 does not.
    aiEventLine(*world, shooter, kAiEventBulletLine, {0, 0, 0}, {300, 0, 0}, 0.0f, 1 << 2);
    EXPECT_EQ(knows(behind, shooter), -1) << "behind the start, however near";
    EXPECT_EQ(attacked(beside, shooter), kStart);
    EXPECT_EQ(knows(beside, shooter), kStart);
    // Past the end, distance runs to the end point: from (400, 100) that is √(100² + 100²) ≈ 141,
    // which is out of reach.
    EXPECT_EQ(knows(pastEnd, shooter), -1) << "measured from the end: 141 away";
    EXPECT_EQ(knows(farFromLine, shooter), -1);
    // From (390, 80) the distance to the end is √(90² + 80²) ≈ 120, which is within 128.
    pastEnd.object->set("origin", Vec3{390, 80, 0});
    aiEventLine(*world, shooter, kAiEventBulletLine, {0, 0, 0}, {300, 0, 0}, 0.0f, 1 << 2);
    EXPECT_EQ(knows(pastEnd, shooter), kStart);

    // A segment of no length counts from its end; a rocket of a neutral owner reaches nobody.
    Entity& point = soldier("", {10, 0, 0});
    // A zero-length segment is measured from its end point. Mask 1 reaches the teamless listener
    // 10 away.
    aiEventLine(*world, shooter, kAiEventRocketLine, {0, 0, 0}, {0, 0, 0}, 0.0f, 1);
    EXPECT_EQ(knows(point, shooter), kStart);
    Entity& neutral = soldier("neutral", {0, 10, 0});
    aiEventLine(*world, neutral, kAiEventRocketLine, {0, 10, 0}, {100, 10, 0}, 0.0f, 0);
    EXPECT_EQ(knows(point, neutral), -1);
    EXPECT_EQ(knows(beside, neutral), -1);
}

TEST_F(AiEventsTest, BulletsFromAPlayerReachHisOwnTeamToo) {
    Entity& player = *world->player;
    player.object->set("origin", Vec3{0, 0, 0});
    Entity& ally = soldier("allies", {200, 50, 0});
    Entity& axis = soldier("axis", {200, -50, 0});
    Entity& gunshotOnly = soldier("axis", {-1000, 0, 0});
    Entity& allyFar = soldier("allies", {-1000, 100, 0});
    // The bullet's line event reaches both teams, while the gunshot sound reaches only the enemy
    // team, out to 2048.
    fireBullet(*world, player, {0, 0, 60}, {400, 0, 60}, 10, nullptr, "", 0, 1.0f, nullptr);
    EXPECT_EQ(attacked(ally, player), kStart);
    EXPECT_EQ(attacked(axis, player), kStart);
    EXPECT_EQ(knows(gunshotOnly, player), kStart) << "the shot is heard 2048 away";
    EXPECT_EQ(attacked(gunshotOnly, player), 0);
    EXPECT_EQ(knows(allyFar, player), -1) << "the shot itself reaches only the enemy team";

    // A neutral soldier's bullets reach only the teamless.
    Entity& neutral = soldier("neutral", {0, 300, 0});
    Entity& teamless = soldier("", {200, 320, 0});
    Entity& allyNear = soldier("allies", {200, 280, 0});
    // A neutral shooter's bullets reach only team number 0.
    fireBullet(*world, neutral, {0, 300, 60}, {400, 300, 60}, 10, nullptr, "", 0, 1.0f, nullptr);
    EXPECT_EQ(attacked(teamless, neutral), kStart);
    EXPECT_EQ(knows(allyNear, neutral), -1);
}

TEST_F(AiEventsTest, RocketImpactsAreHeardAlongTheOwnersLine) {
    Entity& owner = soldier("axis", {0, 0, 0});
    Entity& listener = soldier("allies", {300, 100, 0});
    Entity* rocket = spawnRocket(*world, &owner, "panzerfaust", {0, 0, 60}, {1, 0, 0});
    ASSERT_NE(rocket, nullptr);
    TraceResult hit;
    hit.fraction = 0.5f;
    hit.endPos = {400, 0, 60};
    hit.normal = {-1, 0, 0};
    // The impact point (400, 0, 60) is on the owner's line, so the listener at (300, 100) is
    // reached as an attacked listener.
    rocketImpact(*world, *rocket, hit);
    EXPECT_EQ(attacked(listener, owner), kStart);
}

TEST_F(AiEventsTest, OnlyTheLastFourMovementEventsMakeNoises) {
    Entity& player = *world->player;
    player.object->set("origin", Vec3{0, 0, 0});
    Entity& near = soldier("axis", {200, 0, 0});   // hears walking steps (256)
    Entity& mid = soldier("axis", {400, 0, 0});    // only running steps (512)
    // None of these event codes makes a noise.
    const std::array<int32_t, 4> none{0, 47, 116, 69};
    playerPmEvents(*world, 4, none, false);
    EXPECT_EQ(knows(near, player), -1);
    EXPECT_EQ(world->ai.aiPmEventSequence, 4);

    // Sequence 4 to 10: only 6..9 are in the ring; slot 6 % 4 = 2 holds a running step.
    const std::array<int32_t, 4> ring{0, 47, 5, 30};
    // With the last argument true, the new events are skipped, but the stored sequence still moves
    // on to 10.
    playerPmEvents(*world, 10, ring, true);
    EXPECT_EQ(knows(mid, player), -1) << "skipped";
    EXPECT_EQ(world->ai.aiPmEventSequence, 10);
    // Sequences 10 to 13 fill ring slots 2, 3, 0 and 1. The running step in slot 2 reaches mid at
    // 400 as well as near.
    playerPmEvents(*world, 14, ring, false);
    EXPECT_EQ(knows(mid, player), kStart);
    EXPECT_EQ(knows(near, player), kStart);

    // A walking step alone reaches 256; nothing when the sequence does not grow.
    advance(5000);
    const std::array<int32_t, 4> walk{0, 0, 30, 0};  // sequence 14 is slot 2
    playerPmEvents(*world, 15, walk, false);
    EXPECT_EQ(knows(near, player), kStart + 5000);
    EXPECT_EQ(knows(mid, player), kStart);
    advance(5000);
    // Repeating sequence 15, or going to -3, makes no new noise. Sequence -1 sounds the walking
    // step again.
    playerPmEvents(*world, 15, walk, false);
    playerPmEvents(*world, -3, walk, false);
    EXPECT_EQ(knows(near, player), kStart + 5000);
    playerPmEvents(*world, -1, walk, false);
    EXPECT_EQ(knows(near, player), kStart + 10000) << "a negative sequence takes its ring slot";
}

TEST_F(AiEventsTest, AFootstepEveryTenthGroundedFrame) {
    Entity& walker = soldier("axis", {0, 0, 0});
    Entity& listener = soldier("allies", {300, 0, 0});
    walker.ai.animMode = 1;
    for (int frame = 1; frame <= 9; ++frame) {
        // Each grounded call in anim mode 1 adds the 50 ms frame to moveNoiseState.
        actorMoveNoise(*world, walker);
        advance(50);
    }
    EXPECT_EQ(walker.ai.moveNoiseState, 450);
    EXPECT_EQ(knows(listener, walker), -1);
    // The tenth call reaches 500, raises a footstep that the listener hears, and resets the count
    // to 0.
    actorMoveNoise(*world, walker);
    EXPECT_EQ(knows(listener, walker), world->levelTime);
    EXPECT_EQ(walker.ai.moveNoiseState, 0);

    // In the air, or in another mode, the count starts again.
    walker.ai.moveNoiseState = 450;
    // Being 40 units off the ground resets the count without a footstep; so does anim mode 5.
    walker.object->set("origin", Vec3{0, 0, 40});
    actorMoveNoise(*world, walker);
    EXPECT_EQ(walker.ai.moveNoiseState, 0);
    walker.object->set("origin", Vec3{0, 0, 0});
    walker.ai.moveNoiseState = 450;
    walker.ai.animMode = 5;
    actorMoveNoise(*world, walker);
    EXPECT_EQ(walker.ai.moveNoiseState, 0);
}

class FoliageTest : public AiEventsTest {
protected:
    void SetUp() override {
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        // The foliage box spans 200 × 200 × 64 around the origin, where the test actors stand.
        map.box({-100, -100, 0}, {100, 100, 64}, map.material("test/foliage", kFoliage));
        build(std::move(map));
        // Records each sound as its alias, whether an origin was passed, and the entity number.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float*, int32_t entity) {
            sounds.push_back(alias + (origin ? " at" : " nowhere") + " " + std::to_string(entity));
            return 0;
        };
    }
    std::vector<std::string> sounds;
};

TEST_F(FoliageTest, RustleIntervalBySpeed) {
    Entity& actor = soldier("axis", {0, 0, 0});
    struct Case {
        float speed;
        int64_t interval;
    };
    // The interval shrinks with speed: 40 gives 1500 ms, 110 gives 1000 ms, and 180 or faster
    // gives 500 ms. No sound plays at exactly the interval; one plays 1 ms later.
    for (const Case c : {Case{40, 1500}, Case{110, 1000}, Case{180, 500}, Case{400, 500}}) {
        actor.ai.foliageSoundTime = world->levelTime;
        actor.velocity = {c.speed, 0, 0};
        sounds.clear();
        advance(c.interval);
        actorFoliageSound(*world, actor);
        EXPECT_TRUE(sounds.empty()) << c.speed;
        advance(1);
        actorFoliageSound(*world, actor);
        // The sound is played at an origin with entity -1, and foliageSoundTime becomes the
        // current time.
        EXPECT_EQ(sounds, std::vector<std::string>{"movement_foliage at -1"}) << c.speed;
        EXPECT_EQ(actor.ai.foliageSoundTime, world->levelTime);
    }

    // Out of the foliage: no sound.
    actor.object->set("origin", Vec3{300, 0, 0});
    advance(2000);
    sounds.clear();
    actorFoliageSound(*world, actor);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(FoliageTest, AStandstillResetsTheTimeAfterHalfASecond) {
    Entity& actor = soldier("axis", {0, 0, 0});
    // 39 is below the slowest speed that rustles.
    actor.velocity = {39, 0, 0};
    actor.ai.foliageSoundTime = world->levelTime;
    advance(500);
    actorFoliageSound(*world, actor);
    // At 500 ms of standing still the time is kept; at 501 ms it is cleared to 0 and no sound
    // plays.
    EXPECT_EQ(actor.ai.foliageSoundTime, kStart);
    advance(1);
    actorFoliageSound(*world, actor);
    EXPECT_EQ(actor.ai.foliageSoundTime, 0);
    EXPECT_TRUE(sounds.empty());
    actor.velocity = {100, 0, 0};
    // With the time cleared, the next moving call rustles at once.
    actorFoliageSound(*world, actor);
    EXPECT_EQ(sounds.size(), 1u) << "rustles at once";
}

TEST_F(AiEventsTest, TheThinkMakesNoiseOnlyAfterMoving) {
    Entity& walker = soldier("axis", {0, 0, 0});
    walker.ai.animMode = 1;
    walker.ai.moveNoiseState = 100;
    thinkActor(*world, walker);
    // Without a valid cached pose, the think cannot tell whether the actor moved, so no frame is
    // added.
    EXPECT_EQ(walker.ai.moveNoiseState, 100) << "no sampled pose yet";
    walker.ai.proneCacheValid = true;
    walker.ai.proneCachedOrigin = {0, 0, 0};
    advance(50);
    thinkActor(*world, walker);
    EXPECT_EQ(walker.ai.moveNoiseState, 100) << "did not move";
    // The cached pose is 10 away from the origin, so the think counts a move and adds 50 ms.
    walker.ai.proneCachedOrigin = {0, -10, 0};
    advance(50);
    thinkActor(*world, walker);
    EXPECT_EQ(walker.ai.moveNoiseState, 150);
}

}  // namespace ai_events_test
