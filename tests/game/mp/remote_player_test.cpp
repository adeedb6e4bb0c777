/*
 * Checks how multiplayer player builtins behave depending on which player is self. For a remote
 * client (slots 1 and 2 here), the builtins change only that client's record and its player
 * object. For the local player (slot 0), they fall through to the single-player behaviour, which
 * writes the world's hand-offs. The HandOffs snapshot gathers every value the world hands to its
 * owner, so a test can compare it before and after a remote call. dirty seeds per-life state that
 * a spawn must clear, and expectSpawned checks that it was cleared. Each test calls startMatch
 * first and runs script with playerOf(slot) as self.
 */
#include "game/mp/remote_player.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace remote_player_test {

class RemotePlayerTest : public tlm::test::MpFixture {
protected:
    // The world's hand-offs to its owner, as one comparable record.
    struct HandOffs {
        std::optional<Vec3> localOrigin, localAngles, spawnOrigin, playerOrigin, playerAngles;
        bool viewReset = false;
        bool controlsFrozen = false;
        size_t commands = 0;
        // The defaulted equality compares every member, so one changed hand-off or one extra
        // queued client command makes the two records differ.
        bool operator==(const HandOffs&) const = default;
    };
    // Commands are counted rather than compared, so any command queued by a remote call changes
    // the record.
    HandOffs handOffs() const {
        return {world->outbox.pendingLocalOrigin,  world->outbox.pendingLocalAngles, world->outbox.pendingSpawnOrigin,
                world->weapons.pendingPlayerOrigin, world->weapons.pendingPlayerAngles, world->outbox.viewReset,
                world->ui.controlsFrozen,           world->outbox.clientCommands.size()};
    }

    // Gives the client's player a weapon, frozen controls and per-life leftovers.
    void dirty(size_t slot) {
        // The weapon is set in both the inventory and the object's weapon key, because
        // expectSpawned checks that the inventory is empty and the key reads "none".
        world->inventory(*client(slot).player).owned.insert("kar98k_mp");
        keys::kWeapon.set(*client(slot).player->object, "kar98k_mp");
        client(slot).player->velocity = {5.0f, 0.0f, 0.0f};
        MpClient& c = client(slot);
        c.weaponDisabled = true;
        c.shellShock = {1, 100, 2000};
        // Two empty entries are enough to make the list non-empty for the later emptiness check.
        c.knockbacks.resize(2);
        // expectSpawned checks the sum of these three, which is zero once spawn has reset each of
        // them.
        c.damageTimer = c.damageTimerStart = c.damageFeedback = 30;
        c.damageFeedbackNoDir = true;
        c.controlsFrozen = true;
    }

    // The object's angles keep only the yaw, so (10, 90, 5) becomes (0, 90, 0), while spawnAngles
    // keeps all three components. The counts of 1 assume a single spawn since startMatch.
    void expectSpawned(size_t slot, const Vec3& origin, const Vec3& angles) {
        const MpClient& c = client(slot);
        const tlm::script::Object& o = *c.player->object;
        EXPECT_EQ(o.get("origin").asVector(), origin);
        EXPECT_EQ(o.get("angles").asVector(), (Vec3{0.0f, angles[1], 0.0f}));
        EXPECT_EQ(c.player->velocity, Vec3{});
        EXPECT_TRUE(world->inventory(*c.player).owned.empty());
        EXPECT_EQ(keys::kWeapon.get(o), "none");
        EXPECT_EQ(c.spawnAngles, angles);
        EXPECT_EQ(c.spawnCount, 1);
        EXPECT_EQ(c.spawnAnglesSeq, 1);
        EXPECT_FALSE(c.weaponDisabled);
        EXPECT_EQ(c.shellShock.shock, 0);
        EXPECT_EQ(c.shellShock.duration, 0);
        EXPECT_TRUE(c.knockbacks.empty());
        EXPECT_EQ(c.damageTimer + c.damageTimerStart + c.damageFeedback, 0);
        EXPECT_FALSE(c.damageFeedbackNoDir);
        EXPECT_FALSE(c.controlsFrozen);
    }
};

TEST_F(RemotePlayerTest, SpawnOfARemoteClientLeavesTheWorldAlone) {
    startMatch();
    dirty(1);
    // The world's controls are frozen here so the snapshot can show that a remote spawn does not
    // unfreeze them, unlike the local spawn in the next test.
    world->ui.controlsFrozen = true;
    const HandOffs before = handOffs();
    run("self spawn((1, 2, 3), (10, 90, 5));", playerOf(1));
    EXPECT_EQ(lastError(), "(no error)");
    expectSpawned(1, {1, 2, 3}, {10, 90, 5});
    EXPECT_EQ(handOffs(), before);
    // Spawning client 1 must not count as a spawn of client 2.
    EXPECT_EQ(client(2).spawnCount, 0);
}

// A local spawn gives the pending local angles the full (10, 90, 5), sets the spawn origin and
// view reset, and unfreezes the world's controls.
TEST_F(RemotePlayerTest, SpawnOfTheLocalPlayerSetsEveryHandOff) {
    startMatch();
    dirty(0);
    world->ui.controlsFrozen = true;
    run("self spawn((4, 5, 6), (10, 90, 5));", playerOf(0));
    expectSpawned(0, {4, 5, 6}, {10, 90, 5});
    EXPECT_EQ(world->outbox.pendingLocalOrigin, (Vec3{4, 5, 6}));
    EXPECT_EQ(world->outbox.pendingLocalAngles, (Vec3{10, 90, 5}));
    EXPECT_EQ(world->outbox.pendingSpawnOrigin, (Vec3{4, 5, 6}));
    EXPECT_TRUE(world->outbox.viewReset);
    EXPECT_FALSE(world->ui.controlsFrozen);

    // Without angles the view turns to (0, 0, 0).
    run("self spawn((7, 8, 9));", playerOf(2));
    // Slot 2 is a remote client, so the missing angles show up in its own record rather than in
    // the hand-offs.
    EXPECT_EQ(client(2).spawnAngles, Vec3{});
    EXPECT_EQ(client(2).player->object->get("angles").asVector(), Vec3{});
}

// When self is not a current client's player, for example the level, spawn creates an entity. The
// new entity is appended to world->entities, and its object is the value returned to script.
TEST_F(RemotePlayerTest, SpawnOfAnythingElseIsTheEntitySpawn) {
    startMatch();
    const size_t entities = world->entities.size();
    run("level.made = spawn(\"script_origin\", (1, 2, 3));", Value(world->vm.level));
    ASSERT_EQ(world->entities.size(), entities + 1);
    const Entity& made = *world->entities.back();
    EXPECT_EQ(made.classname, "script_origin");
    EXPECT_EQ(world->vm.level->get("made").asObject(), made.object);
    // A player whose client has left is no client's player any more.
    Entity& gone = *client(2).player;
    // A state of 0 marks the client as gone, so the same call on its old player entity now creates
    // an entity instead of respawning the client.
    client(2).state = 0;
    run("self spawn(\"script_origin\");", Value(gone.object));
    EXPECT_EQ(world->entities.size(), entities + 2);
    EXPECT_EQ(client(2).spawnCount, 0);
    // A bad origin fails before anything changes.
    EXPECT_EQ(errorOf("self spawn(\"here\");", playerOf(1)), "type string is not a vector");
    // The type error on the origin leaves the spawn count at 0.
    EXPECT_EQ(client(1).spawnCount, 0);
}

TEST_F(RemotePlayerTest, PlayerStateOfARemoteClient) {
    startMatch();
    struct Case {
        const char* statement;
        bool clientFrozen;
        std::optional<Vec3> spawnAngles;
    };
    // The cases run in order on the same client, so freezecontrols(0) is checked right after
    // freezecontrols(1) has frozen it. Only setplayerangles bumps spawnAnglesSeq.
    const Case cases[] = {
        {"self freezecontrols(1);", true, std::nullopt},
        {"self freezecontrols(0);", false, std::nullopt},
        {"self setorigin((1, 2, 3));", false, std::nullopt},
        {"self setplayerangles((10, 20, 30));", false, Vec3{10, 20, 30}},
        {"self setblur(2, 1);", false, std::nullopt},
        {"self setreverb(\"snd_enveffectsprio_level\", \"underpass\", 1, 0.5, 0);", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Unfreezing before each snapshot means a remote freezecontrols(1) that touched the world
        // would show up as a difference.
        world->ui.controlsFrozen = false;
        const HandOffs before = handOffs();
        const int32_t seq = client(1).spawnAnglesSeq;
        run(c.statement, playerOf(1));
        EXPECT_EQ(lastError(), "(no error)") << c.statement;
        EXPECT_EQ(handOffs(), before) << c.statement;
        EXPECT_EQ(client(1).controlsFrozen, c.clientFrozen) << c.statement;
        EXPECT_EQ(client(1).spawnAnglesSeq, seq + (c.spawnAngles ? 1 : 0)) << c.statement;
        if (c.spawnAngles) EXPECT_EQ(client(1).spawnAngles, *c.spawnAngles);
    }
    // The player's own fields change as the single-player body left them.
    const tlm::script::Object& bob = *client(1).player->object;
    // The given origin (1, 2, 3) is stored one unit higher in z, as the local pending origin is in
    // the next test. The angles keep only yaw 20.
    EXPECT_EQ(bob.get("origin").asVector(), (Vec3{1, 2, 4}));
    EXPECT_EQ(bob.get("angles").asVector(), (Vec3{0, 20, 0}));
}

// For the local player, freezecontrols sets the world's UI flag instead of the client's. The
// angles go to the weapons' pending angles without bumping spawnAnglesSeq, and setblur queues
// exactly one command.
TEST_F(RemotePlayerTest, PlayerStateOfTheLocalPlayerIsTheSinglePlayerBody) {
    startMatch();
    run("self freezecontrols(1); self setorigin((1, 2, 3)); self setplayerangles((10, 20, 30)); self setblur(2, 1);",
        playerOf(0));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_TRUE(world->ui.controlsFrozen);
    EXPECT_FALSE(client(0).controlsFrozen);
    EXPECT_EQ(world->weapons.pendingPlayerOrigin, (Vec3{1, 2, 4}));
    EXPECT_EQ(world->weapons.pendingPlayerAngles, (Vec3{10, 20, 30}));
    EXPECT_EQ(client(0).spawnAnglesSeq, 0);
    EXPECT_EQ(takeCommands().size(), 1u);  // the blur
}

TEST_F(RemotePlayerTest, StanceFromTheViewHeight) {
    startMatch();
    // Worked boundaries: a view height of 41 or more gives stand, 12 to 40 gives crouch, and 11
    // gives prone.
    const std::pair<int32_t, const char*> cases[] = {
        {40, "crouch"}, {12, "crouch"}, {11, "prone"}, {60, "stand"}, {41, "stand"},
    };
    client(1).animInput.valid = true;
    for (const auto& [height, stance] : cases) {
        client(1).animInput.movement.viewHeight = height;
        EXPECT_EQ(eval("self getstance()", playerOf(1)).toString(), stance) << height;
    }
    // Before the first command the client stands.
    client(1).animInput.valid = false;
    // A height of 11 would give prone with valid input, so the "stand" result comes from the
    // invalid input alone.
    client(1).animInput.movement.viewHeight = 11;
    EXPECT_EQ(eval("self getstance()", playerOf(1)).toString(), "stand");
}

TEST_F(RemotePlayerTest, AnglesAndSightsOfRemoteClients) {
    startMatch();
    client(1).player->object->set("angles", Value(Vec3{1, 2, 3}));
    EXPECT_EQ(eval("self getplayerangles()", playerOf(1)).asVector(), (Vec3{1, 2, 3}));
    // An angles field that is not a vector reads back as the zero vector instead of raising an
    // error.
    client(1).player->object->set("angles", Value(7));
    EXPECT_EQ(eval("self getplayerangles()", playerOf(1)).asVector(), Vec3{});
    world->localInput.inputAngles = {4, 5, 6};
    EXPECT_EQ(eval("self getplayerangles()", playerOf(0)).asVector(), (Vec3{4, 5, 6}));

    // A remote client's ads flag maps to exactly 1.0 or 0.0, while the local player reports the
    // world's fraction as is.
    client(2).animInput.ads = true;
    EXPECT_EQ(eval("self playerads()", playerOf(2)), Value(1.0f));
    client(2).animInput.ads = false;
    EXPECT_EQ(eval("self playerads()", playerOf(2)), Value(0.0f));
    world->localInput.inputAdsFraction = 0.25f;
    EXPECT_EQ(eval("self playerads()", playerOf(0)), Value(0.25f));
}

TEST_F(RemotePlayerTest, FixedAnswersWrapOnlyRegisteredNames) {
    startMatch();
    // A single-player body registered before the multiplayer wraps.
    world->vm.registerBuiltin("isfiring", [](tlm::script::CallContext&) { return Value(int32_t{1}); });
    registerRemotePlayerBuiltins(*world);
    EXPECT_EQ(eval("self isfiring()", playerOf(1)), Value(int32_t{0}));
    EXPECT_EQ(eval("self isfiring()", playerOf(0)), Value(int32_t{1}));
    EXPECT_EQ(eval("self isfiring()", Value(world->vm.level)), Value(int32_t{1}));
    // getnormalizedmovement has a single-player body from the start.
    world->localInput.inputMove = {127, 0};
    // The remote client gets a zero vector even though the world's input holds a full forward move
    // of 127.
    EXPECT_EQ(eval("self getnormalizedmovement()", playerOf(2)).asVector(), Vec3{});
    EXPECT_GT(eval("self getnormalizedmovement()", playerOf(0)).asVector()[0], 0.0f);
}

TEST_F(RemotePlayerTest, StanceBitsAndViewKicksOfRemoteClientsLeaveTheLocalPlayerAlone) {
    startMatch();
    // Preset move flags and damage feedback let the remote calls be shown to leave the world's
    // values exactly as they were.
    world->localInput.playerMoveFlags = 0x3;
    world->combat.damageFeedbackAmount = 4;
    world->combat.damageFeedbackDirection = {1, 2, 3};
    run("self allowprone(0); self allowleanleft(0); self viewkick(50, (9, 9, 9));", playerOf(1));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(world->localInput.playerMoveFlags, 0x3u);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 4);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{1, 2, 3}));

    client(0).player->object->set("maxhealth", int32_t{100});
    run("self allowprone(0); self viewkick(50, (9, 9, 9));", playerOf(0));
    // The local allowprone(0) ORs kMoveFlagNoProne into the existing flags and keeps 0x3.
    EXPECT_EQ(world->localInput.playerMoveFlags, 0x3u | kMoveFlagNoProne);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 50);
    // The local player's stance comes from the world's input.
    world->localInput.inputStance = Stance::Prone;
    EXPECT_EQ(eval("self getstance()", playerOf(0)).toString(), "prone");
    world->localInput.weaponState = 3;
    EXPECT_EQ(eval("self isfiring()", playerOf(0)), Value(int32_t{1}));
    EXPECT_EQ(eval("self isfiring()", playerOf(1)), Value(int32_t{0}));
}

TEST_F(RemotePlayerTest, PlayerLinksOfRemoteClientsLeaveTheHostsLinkAlone) {
    startMatch();
    run("level.pole = spawn(\"script_origin\", (0, 0, 0)); level.mast = spawn(\"script_origin\", (0, 0, 9));",
        Value(world->vm.level));
    // The host link uses a view fraction of 0.5 and is not absolute, so each remote call below
    // must leave all three of these values as they are.
    run("self playerlinktodelta(level.pole, \"\", 0.5);", playerOf(0));
    ASSERT_TRUE(world->motion.playerLink.has_value());
    // The pole's parent id is kept so the checks can tell that the link was not moved to the mast.
    const int32_t pole = world->motion.playerLink->parent;
    for (const char* statement : {"self playerlinktodelta(level.mast);", "self playerlinktoabsolute(level.mast);",
                                  "self unlink();"}) {
        run(statement, playerOf(1));
        EXPECT_EQ(lastError(), "(no error)") << statement;
        ASSERT_TRUE(world->motion.playerLink.has_value()) << statement;
        EXPECT_EQ(world->motion.playerLink->parent, pole) << statement;
        EXPECT_EQ(world->motion.playerLink->viewFraction, 0.5f) << statement;
        EXPECT_FALSE(world->motion.playerLink->absolute) << statement;
    }
    // Without a host link, a remote client's link makes none.
    world->motion.playerLink.reset();
    // A remote link must not create a host link where none exists.
    run("self playerlinktodelta(level.mast);", playerOf(2));
    EXPECT_FALSE(world->motion.playerLink.has_value());
}

}  // namespace remote_player_test
