/*
 * Tests how actors perceive others. It covers a single sight check with its range, fog,
 * field-of-view and exemption rules, blocking by walls and smoke, the sentient records the check
 * fills for the viewer and for the target, eye position and direction taken from models and
 * attachments, the per-frame scheduler that allows one traced check a frame, and several script
 * built-ins. After each call the tests read records through findSentientRecord. sightCheck returns
 * whether a check was made, while the record's `sees` says whether sight got through, so a wall
 * gives true and `sees` false. Time moves by advance(), and records are compared with kStart or
 * world->levelTime.
 */
#include "game/ai/perception.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/threat.hpp"
#include "game/combat/explosions.hpp"
#include "sight_level.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace perception_test {

// Allowed error per component when comparing eye positions and directions.
constexpr float kEyeTolerance = 0.01f;

// Compares all three components and labels a failure with `what` and the component index.
void expectNear(const Vec3& a, const Vec3& b, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], kEyeTolerance) << what << " [" << i << "]";
}

// A wall across x 200..216 between y 100 and 300 (full height).
class PerceptionTest : public tlm::test::SightLevel {
protected:
    void SetUp() override {
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        map.box({200, 100, 0}, {216, 300, 256});
        build(std::move(map));
    }

    // The built-in called directly.
    Value call(const char* name, Value self, std::vector<Value> args) {
        // A fresh thread and context for each call; args.data() points into the parameter, which
        // lives until the built-in returns.
        tlm::script::Thread thread;
        tlm::script::CallContext c{world->vm, thread, std::move(self), args.data(), args.size()};
        return world->vm.builtin(name)(c);
    }

    // Null when the owner has no record of the other.
    const SentientInfo* record(const Entity& owner, const Entity& other) { return findSentientRecord(owner, other); }

    // A soldier looking north that sees all round, and an enemy behind the wall that its
    // record says it saw when checked at `checkedAt`.
    struct Watch {
        Entity& viewer;
        Entity& hidden;
        SentientInfo& info;
    };
    // The viewer at the origin faces yaw 90 (north), and the hidden soldier stands at (400, 200),
    // past the wall. fovcosine 0 keeps the cone from ruling it out, and the record is forced to
    // sees=true, so a query shows whether it answered from the record (true) or traced again into
    // the wall (false).
    Watch watchBehindTheWall(int64_t checkedAt) {
        Entity& viewer = soldier("axis", {0, 0, 0}, 90.0f);
        Entity& hidden = soldier("allies", {400, 200, 0});
        viewer.object->set("fovcosine", 0.0f);
        SentientInfo& info = sentientRecord(viewer, hidden);
        info.sees = true;
        info.lastCheckTime = checkedAt;
        return {viewer, hidden, info};
    }
};

// The range is a squared distance. A range of 0 means no range check, and the fog applies only
// when there is a range. A target exactly at the range still counts. For the cone, (300, 90) gives
// a cosine of 300 / 313.2 ≈ 0.958 > 0.9 and is inside; (300, -200) gives 300 / 360.6 ≈ 0.832 and
// is outside. The enemy and favourite enemy skip the cone but not the range, which here is 10
// units (100 squared).
TEST_F(PerceptionTest, RangeAndFieldOfView) {
    struct Case {
        const char* name;
        Vec3 target;
        float fovCosine;
        float range;
        float fogLimit;  // 0: no fog
        const char* exemptField;
        bool traced;
    };
    const float far = 8192.0f * 8192.0f;
    const Case cases[] = {
        {"ahead", {300, 0, 0}, 0.01f, far, 0, nullptr, true},
        {"range 0 sees through fog", {300, 0, 0}, 0.01f, 0.0f, 100.0f, nullptr, true},
        {"a range applies the fog", {300, 0, 0}, 0.01f, far, 100.0f, nullptr, false},
        {"fog farther than the target", {300, 0, 0}, 0.01f, far, 301.0f, nullptr, true},
        {"beyond the range", {300, 0, 0}, 0.01f, 299.0f * 299.0f, 0, nullptr, false},
        {"at the range", {300, 0, 0}, 0.01f, 300.0f * 300.0f, 0, nullptr, true},
        {"behind", {-300, 0, 0}, 0.01f, far, 0, nullptr, false},
        {"cosine 0 sees all round", {-300, 0, 0}, 0.0f, far, 0, nullptr, true},
        {"a negative cosine still needs the front", {-300, 0, 0}, -0.5f, far, 0, nullptr, false},
        {"inside a narrow cone", {300, 90, 0}, 0.9f, far, 0, nullptr, true},
        {"outside a narrow cone", {300, -200, 0}, 0.9f, far, 0, nullptr, false},
        {"the enemy skips the cone", {-300, 0, 0}, 0.9f, far, 0, "enemy", true},
        {"the favourite skips the cone", {-300, 0, 0}, 0.9f, far, 0, "favoriteenemy", true},
        {"the enemy keeps the range", {-300, 0, 0}, 0.9f, 100.0f, 0, "enemy", false},
    };
    // Each case spawns its own pair and frees it at the end, so no later case meets them.
    for (const Case& c : cases) {
        Entity& viewer = soldier("axis", {0, 0, 0});
        Entity& target = soldier("allies", c.target);
        viewer.object->set("fovcosine", c.fovCosine);
        viewer.object->set("maxsightdistsqrd", c.range);
        if (c.exemptField != nullptr) viewer.object->set(c.exemptField, target.object);
        // Without fog the limit is the largest float, which no distance reaches.
        world->fog.fogSightLimitSq = c.fogLimit > 0.0f ? c.fogLimit * c.fogLimit : std::numeric_limits<float>::max();
        EXPECT_EQ(sightCheck(*world, viewer, target), c.traced) << c.name;
        const SentientInfo* info = record(viewer, target);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->sees, c.traced) << c.name;
        EXPECT_EQ(info->lastCheckTime, kStart) << c.name;
        // lastSeenTime stays 0 when sight fails.
        EXPECT_EQ(info->lastSeenTime, c.traced ? kStart : 0) << c.name;
        viewer.object->freed = target.object->freed = true;
    }
}

TEST_F(PerceptionTest, WallsAndSmokeBlockATracedCheck) {
    // Facing north with the default cone, the viewer sees (0, 300) straight ahead; the hidden
    // soldier needs cosine 0 before it is traced at all.
    Entity& viewer = soldier("axis", {0, 0, 0}, 90.0f);
    Entity& hidden = soldier("allies", {400, 200, 0});
    EXPECT_TRUE(sightCheck(*world, viewer, soldier("allies", {0, 300, 0})));
    viewer.object->set("fovcosine", 0.0f);
    EXPECT_TRUE(sightCheck(*world, viewer, hidden)) << "traced even though the wall is in the way";
    EXPECT_FALSE(record(viewer, hidden)->sees);
    // A failed trace teaches nothing: lastKnownTime stays 0.
    EXPECT_EQ(record(viewer, hidden)->lastKnownTime, 0);

    Entity& target = soldier("allies", {0, 300, 0});
    struct Case {
        float visibility;
        bool sees;
    };
    // A smoke blocker between viewer and target with visibility 0.2 lets sight through, 0.19
    // blocks it, and 1.0 passes. Each case moves time on so the check runs in a new frame.
    for (const Case c : {Case{0.2f, true}, Case{0.19f, false}, Case{1.0f, true}}) {
        advance(50);
        world->combat.fxSightBlockers = {{{0, 150, 64}, 2500.0f, c.visibility}};
        EXPECT_TRUE(sightCheck(*world, viewer, target));
        EXPECT_EQ(record(viewer, target)->sees, c.sees) << c.visibility;
        Vec3 from = sightEye(*world, viewer);
        // actorSightClear gives the same answer as the record for the same smoke.
        EXPECT_EQ(actorSightClear(*world, viewer, target, from, sightEye(*world, target), 0.0f), c.sees);
    }
}

TEST_F(PerceptionTest, ActorSightClearAppliesItsRangeAndTheFog) {
    Entity& viewer = soldier("axis", {0, 0, 0});
    Entity& target = soldier("allies", {300, 0, 0});
    const Vec3 from{0, 0, 64};
    const Vec3 to{300, 0, 64};
    EXPECT_TRUE(actorSightClear(*world, viewer, target, from, to, 0.0f));
    // 299 squared is below the 300² distance, so the target is out of range.
    EXPECT_FALSE(actorSightClear(*world, viewer, target, from, to, 299.0f * 299.0f));
    world->fog.fogSightLimitSq = 100.0f * 100.0f;
    // With a range the fog limit of 100 applies; with range 0 it does not.
    EXPECT_FALSE(actorSightClear(*world, viewer, target, from, to, 1e9f));
    EXPECT_TRUE(actorSightClear(*world, viewer, target, from, to, 0.0f));
    EXPECT_FALSE(actorSightClear(*world, viewer, target, {0, 0, 64}, {400, 200, 64}, 0.0f)) << "the wall";
}

TEST_F(PerceptionTest, LearningRecordsPositionsAndTheNode) {
    Entity& viewer = soldier("axis", {0, 0, 0});
    Entity& target = soldier("allies", {300, 20, 0});
    // The target's node index is copied into the record when it is seen.
    target.sentientNodeIndex = 7;
    ASSERT_TRUE(sightCheck(*world, viewer, target));
    const SentientInfo* info = record(viewer, target);
    EXPECT_EQ(info->lastKnownTime, kStart);
    EXPECT_EQ(info->knownPosition, (Vec3{300, 20, 0}));
    EXPECT_EQ(info->knownNode, 7);
    EXPECT_EQ(info->ownerPosition, (Vec3{0, 0, 0}));

    // Learning leaves what sight found.
    advance(50);
    // An origin that is not a vector is learned as (0, 0, 0).
    target.object->set("origin", Value(1));
    actorLearns(*world, viewer, target);
    EXPECT_EQ(info->lastKnownTime, kStart + 50);
    EXPECT_EQ(info->knownPosition, (Vec3{0, 0, 0}));
    EXPECT_EQ(info->lastSeenTime, kStart);
    EXPECT_TRUE(info->sees);
    // actorKnowsRecently holds while the age is below the window: 1050 - 50 = 1000 passes 1001 but
    // not 1000.
    EXPECT_TRUE(actorKnowsRecently(*world, viewer, target, 1));
    advance(1000);
    EXPECT_TRUE(actorKnowsRecently(*world, viewer, target, 1001));
    EXPECT_FALSE(actorKnowsRecently(*world, viewer, target, 1000));
    EXPECT_FALSE(actorKnowsRecently(*world, target, viewer, 100000)) << "no record";
}

// While the viewer uses a turret, a sight check leaves its ignore time alone.
TEST_F(PerceptionTest, AGunnerKeepsItsIgnoreTime) {
    Entity& viewer = soldier("axis", {0, 0, 0});
    Entity& target = soldier("allies", {300, 0, 0});
    sentientRecord(viewer, target).ignoreUntil = kStart + 2000;
    viewer.usedTurret = world->vm.newObject("misc_turret");
    ASSERT_TRUE(sightCheck(*world, viewer, target));
    EXPECT_EQ(record(viewer, target)->ignoreUntil, kStart + 2000);
    viewer.usedTurret.reset();
    advance(50);
    ASSERT_TRUE(sightCheck(*world, viewer, target));
    // Without the turret, a check in a new frame clears the ignore time to 0.
    EXPECT_EQ(record(viewer, target)->ignoreUntil, 0);
}

// The check also fills the target's record of the viewer: `facing` turns back toward the viewer
// and sees it, while `away` faces north and gets a record with sees false.
TEST_F(PerceptionTest, TheReverseCheckFillsTheTargetsRecord) {
    Entity& viewer = soldier("axis", {0, 0, 0});
    Entity& facing = soldier("allies", {300, 0, 0}, 180.0f);
    Entity& away = soldier("allies", {0, 300, 0}, 90.0f);
    viewer.object->set("fovcosine", 0.0f);
    ASSERT_TRUE(sightCheck(*world, viewer, facing));
    ASSERT_TRUE(sightCheck(*world, viewer, away));
    const SentientInfo* back = record(facing, viewer);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->sees);
    EXPECT_EQ(back->lastCheckTime, kStart);
    EXPECT_EQ(back->lastSeenTime, kStart);
    EXPECT_EQ(back->ownerPosition, (Vec3{300, 0, 0}));
    const SentientInfo* turned = record(away, viewer);
    ASSERT_NE(turned, nullptr);
    EXPECT_FALSE(turned->sees);
    EXPECT_EQ(turned->lastCheckTime, kStart);
    EXPECT_EQ(turned->lastKnownTime, 0);

    // Nothing for a target behind a wall or on a turret.
    Entity& hidden = soldier("allies", {400, 200, 0}, 180.0f);
    Entity& gunner = soldier("allies", {-300, 0, 0});
    gunner.usedTurret = world->vm.newObject("misc_turret");
    ASSERT_TRUE(sightCheck(*world, viewer, hidden));
    ASSERT_TRUE(sightCheck(*world, viewer, gunner));
    EXPECT_EQ(record(hidden, viewer), nullptr);
    EXPECT_EQ(record(gunner, viewer), nullptr);
}

TEST_F(PerceptionTest, SeesWithinAnswersFromAFreshRecord) {
    auto [viewer, hidden, info] = watchBehindTheWall(kStart);
    // A record checked at the current time answers even a window of 0.
    EXPECT_TRUE(seesWithin(*world, viewer, hidden, 0)) << "written this frame";
    info.lastCheckTime = kStart - 50;
    // A record 50 ms old answers a 50 ms window, so an age equal to the window still counts.
    EXPECT_TRUE(seesWithin(*world, viewer, hidden, 50));
    // Outside the window it traces again, finds the wall, and updates lastCheckTime.
    EXPECT_FALSE(seesWithin(*world, viewer, hidden, 0)) << "checked again: the wall";
    EXPECT_EQ(info.lastCheckTime, kStart);

    // The enemy's record, or nothing without an enemy.
    EXPECT_FALSE(seesEnemyRecently(*world, viewer, 250));
    viewer.object->set("enemy", hidden.object);
    // The trace above wrote false, so sees is set again before the enemy query.
    info.sees = true;
    EXPECT_TRUE(seesEnemyRecently(*world, viewer, 250));
}

// Without a tag_eye the eye is 64 above the origin, 30 + 64 = 94, and the direction follows the
// yaw.
TEST_F(PerceptionTest, EyeWithoutTagIsAboveTheOriginAlongTheYaw) {
    tlm::test::addTestModel(folder, "plain", {{"tag_origin"}, {"tag_head", 0, {0, 0, 60}}});
    Entity& a = soldier("axis", {10, 20, 30}, 90.0f);
    Vec3 dir{};
    expectNear(sightEye(*world, a, &dir), {10, 20, 94}, "no model");
    expectNear(dir, {0, 1, 0}, "no model");
    Entity& b = soldier("axis", {10, 20, 30}, 180.0f);
    b.object->set("model", "xmodel/plain");
    expectNear(sightEye(*world, b, &dir), {10, 20, 94}, "no tag_eye");
    expectNear(dir, {-1, 0, 0}, "no tag_eye");
    Entity& c = soldier("axis", {10, 20, 30}, 0.0f);
    c.object->set("model", "xmodel/missing");
    c.object->set("angles", Value("x"));
    // A model that fails to load falls back to origin + 64, and angles that are not a vector give
    // yaw 0, direction +x.
    expectNear(sightEye(*world, c, &dir), {10, 20, 94}, "a model that does not load");
    expectNear(dir, {1, 0, 0}, "angles that are no vector");
    // The player's eye comes from world->eyePosition.
    expectNear(sightEye(*world, *world->player), world->eyePosition(*world->player), "the player");
}

TEST_F(PerceptionTest, EyeFromTagEyeOfTheModelOrAnAttachment) {
    // tag_eye 10 ahead and 50 up, turned 90 degrees left.
    tlm::test::addTestModel(folder, "eyed", {{"tag_origin"}, {"tag_eye", 0, {10, 0, 50}, {0, 0, 23170}}});
    tlm::test::addTestModel(folder, "body", {{"tag_origin"}, {"tag_head", 0, {0, 0, 40}}});
    // The tag is written TAG_EYE and is still found.
    tlm::test::addTestModel(folder, "head", {{"head_root"}, {"TAG_EYE", 0, {5, 0, 10}}});
    // The tag's 10 forward turns with yaw 90 into +y, so the eye is (100, 10, 50) and the view
    // turned left of north points along -x.
    Entity& a = soldier("axis", {100, 0, 0}, 90.0f);
    a.object->set("model", "xmodel/eyed");
    Vec3 dir{};
    expectNear(sightEye(*world, a, &dir), {100, 10, 50}, "tag_eye");
    expectNear(dir, {-1, 0, 0}, "tag_eye");

    Entity& b = soldier("axis", {0, 0, 0}, 0.0f);
    b.object->set("model", "xmodel/body");
    b.attachments = {{"xmodel/head", "tag_head"}};
    // The attached head's eye sits on the body's tag_head: height 40 + 10 = 50, and 5 forward
    // along +x.
    expectNear(sightEye(*world, b, &dir), {5, 0, 50}, "attached");
    expectNear(dir, {1, 0, 0}, "attached");

    // Cached for the level time.
    b.object->set("origin", Vec3{0, 100, 0});
    // Moving the origin within the same level time returns the cached eye.
    expectNear(sightEye(*world, b), {5, 0, 50}, "cached");
    advance(50);
    expectNear(sightEye(*world, b), {5, 100, 50}, "next frame");

    expectNear(call("geteye", Value(a.object), {}).asVector(), {100, 10, 50}, "geteye");
}

class ExplosionEyeTest : public tlm::test::SightLevel {};

TEST_F(ExplosionEyeTest, ExplosionsReachAnActorsSightEye) {
    // A slab at height 100..116 over the actor; the eye 200 up sees a blast above the slab.
    tlm::test::addTestModel(folder, "tall", {{"tag_origin"}, {"tag_eye", 0, {0, 0, 200}}});
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    map.box({50, -50, 100}, {150, 50, 116});
    build(std::move(map));
    Entity& a = soldier("axis", {100, 0, 0});
    const Vec3 blast{100, 0, 180};
    // The eye at 0 + 64 is under the slab at 100..116, so the blast at 180 cannot reach it.
    EXPECT_FALSE(canDamage(*world, a, blast, 200.0f, Vec3{100, 0, 0})) << "from origin + 64";
    a.object->set("model", "xmodel/tall");
    // The eye is cached for the level time, so time moves on before the tall model's eye at 200,
    // above the slab, is used.
    advance(50);
    EXPECT_TRUE(canDamage(*world, a, blast, 200.0f, Vec3{100, 0, 0}));
}

class PerceptionUpdateTest : public PerceptionTest {
protected:
    // True only when the record exists and was checked in the current frame.
    bool checkedNow(const Entity& owner, const Entity& other) {
        const SentientInfo* info = record(owner, other);
        return info != nullptr && info->lastCheckTime == world->levelTime;
    }
};

// The two behind fail the cone without a trace and are checked anyway; walled takes the one trace,
// so clear must wait.
TEST_F(PerceptionUpdateTest, AtMostOneTracedCheckAFrame) {
    // Looking north: two behind (near, so first), one behind the wall, one in the clear.
    Entity& actor = soldier("axis", {0, 0, 0}, 90.0f);
    Entity& behindNear = soldier("allies", {0, -100, 0});
    Entity& behindFar = soldier("allies", {-50, -150, 0});
    Entity& walled = soldier("allies", {400, 200, 0});
    Entity& clear = soldier("allies", {-200, 400, 0});
    updatePerception(*world, actor);
    EXPECT_TRUE(checkedNow(actor, behindNear));
    EXPECT_TRUE(checkedNow(actor, behindFar));
    EXPECT_TRUE(checkedNow(actor, walled)) << "traced, so the budget is used";
    EXPECT_FALSE(checkedNow(actor, clear));
    EXPECT_FALSE(record(actor, walled)->sees);

    // Next frame the ones checked longest ago come first.
    advance(50);
    updatePerception(*world, actor);
    // The never-checked soldier comes first, is seen, and becomes the enemy.
    EXPECT_TRUE(checkedNow(actor, clear));
    EXPECT_TRUE(record(actor, clear)->sees);
    EXPECT_FALSE(checkedNow(actor, walled));
    EXPECT_EQ(actor.object->get("enemy").asObject(), clear.object);
}

TEST_F(PerceptionUpdateTest, PriorityThenEntityOrder) {
    // Facing yaw 45, both targets are 300 away and 45 degrees off the view, so they have equal
    // priority.
    Entity& actor = soldier("axis", {0, 0, 0}, 45.0f);
    Entity& first = soldier("allies", {0, 300, 0});
    Entity& second = soldier("allies", {300, 0, 0});
    updatePerception(*world, actor);
    EXPECT_TRUE(checkedNow(actor, first)) << "equal priority: the entity order";
    EXPECT_FALSE(checkedNow(actor, second));

    // Nearer wins at equal waiting time; a fresh check waits.
    advance(1000);
    // Both records look equally old, and second moves to 150 away, so distance decides.
    sentientRecord(actor, first).lastCheckTime = 0;
    sentientRecord(actor, second).lastCheckTime = 0;
    second.object->set("origin", Vec3{150, 0, 0});
    updatePerception(*world, actor);
    EXPECT_TRUE(checkedNow(actor, second));
    EXPECT_FALSE(checkedNow(actor, first));
    advance(50);
    sentientRecord(actor, first).lastCheckTime = world->levelTime - 150;
    updatePerception(*world, actor);
    EXPECT_TRUE(checkedNow(actor, first)) << "waited 50 ms past the grace";
    EXPECT_FALSE(checkedNow(actor, second)) << "checked 50 ms ago: counts 0";
}

// With fovcosine 0 nothing is ruled out by the cone, so a missing record means the target was
// skipped before any check.
TEST_F(PerceptionUpdateTest, WhoIsLookedAt) {
    Entity& actor = soldier("axis", {0, 0, 0}, 90.0f);
    actor.object->set("fovcosine", 0.0f);
    Entity& sameSpot = soldier("allies", {0, 0, 0});
    Entity& teammate = soldier("axis", {0, 100, 0});
    Entity& corpse = soldier("allies", {0, 150, 0});
    corpse.ai.isCorpse = true;
    Entity& neutral = soldier("neutral", {0, 200, 0});
    soldier("allies", {std::nanf(""), 0, 0});  // sorts as never waited for
    world->player->object->set("origin", Vec3{-300, 300, 0});
    updatePerception(*world, actor);
    EXPECT_EQ(record(actor, sameSpot), nullptr) << "never looked at";
    EXPECT_EQ(record(actor, teammate), nullptr);
    EXPECT_EQ(record(actor, corpse), nullptr);
    EXPECT_EQ(record(actor, neutral), nullptr);
    // The player at (-300, 300) is checked and taken as the enemy.
    EXPECT_TRUE(checkedNow(actor, *world->player));
    EXPECT_EQ(world->entityOf(actor.object->get("enemy")), world->player);
}

TEST_F(PerceptionUpdateTest, ANeutralActorOnlyDropsADeadEnemy) {
    Entity& actor = soldier("neutral", {0, 0, 0}, 90.0f);
    Entity& enemy = soldier("allies", {0, 300, 0});
    actor.object->set("enemy", enemy.object);
    updatePerception(*world, actor);
    EXPECT_EQ(record(actor, enemy), nullptr) << "no sight checks";
    EXPECT_EQ(actor.object->get("enemy").asObject(), enemy.object) << "a script's enemy stays";

    // Setting health 0 on the enemy does not drop it; only isCorpse does.
    enemy.object->set("health", 0);  // an actor's health does not matter
    updatePerception(*world, actor);
    EXPECT_TRUE(actor.object->get("enemy").is<tlm::script::ObjectPtr>());
    enemy.ai.isCorpse = true;
    updatePerception(*world, actor);
    EXPECT_TRUE(actor.object->get("enemy").isUndefined());

    // Nothing at all for a dead actor.
    actor.object->set("enemy", enemy.object);
    actor.object->set("health", 0);
    updatePerception(*world, actor);
    // A dead actor (health 0) does no perception at all, so the enemy stays set.
    EXPECT_FALSE(actor.object->get("enemy").isUndefined());
}

TEST_F(PerceptionUpdateTest, ThinkPerceivesOncePerLevelTime) {
    Entity& actor = soldier("axis", {0, 0, 0}, 90.0f);
    Entity& enemy = soldier("allies", {0, 300, 0});
    // thinkActor runs perception for the frame.
    thinkActor(*world, actor);
    EXPECT_TRUE(checkedNow(actor, enemy));
    sentientRecord(actor, enemy).lastCheckTime = 1;
    // A second perceive call in the same level time checks nothing, so the forced lastCheckTime of
    // 1 stays.
    actorPerceive(*world, actor);
    EXPECT_EQ(record(actor, enemy)->lastCheckTime, 1);
}

TEST_F(PerceptionTest, NearestNodeWithinARadius) {
    world->pathGraph.positions = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {300, 0, 0}};
    EXPECT_EQ(nearestNodeWithin(*world, {10, 0, 0}, 192.0f), 0);
    // (50, 50) is about 70.7 from nodes 0, 1 and 2 alike, and the later node wins.
    EXPECT_EQ(nearestNodeWithin(*world, {50, 50, 0}, 192.0f), 2) << "equal distances: the later";
    EXPECT_EQ(nearestNodeWithin(*world, {0, 0, 200}, 192.0f), -1);
    // (0, 0, 192) is exactly 192 from node 0, and a distance equal to the radius counts; at 200
    // nothing is in reach.
    EXPECT_EQ(nearestNodeWithin(*world, {0, 0, 192}, 192.0f), 0) << "the radius counts";
    world->pathGraph.positions.clear();
    EXPECT_EQ(nearestNodeWithin(*world, {0, 0, 0}, 192.0f), -1);
}

TEST_F(PerceptionTest, BuiltinsCanSeeAndClosestEnemy) {
    // The record was checked 300 ms ago with sees forced true.
    auto [actor, hidden, info] = watchBehindTheWall(kStart - 300);
    // A window of 0.5, or a huge one, covers the 300 ms age and answers 1 from the record; without
    // a window it traces again into the wall.
    EXPECT_EQ(call("cansee", Value(actor.object), {Value(hidden.object), Value(0.5f)}).asInt(), 1);
    EXPECT_EQ(call("cansee", Value(actor.object), {Value(hidden.object), Value(1e30f)}).asInt(), 1);
    EXPECT_EQ(call("cansee", Value(actor.object), {Value(hidden.object)}).asInt(), 0) << "250 ms: checked again";
    info.sees = true;
    info.lastCheckTime = kStart;
    // A NaN window still answers from a record checked in this frame.
    EXPECT_EQ(call("cansee", Value(actor.object), {Value(hidden.object), Value(std::nanf(""))}).asInt(), 1);

    // Seen enemies only; a neutral self looks at nobody.
    Entity& seen = soldier("allies", {0, 300, 0});
    Entity& ignored = soldier("allies", {0, 100, 0});
    ignored.object->set("ignoreme", 1);
    sentientRecord(actor, seen).lastSeenTime = 1;
    sentientRecord(actor, ignored).lastSeenTime = 1;
    info.lastSeenTime = 0;
    // Only enemies with a lastSeenTime count: the soldier with ignoreme and the hidden one
    // (lastSeenTime 0) are left out, so the answer is 300² = 90000 for the seen one.
    EXPECT_FLOAT_EQ(call("getclosestenemysqdist", Value(actor.object), {}).asFloat(), 90000.0f);
    actor.object->set("team", "neutral");
    // With a neutral team, or once the only counted enemy has $notarget, the answer is the default
    // 1e8.
    EXPECT_FLOAT_EQ(call("getclosestenemysqdist", Value(actor.object), {}).asFloat(), 1e8f);
    actor.object->set("team", "axis");
    seen.object->set("$notarget", 1);
    EXPECT_FLOAT_EQ(call("getclosestenemysqdist", Value(actor.object), {}).asFloat(), 1e8f);
    actor.ai.isCorpse = true;
    // A corpse is not a sentient, so the built-in throws with that message.
    EXPECT_THROW(
        {
            try {
                call("getclosestenemysqdist", Value(actor.object), {});
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "not a sentient");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace perception_test
