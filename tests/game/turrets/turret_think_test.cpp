// The turret's frame: modes, automatic targeting, the gunner rules and the manual rules.

#include "game/ai/perception.hpp"
#include "game/turrets/turret_think.hpp"
#include "support/ai_soldiers.hpp"
#include "turret_level.hpp"

#include <limits>

namespace tlm::test {
namespace {

using game::Vec3;

// Fixture around a level holding one turret entity named "gun". Each think() call runs
// game::thinkTurret for one frame, and t() exposes the TurretState, so values changed between
// calls stand for what happened since the last frame.
class TurretThinkTest : public TurretLevelTest {
protected:
    void SetUp() override {
        loadLevel({turretEntity("gun")});
        gun = &named("gun");
        // Marked done in advance because a pending first think does its own setup;
        // PlayerOwnerStopsTheThink shows that setup setting this flag and zeroing dropOffset.
        t().firstThinkDone = true;
        world->player->object->set("team", std::string("neutral"));  // no candidate
    }
    game::TurretState& t() { return *gun->turret; }
    void think() { game::thinkTurret(*world, *gun); }
    // Only the bits under kTurretModeMask are replaced, so flags such as kTurretHasAim or
    // kTurretSeatOffsetsTaken survive a mode change.
    void setMode(uint32_t mode) { t().flags = (t().flags & ~game::kTurretModeMask) | mode; }

    // An axis gunner seated on the gun in its turret state since `since` ms ago.
    game::Entity& seatGunner(int64_t since) {
        // The link is made on both sides, the soldier's AI state and usedTurret and the turret's
        // inUse and owner, because the leave and death tests check that both sides are undone.
        game::Entity& g = placeSoldier(*world, "axis", {-40, 0, 0});
        g.ai.states[0] = game::kAiTurret;
        // Backdating baseStateTime sets how long the gunner has sat: with since = 2000 a gunner
        // leaves for an attacker behind the gun, with 500 it stays.
        g.ai.baseStateTime = world->levelTime - since;
        g.usedTurret = gun->object;
        t().inUse = true;
        t().owner = g.object;
        t().flags |= game::kTurretSeatOffsetsTaken;
        return g;
    }
    game::Entity* gun = nullptr;
};

// Each case starts at pitch 0 and yaw 30 with zero goal angles and a drop pitch of 40, then runs
// one frame. Manual holds both angles. ManualAi and AutoAi step yaw from 30 to 20 and pitch from 0
// to 10, toward the goal yaw and the drop pitch. AutoNonAi steps yaw the same way but leaves pitch
// at 0. No case starts firing.
TEST_F(TurretThinkTest, ModesWithoutAGunner) {
    struct Case {
        uint32_t mode;
        int32_t team;
        Vec3 angles;  // pitch, yaw after one frame
    };
    for (const Case& c : {Case{game::kTurretModeManual, 3, {0, 30, 0}}, Case{game::kTurretModeManualAi, 3, {10, 20, 0}},
                          Case{game::kTurretModeAutoAi, 3, {10, 20, 0}}, Case{game::kTurretModeAutoNonAi, 3, {0, 20, 0}}}) {
        t().pitch = 0.0f;
        t().yaw = 30.0f;
        t().goalAngles = {};
        t().defaultDropPitch = 40.0f;
        t().team = c.team;
        setMode(c.mode);
        think();
        EXPECT_EQ(t().pitch, c.angles[0]) << c.mode;
        EXPECT_EQ(t().yaw, c.angles[1]) << c.mode;
        EXPECT_EQ(t().fireState, game::kTurretIdle) << c.mode;
    }
}

// With no team set, the automatic turret aims at its script target. At 300 units the target is
// taken, kTurretHasAim is set and scanIndex stays -1. At 3000 units the target is out of range and
// dropped.
TEST_F(TurretThinkTest, AutomaticTurretWithoutATeamTakesTheScriptTarget) {
    setMode(game::kTurretModeAutoNonAi);
    game::Entity& mark = *spawn("script_origin", {{"origin", Vec3{300, 0, 20}}});
    t().scriptTarget = mark.object;
    think();
    EXPECT_EQ(t().aimTarget, mark.object);
    EXPECT_TRUE(t().flags & game::kTurretHasAim);
    EXPECT_EQ(t().scanIndex, -1);
    mark.object->set("origin", Vec3{3000, 0, 20});  // out of range
    think();
    EXPECT_EQ(t().aimTarget, nullptr);
}

// The three allied soldiers are the candidates for an axis turret, and the axis soldier is left
// out, so the index cycles over three slots. While all three are ignored, each frame visits the
// next index and wraps from 2 to 0 without aiming. Once they count, the first frame takes far
// (index 0, 200 units away). Farther (about 306 units) is then passed over, and near (about 155
// units) replaces far.
TEST_F(TurretThinkTest, ScanWalksTheCandidatesAndTakesOnlyNearerOnes) {
    setMode(game::kTurretModeAutoNonAi);
    t().team = game::kTurretTeamAxis;
    game::Entity& far = placeSoldier(*world, "allies", {200, 0, 0});
    game::Entity& farther = placeSoldier(*world, "allies", {300, 60, 0});
    game::Entity& near = placeSoldier(*world, "allies", {150, -40, 0});
    placeSoldier(*world, "axis", {150, 40, 0});  // not a candidate
    for (game::Entity* e : {&far, &farther, &near}) e->object->set("ignoreme", 1);
    std::vector<int32_t> scan;
    for (int i = 0; i < 4; ++i) {
        think();
        scan.push_back(t().scanIndex);
    }
    EXPECT_EQ(scan, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(t().aimTarget, nullptr);

    for (game::Entity* e : {&far, &farther, &near}) e->object->set("ignoreme", 0);
    t().scanIndex = -1;
    think();
    EXPECT_EQ(t().aimTarget, far.object);
    t().targetSince = world->levelTime - 4001;  // past the hold: searches again
    think();
    EXPECT_EQ(t().aimTarget, far.object);  // the farther one does not replace it
    t().targetSince = world->levelTime - 4001;
    think();
    EXPECT_EQ(t().aimTarget, near.object);
}

// Stepping on from the largest int32 must be reduced by the three candidates instead of wrapping
// to a negative index; the frame after continues to 0.
TEST_F(TurretThinkTest, LoadedScanIndexAtTheLargestIntCountsRound) {
    setMode(game::kTurretModeAutoNonAi);
    t().team = game::kTurretTeamAxis;
    for (const Vec3 at : {Vec3{200, 0, 0}, Vec3{300, 60, 0}, Vec3{150, -40, 0}})
        placeSoldier(*world, "allies", at).object->set("ignoreme", 1);
    t().scanIndex = std::numeric_limits<int32_t>::max();
    think();
    EXPECT_EQ(t().scanIndex, 2);  // 2^31 mod 3
    think();
    EXPECT_EQ(t().scanIndex, 0);
}

// The target turns ignored right after it is taken. At exactly 4000 ms it is still held; at 4050
// ms it is dropped and the turret goes idle, so the hold ends only after 4000 ms have passed.
TEST_F(TurretThinkTest, NewTargetIsHeldForFourSeconds) {
    setMode(game::kTurretModeAutoNonAi);
    t().team = game::kTurretTeamAxis;
    game::Entity& target = placeSoldier(*world, "allies", {200, 0, 0});
    think();
    ASSERT_EQ(t().aimTarget, target.object);
    target.object->set("ignoreme", 1);
    world->levelTime += 4000;
    think();
    EXPECT_EQ(t().aimTarget, target.object);
    world->levelTime += 50;
    think();
    EXPECT_EQ(t().aimTarget, nullptr);
    EXPECT_EQ(t().fireState, game::kTurretIdle);
}

// An enemy 1500 units off is not aimed at. Instead the gunner's record of it is set to be ignored
// for 2000 ms, and the gunner stays seated.
TEST_F(TurretThinkTest, GunnerIgnoresAnEnemyOutOfRange) {
    game::Entity& g = seatGunner(5000);
    game::Entity& enemy = placeSoldier(*world, "allies", {1500, 0, 0});
    g.object->set("enemy", of(&enemy));
    think();
    EXPECT_EQ(game::sentientRecord(g, enemy).ignoreUntil, world->levelTime + 2000);
    EXPECT_EQ(t().aimTarget, nullptr);
    EXPECT_TRUE(t().inUse);
}

// The enemy at (-200, 100) is behind the gunner seated at (-40, 0). A gunner seated for 2000 ms
// first records a retaliation target while still in use. On the next frame, 50 ms on with the
// enemy still seen, it leaves: inUse clears and usedTurret is reset. A gunner seated only 500 ms
// does neither.
TEST_F(TurretThinkTest, AttackerBehindTheGunMakesTheGunnerLeave) {
    struct Case {
        int64_t since;
        bool leaves;
    };
    for (const Case& c : {Case{2000, true}, Case{500, false}}) {
        game::Entity& g = seatGunner(c.since);
        game::Entity& enemy = placeSoldier(*world, "allies", {-200, 100, 0});
        g.object->set("enemy", of(&enemy));
        game::SentientInfo& seen = game::sentientRecord(g, enemy);
        seen.lastSeenTime = world->levelTime;
        seen.knownPosition = {-200, 100, 0};
        think();
        EXPECT_EQ(t().retaliationTarget != nullptr, c.leaves) << c.since;
        EXPECT_TRUE(t().inUse) << c.since;
        world->levelTime += 50;
        seen.lastSeenTime = world->levelTime;
        think();
        EXPECT_EQ(t().inUse, !c.leaves) << c.since;
        EXPECT_EQ(g.usedTurret == nullptr, c.leaves) << c.since;
        // Everything this case set is undone so the next case starts with a free turret and no
        // leftover entities.
        t().inUse = false;
        t().retaliationTarget.reset();
        world->freeEntity(enemy);
        world->freeEntity(g);
    }
}

// The target was last seen at (300, 0, 0). Seen 1500 ms ago, the turret aims 32 units above that
// point. Seen 2000 ms ago, the gunner's sighting time is reset to 0 and the aim target is dropped,
// so the cutoff lies between the two.
TEST_F(TurretThinkTest, GunnerSuppressesWhereTheTargetWasLastSeen) {
    struct Case {
        int64_t seenAgo;
        bool suppresses;
    };
    for (const Case& c : {Case{1500, true}, Case{2000, false}}) {
        game::Entity& g = seatGunner(5000);
        game::Entity& lost = placeSoldier(*world, "allies", {600, 0, 0});
        game::SentientInfo& record = game::sentientRecord(g, lost);
        record.lastSeenTime = world->levelTime - c.seenAgo;
        record.knownPosition = {300, 0, 0};
        t().aimTarget = lost.object;
        // Cleared first, so a kTurretHasAim set afterwards shows this frame chose the aim point.
        t().flags &= ~game::kTurretHasAim;
        think();
        if (c.suppresses) {
            EXPECT_EQ(t().aimPoint, (Vec3{300, 0, 32}));
            EXPECT_TRUE(t().flags & game::kTurretHasAim);
        } else {
            EXPECT_EQ(game::sentientRecord(g, lost).lastSeenTime, 0);
            EXPECT_EQ(t().aimTarget, nullptr);
        }
        t().inUse = false;
        world->freeEntity(lost);
        world->freeEntity(g);
    }
}

// Manual mode with a gunner but no script target neither turns the gun (yaw stays 30) nor fires.
TEST_F(TurretThinkTest, ManualGunnerWithoutScriptTargetIdlesInPlace) {
    setMode(game::kTurretModeManual);
    seatGunner(5000);
    t().yaw = 30.0f;
    think();
    EXPECT_EQ(t().yaw, 30.0f);
    EXPECT_EQ(t().fireState, game::kTurretIdle);
}

// Health 0 is enough for the frame to release the gun on both the turret side and the soldier
// side.
TEST_F(TurretThinkTest, DeadGunnerLetsGo) {
    game::Entity& g = seatGunner(5000);
    g.object->set("health", 0);
    think();
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(g.usedTurret, nullptr);
}

// gunnerForgetIgnores clears ignoreUntil only on records of the opposing team. For an axis gunner
// the allied soldier is cleared and the axis one keeps 99; a neutral gunner clears nothing.
TEST_F(TurretThinkTest, GunnerForgetsOnlyTheOpposingTeam) {
    game::Entity& g = placeSoldier(*world, "axis", {-40, 0, 0});
    game::Entity& ally = placeSoldier(*world, "allies", {100, 0, 0});
    game::Entity& friendly = placeSoldier(*world, "axis", {100, 50, 0});
    game::sentientRecord(g, ally).ignoreUntil = 99;
    game::sentientRecord(g, friendly).ignoreUntil = 99;
    game::gunnerForgetIgnores(*world, g);
    EXPECT_EQ(game::sentientRecord(g, ally).ignoreUntil, 0);
    EXPECT_EQ(game::sentientRecord(g, friendly).ignoreUntil, 99);
    g.object->set("team", "neutral");
    game::sentientRecord(g, ally).ignoreUntil = 99;
    game::gunnerForgetIgnores(*world, g);
    EXPECT_EQ(game::sentientRecord(g, ally).ignoreUntil, 99);
}

// With the player as owner, the frame still finishes the first-think setup (flag set, dropOffset
// zeroed) and then returns, leaving yaw and fireSoundHoldMs untouched.
TEST_F(TurretThinkTest, PlayerOwnerStopsTheThink) {
    t().inUse = true;
    t().owner = world->player->object;
    t().firstThinkDone = false;
    t().dropOffset = 5.0f;
    t().yaw = 30.0f;
    t().fireSoundHoldMs = 300;
    think();
    EXPECT_TRUE(t().firstThinkDone);
    EXPECT_EQ(t().dropOffset, 0.0f);
    EXPECT_EQ(t().yaw, 30.0f);
    EXPECT_EQ(t().fireSoundHoldMs, 300);
}

}  // namespace
}  // namespace tlm::test
