// After the world frames: damage indicators and kicks, and the link's turn spread over the
// drawn frames.

#include "../player_fixture.hpp"
#include "client/play/world_outputs.hpp"
#include "client/view/frame.hpp"

namespace world_outputs_test {

using namespace tlm::client;

// The tests bear out that indicatorYaw turns the byte into degrees as byte / 255 × 360 and adds an
// offset that is −10 at 0, 0 at 0.5 and +10 at 1, then wraps the result into 0–360; for example 64
// with 1.0 gives about 90.35 + 10 = 100.35.
TEST(Indicators, YawIsTheByteTurnedInSixteenBits) {
    EXPECT_FLOAT_EQ(indicatorYaw(0, 0.5f), 0.0f);
    EXPECT_NEAR(indicatorYaw(0, 0.0f), 350.0f, 0.01f);  // -10 wraps
    EXPECT_NEAR(indicatorYaw(255, 0.5f), 0.0f, 0.01f);  // 360 wraps
    EXPECT_NEAR(indicatorYaw(64, 1.0f), 64.0f / 255.0f * 360.0f + 10.0f, 0.01f);
}

// The pending turn is applied in step with the frame fraction: 0.5 gives 45 of the 90 degrees, and
// 0.75 adds the next 22.5.
TEST(PendingTurn, NinetyDegreesSpreadOverTheFrame) {
    PendingTurn turn{0.0f, 90.0f, 0.0f};
    float pitch = 0.0f, yaw = 0.0f;
    applyPendingTurn(turn, 0.5f, pitch, yaw);
    EXPECT_FLOAT_EQ(yaw, 45.0f);
    applyPendingTurn(turn, 0.75f, pitch, yaw);
    EXPECT_FLOAT_EQ(yaw, 67.5f);
    // An alpha lower than the previous one counts as a new world frame, and that call adds
    // nothing.
    applyPendingTurn(turn, 0.25f, pitch, yaw);  // the next world frame
    EXPECT_FLOAT_EQ(yaw, 67.5f);
    // From the 67.5 left after the last call, the 0.875 call brings the yaw to 78.75.
    applyPendingTurn(turn, 0.875f, pitch, yaw);
    EXPECT_FLOAT_EQ(yaw, 78.75f);
}

class WorldOutputs : public tlm::test::PlayerBox {
protected:
    // A world at the level time, drawn at the end of its frame.
    void startAt(int64_t levelTime) {
        makeWorld();
        // An alpha of 1 means the outputs are applied as if drawn at the very end of the world
        // frame.
        app.loop.timing.alpha = 1.0f;
        world().levelTime = levelTime;
    }

    // Raising damageFeedbackEvent is what marks a new hit; applyWorldOutputs compares it against
    // the last event it handled, then reads the amount and the two direction bytes.
    void hit(int32_t amount, int32_t yawByte, int32_t pitchByte) {
        tlm::game::CombatState& combat = world().combat;
        ++combat.damageFeedbackEvent;
        combat.damageFeedbackCount = amount;
        combat.damageFeedbackYaw = yawByte;
        combat.damageFeedbackPitch = pitchByte;
        applyWorldOutputs(app);
    }
};

// Each hit is 10 ms after the last; there are eight indicator slots used in turn, so the ninth
// hit, at 1080, takes slot 0 again, while slots 1–7 keep their own start times.
TEST_F(WorldOutputs, TheNinthHitReplacesTheFirstIndicator) {
    startAt(1000);
    for (int k = 0; k < 9; ++k) {
        world().levelTime = 1000 + 10 * k;
        hit(10, 64, 0);
    }
    const auto& slots = app.worldOutputs.indicators;
    EXPECT_EQ(slots[0].start, 1080);
    for (size_t k = 1; k < 8; ++k) EXPECT_EQ(slots[k].start, static_cast<int64_t>(1000 + 10 * k));
    EXPECT_EQ(slots[0].duration, 2000);
    // The HUD health timer is stamped with the time of the latest hit.
    EXPECT_EQ(app.hud.timers.healthAt, 1080);
}

TEST_F(WorldOutputs, TheHudReadsTheArrowsTheMantleFlagAndTheNotice) {
    startAt(1000);
    hit(10, 64, 0);
    // Setting bit 8 makes the HUD report mantling as available; bit 1 by itself does not.
    app.player.state.mantleFlags = 8 | 1;
    app.player.notice = {4, 1234};
    prepareHudContext(app);
    const auto& view = app.hud.view;
    EXPECT_EQ(view.damageSlots[0].start, 1000);
    EXPECT_EQ(view.damageSlots[0].duration, 2000);
    EXPECT_FLOAT_EQ(view.damageSlots[0].yaw, app.worldOutputs.indicators[0].yaw);
    // A slot that has never been hit holds kEmptyIndicator.
    EXPECT_EQ(view.damageSlots[1].start, kEmptyIndicator);
    EXPECT_TRUE(view.mantleAvailable);
    EXPECT_EQ(view.refusedAction, 4);
    EXPECT_EQ(view.refusedActionAt, 1234);
    // Clearing the notice sets the HUD's refused action back to 0.
    app.player.state.mantleFlags = 1;
    app.player.notice = {};
    prepareHudContext(app);
    EXPECT_FALSE(app.hud.view.mantleAvailable);
    EXPECT_EQ(app.hud.view.refusedAction, 0);
}

TEST_F(WorldOutputs, AHitWithoutDirectionKicksWithoutAnIndicator) {
    startAt(3000);
    app.player.state.aimSpread = 100.0f;
    // Direction bytes of 255 and 255 give a kick but no indicator: the damage time is stamped, and
    // aim spread grows by the damage amount (100 + 20 = 120).
    hit(20, 255, 255);
    EXPECT_EQ(app.weaponFrame.impulses.damageTime, 3000);
    EXPECT_FLOAT_EQ(app.player.state.aimSpread, 120.0f);
    for (const DamageIndicator& d : app.worldOutputs.indicators) EXPECT_EQ(d.start, kEmptyIndicator);
}

TEST_F(WorldOutputs, AHitOfNothingMakesNoKickIndicatorOrStamp) {
    startAt(3000);
    app.player.state.aimSpread = 250.0f;
    // A hit of 0 changes nothing, but the event is still marked as handled so it is not seen
    // again.
    hit(0, 10, 10);
    EXPECT_EQ(app.weaponFrame.impulses.damageTime, 0);
    EXPECT_EQ(app.hud.timers.healthAt, 0);
    EXPECT_FLOAT_EQ(app.player.state.aimSpread, 250.0f);
    EXPECT_EQ(app.worldOutputs.lastDamageEvent, world().combat.damageFeedbackEvent);
    for (const DamageIndicator& d : app.worldOutputs.indicators) EXPECT_EQ(d.start, kEmptyIndicator);
    // The next hit of 10 would take the spread from 250 to 260; it stops at 255.
    hit(10, 10, 10);
    EXPECT_FLOAT_EQ(app.player.state.aimSpread, 255.0f);  // held at 255
}

TEST_F(WorldOutputs, AResetClearsIndicatorsAndKick) {
    startAt(3000);
    hit(10, 10, 10);
    // When the remote identity changes, the next apply clears the flag, the kick time and every
    // indicator, and it consumes the pending damage event without showing it.
    world().combat.remoteIdentityChanged = true;
    ++world().combat.damageFeedbackEvent;
    applyWorldOutputs(app);
    EXPECT_FALSE(world().combat.remoteIdentityChanged);
    EXPECT_EQ(app.weaponFrame.impulses.damageTime, 0);
    EXPECT_EQ(app.worldOutputs.indicators[0].start, kEmptyIndicator);
    EXPECT_EQ(app.worldOutputs.lastDamageEvent, world().combat.damageFeedbackEvent);
}

TEST_F(WorldOutputs, ATurnRequestTurnsOnlyWhileLinked) {
    for (const bool linked : {true, false}) {
        makeWorld();
        app.worldOutputs = {};
        // The requested yaw of 100 against a view at 10 leaves 90 to turn; at alpha 0.5 that gives
        // 55, and at 0.75 it gives 77.5 with 22.5 still pending.
        app.input.view = {10.0f, 0.0f};
        if (linked) world().motion.playerLink = tlm::game::PlayerLink{};
        world().outbox.viewAngleRequest = tlm::game::ViewAngleRequest{{0.0f, 100.0f, 0.0f}, true};
        app.loop.timing.alpha = 0.5f;
        applyWorldOutputs(app);
        // The request is used up even when the player is not linked, and in that case the view
        // does not move.
        EXPECT_FALSE(world().outbox.viewAngleRequest.has_value());
        EXPECT_FLOAT_EQ(app.input.view.yaw, linked ? 55.0f : 10.0f);
        app.loop.timing.alpha = 0.75f;
        applyWorldOutputs(app);
        EXPECT_FLOAT_EQ(app.input.view.yaw, linked ? 77.5f : 10.0f);
        EXPECT_FLOAT_EQ(app.worldOutputs.turn.yaw, linked ? 22.5f : 0.0f);
    }
}

TEST_F(WorldOutputs, TheLinkedEyeBlendsUnlessTheWorldMovedThePlayerAtOnce) {
    for (const bool instant : {false, true}) {
        makeWorld();
        world().motion.playerLink = tlm::game::PlayerLink{};
        app.loop.timing.alpha = 0.0f;
        // The history holds the linked player's pose at origin 100 while the entity is at 200, so
        // alpha 0.5 puts the eye at 150 when the two are blended.
        app.loop.history.playerOrigin = tlm::game::Vec3{0, 0, 0};
        frame(0.0f);
        world().player->object->set("origin", tlm::script::Value(tlm::game::Vec3{100, 0, 0}));
        rebuildHistory(app.loop.history, world());
        world().player->object->set("origin", tlm::script::Value(tlm::game::Vec3{200, 0, 0}));
        const size_t slot = static_cast<size_t>(world().player->number);
        ASSERT_TRUE(app.loop.history.poses.at(slot).valid);
        // playerNoInterpolate puts the eye straight at 200, marks the history pose invalid and is
        // cleared once handled.
        world().outbox.playerNoInterpolate = instant;
        app.loop.timing.alpha = 0.5f;
        applyWorldOutputs(app);
        EXPECT_FLOAT_EQ(app.player.eye[0], instant ? 200.0f : 150.0f) << instant;
        // The eye's height comes from the player's current view height, not from the entity.
        EXPECT_FLOAT_EQ(app.player.eye[2], app.player.state.currentViewHeight);
        EXPECT_EQ(app.loop.history.poses[slot].valid, !instant);
        EXPECT_FALSE(world().outbox.playerNoInterpolate);
    }
}

TEST_F(WorldOutputs, RequestsMoveAndTurnThePlayerOnce) {
    makeWorld();
    app.player.state.velocity = {5, 5, 5};
    world().weapons.pendingPlayerOrigin = tlm::game::Vec3{10, 20, 30};
    // The pending angles' pitch of 350 is shown as −10 on the input view.
    world().outbox.pendingLocalAngles = tlm::game::Vec3{350, 45, 0};
    applyWorldOutputs(app);
    EXPECT_EQ(app.player.state.origin, (tlm::game::Vec3{10, 20, 30}));
    // Moving the player to a pending origin also sets velocity to zero, and both requests are
    // cleared so they take effect only once.
    EXPECT_EQ(app.player.state.velocity, (tlm::game::Vec3{0, 0, 0}));
    EXPECT_FLOAT_EQ(app.input.view.pitch, -10.0f);
    EXPECT_FLOAT_EQ(app.input.view.yaw, 45.0f);
    EXPECT_FALSE(world().weapons.pendingPlayerOrigin.has_value());
    EXPECT_FALSE(world().outbox.pendingLocalAngles.has_value());
    app.input.keys.adsToggle = true;
    app.player.state.stance = tlm::game::Stance::Prone;
    // A pending spawn origin also makes the player stand and turns the ADS toggle off.
    world().outbox.pendingSpawnOrigin = tlm::game::Vec3{1, 2, 3};
    applyWorldOutputs(app);
    EXPECT_EQ(app.player.state.origin, (tlm::game::Vec3{1, 2, 3}));
    EXPECT_EQ(app.player.state.stance, tlm::game::Stance::Standing);
    EXPECT_FALSE(app.input.keys.adsToggle);
}

// The chat of a hosted match that reaches the local player goes to the HUD's chat, once.
TEST_F(WorldOutputs, TheLocalPlayersChatReachesTheHud) {
    startAt(1000);
    // Both lines reach the HUD chat in the first apply, and the outbox is emptied, so the second
    // apply adds no duplicates.
    world().outbox.localChat = {{"h", "\x15player^7: ^7hello"}, {"i", "\x15player^7: ^5team"}};
    applyWorldOutputs(app);
    EXPECT_TRUE(world().outbox.localChat.empty());
    applyWorldOutputs(app);
    // The chat frame returns the later line first, so "team" comes before "hello".
    const std::vector<tlm::game::MpChatBuffer::Line> lines = app.hud.chat.frame(1000, 8, 12000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("team"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("hello"), std::string::npos) << lines[1].text;
}

}  // namespace world_outputs_test
