// Turrets in a multiplayer match: a client's use through the swap, the stale check, the host,
// the release at disconnect and spawn, the use search and hints, no knockback on a turret,
// and the mirror of a remote server.

#include "game/mp/client_triggers.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/mp/remote_fixture.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_setup.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"
#include "turret_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tlm::test {
namespace {

using game::Vec3;

// The mg42 turret "gun" at (50, 0, 0) facing +x in the fixture match: "Ann" the host in
// slot 0, "Bob" and "Cid" remote in slots 1 and 2, all playing at the origin looking at it.
class MpTurretTest : public MpFixture {
protected:
    void SetUp() override { startTurretMatch(); }

    // The model with turret bones and the mg42 weapon file are registered before startPlaying. The
    // turret is spawned and set up afterwards in the running match, and all three players are
    // placed at the origin.
    void startTurretMatch() {
        addTestModel(folder, "mg", turretBones(true));
        folder.add("weapons/mp/mg42", weaponFile(kMg42Keys));
        startPlaying();
        gun = world->spawnEntity("misc_turret");
        gun->object->set("model", std::string("xmodel/mg"));
        gun->object->set("origin", Vec3{50, 0, 0});
        gun->object->set("angles", Vec3{0, 0, 0});
        game::initTurret(*world, *gun, "mg42");
        for (size_t slot = 0; slot < 3; ++slot) playerEntity(slot).object->set("origin", Vec3{0, 0, 0});
        notes = std::make_shared<std::vector<std::string>>();
        // The hook records only notifications sent to the gun's object, so tests can compare exact
        // event sequences for the turret.
        world->vm.notifyHook = [this](const script::ObjectPtr& o, const std::string& event,
                                      const std::vector<script::Value>&) {
            if (o == gun->object) notes->push_back(event);
        };
    }

    game::TurretState& t() { return *gun->turret; }
    // Bob takes the gun with a use press aimed at it.
    void bobTakes() {
        // Setting useTarget to the gun's entity number aims Bob's press at it without running the
        // use search.
        client(1).useTarget = gun->number;
        ASSERT_TRUE(game::mpClientTurret(*world, 1, true));
        ASSERT_TRUE(game::mpClientOnTurret(*world, 1));
        // Later checks then see only the events that follow the mount.
        notes->clear();
    }

    game::Entity* gun = nullptr;
    std::shared_ptr<std::vector<std::string>> notes;
};

TEST_F(MpTurretTest, AClientTakesFiresAndLeavesWithoutTouchingTheHostsFields) {
    const game::PlayerTurretUse hostUse = world->turrets.player;
    client(1).useTarget = gun->number;
    EXPECT_TRUE(game::mpClientTurret(*world, 1, true));
    EXPECT_TRUE(t().inUse);
    EXPECT_EQ(t().owner, playerEntity(1).object);
    EXPECT_EQ(*notes, std::vector<std::string>{"turretownerchange"});
    uint32_t bits = 0;
    int32_t fire = 0;
    // Right after mounting, the use query reports the gun, the prone bit and a fire value of 1.
    EXPECT_EQ(game::mpClientTurretUse(*world, 1, bits, fire), gun);
    EXPECT_EQ(bits, uint32_t(game::kPlayerTurretProne));
    EXPECT_EQ(fire, 1);
    EXPECT_EQ(world->player, &playerEntity(0));
    EXPECT_TRUE(world->turrets.player == hostUse);
    EXPECT_FALSE(world->outbox.playerReturn.pending);

    // A step without a use press cannot toggle the turret, so it returns false. The held attack
    // sets turretFire to 2 for that step.
    client(1).buttons = 0x1;  // attack
    EXPECT_FALSE(game::mpClientTurret(*world, 1, false));
    EXPECT_EQ(client(1).turretUse.turretFire, 2) << "fired this frame";
    // Cid in slot 2 is on no turret, so the query returns null and writes 0 into bits.
    EXPECT_EQ(game::mpClientTurretUse(*world, 2, bits, fire), nullptr);
    EXPECT_EQ(bits, 0u);

    notes->clear();
    // A use press while mounted releases the turret. The release notifies turret_deactivate before
    // turretownerchange.
    EXPECT_TRUE(game::mpClientTurret(*world, 1, true)) << "a press on the turret lets go";
    EXPECT_FALSE(t().inUse);
    EXPECT_FALSE(game::mpClientOnTurret(*world, 1));
    EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange"}));
    EXPECT_FALSE(world->outbox.playerReturn.pending) << "the host's turret exit stays untouched";
}

// Each case breaks one condition for taking the turret. Each must leave the turret free, Bob's use
// record at its default and no notification sent.
TEST_F(MpTurretTest, WhoCannotTakeTheTurret) {
    struct Case {
        const char* who;
        const char* sessionstate;
        int32_t health;
        bool press;
        bool aimAtGun;
    };
    const Case cases[] = {
        {"dead", "playing", 0, true, true},
        {"spectator", "spectator", 100, true, true},
        {"no press", "playing", 100, false, true},
        {"aimed at nothing", "playing", 100, true, false},
    };
    // Each case sets sessionstate, health and the use target, so no field from an earlier case
    // carries into the next.
    for (const Case& c : cases) {
        playerEntity(1).object->set("sessionstate", c.sessionstate);
        playerEntity(1).object->set("health", c.health);
        client(1).useTarget = c.aimAtGun ? gun->number : -1;
        EXPECT_FALSE(game::mpClientTurret(*world, 1, c.press)) << c.who;
        EXPECT_FALSE(t().inUse) << c.who;
        EXPECT_TRUE(client(1).turretUse == game::PlayerTurretUse{}) << c.who;
        EXPECT_TRUE(notes->empty()) << c.who;
    }
}

// Bob's use record still names the gun, but the turret's owner has been set to an actor. The next
// step without a press finds the use stale and clears it, and the actor keeps ownership.
TEST_F(MpTurretTest, ATurretTakenByAnActorDropsTheClientsUse) {
    bobTakes();
    game::Entity* actor = world->spawnEntity("actor_axis_rifle");
    t().owner = actor->object;
    // TLM_NET_TRACE turns on the trace line checked below. It is unset again before the asserts so
    // that later tests print nothing.
    setenv("TLM_NET_TRACE", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(game::mpClientTurret(*world, 1, false));
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("TLM_NET_TRACE");
    EXPECT_EQ(out, "NETTRACE turret client=1 stale use state cleared (bits 100, owner other)\n");
    EXPECT_TRUE(client(1).turretUse == game::PlayerTurretUse{});
    EXPECT_EQ(t().owner, actor->object) << "the actor keeps it";
}

// Slot 0 is the host, so its answers come from world->turrets.player rather than a client record.
// Once the gun entity is freed, the host no longer counts as mounted. A slot beyond the three
// players answers false.
TEST_F(MpTurretTest, TheHostIsAnsweredFromTheWorld) {
    world->turrets.player.turretEntity = gun->object;
    world->turrets.player.turretFlags = game::kPlayerTurretCrouch;
    world->turrets.player.turretFire = 2;
    EXPECT_TRUE(game::mpClientOnTurret(*world, 0));
    uint32_t bits = 0;
    int32_t fire = 0;
    EXPECT_EQ(game::mpClientTurretUse(*world, 0, bits, fire), gun);
    EXPECT_EQ(bits, uint32_t(game::kPlayerTurretCrouch));
    EXPECT_EQ(fire, 2);
    world->freeEntity(*gun);
    EXPECT_FALSE(game::mpClientOnTurret(*world, 0)) << "a freed turret is no longer in use";
    EXPECT_FALSE(game::mpClientOnTurret(*world, 9)) << "no such slot";
}

// Releasing Cid, who holds nothing, sends no notification. Releasing Bob notifies, clears the
// owner, sets userStance back to -1 and resets his use record.
TEST_F(MpTurretTest, ReleaseNotifiesOnlyForAUser) {
    game::mpClientTurretRelease(*world, 2);
    EXPECT_TRUE(notes->empty());
    bobTakes();
    game::mpClientTurretRelease(*world, 1);
    EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange"}));
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(t().owner, nullptr);
    EXPECT_EQ(t().userStance, -1);
    EXPECT_TRUE(client(1).turretUse == game::PlayerTurretUse{});
}

// Both a scripted spawn and a disconnect release Bob's turret with the same two notifications.
TEST_F(MpTurretTest, DisconnectAndSpawnLetGo) {
    struct Case {
        const char* what;
        std::string statement;  // run with Bob as self; empty: disconnect
    };
    const Case cases[] = {{"spawn", "self spawn((0, 0, 0), (0, 90, 0));"}, {"disconnect", ""}};
    for (const Case& c : cases) {
        bobTakes();
        // An empty statement selects the disconnect path.
        if (c.statement.empty()) game::mpDisconnect(*world, 1);
        else run(c.statement, playerOf(1));
        EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange"})) << c.what;
        EXPECT_FALSE(t().inUse) << c.what;
        notes->clear();
    }
}

// The host mounts through the single-player path, then a scripted spawn releases the turret.
// Unlike a release by use press, the spawn leaves no pending return position for the host.
TEST_F(MpTurretTest, TheHostsSpawnLeavesItsTurretAndDropsTheExit) {
    // playerUseTurret clamps the view from the input angles, so they are fixed before mounting.
    world->localInput.inputAngles = {0, 0, 0};
    game::playerUseTurret(*world, *gun);
    notes->clear();
    run("self spawn((0, 0, 0), (0, 90, 0));", playerOf(0));
    EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange"}));
    EXPECT_FALSE(world->turrets.player.onTurret());
    EXPECT_FALSE(world->outbox.playerReturn.pending);
}

// mpClientTriggers runs the use search for every client. Bob, at the origin with yaw 0, faces the
// gun 50 units ahead and gets its use hint. Cid is moved away so only Bob finds the turret.
TEST_F(MpTurretTest, TheClientStepFindsTheTurretTakesItAndShowsTheDropHint) {
    client(1).viewAngles = {0, 0, 0};
    client(2).player->object->set("origin", Vec3{0, 500, 0});  // Cid looks elsewhere
    game::mpClientTriggers(*world);
    EXPECT_EQ(client(1).useTarget, gun->number);
    EXPECT_EQ(client(1).cursorHintWeapon, "mg42");
    EXPECT_EQ(client(1).hintString, "PLATFORM_USEMG");

    // A held use button on the step where the gun is the use target mounts Bob. The target is then
    // cleared and the hint becomes the drop hint.
    client(1).buttons = 0x20;  // use
    game::mpClientTriggers(*world);
    EXPECT_TRUE(game::mpClientOnTurret(*world, 1));
    EXPECT_EQ(client(1).useTarget, -1) << "a client on a turret has no use target";
    EXPECT_EQ(client(1).hintString, "PLATFORM_DROPMG");

    // A step with no button held leaves Bob mounted. Only the later press lets go.
    client(1).buttons = 0;
    game::mpClientTriggers(*world);
    EXPECT_TRUE(game::mpClientOnTurret(*world, 1));
    client(1).buttons = 0x20;
    game::mpClientTriggers(*world);
    EXPECT_FALSE(game::mpClientOnTurret(*world, 1)) << "the press let go";
}

// The mounted case runs first. The second pass releases Bob, so the same 10 points of damage from
// direction (1, 0, 0) must then produce exactly one knockback.
TEST_F(MpTurretTest, NoKnockbackOnATurret) {
    for (const bool onTurret : {true, false}) {
        if (onTurret) bobTakes();
        else game::mpClientTurretRelease(*world, 1);
        client(1).knockbacks.clear();
        run("self finishplayerdamage(undefined, undefined, 10, 0, \"MOD_RIFLE_BULLET\", \"kar\", (0, 0, 0), (1, 0, 0), "
            "\"torso_upper\");",
            playerOf(1));
        EXPECT_EQ(client(1).knockbacks.size(), onTurret ? 0u : 1u) << onTurret;
    }
}

// The mirror of a remote server with the mg42 turret at (100, 0, 0).
class MpRemoteTurretTest : public RemoteMirrorFixture {
protected:
    // The turret is spawned and set up with yaw 90 before startMirror, so the mirror starts with
    // it already present.
    void SetUp() override {
        RemoteMirrorFixture::SetUp();
        addTestModel(folder, "mg", turretBones(true));
        folder.add("weapons/mp/mg42", weaponFile(kMg42Keys));
        gun = world->spawnEntity("misc_turret");
        gun->object->set("model", std::string("xmodel/mg"));
        gun->object->set("origin", Vec3{100, 0, 0});
        gun->object->set("angles", Vec3{0, 90, 0});
        game::initTurret(*world, *gun, "mg42");
        startMirror();
    }
    game::TurretState& t() { return *gun->turret; }
    game::Entity* gun = nullptr;
};

// The 0x4 bit is not a turret bit, so mpSetRemoteTurret must keep it: it ORs in the turret bits
// 0x300 to give 0x304 and later removes only those. Mounting also restores the narrowed right arc
// and centres the yaw clamp on the gun's 90 degrees, with a range of 45.
TEST_F(MpRemoteTurretTest, TheSnapshotPutsTheLocalPlayerOnAndOff) {
    game::PlayerTurretUse& use = world->turrets.player;
    use.turretFlags = 0x4;  // not a turret bit
    t().rightArc = -1.0f;   // narrowed: the set-up arcs come back
    game::mpSetRemoteTurret(*world, gun, 0x300, 2);
    EXPECT_EQ(use.turretEntity, gun->object);
    EXPECT_EQ(use.turretFlags, 0x304);
    EXPECT_EQ(use.turretFire, 2);
    EXPECT_TRUE(t().inUse);
    EXPECT_EQ(t().owner, world->player->object);
    EXPECT_EQ(t().rightArc, t().defaultRightArc);
    EXPECT_FLOAT_EQ(use.viewClamp[1], 90.0f);
    EXPECT_FLOAT_EQ(use.viewClamp[3], 45.0f);

    // Zero flags unmount the local player. The turret entity, turret bits and fire value are
    // cleared and the turret is freed.
    game::mpSetRemoteTurret(*world, gun, 0, 0);
    EXPECT_EQ(use.turretEntity, nullptr);
    EXPECT_EQ(use.turretFlags, 0x4);
    EXPECT_EQ(use.turretFire, 0);
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(t().owner, nullptr);
}

// With 0x100 set, the turret counts as the local player's own, and the loop alias gets the _plr
// form. The stop alias stays plain in both cases, and empty aliases clear the loop sound.
TEST_F(MpRemoteTurretTest, FireSoundsTakeThePlayerAliasOnlyOnOnesOwnTurret) {
    struct Case {
        bool mine;
        const char* loop;
    };
    for (const Case c : {Case{true, "mg_loop_plr"}, Case{false, "mg_loop"}}) {
        game::mpSetRemoteTurret(*world, gun, c.mine ? 0x100 : 0, 1);
        played.clear();
        game::mpSetRemoteTurretSound(*world, *gun, "mg_loop", "mg_stop");
        EXPECT_EQ(t().loopSound, c.loop) << c.mine;
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front().alias, "mg_stop") << "no player stop alias in the weapon";
        game::mpSetRemoteTurretSound(*world, *gun, "", "");
        EXPECT_EQ(t().loopSound, "") << c.mine;
    }
}

// With remoteMirror off, mounting and firing do nothing. Once it is back on, the same fire call
// plays the shot's sound.
TEST_F(MpRemoteTurretTest, MirrorOperationsNeedAMirror) {
    world->mpState->remoteMirror = false;
    game::mpSetRemoteTurret(*world, gun, 0x100, 1);
    EXPECT_EQ(world->turrets.player.turretEntity, nullptr);
    played.clear();
    game::mpRemoteTurretFire(*world, *gun);
    EXPECT_TRUE(played.empty());
    world->mpState->remoteMirror = true;
    game::mpRemoteTurretFire(*world, *gun);
    EXPECT_FALSE(played.empty()) << "the shot's sound";
}

}  // namespace
}  // namespace tlm::test
