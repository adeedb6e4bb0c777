/*
 * Tests the multiplayer body-animation pass that mpPlayersFrame runs over the client slots, and
 * the free functions for play commands, death animations, animation lengths and who is drawn. The
 * fixture starts a five-slot match with the player animation files and two weapons. step runs one
 * pass and then moves level time on by 50 ms. Tests raise flags in a client's animInput before a
 * step, then read node goal weights from the entity's animation state and fields of the client's
 * anim record. All slots draw from the one random value in mpState, so the order of the draws
 * decides each pick.
 */
#include "game/anim/animtree.hpp"
#include "game/mp/anim_context.hpp"
#include "game/mp/body_anim.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/object_keys.hpp"
#include "mp_fixture.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace body_anim_test {

using tlm::game::Entity;
using tlm::game::mpPlayersFrame;

// Some tests call SetUp again inside a loop, so each case starts from a freshly started match.
class BodyAnim : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(5);
        tlm::test::addPlayerAnimFiles(folder);
        folder.add("weapons/mp/kar", tlm::test::weaponFile({{"playerAnimType", "rifle"}, {"worldModel", "xmodel/kar_world"}}));
        folder.add("weapons/mp/colt", tlm::test::weaponFile({{"playerAnimType", "pistol"}}));
        // Starting at 1000 means a busy-until time set by an event is never 0, and the tests read
        // 0 as untouched.
        world->levelTime = 1000;
    }

    int node(const char* name) { return world->animLibrary.tree("multiplayer")->find(name); }
    // nodes.at turns an index outside the node list into a test failure rather than a read past
    // the end.
    float goal(const Entity& e, const char* name) { return e.animState->nodes.at(static_cast<size_t>(node(name))).goalWeight; }

    // One multiplayer frame's pass, then 50 ms on.
    void step() {
        mpPlayersFrame(*world);
        // Time moves on only after the pass, so a now taken before step() is the level time of the
        // frame that reads the event.
        world->levelTime += 50;
    }

    // The first test shows that this input gives the run move type.
    void run(size_t slot) {
        tlm::game::MpAnimInput& input = client(slot).animInput;
        input.valid = true;
        input.movement.speed = 100;
        input.movement.forward = 1;
    }
};

TEST_F(BodyAnim, TheLegsItemOfTheMoveTypeIsPlayedOnce) {
    Entity& e = occupy(1, "playing");
    step();
    ASSERT_NE(e.animState, nullptr);
    EXPECT_EQ(e.animTree, "multiplayer");
    EXPECT_EQ(goal(e, "stand_idle"), 1.0f);
    EXPECT_EQ(client(1).anim.moveType, "idle");
    EXPECT_EQ(client(1).anim.legsNode, node("stand_idle"));
    const tlm::game::PaItem* item = client(1).anim.legsItem;
    ASSERT_NE(item, nullptr);
    // The value must have left 0x2545F491, the starting seed named in ClientsShareOneSeed, so the
    // first frame drew once. The next frame keeps both the item and the value.
    const uint32_t seed = world->mpState->animRandom;
    EXPECT_NE(seed, 0x2545F491u);
    step();
    EXPECT_EQ(client(1).anim.legsItem, item);
    EXPECT_EQ(world->mpState->animRandom, seed);  // not chosen again

    run(1);
    step();
    EXPECT_EQ(client(1).anim.moveType, "run");
    EXPECT_EQ(goal(e, "stand_idle"), 0.0f);  // knobbed by the run animation
}

TEST_F(BodyAnim, AnEntityOverAnotherTreeGetsTheMultiplayerTree) {
    folder.add("animtrees/other.atr", "stand_idle");
    Entity& e = occupy(1, "playing");
    // The other tree also has stand_idle, yet the pass moves the entity back onto the multiplayer
    // tree.
    world->useAnimTree(e, "other");
    step();
    EXPECT_EQ(e.animTree, "multiplayer");
    EXPECT_EQ(e.animState->tree, world->animLibrary.tree("multiplayer"));
}

TEST_F(BodyAnim, ATorsoOnlyEventLeavesTheLegsAlone) {
    Entity& e = occupy(1, "playing");
    step();
    const tlm::game::PaItem* legs = client(1).anim.legsItem;
    client(1).animInput.reload = true;
    const int64_t now = world->levelTime;
    step();
    // The pass consumes an event flag once it has read it.
    EXPECT_FALSE(client(1).animInput.reload);
    EXPECT_EQ(goal(e, "reload_torso"), 1.0f);
    EXPECT_TRUE(client(1).anim.torsoPlaying);
    EXPECT_EQ(client(1).anim.torsoBusyUntil, now + 500);  // the animation's own length
    EXPECT_EQ(client(1).anim.legsBusyUntil, 0);
    EXPECT_EQ(client(1).anim.legsItem, legs);
    EXPECT_EQ(goal(e, "stand_idle"), 1.0f);

    while (world->levelTime < now + 500) step();
    // The last pass in the loop ran at now + 450 and the torso still plays, so it is held while
    // level time is below torsoBusyUntil.
    EXPECT_TRUE(client(1).anim.torsoPlaying);
    step();  // now == now + 500: the torso is cleared
    EXPECT_FALSE(client(1).anim.torsoPlaying);
    EXPECT_EQ(goal(e, "torso"), 0.0f);
}

// In both cases shell shock takes the legs for 300 ms and drops their item. A running reload keeps
// the torso, and only a free torso ends at weight 0.
TEST_F(BodyAnim, ABothPartClearsTheTorsoOnlyWhenItIsFree) {
    for (const bool busy : {true, false}) {
        SetUp();
        Entity& e = occupy(1, "playing");
        step();
        if (busy) {
            client(1).animInput.reload = true;
            step();
        }
        client(1).animInput.shellShock = true;
        const int64_t now = world->levelTime;
        step();
        EXPECT_EQ(goal(e, "shock_both"), 1.0f) << busy;
        EXPECT_EQ(goal(e, "torso"), busy ? 1.0f : 0.0f) << busy;
        EXPECT_EQ(client(1).anim.torsoPlaying, busy) << busy;
        EXPECT_EQ(client(1).anim.legsBusyUntil, now + 300) << busy;
        EXPECT_EQ(client(1).anim.legsItem, nullptr) << busy;
        EXPECT_EQ(client(1).anim.legsNode, node("shock_both")) << busy;
    }
}

// Running turns fire into fire_both, which holds only the legs, for 200 ms; idle gives fire_torso,
// which holds only the torso, for 100 ms.
TEST_F(BodyAnim, FiringChoosesByTheMoveTypeAndSetsFiring) {
    struct Case {
        bool running;
        const char* anim;
        int64_t legsBusy;   // from the event's frame; -1 untouched
        int64_t torsoBusy;  // from the event's frame; -1 untouched
    };
    for (const Case& c : {Case{true, "fire_both", 200, -1}, Case{false, "fire_torso", -1, 100}}) {
        SetUp();
        Entity& e = occupy(1, "playing");
        if (c.running) run(1);
        step();
        client(1).animInput.fire = true;
        const int64_t now = world->levelTime;
        step();
        EXPECT_EQ(goal(e, c.anim), 1.0f) << c.anim;
        EXPECT_EQ(client(1).anim.legsBusyUntil, c.legsBusy < 0 ? 0 : now + c.legsBusy) << c.anim;
        EXPECT_EQ(client(1).anim.torsoBusyUntil, c.torsoBusy < 0 ? 0 : now + c.torsoBusy) << c.anim;
    }
}

TEST_F(BodyAnim, ALegsEventHoldsTheLegsUntilTheFrameThatReachesItsEnd) {
    Entity& e = occupy(1, "playing");
    step();
    client(1).animInput.jump = true;
    const int64_t start = world->levelTime;
    step();
    EXPECT_EQ(goal(e, "jump_legs"), 1.0f);
    EXPECT_EQ(client(1).anim.legsBusyUntil, start + 600);
    EXPECT_EQ(client(1).anim.legsItem, nullptr);
    while (world->levelTime + 49 < start + 600) step();
    // The loop above stops at the first level time whose 50 ms frame reaches start + 600, which is
    // start + 600 itself. Its last pass ran at start + 550, while the legs item was still empty.
    EXPECT_EQ(client(1).anim.legsItem, nullptr);
    EXPECT_EQ(goal(e, "stand_idle"), 0.0f);
    EXPECT_EQ(world->levelTime, start + 600);  // with 50 ms frames the first such frame is the end
    // This pass runs at a level time equal to legsBusyUntil, which frees the legs and brings the
    // idle item back.
    step();
    EXPECT_NE(client(1).anim.legsItem, nullptr);
    EXPECT_EQ(goal(e, "stand_idle"), 1.0f);
}

TEST_F(BodyAnim, ClientsShareOneSeed) {
    // The seed 0x2545F491 advanced as seed * 1103515245 + 12345: 678658038, 3631128567,
    // 1273073252; (seed >> 16) mod 3 picks 2, 2, 0.
    for (size_t slot = 1; slot <= 3; ++slot) {
        occupy(slot, "playing");
        run(slot);
    }
    // One pass draws for slots 1, 2 and 3 in that order, and each slot takes the next number of
    // the chain.
    step();
    const char* expected[] = {"run_c", "run_c", "run_a"};
    for (size_t slot = 1; slot <= 3; ++slot)
        EXPECT_EQ(client(slot).anim.legsNode, node(expected[slot - 1])) << slot;
    EXPECT_EQ(world->mpState->animRandom, 1273073252u);

    SetUp();  // alone, the third client draws first
    occupy(3, "playing");
    run(3);
    step();
    // On its own, slot 3 takes the chain's first number, which picks 2.
    EXPECT_EQ(client(3).anim.legsNode, node("run_c"));
}

TEST_F(BodyAnim, ASlotThatIsNotPlayingIsReset) {
    Entity& e = occupy(1, "spectator");
    tlm::game::MpClient& c = client(1);
    // The item is static so the pointer stored in legsItem stays valid; the pass only has to set
    // it back to nullptr.
    static const tlm::game::PaItem kItem;
    c.anim.legsItem = &kItem;
    c.anim.legsNode = 5;
    c.anim.legsBusyUntil = 9000;
    c.anim.torsoBusyUntil = 9000;
    c.anim.moveType = "run";
    c.animInput.valid = true;
    c.animInput.movement.speed = 100;
    c.animInput.movement.viewHeight = 11;
    c.animInput.ads = true;
    c.animInput.groundEntity = 1;
    c.animInput.legsAnimWire = 7;
    c.animInput.fire = c.animInput.jump = c.animInput.reload = c.animInput.shellShock = true;
    c.damageTimer = 300;
    step();
    EXPECT_EQ(c.anim.legsItem, nullptr);
    EXPECT_EQ(c.anim.legsNode, 0);
    EXPECT_EQ(c.anim.legsBusyUntil, 0);
    EXPECT_EQ(c.anim.torsoBusyUntil, 0);
    EXPECT_EQ(c.anim.moveType, "run");  // not part of the reset
    EXPECT_FALSE(c.animInput.valid);
    EXPECT_EQ(c.animInput.movement.speed, 0.0f);
    EXPECT_EQ(c.animInput.movement.viewHeight, 60);
    EXPECT_FALSE(c.animInput.ads);
    EXPECT_EQ(c.animInput.groundEntity, -1);
    EXPECT_EQ(c.animInput.legsAnimWire, 0);
    EXPECT_FALSE(c.animInput.fire || c.animInput.jump || c.animInput.reload || c.animInput.shellShock);
    EXPECT_EQ(c.damageTimer, 0);
    EXPECT_EQ(e.animState, nullptr);
}

TEST_F(BodyAnim, PlayingSlotsCountDownDamageAndReadWeaponAndSights) {
    Entity& local = occupy(0, "playing");
    Entity& other = occupy(1, "playing");
    tlm::game::keys::kWeapon.set(*other.object, "kar");
    tlm::game::keys::kWeapon.set(*local.object, "none");
    client(1).damageTimer = 70;
    client(1).damageTimerStart = 1000;  // no stumble
    // The local slot's sights come from the world's local input, where a fraction of 0.5 counts as
    // aiming.
    world->localInput.inputAdsFraction = 0.5f;
    step();
    // The timer drops by the 50 ms frame from 70 to 20, and the next frame stops it at 0 instead
    // of -30.
    EXPECT_EQ(client(1).damageTimer, 20);
    EXPECT_EQ(client(1).anim.weaponModel, "xmodel/kar_world");
    EXPECT_EQ(tlm::game::mpPlayerWeaponModel(*world, other), "xmodel/kar_world");
    EXPECT_EQ(client(0).anim.weaponModel, "");
    EXPECT_TRUE(client(0).animInput.ads);
    EXPECT_FALSE(client(1).animInput.ads);
    EXPECT_EQ(goal(other, "stand_rifle"), 1.0f);  // the rifle's idle
    step();
    EXPECT_EQ(client(1).damageTimer, 0);
    EXPECT_EQ(tlm::game::mpPlayerWeaponModel(*world, *world->spawnEntity("script_model")), "");
}

TEST_F(BodyAnim, TheWorldFrameRunsThePass) {
    Entity& e = occupy(1, "playing");
    world->frame(true);
    ASSERT_NE(e.animState, nullptr);
    EXPECT_EQ(goal(e, "stand_idle"), 1.0f);
}

TEST_F(BodyAnim, NothingIsAnimatedWithoutScriptOrTree) {
    for (const char* missing : {"mp/playeranim.script", "animtrees/multiplayer.atr"}) {
        SetUp();
        folder.remove(missing);
        Entity& e = occupy(1, "playing");
        step();
        EXPECT_EQ(e.animState, nullptr) << missing;
    }
    SetUp();
    // An extra closing brace makes the tree fail to parse. The pass must not throw, and the
    // legs-node lookup gives 0.
    folder.add("animtrees/multiplayer.atr", "legs { run }}");  // does not parse
    Entity& e = occupy(1, "playing");
    tlm::game::MpViewState climbing;
    climbing.verticalDir = 1;
    EXPECT_NO_THROW(step());
    EXPECT_EQ(e.animState, nullptr);
    EXPECT_EQ(tlm::game::mpServerOnlyLegsNode(*world, 1, climbing), 0);
}

// -1 means nothing was played: the item has no commands, a command names an unknown node, or the
// entity has no animation state. A command without parts returns its duration once one is set.
TEST_F(BodyAnim, PlayCommandOfItemsWithoutPartsOrCommands) {
    Entity& e = occupy(1, "playing");
    step();
    tlm::game::PaItem noCommands;
    EXPECT_EQ(tlm::game::mpPlayCommand(*world, e, noCommands, false), -1);
    tlm::game::PaItem noParts;
    noParts.commands.resize(1);
    EXPECT_EQ(tlm::game::mpPlayCommand(*world, e, noParts, false), -1);
    noParts.commands[0].duration = 40;
    EXPECT_EQ(tlm::game::mpPlayCommand(*world, e, noParts, false), 40);
    tlm::game::PaItem unknown;
    unknown.commands.push_back({{{tlm::game::kPaLegs, "no_such_node"}}, -1, -1, false, ""});
    EXPECT_EQ(tlm::game::mpPlayCommand(*world, e, unknown, false), -1);
    Entity& bare = *world->spawnEntity("script_model");
    EXPECT_EQ(tlm::game::mpPlayCommand(*world, bare, noParts, false), -1);  // no animation state
}

TEST_F(BodyAnim, DeathChoosesItsAnimationAndDuration) {
    Entity& e = occupy(1, "playing");
    // The first draw picks 2 of 3: death_c, two frames at 1 per second.
    EXPECT_EQ(tlm::game::mpDeathAnim(*world, e), 1000);
    EXPECT_EQ(client(1).anim.deathAnim, "death_c");
    tlm::game::keys::kWeapon.set(*e.object, "colt");  // "small" lists the pistol
    EXPECT_EQ(tlm::game::mpDeathAnim(*world, e), 900);
    EXPECT_EQ(client(1).anim.deathAnim, "death_small");
    // An entity with no client has no death animation.
    EXPECT_EQ(tlm::game::mpDeathAnim(*world, *world->spawnEntity("script_model")), -1);

    // Neither script gives mpDeathAnim an animation it can use, so it returns -1 and clears the
    // old name.
    for (const char* script : {"events death { movetype { legs a } }", "events death { default { turret gun } }"}) {
        SetUp();
        folder.add("mp/playeranim.script", script);
        client(1).anim.deathAnim = "old";
        EXPECT_EQ(tlm::game::mpDeathAnim(*world, occupy(1, "playing")), -1) << script;
        EXPECT_EQ(client(1).anim.deathAnim, "") << script;
    }
}

TEST_F(BodyAnim, AnimationLengthsAreRoundedAndHeld) {
    struct Case {
        uint16_t frames;
        int16_t rate;
        int32_t expected;
    };
    // Lengths are (frames - 1) * 1000 / rate, rounded to the nearest ms: 3 frames at 3 per second
    // give 666.7, so 667. Fewer than 2 frames, or a rate of 0 or below, give 0.
    const Case cases[] = {{2, 3, 333}, {3, 3, 667}, {1, 10, 0}, {0, 10, 0}, {2, 0, 0}, {2, -5, 0}, {65535, 1, 65534000}};
    for (const Case& c : cases) {
        tlm::test::XAnimFile file;
        file.frameCount = c.frames;
        file.frameRate = c.rate;
        const std::string name = "len_" + std::to_string(c.frames) + "_" + std::to_string(c.rate);
        folder.add("xanim/" + name, tlm::test::writeXAnim(file));
        EXPECT_EQ(tlm::game::mpAnimLength(*world, name), c.expected) << name;
    }
    EXPECT_EQ(tlm::game::mpAnimLength(*world, "missing"), 0);
}

TEST_F(BodyAnim, WhoIsDrawn) {
    Entity& local = occupy(0, "playing");
    Entity& other = occupy(1, "playing");
    Entity& followed = occupy(2, "playing");
    Entity& spectator = occupy(3, "spectator");
    // The final argument makes slot 4 the connecting case, even though its session is playing.
    Entity& connecting = occupy(4, "playing", "allies", 1);
    client(0).following = true;
    client(0).followTarget = 2;
    ASSERT_EQ(tlm::game::mpFollowing(*world, 0), 2);
    Entity& prop = *world->spawnEntity("script_model");
    // This player entity is made by hand: it is playing, but no client slot stands behind it.
    Entity& loose = *world->spawnEntity("player");
    loose.isPlayer = true;
    loose.object->set("sessionstate", "playing");
    struct Case {
        const char* what;
        Entity* entity;
        bool drawn;
    };
    const Case cases[] = {
        {"local", &local, false},         {"other", &other, true},          {"followed", &followed, false},
        {"spectator", &spectator, false}, {"connecting", &connecting, false}, {"prop", &prop, false},
        {"no client", &loose, false},
    };
    // Only slot 1, which is remote, playing and not followed, is drawn.
    for (const Case& c : cases) EXPECT_EQ(tlm::game::mpPlayerDrawn(*world, *c.entity), c.drawn) << c.what;
}

}  // namespace body_anim_test
