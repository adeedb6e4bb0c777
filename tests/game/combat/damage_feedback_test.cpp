/*
 * Tests damage feedback, which turns hits into small HUD values. Covered here are the direction
 * and percent encoders, the local player's per-frame record in CombatState, the per-client records
 * in multiplayer, and the mirror path that copies a followed player's feedback. damage() adds to
 * an amount and stores the last direction. damageFeedback() then turns these into count, yaw,
 * pitch and an event counter once per frame and empties the amount.
 */
#include "game/combat/damage_feedback.hpp"

#include "game/combat/damage.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_script.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tlm::game;
using tlm::script::Value;

namespace damage_feedback_test {

class DamageFeedbackTest : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        world->player->object->set("health", 100);
        world->player->object->set("maxhealth", 100);
    }

    // Hurts the local player with no attacker, so only the amount and direction reach the
    // feedback.
    void hurtPlayer(int32_t amount, const Vec3& dir) {
        damage(*world, *world->player, nullptr, amount, dir, {}, "MOD_PISTOL_BULLET", "none", 0, nullptr);
    }

    // A player entity for a client slot, alive with the health.
    Entity* clientPlayer(int32_t health) {
        Entity* e = world->spawnEntity("player");
        e->isPlayer = true;
        e->object->set("health", health);
        e->object->set("maxhealth", 100);
        return e;
    }
};

}  // namespace damage_feedback_test

using damage_feedback_test::DamageFeedbackTest;

// A full turn is 256 steps: +y is a quarter turn, 64, and (1, 1, 0) half of that, 32. Pitch counts
// downward: -z gives 64, +z gives 192, and (3, 0, -3), 45 degrees down, gives 32.
TEST(FeedbackBytesTest, DirectionBytes) {
    const struct {
        Vec3 dir;
        int32_t yaw, pitch;
    } cases[] = {
        {{1, 0, 0}, 0, 0},    {{0, 1, 0}, 64, 0},   {{-1, 0, 0}, 128, 0}, {{0, -1, 0}, 192, 0},
        {{0, 0, -1}, 0, 64},  {{0, 0, 1}, 0, 192},  {{1, 1, 0}, 32, 0},   {{3, 0, -3}, 0, 32},
    };
    for (const auto& c : cases) {
        const FeedbackDirection d = feedbackDirection(c.dir);
        EXPECT_EQ(d.yaw, c.yaw) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
        EXPECT_EQ(d.pitch, c.pitch) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
    }
}

// The percent is damage*100/maxHealth, truncated and capped at 127: 1 of 1000 gives 0. In the last
// row, 42949673*100 = 4294967300, just above 2^32, and 4294967300/100000000 must come out as 42.
TEST(FeedbackBytesTest, PercentOfMaxHealth) {
    const struct {
        int32_t damage, maxHealth, percent;
    } cases[] = {
        {25, 100, 25}, {300, 100, 127}, {127, 100, 127}, {126, 100, 126}, {1, 1000, 0},
        // 64 bits: the product with 100 does not wrap to a small percent.
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 100},
        {std::numeric_limits<int32_t>::max(), 1, 127},
        {42949673, 100000000, 42},
    };
    for (const auto& c : cases) EXPECT_EQ(feedbackPercent(c.damage, c.maxHealth), c.percent) << c.damage;
}

// Only axis against allies, in either order, counts. The match is exact, so "Axis" fails, and
// empty or neutral teams are never enemies.
TEST(FeedbackBytesTest, EnemiesAreAxisAndAllies) {
    const struct {
        const char* a;
        const char* b;
        bool enemies;
    } cases[] = {{"axis", "allies", true},  {"allies", "axis", true},  {"axis", "axis", false},
                 {"allies", "allies", false}, {"", "axis", false},     {"neutral", "allies", false},
                 {"Axis", "allies", false}};
    for (const auto& c : cases) EXPECT_EQ(hitMarkerEnemies(c.a, c.b), c.enemies) << c.a << "/" << c.b;
}

// Each row restarts the fixture, sets health 1000 so the hit is survived, and hurts along +y (yaw
// 64). A non-numeric maxhealth counts as 100, and 50 against a float maxhealth of 200.5 yields 25.
TEST_F(DamageFeedbackTest, LocalPlayerRecord) {
    const struct {
        const char* what;
        int32_t amount;
        Value maxHealth;
        int32_t count, yaw, pitch, events;
    } cases[] = {
        {"25 of 100", 25, Value(100), 25, 64, 0, 1},
        {"300 of 100", 300, Value(100), 127, 64, 0, 1},
        {"1 of 1000 still counts", 1, Value(1000), 0, 64, 0, 1},
        {"a maxhealth that is no number is 100", 50, Value("x"), 50, 64, 0, 1},
        {"a float maxhealth", 50, Value(200.5f), 25, 64, 0, 1},
    };
    for (const auto& row : cases) {
        SetUp();
        const CombatState& c = world->combat;
        world->player->object->set("health", 1000);
        world->player->object->set("maxhealth", row.maxHealth);
        hurtPlayer(row.amount, {0, 1, 0});
        damageFeedback(*world);
        EXPECT_EQ(c.damageFeedbackCount, row.count) << row.what;
        EXPECT_EQ(c.damageFeedbackYaw, row.yaw) << row.what;
        EXPECT_EQ(c.damageFeedbackPitch, row.pitch) << row.what;
        EXPECT_EQ(c.damageFeedbackEvent, row.events) << row.what;
        // The frame consumes the accumulated amount.
        EXPECT_EQ(c.damageFeedbackAmount, 0) << row.what;
    }
}

// Hits within one frame add up, 10 + 15 = 25, and only the last direction, -x (yaw 128), is shown,
// as a single event.
TEST_F(DamageFeedbackTest, TwoHitsMakeOneFeedbackWithTheLastDirection) {
    const CombatState& c = world->combat;
    hurtPlayer(10, {1, 0, 0});
    hurtPlayer(15, {-1, 0, 0});
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackCount, 25);
    EXPECT_EQ(c.damageFeedbackYaw, 128);
    EXPECT_EQ(c.damageFeedbackEvent, 1);
    // A frame without damage empties the count and keeps the event.
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackCount, 0);
    EXPECT_EQ(c.damageFeedbackEvent, 1);
    // A hit without direction shows 255, 255 and clears the flag.
    hurtPlayer(10, {});
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackYaw, 255);
    EXPECT_EQ(c.damageFeedbackPitch, 255);
    EXPECT_FALSE(c.damageFeedbackFromOrigin);
    EXPECT_EQ(c.damageFeedbackEvent, 2);
}

// A maxhealth of 0 produces no feedback and the amount keeps growing, 10 + 5 = 15. A frame with
// the player dead also leaves the amount and the event count untouched.
TEST_F(DamageFeedbackTest, NoMaxHealthKeepsAccumulatingAndTheDeadGetNothing) {
    const CombatState& c = world->combat;
    world->player->object->set("maxhealth", 0);
    hurtPlayer(10, {1, 0, 0});
    damageFeedback(*world);
    hurtPlayer(5, {1, 0, 0});
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackAmount, 15);
    EXPECT_EQ(c.damageFeedbackEvent, 0);
    world->player->object->set("maxhealth", 100);
    world->player->object->set("health", 0);
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackAmount, 15);
    EXPECT_EQ(c.damageFeedbackEvent, 0);
}

// mpClientDamageFeedback walks the client slots. Slot 0, the local player, is skipped. Slot 1 gets
// percent 30 and the no-direction bytes 255/255, its flag is cleared and its sequence rises to 1.
// Slot 2's player is dead, so its damage is dropped without a sequence step. Slot 3 has no player
// and keeps its damage.
TEST_F(DamageFeedbackTest, EveryClientButTheLocalPlayer) {
    world->mpState = std::make_shared<MpState>();
    std::vector<MpClient>& clients = world->mpState->clients;
    clients.resize(4);
    clients[0].player = world->player;
    clients[1].player = clientPlayer(100);
    clients[2].player = clientPlayer(0);
    for (MpClient& client : clients) {
        client.damageFeedback = 30;
        client.damageFeedbackDir = {0, -1, 0};
        client.damageFeedbackNoDir = false;
    }
    clients[1].damageFeedbackNoDir = true;
    mpClientDamageFeedback(*world);
    EXPECT_EQ(clients[0].damageFeedback, 30) << "the local player is skipped";
    EXPECT_EQ(clients[1].damageFeedback, 0);
    EXPECT_EQ(clients[1].damageFeedbackPercent, 30);
    EXPECT_EQ(clients[1].damageFeedbackYaw, 255);
    EXPECT_EQ(clients[1].damageFeedbackPitch, 255);
    EXPECT_EQ(clients[1].damageFeedbackSeq, 1);
    EXPECT_FALSE(clients[1].damageFeedbackNoDir);
    EXPECT_EQ(clients[2].damageFeedback, 0) << "a dead player's damage is dropped";
    EXPECT_EQ(clients[2].damageFeedbackSeq, 0);
    EXPECT_EQ(clients[3].damageFeedback, 30) << "a slot without a player is skipped";

    // A second hit from -y encodes to yaw 192. A later frame with no new damage sets the percent
    // to 0 and does not raise the sequence.
    clients[1].damageFeedback = 20;
    clients[1].damageFeedbackDir = {0, -1, 0};
    mpClientDamageFeedback(*world);
    EXPECT_EQ(clients[1].damageFeedbackYaw, 192);
    EXPECT_EQ(clients[1].damageFeedbackPercent, 20);
    EXPECT_EQ(clients[1].damageFeedbackSeq, 2);
    mpClientDamageFeedback(*world);
    EXPECT_EQ(clients[1].damageFeedbackPercent, 0);
    EXPECT_EQ(clients[1].damageFeedbackSeq, 2);
    // Drops the multiplayer state so the world is single player again before teardown.
    world->mpState.reset();
}

// Outside a mirror, mpSetRemoteDamageFeedback leaves remoteDamageEvent at -1. In a mirror, the
// first event number is only remembered, and each later different number shows one more event.
// After an identity change, the new player's current number is remembered without being shown, so
// only the next new number counts.
TEST_F(DamageFeedbackTest, TheMirrorShowsNewEventsAfterTheFirst) {
    const CombatState& c = world->combat;
    mpSetRemoteDamageFeedback(*world, 5, 1, 2, 3);
    EXPECT_EQ(c.remoteDamageEvent, -1) << "not a mirror";
    world->mpState = std::make_shared<MpState>();
    world->mpState->remoteMirror = true;
    const struct {
        const char* what;
        bool identityChange;
        int32_t event;
        int32_t shownEvents;
        int32_t count;
    } steps[] = {
        {"the first event is only remembered", false, 5, 0, 0},
        {"a new event is shown", false, 6, 1, 16},
        {"a repeated event is ignored", false, 6, 1, 16},
        {"the followed player changed", true, 9, 1, 16},
        {"the new player's current event is not shown", false, 9, 1, 16},
        {"the next one is", false, 10, 2, 24},
    };
    for (const auto& s : steps) {
        if (s.identityChange) {
            mpRemoteIdentityChanged(*world, s.event);
            EXPECT_TRUE(c.remoteIdentityChanged);
        } else {
            // The last argument becomes the shown count: event*2+4 gives 16 for event 6 and 24 for
            // event 10, so each count shows which step produced it.
            mpSetRemoteDamageFeedback(*world, s.event, 7, 8, s.event * 2 + 4);
        }
        EXPECT_EQ(c.remoteDamageEvent, s.event) << s.what;
        EXPECT_EQ(c.damageFeedbackEvent, s.shownEvents) << s.what;
        EXPECT_EQ(c.damageFeedbackCount, s.count) << s.what;
    }
    EXPECT_EQ(c.damageFeedbackYaw, 7);
    EXPECT_EQ(c.damageFeedbackPitch, 8);
    // The mirror decides no feedback of its own.
    world->combat.damageFeedbackAmount = 10;
    damageFeedback(*world);
    EXPECT_EQ(c.damageFeedbackAmount, 10);
    world->mpState.reset();
}
