/*
 * Checks the actor facing code on a 9 by 9 node grid: how far the body yaw may turn in one frame,
 * how a prone blend slows that turn, how the look angles chase the facing angles, and how an enemy
 * or an unseen threat sets the ideal yaw. Each test spawns soldiers through the GrenadeLevel
 * fixture and sets fields on their ActorAi. It then runs actorFacing, actorLookTurn or
 * actorMoveFrame for one frame and reads the result back from the script object or the AI fields.
 * Looping tests free each soldier so every case starts from a new entity.
 */
#include "game/ai/facing.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/world/world.hpp"
#include "grenade_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace facing_test {

class FacingTest : public tlm::test::GrenadeLevel {
protected:
    // Going by the node comments below, the 81 nodes run from -512 to 512 on each axis, 128 apart,
    // with index = row * 9 + column, so node 40 is the origin, node 10 is (-384, -384) and node 80
    // is (512, 512); the player stands at (-384, -384).
    void SetUp() override { build(gridNodes(9, 9, 128.0f), {}, {-384.0f, -384.0f, 0.0f}); }

    // Element 1 of the angles vector is the body yaw in degrees.
    float yaw(const Entity& e) { return e.object->get("angles").asVector()[1]; }
};

TEST_F(FacingTest, TheBodyTurnsAtMost20DegreesAFrame) {
    // from is the starting body yaw, target the faceIdealYaw, and to the yaw after one frame; a
    // target 10 degrees off is reached at once, and 350 to 30 is 40 degrees upward, so the 20
    // degree cap wraps to 10.
    struct Case {
        const char* name;
        float from;
        float target;
        float to;
    };
    const Case cases[] = {
        {"left", 0.0f, 90.0f, 20.0f},
        {"a little right", 0.0f, 350.0f, q(-10.0f)},
        {"exactly behind: positive", 0.0f, 180.0f, 20.0f},
        {"exactly behind from 180: negative", 180.0f, 0.0f, 160.0f},
        {"across zero", 350.0f, 30.0f, q(10.0f)},
    };
    for (const Case& c : cases) {
        Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f}, c.from);
        a.ai.orientMode = 1;
        a.ai.faceIdealYaw = c.target;
        actorFacing(*world, a);
        EXPECT_NEAR(yaw(a), c.to, 0.01f) << c.name;
        // desiredangle gets the raw target, not the capped yaw the body reached.
        EXPECT_EQ(a.object->get("desiredangle"), Value(c.target)) << c.name;
        world->freeEntity(a);
    }
    EXPECT_NEAR(q(-10.0f), 350.00244f, 1e-4f);
    EXPECT_EQ(q(360.0f), 0.0f);
}

TEST_F(FacingTest, AProneBlendTurnsSlowly) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    a.ai.orientMode = 1;
    a.ai.faceIdealYaw = 90.0f;
    a.ai.proneActive = true;
    a.ai.proneStart = world->levelTime - 1000;
    a.ai.proneDuration = 500;  // entering, finished: settles
    actorFacing(*world, a);
    // Even a blend that has already run its course slows this frame's turn to 1.8 degrees, and
    // then proneDuration is zeroed.
    EXPECT_NEAR(yaw(a), 1.8f, 0.01f);
    EXPECT_EQ(a.ai.proneDuration, 0);

    // A negative duration marks leaving prone; once it is over, proneActive clears and the same
    // frame turns the full 20 degrees, 1.8 to 21.8.
    a.ai.proneDuration = -500;  // leaving, finished: the blend ends, full rate
    actorFacing(*world, a);
    EXPECT_NEAR(yaw(a), 21.8f, 0.02f);
    EXPECT_FALSE(a.ai.proneActive);

    a.ai.proneActive = true;
    a.ai.corpseBlend = true;  // a corpse's blend does not slow the turn
    actorFacing(*world, a);
    EXPECT_NEAR(yaw(a), 41.8f, 0.02f);
}

TEST_F(FacingTest, TheLookFollowsAtMost40DegreesPerAxis) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    initActorFacing(*world, a);
    a.ai.faceAngles = {80.0f, 300.0f};
    actorLookTurn(*world, a);
    // Pitch goes 0 to 40, capped at 40; yaw takes the short way from 0 to 300, which is -60,
    // capped to -40, giving 320.
    EXPECT_NEAR(a.ai.lookAngles[0], 40.0f, 0.01f);
    EXPECT_NEAR(a.ai.lookAngles[1], 320.0f, 0.01f);
    actorLookTurn(*world, a);
    EXPECT_NEAR(a.ai.lookAngles[0], 80.0f, 1e-2f);
    EXPECT_NEAR(a.ai.lookAngles[1], 300.0f, 1e-2f);
    const Vec3 look = a.object->get("lookforward").asVector();
    // A positive pitch tilts lookforward downward, so its z is minus the sine of the pitch.
    EXPECT_NEAR(look[2], -std::sin(80.0f * kDegToRad), 1e-3f);
}

TEST_F(FacingTest, AVerticalDirectionFacesStraightUpOrDown) {
    ActorAi ai;
    // The flag picks the angle set: false writes faceAngles and true writes scriptFaceAngles; the
    // vector's length does not matter, only that it points straight up or down, which gives yaw 0.
    setFacingDir(ai, false, {0.0f, 0.0f, 5.0f});
    EXPECT_EQ(ai.faceAngles, (std::array<float, 2>{q(270.0f), 0.0f}));
    setFacingDir(ai, true, {0.0f, 0.0f, -5.0f});
    EXPECT_EQ(ai.scriptFaceAngles, (std::array<float, 2>{q(90.0f), 0.0f}));
    EXPECT_EQ(ai.faceAngles[0], q(270.0f)) << "the other set is untouched";
}

TEST_F(FacingTest, AnUnseenEnemyTeamIsFacedAtItsNodeForThreeSeconds) {
    // The actor stands on node 40 (0, 0); the player on node 10 (-384, -384), which sees it.
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    a.ai.orientMode = 3;
    // Marks node 10, where the player stands, as seeing node 40, the actor's node; the ideal yaw
    // of 225 points from (0, 0) toward (-384, -384).
    setLowFirstBit(40, 10);
    actorFacing(*world, a);
    EXPECT_NEAR(a.ai.faceIdealYaw, q(225.0f), 1e-3f);
    EXPECT_EQ(a.ai.threatFaceUntil, world->levelTime + 3000);

    // Within the 3 s nothing is chosen again.
    world->player->object->set("origin", Vec3{384.0f, -384.0f, 0.0f});
    // 2950 ms is still inside the 3000 ms hold, so the player's move is not yet taken up.
    advance(2950);
    actorFacing(*world, a);
    EXPECT_NEAR(a.ai.faceIdealYaw, q(225.0f), 1e-3f);
    advance(100);
    // Past the hold, the player now stands at (384, -384), node 16; the node-valid flags are
    // cleared and node 16 is marked as seeing node 40, so the new yaw of 315 points at it.
    a.sentientNodeValid = false;
    world->player->sentientNodeValid = false;
    setLowFirstBit(40, 16);
    actorFacing(*world, a);
    EXPECT_NEAR(a.ai.faceIdealYaw, q(315.0f), 1e-3f);
}

TEST_F(FacingTest, EnemyPositionNodeSearchesOutFromTheEnemy) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    Entity& e = soldier("allies", {512.0f, 512.0f, 0.0f});  // node 80
    // The search starts at the enemy's node 80 and walks outward until it reaches a node that sees
    // the actor's node 40.
    EXPECT_EQ(enemyPositionNode(*world, a, e, nullptr), 40) << "nothing sees: the search reaches the actor's node";
    setLowFirstBit(40, 78);  // (256, 512), two steps from the enemy
    setLowFirstBit(40, 79);  // (384, 512), one step
    // Node 79 is found before node 78 because it lies one step from the enemy rather than two.
    EXPECT_EQ(enemyPositionNode(*world, a, e, nullptr), 79);
    SentientInfo record;
    record.knownNode = 78;
    EXPECT_EQ(enemyPositionNode(*world, a, e, &record), 78) << "the known node sees the actor";
}

TEST_F(FacingTest, MovingInMode4IgnoresAnEnemyBeyond256) {
    for (const float distance : {200.0f, 300.0f}) {
        Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f}, 0.0f);
        Entity& e = soldier("allies", {0.0f, distance, 0.0f});
        seeEnemy(a, e);
        a.ai.orientMode = 4;
        // The actor moves along +x on a fresh two-node path while the enemy stands on +y, so
        // facing the enemy means a yaw of 90.
        a.ai.prevVelocity = {10.0f, 0.0f, 0.0f};
        a.path.count = 2;
        a.path.buildTime = world->levelTime;
        a.ai.faceIdealYaw = 0.0f;
        actorFacing(*world, a);
        EXPECT_NEAR(a.ai.faceIdealYaw, distance < 256.0f ? 90.0f : 0.0f, 1e-3f) << distance;
        world->freeEntity(a);
        world->freeEntity(e);
    }
}

TEST_F(FacingTest, AFreshPathMayAlwaysFaceTheEnemy) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    a.path.count = 3;
    a.path.lookDist = 500.0f;
    a.path.lookDir = {1.0f, 0.0f};
    const Vec3 behind{-1.0f, 0.0f, 0.0f};
    // 299 ms after the path was built, facing an enemy behind is still allowed.
    a.path.buildTime = world->levelTime - 299;
    EXPECT_TRUE(mayFaceEnemyMoving(*world, a, behind));
    // At 1600 ms old an enemy behind is refused, though with a 500-unit way ahead along +x.
    a.path.buildTime = world->levelTime - 1600;
    EXPECT_FALSE(mayFaceEnemyMoving(*world, a, behind));
    EXPECT_TRUE(mayFaceEnemyMoving(*world, a, {1.0f, 0.0f, 0.0f})) << "ahead: up to 5 s";
    a.path.lookDist = 100.0f;
    EXPECT_TRUE(mayFaceEnemyMoving(*world, a, behind)) << "the way ahead is short";
}

TEST_F(FacingTest, AnimMode8NeitherTurnsNorFaces) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f}, 10.0f);
    // animMode 8 skips facing entirely: yaw, desiredangle and facingInitialized keep their values.
    a.ai.animMode = 8;
    a.ai.orientMode = 1;
    a.ai.faceIdealYaw = 90.0f;
    a.object->set("desiredangle", 123.0f);
    actorMoveFrame(*world, a);
    EXPECT_NEAR(yaw(a), 10.0f, 1e-6f);
    EXPECT_FALSE(a.ai.facingInitialized);
    EXPECT_EQ(a.object->get("desiredangle"), Value(123.0f));
    a.ai.animMode = 1;
    actorMoveFrame(*world, a);
    // Once animMode changes, the first frame initialises facing and turns 20 degrees toward 90,
    // from 10 to 30.
    EXPECT_TRUE(a.ai.facingInitialized);
    EXPECT_NEAR(yaw(a), 30.0f, 0.01f);
}

TEST_F(FacingTest, TurningByADeltaTurnsBothSetsAndTheLook) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f}, 350.0f);
    // Copies the current yaw of 350 into the facing set, and into the script set when the flag is
    // true.
    faceBlockToAngles(*world, a, true);
    EXPECT_NEAR(a.ai.faceIdealYaw, q(350.0f), 1e-4f);
    a.ai.scriptIdealYaw = 100.0f;
    // 350 plus 20 wraps to 10 in the face set, the body yaw and the look yaw, while the script
    // ideal yaw goes from 100 to 120.
    turnActorByDelta(*world, a, 20.0f);
    // Each step is quantised: within two steps of 1/65536 of a turn.
    EXPECT_NEAR(a.ai.faceIdealYaw, 10.0f, 0.011f);
    EXPECT_NEAR(a.ai.faceAngles[1], 10.0f, 0.011f);
    EXPECT_NEAR(a.ai.scriptIdealYaw, 120.0f, 0.011f);
    EXPECT_NEAR(yaw(a), 10.0f, 0.011f);
    EXPECT_NEAR(a.ai.lookAngles[1], 10.0f, 0.011f);
}

TEST_F(FacingTest, TheFacingLogNamesTheActor) {
    Entity& a = soldier("axis", {0.0f, 0.0f, 0.0f});
    a.ai.orientMode = 1;
    ::setenv("TLM_FACING_LOG", std::to_string(a.number).c_str(), 1);
    // The log switch is reset after each change of TLM_FACING_LOG, so the line is written only
    // while the variable names this actor.
    resetFacingLogSwitch();
    testing::internal::CaptureStderr();
    actorFacing(*world, a);
    const std::string out = testing::internal::GetCapturedStderr();
    ::unsetenv("TLM_FACING_LOG");
    resetFacingLogSwitch();
    // Expected output for a new soldier at the origin with no enemy, no path and yaw 0.
    EXPECT_EQ(out, "[facing 10000] #" + std::to_string(a.number) +
                       " axis enemy 0 mode 1 path 0 movemode 0 yaw 0.0 target 0.0 motion 0.0 trail (0.00 0.00) org "
                       "(0 0 0) goal (0 0 0) planned 0\n");
}

}  // namespace facing_test
