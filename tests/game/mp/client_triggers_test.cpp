/*
 * Tests mpClientTriggers, the per-frame pass that makes each served remote client touch the
 * triggers its box overlaps. The same pass applies hurt triggers on per-client timers and searches
 * in front of the client's eye for a use target and cursor hint. The fixture builds a map whose
 * one inline model is a brush cube, writes three weapon files and begins three players. It then
 * wraps the script VM's notify hook so that every "trigger" notify becomes a Touch. step sets
 * level time, runs the pass and hands back the touches recorded since the last step, while damage
 * is read through takeCalls and argOf.
 */
#include "game/mp/client_triggers.hpp"

#include "game/bots/bot_state.hpp"

#include "game/mp/mp_fixture.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace client_triggers_test {

// A touched trigger's "trigger" notify: the trigger's entity number and the player's name.
struct Touch {
    // Entity number of the notified trigger, or -1 when the object has no entity.
    int32_t trigger;
    // Name field of the notify's first argument, or "?" when there is none.
    std::string player;
    bool operator==(const Touch&) const = default;
    // Lets gtest print a Touch as "number by name" in failure messages.
    friend void PrintTo(const Touch& t, std::ostream* os) { *os << t.trigger << " by " << t.player; }
};

// The fixture gametype's match over a map whose inline model 1 is a cube of 64 (x and y -32
// to 32, z 0 to 64). "Ann" is the local player in slot 0, "Bob" and "Cid" remote in slots 1
// and 2; all three play at health 100 at the origin, looking along +x with the eye at 60.
class ClientTriggersTest : public tlm::test::MpFixture {
protected:
    // Several tests call this again inside a loop, so it builds the whole world afresh each time.
    void SetUp() override {
        const std::vector<std::pair<const char*, tlm::test::WeaponKeys>> files = {
            {"rifle_mp", {{"weaponSlot", "primary"}, {"weaponType", "bullet"}}},
            {"pistol_mp", {{"weaponSlot", "primaryb"}, {"weaponType", "bullet"}}},
            {"frag_mp", {{"weaponType", "Grenade"}, {"offhandClass", "frag"}}},
        };
        for (const auto& [name, keys] : files)
            folder.add(std::string("weapons/mp/") + name, tlm::test::weaponFile(keys));
        tlm::test::MapBuilder map;
        map.beginModel();
        map.box({-32, -32, 0}, {32, 32, 64});
        map.endModel();
        load(std::move(map), {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        tlm::test::addMpScripts(folder);
        // Four slots: the three players fill slots 0 to 2, and slot 4 is already outside the
        // match.
        world->cvars["sv_maxclients"] = "4";
        mpStart(*world, tlm::test::kMpGametype);
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            const int32_t slot = mpConnect(*world, name);
            mpBegin(*world, slot);
            Entity& p = *client(static_cast<size_t>(slot)).player;
            // The pass serves a player only while it is playing and not at health 0, as the
            // not-served cases show.
            p.object->set("sessionstate", "playing");
            p.object->set("health", int32_t{100});
            p.object->set("origin", Vec3{0, 0, 0});
            p.object->set("name", name);
        }
        // Takes the calls made while starting and connecting, so each test sees only its own
        // calls.
        takeCalls();
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr& object, const std::string& event,
                                      const std::vector<Value>& args) {
            // Only "trigger" notifies are kept; args[0] is the entity that set the trigger off.
            if (event != "trigger") return;
            const Entity* trigger = world->entityOf(Value(object));
            const Entity* who = args.empty() ? nullptr : world->entityOf(args[0]);
            touches.push_back({trigger ? trigger->number : -1, who ? who->object->get("name").toString() : "?"});
        };
    }

    // A trigger over inline model 1 whose cube starts at `at`.
    Entity& brushTrigger(const char* classname, const Vec3& at = {}) {
        Entity* e = world->spawnEntity(classname);
        e->object->set("model", "*1");
        // The origin shifts the cube. At {60, 0, 0} it spans x 28 to 92, in front of a player at
        // the origin who looks along +x.
        e->object->set("origin", at);
        return *e;
    }
    Entity& item(const char* classname, const Vec3& at) {
        Entity* e = world->spawnEntity(classname);
        e->object->set("origin", at);
        return *e;
    }
    // Cid out of the way and three trigger cubes over Bob, starting at 25, 40 and 60.
    std::vector<int32_t> stackedCubes() {
        // At x 500 Cid touches none of the cubes, so only Bob's touches are left.
        client(2).player->object->set("origin", Vec3{500, 0, 0});
        std::vector<int32_t> cubes;
        // The cubes span z 25 to 89, 40 to 104 and 60 to 124, so the top of the player's box
        // decides how many of them are reached.
        for (const float z : {25.0f, 40.0f, 60.0f}) cubes.push_back(brushTrigger("trigger_multiple", {0, 0, z}).number);
        return cubes;
    }
    // Bob's touches of the first `count` cubes.
    static std::vector<Touch> bobTouches(const std::vector<int32_t>& cubes, size_t count) {
        std::vector<Touch> want;
        for (size_t i = 0; i < count; ++i) want.push_back({cubes[i], "Bob"});
        return want;
    }
    // Runs the step at the level time and returns its touches.
    std::vector<Touch> step(int64_t levelTime = 0) {
        world->levelTime = levelTime;
        mpClientTriggers(*world);
        std::vector<Touch> out;
        // swap empties touches, so the next step starts with no records.
        out.swap(touches);
        return out;
    }

    std::vector<Touch> touches;
};

TEST_F(ClientTriggersTest, AUsePressAimsAtThePreviousFramesTarget) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> frames;  // buttons, pressed since the last frame
        std::vector<size_t> used;                           // trigger notifies per frame
    };
    // A press counts only against the target found on an earlier frame, so frame 0 never uses
    // anything. Adding 0x8 while 0x20 is held does not count again. A tap recorded in
    // pressedButtons counts even though buttons stay 0.
    const Case cases[] = {
        {"held over frames triggers once", {{0, 0}, {0x20, 0}, {0x20, 0}, {0x28, 0}}, {0, 1, 0, 0}},
        {"a tap between two frames counts", {{0, 0}, {0, 0x8}, {0, 0}, {0, 0x20}}, {0, 1, 0, 1}},
        {"released and pressed again", {{0, 0}, {0x8, 0}, {0, 0}, {0x8, 0}}, {0, 1, 0, 1}},
        {"a press without a target from the last frame", {{0x20, 0}, {0x20, 0}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Entity& use = brushTrigger("trigger_use", {60, 0, 0});
        MpClient& bob = client(1);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            bob.buttons = c.frames[f].first;
            bob.pressedButtons = c.frames[f].second;
            const std::vector<Touch> got = step(50 * static_cast<int64_t>(f));
            EXPECT_EQ(got.size(), c.used[f]) << "frame " << f;
            if (!got.empty()) EXPECT_EQ(got[0], (Touch{use.number, "Bob"}));
            // Every step clears pressedButtons, keeps the frame's buttons in triggerButtons and
            // finds the use target, even on frame 0.
            EXPECT_EQ(bob.pressedButtons, 0u);
            EXPECT_EQ(bob.triggerButtons, c.frames[f].first);
            EXPECT_EQ(bob.useTarget, use.number);
        }
    }
}

TEST_F(ClientTriggersTest, HurtTriggerRatesPerClient) {
    struct Case {
        int32_t spawnflags;
        std::vector<int64_t> hurtAt;  // level times of the hurts within 0 .. 1200 ms
    };
    std::vector<int64_t> every;
    for (int64_t t = 0; t <= 1200; t += 50) every.push_back(t);
    // With no flag Bob is hurt on every 50 ms step, with spawnflags 16 once a second, and with 32
    // only once.
    const Case cases[] = {{0, every}, {16, {0, 1000}}, {32, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spawnflags);
        SetUp();
        Entity& hurt = brushTrigger("trigger_hurt");
        hurt.object->set("dmg", int32_t{10});
        hurt.object->set("spawnflags", c.spawnflags);
        client(2).player->object->set("origin", Vec3{500, 0, 0});  // Cid stays out
        std::vector<int64_t> hurtAt;
        for (int64_t t = 0; t <= 1200; t += 50) {
            const std::vector<Touch> got = step(t);
            const std::vector<std::string> calls = takeCalls();
            // A step with neither a touch nor a damage call is not a hurt.
            if (got.empty() && calls.empty()) continue;
            hurtAt.push_back(t);
            EXPECT_EQ(got, (std::vector<Touch>{{hurt.number, "Bob"}}));
            EXPECT_EQ(calls, (std::vector<std::string>{"damage Bob 10"}));
        }
        EXPECT_EQ(hurtAt, c.hurtAt);
        EXPECT_EQ(argOf("damageargs", 0), Value(hurt.object));  // the trigger is the inflictor
        EXPECT_EQ(argOf("damageargs", 1), Value(hurt.object));
        EXPECT_EQ(argOf("damageargs", 4), Value("MOD_TRIGGER_HURT"));
        EXPECT_EQ(argOf("damageargs", 8), Value("none"));
    }
}

TEST_F(ClientTriggersTest, TwoClientsInOneHurtTriggerAreTimedApart) {
    // Without a local player slot 0 is served like slot 1.
    world->player = nullptr;
    world->mpState->localClient = -1;
    Entity& hurt = brushTrigger("trigger_hurt");
    hurt.object->set("spawnflags", int32_t{16});
    hurt.object->set("dmg", "much");  // not a number: 5
    client(2).player->object->set("origin", Vec3{500, 0, 0});
    client(1).player->object->set("origin", Vec3{500, 0, 0});
    // Only Ann stands in the cube at 0. Bob enters at 500, and from then on each slot keeps its
    // own 1000 ms rhythm.
    EXPECT_EQ(step(0), (std::vector<Touch>{{hurt.number, "Ann"}}));
    client(1).player->object->set("origin", Vec3{0, 0, 0});
    EXPECT_EQ(step(500), (std::vector<Touch>{{hurt.number, "Bob"}}));
    EXPECT_EQ(step(950), (std::vector<Touch>{}));
    EXPECT_EQ(step(1000), (std::vector<Touch>{{hurt.number, "Ann"}}));
    EXPECT_EQ(step(1500), (std::vector<Touch>{{hurt.number, "Bob"}}));
    // Each slot's next hurt time is kept on the trigger as $hurtnext plus the slot number. Ann,
    // last hurt at 1000, waits until 2000, and Bob until 2500.
    EXPECT_EQ(hurt.object->get("$hurtnext0"), Value(int32_t{2000}));
    EXPECT_EQ(hurt.object->get("$hurtnext1"), Value(int32_t{2500}));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"damage Ann 5", "damage Bob 5", "damage Ann 5", "damage Bob 5"}));
}

TEST_F(ClientTriggersTest, OrdinaryTriggersByFlagsAndClasses) {
    Entity& multiple = brushTrigger("trigger_multiple");
    Entity& flagged = brushTrigger("trigger_multiple");
    // Spawnflags 8 and a set $disabled each stop a trigger_multiple from being touched by standing
    // in it.
    flagged.object->set("spawnflags", int32_t{8});
    Entity& disabled = brushTrigger("trigger_multiple");
    disabled.object->set("$disabled", int32_t{1});
    brushTrigger("trigger_damage");
    brushTrigger("trigger_lookat");
    brushTrigger("trigger_use_touch");  // only by a use press
    Entity& far = brushTrigger("trigger_multiple", {500, 0, 0});
    (void)far;
    Entity& once = brushTrigger("trigger_once");
    // Bob is served first: the once trigger is his alone and gone before Cid's scan.
    EXPECT_EQ(step(), (std::vector<Touch>{{multiple.number, "Bob"}, {once.number, "Bob"}, {multiple.number, "Cid"}}));
    // The trigger_once is freed after Bob's touch, so the next step shows only the multiple.
    EXPECT_TRUE(once.object->freed);
    EXPECT_EQ(step(50), (std::vector<Touch>{{multiple.number, "Bob"}, {multiple.number, "Cid"}}));
}

TEST_F(ClientTriggersTest, StanceSetsTheHeightOfTheTriggerBox) {
    struct Case {
        const char* name;
        bool valid;
        int32_t viewHeight;
        size_t touched;  // of the cubes starting at 25, 40 and 60
    };
    // Prone reaches only the cube from 25, crouched also reaches the one from 40, and standing
    // reaches all three. Invalid input counts as standing, whatever its view height.
    const Case cases[] = {
        {"prone", true, 11, 1}, {"crouched", true, 40, 2}, {"standing", true, 60, 3}, {"no input", false, 11, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<int32_t> cubes = stackedCubes();
        client(1).animInput.valid = c.valid;
        client(1).animInput.movement.viewHeight = c.viewHeight;
        EXPECT_EQ(step(), bobTouches(cubes, c.touched));
    }
}

// A bot record for Bob's slot; `living` gives it a life with the stance and the eye.
MpBot& bobsBot(World& world, bool living, Stance stance = Stance::Standing, float eye = 60.0f) {
    // Creates the world's bot system if there is none, then adds a bot bound to client slot 1.
    if (!world.botSystem) world.botSystem = std::make_shared<BotSystem>();
    MpBot bot;
    bot.client = 1;
    bot.lifeInit = living;
    bot.ps.stance = stance;
    bot.ps.currentViewHeight = eye;
    world.botSystem->bots.push_back(std::move(bot));
    return world.botSystem->bots.back();
}

TEST_F(ClientTriggersTest, ABotsOwnStanceSetsItsTriggerBox) {
    struct Case {
        const char* name;
        bool living;
        Stance stance;
        size_t touched;  // of the cubes starting at 25, 40 and 60
    };
    // Bob's last command says prone: only a living bot overrides it.
    const Case cases[] = {{"prone bot", true, Stance::Prone, 1},
                          {"crouched bot", true, Stance::Crouching, 2},
                          {"standing bot", true, Stance::Standing, 3},
                          {"bot between lives", false, Stance::Standing, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<int32_t> cubes = stackedCubes();
        client(1).animInput.valid = true;
        client(1).animInput.movement.viewHeight = 11;
        bobsBot(*world, c.living, c.stance);
        EXPECT_EQ(step(), bobTouches(cubes, c.touched));
    }
}

TEST_F(ClientTriggersTest, ABotsUseSearchLooksWithItsOwnViewAndEye) {
    struct Case {
        const char* name;
        bool living;
        float botYaw;
        float clientEye;
        const char* found;  // "ahead", "behind", "above" or ""
    };
    // Bob's client looks along +x with the eye at `clientEye`; the living bot's eye is at 60.
    const Case cases[] = {
        {"the bot's view", false, 180.0f, 60.0f, "behind"},
        {"the client's view when the bot looks the same way", false, 0.0f, 60.0f, "ahead"},
        {"a living bot's eye", true, 90.0f, 10.0f, "above"},
        {"the client's eye while the bot has no life", false, 90.0f, 10.0f, ""},
    };
    // The bot's yaw steers the search even between lives. Its eye replaces the client's only while
    // the bot has a life, and with just the client's eye at 10 nothing is found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        client(2).player->object->set("origin", Vec3{500, 0, 0});
        // The eye cases place one item high up at z 125. The view cases place one item 40 units
        // ahead and one 40 behind, at eye height.
        const bool above = std::string(c.found) == "above" || std::string(c.found).empty();
        std::map<std::string, int32_t> items;
        if (above) {
            items["above"] = item("weapon_pistol_mp", {10, 0, 125}).number;
        } else {
            items["ahead"] = item("weapon_pistol_mp", {40, 0, 60}).number;
            items["behind"] = item("weapon_pistol_mp", {-40, 0, 60}).number;
        }
        MpClient& bob = client(1);
        bob.viewAngles = Vec3{0, 0, 0};
        bob.viewHeight = c.clientEye;
        // The bot looks along botYaw while Bob's own view angles stay at 0.
        bobsBot(*world, c.living, Stance::Standing, 60.0f).yaw = c.botYaw;
        step();
        EXPECT_EQ(bob.useTarget, std::string(c.found).empty() ? -1 : items.at(c.found));
    }
}

TEST_F(ClientTriggersTest, ClientsThatAreNotServedTouchNothingAndLoseTheirTarget) {
    struct Case {
        const char* name;
        void (*spoil)(MpClient&);
    };
    const Case cases[] = {
        {"dead", [](MpClient& c) { c.player->object->set("health", int32_t{0}); }},
        {"spectating", [](MpClient& c) { c.player->object->set("sessionstate", "spectator"); }},
        {"connected only", [](MpClient& c) { c.state = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        brushTrigger("trigger_multiple");
        client(2).player->object->set("origin", Vec3{500, 0, 0});
        MpClient& bob = client(1);
        c.spoil(bob);
        // A stale target and hints that the pass must clear for a client it does not serve.
        bob.useTarget = 7;
        bob.cursorHint = 3;
        bob.cursorHintWeapon = "rifle_mp";
        bob.hintString = "old";
        EXPECT_EQ(step(), (std::vector<Touch>{}));  // Ann is the local player: the world's own pass
        EXPECT_EQ(bob.useTarget, -1);
        EXPECT_EQ(bob.cursorHint, 0);
        EXPECT_EQ(bob.cursorHintWeapon, "");
        EXPECT_EQ(bob.hintString, "");
    }
}

TEST_F(ClientTriggersTest, UseSearchCases) {
    struct Case {
        const char* name;
        int32_t weaponState;
        bool blocked;
        const char* found;  // "trigger", "rifle", "pistol" or "" for no use target
        int32_t cursorHint;
        const char* hintWeapon;
        const char* hintText;
        Value cursorHintField;
        Value hintIndex;
        bool withTrigger;
    };
    // A trigger without $cursorhint gives hint 2 and the text at its $hintstring index, with no
    // text for index 32 or -1; a $cursorhint of 0 leaves no target. Without the trigger, the
    // grenade and the owned rifle are passed over, so the pistol is found and named as the hint
    // weapon.
    const Case cases[] = {
        {"use trigger with its hint", 0, false, "trigger", 2, "", "PRESS_TO_OPEN", Value(), Value(5), true},
        {"cursor hint set", 0, false, "trigger", 7, "", "", Value(7), Value(), true},
        {"cursor hint 0 stops the search", 0, false, "", 0, "", "", Value(0), Value(5), true},
        {"hint index 32 gives no text", 0, false, "trigger", 2, "", "", Value(), Value(32), true},
        {"hint index -1 gives no text", 0, false, "trigger", 2, "", "", Value(), Value(-1), true},
        {"owned and grenade items passed over", 0, false, "pistol", 0, "pistol_mp", "", Value(), Value(), false},
        {"binoculars raised", 17, false, "", 0, "", "", Value(), Value(), true},
        {"binoculars lowering", 22, false, "", 0, "", "", Value(), Value(), true},
        {"search suspended", 0, true, "", 0, "", "", Value(), Value(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        client(2).player->object->set("origin", Vec3{500, 0, 0});
        world->weapons.hintStrings.texts[5] = "PRESS_TO_OPEN";
        world->weapons.hintStrings.texts[31] = "LAST";
        Entity& bob = *client(1).player;
        // Bob owns the rifle, so its item is not a pickup for him.
        world->inventory(bob).owned = {"rifle_mp"};
        // Nearest first: a grenade item, an owned rifle, then a pistol.
        item("weapon_frag_mp", {20, 0, 50});
        item("weapon_rifle_mp", {30, 0, 50});
        Entity& pistol = item("weapon_pistol_mp", {45, 0, 50});
        Entity* trigger = nullptr;
        if (c.withTrigger) {
            trigger = &brushTrigger("trigger_use", {60, 0, 0});
            trigger->object->set("$cursorhint", c.cursorHintField);
            trigger->object->set("$hintstring", c.hintIndex);
        }
        // Sets on-ground, use-block time, weapon state and the block flag for slot 1. Weapon
        // states 17 and 22 and the block flag each stop the search.
        mpSetClientGround(*world, 1, true, 0, c.weaponState, c.blocked);
        Entity* const local = world->player;
        step();
        const MpClient& got = client(1);
        const std::string found = c.found;
        // The entity the case expects as use target, or -1 when it expects none.
        const int32_t want = found == "trigger" ? trigger->number : found == "pistol" ? pistol.number : -1;
        EXPECT_EQ(got.useTarget, want);
        EXPECT_EQ(got.cursorHint, c.cursorHint);
        EXPECT_EQ(got.cursorHintWeapon, c.hintWeapon);
        EXPECT_EQ(got.hintString, c.hintText);
        // The search for a remote client must leave world->player on the local player.
        EXPECT_EQ(world->player, local);
    }
}

TEST_F(ClientTriggersTest, GroundValuesGoToTheSlotAndNowhereForABadSlot) {
    mpSetClientGround(*world, 2, false, 250, 5, true);
    const MpClient& cid = client(2);
    EXPECT_FALSE(cid.onGround);
    EXPECT_EQ(cid.useBlockTime, 250);
    EXPECT_EQ(cid.weaponState, 5);
    EXPECT_TRUE(cid.useBlockFlag);
    // Slot -1 and any slot from 4 up change nothing, so slots 0 and 1 keep their defaults: on
    // ground, block time 0 and flag clear.
    for (const int32_t slot : {-1, 4, 99}) {
        mpSetClientGround(*world, slot, false, 1, 1, true);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(client(i).onGround);
            EXPECT_EQ(client(i).useBlockTime, 0);
            EXPECT_FALSE(client(i).useBlockFlag);
        }
    }
}

TEST_F(ClientTriggersTest, UsePressOnAWeaponItemPicksItUp) {
    client(2).player->object->set("origin", Vec3{500, 0, 0});
    Entity& pistol = item("weapon_pistol_mp", {45, 0, 50});
    pistol.object->set("$notouch", int32_t{1});  // only a use press takes it
    MpClient& bob = client(1);
    step(0);
    ASSERT_EQ(bob.useTarget, pistol.number);
    EXPECT_FALSE(pistol.object->freed);
    // A press against the target found in the previous step takes the pistol.
    bob.buttons = 0x20;
    step(50);
    EXPECT_TRUE(world->inventory(*bob.player).owned.count("pistol_mp"));
}

TEST_F(ClientTriggersTest, TheWorldFrameRunsTheStep) {
    Entity& multiple = brushTrigger("trigger_multiple");
    client(2).player->object->set("origin", Vec3{500, 0, 0});
    client(0).player->object->set("origin", Vec3{500, 0, 0});  // the local player's own pass
    // The world frame runs the trigger pass too.
    world->frame(true);
    EXPECT_EQ(touches, (std::vector<Touch>{{multiple.number, "Bob"}}));
}

TEST_F(ClientTriggersTest, ATriggerSpawnedDuringTheStepIsTouchedInTheSameFrame) {
    Entity& hurt = brushTrigger("trigger_hurt");
    hurt.object->set("dmg", int32_t{1});
    int32_t spawned = -1;
    // Keeps the fixture's recording hook, so the new hook records each notify before it spawns the
    // trigger.
    auto record = world->vm.notifyHook;
    // The first hurt spawns a trigger over the same cube, behind every other entity.
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& object, const std::string& event,
                               const std::vector<Value>& args) {
        record(object, event, args);
        if (spawned < 0) spawned = brushTrigger("trigger_multiple").number;
    };
    // The trigger made during Bob's scan comes after every other entity. Bob still touches it in
    // the same step, and Cid touches it after him.
    EXPECT_EQ(step(), (std::vector<Touch>{{hurt.number, "Bob"}, {spawned, "Bob"}, {hurt.number, "Cid"}, {spawned, "Cid"}}));
}

}  // namespace client_triggers_test
