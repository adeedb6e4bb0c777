// The predictor: replay on the acknowledged state, error measurement and the fading
// correction, the starting state after a respawn, turrets and the history's bound; and the
// client's prediction step over a game client filled by hand.
#include "netgame/prediction.hpp"

#include "assets/d3dbsp.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/network_step.hpp"
#include "game/world/level_fixture.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace prediction_test {

using tlm::game::PlayerState;
using tlm::game::PmType;
using tlm::game::Stance;
using tlm::netgame::PsFields;
using tlm::netgame::Predictor;

// Builds a 2048 by 2048 room of height 512 as BSP collision, so the predictor tests have a floor
// and walls far from the player.
tlm::game::CollisionWorld predictionRoom() {
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16);
    return tlm::game::CollisionWorld(tlm::assets::D3dBsp(map.build()));
}

// Commands every 16 ms after `from`, walking forward.
std::vector<tlm::net::UserCmd> walking(int32_t from, int count, float forward = 1.0f, unsigned buttons = 0) {
    std::vector<tlm::net::UserCmd> out;
    for (int i = 1; i <= count; ++i) {
        // Command i is stamped from + 16·i, so walking(984, 1) gives one command at 1000 and
        // walking(1000, 20) ends at 1320. The first command is never at `from` itself.
        out.push_back(tlm::netgame::makeUserCmd(from + 16 * i, buttons, forward, 0.0f, 0.0f, 0.0f, 0));
    }
    return out;
}

// Only commandTime, pm_type and origin are set; every other field keeps PsFields' defaults, so
// velocity and bobCycle start at their defaults unless a test sets them.
PsFields acknowledgedAt(int32_t time, tlm::game::Vec3 origin, int32_t pmType = 0) {
    PsFields fields;
    fields.commandTime = time;
    fields.pm_type = pmType;
    fields.origin = origin;
    return fields;
}

// Each test gets a fresh Predictor beside the room; tests that loop call reset() so each case
// starts without history or a correction.
class PredictorTest : public testing::Test {
protected:
    tlm::game::CollisionWorld world = predictionRoom();
    Predictor predictor;
};

// A predictor that last predicted `origin` for command time 1000; the next prediction
// replays that command in intermission, where nothing moves.
void lastPredicted(Predictor& predictor, tlm::game::Vec3 origin) {
    // hasLastState with lastPredictedTime 1000 is what makes the next predict() compare its new
    // state for the 1000 command against this origin.
    predictor.hasLastState = true;
    predictor.lastPredictedTime = 1000;
    predictor.lastState.origin = origin;
}

TEST_F(PredictorTest, ErrorsAboveATenthStartACorrectionThatFadesAndAddsUp) {
    struct Case {
        float error;
        bool corrects;
    };
    // The cases put 0.1 and 0.05 at or below the threshold and 0.11 above it, so only an error
    // strictly greater than 0.1 starts a correction.
    for (const Case c : {Case{0.1f, false}, Case{0.05f, false}, Case{0.11f, true}, Case{10.0f, true}}) {
        SCOPED_TRACE(c.error);
        predictor.reset();
        // The acknowledged origin is 0 and pm_type 5 keeps the one command at 1000 from moving it,
        // so the new prediction for 1000 is the origin and the measured error is exactly c.error
        // along x.
        lastPredicted(predictor, {c.error, 0, 0});
        const PsFields ack = acknowledgedAt(984, {0, 0, 0}, 5);
        predictor.predict(world, ack, walking(984, 1), nullptr, 5000, -1);
        EXPECT_FLOAT_EQ(predictor.lastError, c.error);
        EXPECT_FLOAT_EQ(predictor.correctionOffset[0], c.corrects ? c.error : 0.0f);
        EXPECT_EQ(predictor.correctionTime, c.corrects ? 5000 : 0);
    }

    // A second 10-unit error 40 ms later keeps 60 % of the first.
    predictor.reset();
    // The default fade is 100 ms. At 2040 the first offset of 10 keeps 1 − 40/100 = 60 %, which is
    // 6, and the new error of 10 adds to it for 16.
    lastPredicted(predictor, {10, 0, 0});
    predictor.predict(world, acknowledgedAt(984, {0, 0, 0}, 5), walking(984, 1), nullptr, 2000, -1);
    lastPredicted(predictor, {10, 0, 0});
    predictor.predict(world, acknowledgedAt(984, {0, 0, 0}, 5), walking(984, 1), nullptr, 2040, -1);
    EXPECT_NEAR(predictor.correctionOffset[0], 16.0f, 1e-4f);
    EXPECT_EQ(predictor.correctionTime, 2040);

    // After the whole fade the old offset is gone.
    lastPredicted(predictor, {10, 0, 0});
    // At 2200, 160 ms after the last correction began, the 16-unit offset has faded past zero, so
    // only the new 10-unit error remains.
    predictor.predict(world, acknowledgedAt(984, {0, 0, 0}, 5), walking(984, 1), nullptr, 2200, -1);
    EXPECT_NEAR(predictor.correctionOffset[0], 10.0f, 1e-4f);
}

TEST_F(PredictorTest, NoErrorWithoutTheCommandLastPredicted) {
    lastPredicted(predictor, {5, 0, 0});
    predictor.lastError = 3.0f;
    // The commands stop before 1000: nothing to compare.
    predictor.predict(world, acknowledgedAt(900, {0, 0, 0}, 5), walking(900, 2), nullptr, 5000, -1);
    // The commands end at 932, so no replayed state matches lastPredictedTime 1000; lastError is
    // cleared rather than kept, and the newest command time becomes lastPredictedTime.
    EXPECT_EQ(predictor.lastError, 0.0f);
    EXPECT_EQ(predictor.lastPredictedTime, 932);
    // No commands at all.
    predictor.lastError = 3.0f;
    // With an empty command list the predicted time falls back to the acknowledged commandTime,
    // 950, and no correction is started.
    predictor.predict(world, acknowledgedAt(950, {0, 0, 0}, 5), {}, nullptr, 5000, -1);
    EXPECT_EQ(predictor.lastError, 0.0f);
    EXPECT_EQ(predictor.lastPredictedTime, 950);
    EXPECT_EQ(predictor.correctionTime, 0);
}

// The drawn origin is lastState.origin plus correctionOffset times 1 − (now − correctionTime) /
// fade. At 1060 that is 1 − 60/100 = 0.4, and from 1100 on the share stays at 0.
TEST_F(PredictorTest, TheDrawnOriginFadesTheOffsetOutOverTheFadeTime) {
    predictor.lastState.origin = {100, 50, 0};
    predictor.correctionOffset = {10, -20, 5};
    predictor.correctionTime = 1000;
    struct Case {
        int64_t now;
        float share;
    };
    for (const Case c : {Case{1000, 1.0f}, Case{1060, 0.4f}, Case{1099, 0.01f}, Case{1100, 0.0f}, Case{1500, 0.0f}}) {
        SCOPED_TRACE(c.now);
        const Predictor::Drawn drawn = predictor.drawOrigin(c.now);
        EXPECT_NEAR(drawn.origin[0], 100.0f + 10.0f * c.share, 1e-4f);
        EXPECT_NEAR(drawn.origin[1], 50.0f - 20.0f * c.share, 1e-4f);
        EXPECT_NEAR(drawn.origin[2], 5.0f * c.share, 1e-4f);
    }
    // A fade time of zero draws the predicted origin with no offset at all, and the share is never
    // divided by zero.
    predictor.correctionFadeMs = 0.0f;
    EXPECT_EQ(predictor.drawOrigin(1000).origin, predictor.lastState.origin);
}

// Prediction must be deterministic: replaying from a saved mid-run state has to land on exactly
// the same origin, which is why the comparisons use EXPECT_EQ rather than a tolerance.
TEST_F(PredictorTest, ReplaysFromTheAcknowledgedStateLikeOneLongRun) {
    // One run of 20 commands equals a prediction of the last 10 on the state after the first 10.
    const std::vector<tlm::net::UserCmd> commands = walking(1000, 20);
    const PsFields start = acknowledgedAt(1000, {0, 0, 0.125f});
    const PlayerState whole = tlm::netgame::predictPlayer(world, start, commands, nullptr, nullptr, -1);
    EXPECT_GT(whole.origin[0], 30.0f);  // walked forward along x

    predictor.predict(world, start, commands, nullptr, 0, -1);
    EXPECT_EQ(predictor.lastState.origin, whole.origin);
    // The history is keyed by command serverTime; 1160 is the tenth command, 1000 + 16·10.
    const PlayerState& tenth = predictor.history.at(1160);
    // The acknowledged state copies origin, velocity and bobCycle from the stored tenth state.
    // These are the fields the replay needs to reproduce the run.
    PsFields ack = acknowledgedAt(1160, tenth.origin);
    ack.velocity = tenth.velocity;
    ack.bobCycle = tenth.bobCycle;
    const std::vector<tlm::net::UserCmd> rest(commands.begin() + 10, commands.end());
    predictor.predict(world, ack, rest, nullptr, 0, -1);
    EXPECT_EQ(predictor.lastState.origin, whole.origin);
    // The first run already predicted 1320, and the replay reaches the same origin for 1320, so
    // the measured error is zero.
    EXPECT_EQ(predictor.lastError, 0.0f);
    // After predict(), history entries older than the acknowledged commandTime are dropped, and
    // the acknowledged time itself stays.
    EXPECT_EQ(predictor.history.begin()->first, 1160);  // older entries trimmed
    EXPECT_EQ(predictor.lastPredictedTime, 1320);
}

// With no commands, predictPlayer returns only the starting state it builds from the acknowledged
// fields and the optional base state.
TEST_F(PredictorTest, ARespawnStartsFromADefaultStateAtTheAcknowledgedOrigin) {
    struct Case {
        PmType base;
        int32_t acknowledged;
        bool keepsBase;
    };
    // A default state is used only when the base was Dead or Spectator and the acknowledged
    // pm_type is 0. A Normal base, or a Dead base still acknowledged with pm_type 6, keeps the
    // base's stance and view height.
    for (const Case c : {Case{PmType::Dead, 0, false}, Case{PmType::Spectator, 0, false}, Case{PmType::Normal, 0, true},
                         Case{PmType::Dead, 6, true}}) {
        SCOPED_TRACE(static_cast<int>(c.base));
        PlayerState base;
        base.pmType = c.base;
        base.stance = Stance::Prone;
        base.currentViewHeight = 11.0f;
        base.deltaYaw = 30.0f;
        PsFields ack = acknowledgedAt(1000, {40, 30, 0.125f}, c.acknowledged);
        ack.velocity = {1, 2, 0};
        ack.bobCycle = 77;
        // In every case origin, velocity and bobCycle come from the acknowledged fields, and
        // deltaYaw is cleared, whichever base is used.
        const PlayerState start = tlm::netgame::predictPlayer(world, ack, {}, &base, nullptr, -1);
        EXPECT_EQ(start.stance, c.keepsBase ? Stance::Prone : Stance::Standing);
        // 60 is the standing view height of the default state; 11 is the base's own value carried
        // over.
        EXPECT_EQ(start.currentViewHeight, c.keepsBase ? 11.0f : 60.0f);
        EXPECT_EQ(static_cast<int32_t>(start.pmType), c.acknowledged);
        EXPECT_EQ(start.origin, ack.origin);
        EXPECT_EQ(start.velocity, ack.velocity);
        EXPECT_EQ(start.bobCycle, 77);
        EXPECT_EQ(start.deltaYaw, 0.0f);
    }
}

// eFlags 0x100 and 0x200 are each run as a case. Movement is frozen, but bookkeeping still runs
// for every command.
TEST_F(PredictorTest, OnATurretHistoryAndErrorsGoOnButThePlayerStays) {
    for (const int32_t flag : {0x100, 0x200}) {
        SCOPED_TRACE(flag);
        predictor.reset();
        lastPredicted(predictor, {3, 0, 0.125f});
        PsFields ack = acknowledgedAt(984, {0, 0, 0.125f});
        ack.eFlags = flag;
        ack.velocity = {200, 0, 0};
        // Despite a velocity of 200 and five forward commands, the player stays at the
        // acknowledged origin with zero velocity.
        const PlayerState& state = predictor.predict(world, ack, walking(984, 5), nullptr, 7000, -1);
        EXPECT_EQ(state.origin, ack.origin);
        EXPECT_EQ(state.velocity, (tlm::game::Vec3{0, 0, 0}));
        // All five commands are still recorded in the history.
        EXPECT_EQ(predictor.history.size(), 5u);
        // The previous prediction for 1000 was at x = 3 and the new one stays at x = 0, so the
        // 3-unit error still starts a correction at now = 7000.
        EXPECT_FLOAT_EQ(predictor.lastError, 3.0f);
        EXPECT_EQ(predictor.correctionTime, 7000);
        // The stateless predictPlayer holds the player in place under the same flags.
        EXPECT_EQ(tlm::netgame::predictPlayer(world, ack, walking(984, 5), nullptr, nullptr, -1).origin, ack.origin);
    }
}

// forward 0 keeps the player still, so only the history size and its keys are being tested.
TEST_F(PredictorTest, TheHistoryKeepsAtMostTheNewest256Commands) {
    const std::vector<tlm::net::UserCmd> commands = walking(1000, 300, 0.0f);
    predictor.predict(world, acknowledgedAt(1000, {0, 0, 0.125f}), commands, nullptr, 0, -1);
    ASSERT_EQ(predictor.history.size(), tlm::netgame::kPredictionHistory);
    // 300 commands minus the 256 kept leaves index 44 as the oldest entry, and the last command as
    // the newest.
    EXPECT_EQ(predictor.history.begin()->first, commands[44].serverTime);
    EXPECT_EQ(predictor.history.rbegin()->first, commands.back().serverTime);
}

TEST_F(PredictorTest, ResetKeepsTheFadeTime) {
    predictor.correctionFadeMs = 250.0f;
    predictor.predict(world, acknowledgedAt(1000, {0, 0, 0.125f}), walking(1000, 3), nullptr, 0, -1);
    predictor.correctionOffset = {1, 1, 1};
    // reset() clears the history, the last state and the correction offset, but keeps
    // correctionFadeMs, which acts as a setting rather than prediction state.
    predictor.reset();
    EXPECT_EQ(predictor.correctionFadeMs, 250.0f);
    EXPECT_TRUE(predictor.history.empty());
    EXPECT_FALSE(predictor.hasLastState);
    EXPECT_EQ(predictor.correctionOffset, (tlm::game::Vec3{0, 0, 0}));
}

// The game client as a connection leaves it, with a snapshot acknowledging `ackTime`.
void receive(tlm::net::GameClient& client, int32_t message, const PsFields& fields) {
    client.state = tlm::net::ClientState::Active;
    client.newest.valid = true;
    client.newest.messageNum = message;
    // The snapshot's serverTime is 50 ms past the acknowledged command time, so it always lies
    // after the command it acknowledges.
    client.newest.serverTime = fields.commandTime + 50;
    client.newest.playerState.clear();
    tlm::netgame::writePs(client.newest.playerState, fields);
}

class PredictionStepTest : public tlm::test::LevelFixture {
protected:
    // Loads a smaller 1024 by 1024 room with only a worldspawn entity. The weapons configstring is
    // the list that weapon names are looked up in when commands are built.
    void SetUp() override {
        tlm::test::MapBuilder map;
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        load(map, {{{"classname", "worldspawn"}}});
        client.configstrings[tlm::netgame::kCsWeapons] = "rifle_mp smg_mp";
    }

    // Each step advances the input clock by 16 ms, sets the movement and buttons, and runs one
    // prediction step, which may send one command.
    void step(float forward = 0.0f, uint32_t buttons = 0) {
        input.nowMs += 16;
        input.forward = forward;
        input.buttons = buttons;
        tlm::netgame::runPredictionStep(state, client, *world, weapon, input);
    }

    tlm::net::GameClient client;
    tlm::netgame::PredictionState state;
    tlm::game::PlayerWeapon weapon;
    tlm::netgame::PredictionInput input;
};

// Before a gamestate no command is sent; Primed sends commands but has nothing to predict; an
// Active client with a snapshot also predicts and moves the view by changes of the delta angles.
TEST_F(PredictionStepTest, NothingBeforeAGamestateThenCommandsWithTheViewLessTheDeltaAngles) {
    client.state = tlm::net::ClientState::Connecting;
    step(1.0f);
    EXPECT_EQ(client.lastCommand(), nullptr);

    // Primed without a snapshot: the command goes out, nothing is predicted.
    client.state = tlm::net::ClientState::Primed;
    state.weaponName = "smg_mp";
    step(1.0f, tlm::netgame::kButtonAttack);
    ASSERT_NE(client.lastCommand(), nullptr);
    // smg_mp is the second name in the weapons configstring and goes out as weapon 2. A full
    // forward of 1.0 becomes forwardMove 127.
    EXPECT_EQ(client.lastCommand()->weapon, 2);
    EXPECT_EQ(client.lastCommand()->forwardMove, 127);
    EXPECT_EQ(client.lastCommand()->buttons, int32_t(tlm::netgame::kButtonAttack));
    EXPECT_FALSE(state.predictor.hasLastState);

    // The server turned the view by 90 degrees of yaw and 120 of pitch.
    PsFields fields;
    fields.delta_angles = {0x5555, 0x4000, 0};
    receive(client, 1, fields);
    state.viewPitch = 10.0f;
    step();
    EXPECT_FLOAT_EQ(state.viewYaw, 90.0f);
    EXPECT_FLOAT_EQ(state.viewPitch, 89.0f);
    const tlm::net::UserCmd* sent = client.lastCommand();
    EXPECT_EQ(sent->angles[1], 0);  // the server adds the delta back
    // Pitch is sent as the 16-bit angle of the view pitch minus the pitch delta, wrapped to
    // 0..0xFFFF.
    EXPECT_EQ(sent->angles[0], (tlm::netgame::makeUserCmd(0, 0, 0, 0, 89.0f, 0, 0).angles[0] - 0x5555) & 0xFFFF);
    EXPECT_TRUE(state.predictor.hasLastState);
    EXPECT_EQ(state.drawTime, input.nowMs);
    step();
    EXPECT_FLOAT_EQ(state.viewYaw, 90.0f);  // only a change of the delta turns the view

    // Intermission shows the server's view angles.
    fields.pm_type = 5;
    fields.viewangles = {5.0f, 200.0f, 0.0f};
    receive(client, 2, fields);
    step();
    EXPECT_FLOAT_EQ(state.viewPitch, 5.0f);
    EXPECT_FLOAT_EQ(state.viewYaw, 200.0f);
}

// Between a new gamestate and its first snapshot the client has no snapshot to read: the
// command takes off the delta angles it remembers, not those of the empty newest snapshot.
TEST_F(PredictionStepTest, BeforeTheFirstSnapshotOfANewGamestateTheRememberedDeltaAnglesAreTakenOff) {
    // The first step records the snapshot's delta angles in state.deltaAngles, which the next
    // steps rely on.
    PsFields fields;
    fields.delta_angles = {0x0100, 0x2000, 0x0030};
    receive(client, 1, fields);
    step();
    ASSERT_EQ(state.deltaAngles, fields.delta_angles);
    const float pitch = state.viewPitch, yaw = state.viewYaw;

    // Bumping gamestateCount marks the new gamestate; the empty snapshot has no player state to
    // take deltas from.
    client.newest = tlm::net::ClientSnapshot{};  // as a new gamestate leaves it
    client.gamestateCount += 1;
    step();
    const tlm::net::UserCmd* sent = client.lastCommand();
    ASSERT_NE(sent, nullptr);
    const tlm::net::UserCmd view = tlm::netgame::makeUserCmd(0, 0, 0, 0, pitch, yaw, 0);
    // Each sent angle is the view's 16-bit angle minus the remembered delta, wrapped to 16 bits,
    // checked for all three axes.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(sent->angles[k], (view.angles[k] - fields.delta_angles[k]) & 0xFFFF) << k;
    EXPECT_FLOAT_EQ(state.viewYaw, yaw) << "no snapshot, no turn";
}

// Prediction state is tied to a client and to its gamestate count: switching either clears
// history, correction and confirmed shots, while the same gamestate keeps them even when command
// time jumps back from 90000 to 100.
TEST_F(PredictionStepTest, ANewGamestateOrClientClearsThePredictionEvenWhenTimeGoesBack) {
    struct Case {
        const char* what;
        int gamestate;
        bool otherClient;
        bool cleared;
    };
    for (const Case c : {Case{"same gamestate", 1, false, false}, Case{"new gamestate", 2, false, true},
                         Case{"new client", 1, true, true}}) {
        SCOPED_TRACE(c.what);
        tlm::net::GameClient other;
        other.configstrings = client.configstrings;
        // `first` is the fixture's client, so the "same gamestate" and "new gamestate" cases reuse
        // the client the first step bound.
        tlm::net::GameClient& first = client;
        first.gamestateCount = 1;
        state = tlm::netgame::PredictionState{};
        PsFields fields;
        fields.commandTime = 90000;
        receive(first, 10, fields);
        step();
        // Markers planted after the first step; they survive only if the second step does not
        // clear the prediction state.
        state.predictor.history[999999] = PlayerState{};
        state.predictor.correctionOffset = {4, 0, 0};
        state.weapon.confirmedShots = 5;

        tlm::net::GameClient& next = c.otherClient ? other : first;
        next.gamestateCount = c.gamestate;
        fields.commandTime = 100;  // a restart: the server time went back
        receive(next, 11, fields);
        // Called directly, without step(), so the input time does not advance between the two
        // snapshots.
        tlm::netgame::runPredictionStep(state, next, *world, weapon, input);
        // In every case the state ends bound to the client it was last run with.
        EXPECT_EQ(state.predictor.history.count(999999) == 0, c.cleared);
        EXPECT_EQ(state.predictor.correctionOffset[0], c.cleared ? 0.0f : 4.0f);
        EXPECT_EQ(state.weapon.confirmedShots, c.cleared ? 0 : 5);
        EXPECT_EQ(state.client, &next);
    }
}

// When a prediction state is attached, networkStep takes the "a" commands out of the received
// queue and sets the weapon name to smg_mp. Without one, every command is left in the queue and
// the name stays empty.
TEST_F(PredictionStepTest, TheNetworkStepGivesTheWeaponCommandToThePrediction) {
    struct Case {
        bool predicting;
        const char* weapon;
        std::vector<std::string> left;
    };
    for (const Case& c : {Case{true, "smg_mp", {"print hi", "cs 3 x"}},
                         Case{false, "", {"a 2", "print hi", "a 0", "cs 3 x"}}}) {
        SCOPED_TRACE(c.predicting);
        client.state = tlm::net::ClientState::Active;
        // Other commands keep their order around the removed ones.
        client.receivedCommands = {"a 2", "print hi", "a 0", "cs 3 x"};
        state = tlm::netgame::PredictionState{};
        tlm::netgame::NetworkStepState network;
        // The prediction pointer is the only thing that differs between the two cases.
        if (c.predicting) network.prediction = &state;
        tlm::netgame::networkStep(client, *world, network, 1000, 900.0, 0, {});
        EXPECT_EQ(state.weaponName, c.weapon);
        EXPECT_EQ(client.receivedCommands, c.left);
    }
}

// For a spectator, the flag in pm_flags decides whether the queued commands are replayed. A
// following spectator still gets a last state, but its history stays empty.
TEST_F(PredictionStepTest, AFollowingSpectatorReplaysNoCommands) {
    for (const bool following : {false, true}) {
        SCOPED_TRACE(following);
        state = tlm::netgame::PredictionState{};
        PsFields fields;
        fields.commandTime = 1;  // before the commands the steps send
        fields.pm_type = 4;
        receive(client, 5, fields);
        // Byte 14 is the third byte of pm_flags, which starts at offset 12 of the player state
        // record.
        if (following) client.newest.playerState[14] = 0x40;  // pm_flags 0x400000
        step(1.0f);
        step(1.0f);
        // commandTime 1 lies before both sent commands, so a spectator that is not following
        // replays them into the history.
        EXPECT_EQ(state.predictor.history.empty(), following);
        EXPECT_TRUE(state.predictor.hasLastState);
    }
}

}  // namespace prediction_test
