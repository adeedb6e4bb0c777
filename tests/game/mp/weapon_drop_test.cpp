/*
 * Tests the multiplayer weapon-drop path: the dropped-weapon slot list sized by
 * g_maxDroppedWeapons and its eviction rule, mpDropWeapon throwing an item out of a player with
 * its rounds and a short owner lock, mpClientItems running a remote client's pickups on the host,
 * and the dropitem builtin. SetUp writes three weapon files into the fixture folder before
 * starting four slots and records played sound aliases. Tests that loop over cases call SetUp
 * again so each case starts from a fresh world. Drops draw from the world's combat random
 * generator, so a copy of it predicts the throw speed and spin.
 */
#include "game/mp/weapon_drop.hpp"

#include "game/mp/mp_fixture.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace weapon_drop_test {

class WeaponDropTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        // The rifle's display name carries a quote and a control byte for the pickup message test;
        // frag_mp is clip-only and shares one name for ammo and clip.
        const std::vector<std::pair<const char*, tlm::test::WeaponKeys>> files = {
            {"rifle_mp", {{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                          {"clipSize", "10"}, {"maxAmmo", "120"}, {"worldModel", "xmodel/rifle"},
                          {"displayName", "Rifle \"Long\" \x01x"}}},
            {"smoke_mp", {{"offhandClass", "smoke"}, {"ammoName", "smokeammo"}, {"clipName", "smokeclip"},
                          {"clipSize", "2"}, {"maxAmmo", "5"}}},
            {"frag_mp", {{"offhandClass", "frag"}, {"clipOnly", "1"}, {"ammoName", "frag"}, {"clipName", "frag"},
                         {"clipSize", "3"}, {"maxAmmo", "3"}}},
        };
        // The weapon files are added before startMp builds the world.
        for (const auto& [name, keys] : files)
            folder.add(std::string("weapons/mp/") + name, tlm::test::weaponFile(keys));
        startMp(4);
        // Every played alias is recorded, letting the pickup test check that a remote pickup plays
        // none.
        world->hooks.playSound = [this](const std::string& alias, const Vec3*, float*, int32_t) {
            sounds.push_back(alias);
            return int32_t{0};
        };
    }

    // A playing remote client at the origin, facing along the yaw.
    Entity& remote(size_t slot, const Vec3& origin = {}, float yaw = 90.0f) {
        Entity& e = occupy(slot, "playing");
        e.object->set("origin", origin);
        // The yaw sets the facing a drop throws along; the default 90 faces +y.
        e.object->set("angles", Vec3{0, yaw, 0});
        e.object->set("health", int32_t{100});
        return e;
    }
    Entity& liveItem(const Vec3& origin) {
        // Spawning by the weapon_ classname gives an item that pickups treat as rifle_mp.
        Entity* e = world->spawnEntity("weapon_rifle_mp");
        e->object->set("origin", origin);
        return *e;
    }
    static int32_t field(const Entity& e, const char* key) { return e.object->get(key).asInt(); }

    std::vector<std::string> sounds;
};

TEST_F(WeaponDropTest, SlotCountFollowsTheSettingWithinOneToThirtyTwo) {
    // 0 and -4 raise to the minimum 1, 2.9 truncates to 2, 100 is capped at 32 and an unparsable
    // value uses 16; with nothing stored, the first slot is 0.
    const std::pair<const char*, size_t> cases[] = {{"0", 1}, {"-4", 1}, {"2.9", 2}, {"100", 32}, {"junk", 16}};
    for (const auto& [setting, slots] : cases) {
        SCOPED_TRACE(setting);
        world->cvars["g_maxDroppedWeapons"] = setting;
        EXPECT_EQ(mpDroppedSlot(*world), 0u);
        EXPECT_EQ(world->weapons.droppedWeapons.size(), slots);
    }
}

TEST_F(WeaponDropTest, AFullListFreesTheItemFarthestFromThePlayingPlayers) {
    struct Case {
        const char* name;
        bool playing;
        Vec3 player;
        size_t freed;
    };
    const Case cases[] = {
        {"player near the first item", true, {10, 0, 0}, 1},
        {"player near the second item", true, {990, 0, 0}, 0},
        {"nobody playing", false, {990, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp already ran once; calling it again restarts the world for this case.
        SetUp();
        Entity& p = remote(1, c.player);
        if (!c.playing) p.object->set("sessionstate", "spectator");
        world->cvars["g_maxDroppedWeapons"] = "2";
        std::vector<Entity*> items;
        // Two items at x 0 and 1000 fill the two slots in order.
        for (const float x : {0.0f, 1000.0f}) {
            const size_t slot = mpDroppedSlot(*world);
            items.push_back(&liveItem({x, 0, 0}));
            world->weapons.droppedWeapons[slot] = items.back()->object;
        }
        // The full list frees the item farthest from any playing player: a player at x 10 frees
        // the item at 1000 (slot 1), one at 990 frees the item at 0; with nobody playing slot 0 is
        // chosen.
        EXPECT_EQ(mpDroppedSlot(*world), c.freed);
        EXPECT_TRUE(items[c.freed]->object->freed);
        EXPECT_FALSE(items[1 - c.freed]->object->freed);
        EXPECT_EQ(world->weapons.droppedWeapons[c.freed], nullptr);
        // A freed slot counts as free without another eviction.
        EXPECT_EQ(mpDroppedSlot(*world), c.freed);
        EXPECT_FALSE(items[1 - c.freed]->object->freed);
    }
}

TEST_F(WeaponDropTest, LoweringTheLimitCutsTheListAndLeavesTheItems) {
    world->cvars["g_maxDroppedWeapons"] = "3";
    std::vector<Entity*> items;
    for (int i = 0; i < 3; ++i) {
        const size_t slot = mpDroppedSlot(*world);
        items.push_back(&liveItem({static_cast<float>(i), 0, 0}));
        world->weapons.droppedWeapons[slot] = items.back()->object;
    }
    world->cvars["g_maxDroppedWeapons"] = "1";
    // Cut to one slot, the list is full with item 0, which is freed to make room; items 1 and 2
    // fall off the list but stay alive.
    EXPECT_EQ(mpDroppedSlot(*world), 0u);
    EXPECT_EQ(world->weapons.droppedWeapons.size(), 1u);
    EXPECT_TRUE(items[0]->object->freed);
    EXPECT_FALSE(items[1]->object->freed);
    EXPECT_FALSE(items[2]->object->freed);
}

TEST_F(WeaponDropTest, DropThrowsTheWeaponWithItsRoundsOutOfThePlayer) {
    struct Case {
        const char* name;
        int32_t stock, clip;
        const char* inHand;
    };
    const Case cases[] = {{"with rounds, in hand", 20, 5, "rifle_mp"}, {"without rounds, not in hand", 0, 0, "smoke_mp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Entity& p = remote(1, {100, 200, 300});
        Inventory& inv = world->inventory(p);
        inv.owned = {"rifle_mp", "smoke_mp"};
        inv.primary = "rifle_mp";
        inv.stock["rifleammo"] = c.stock;
        inv.clip["rifleclip"] = c.clip;
        p.object->set("$weapon", c.inHand);
        world->levelTime = 5000;
        // A copy of the generator predicts the four draws the drop makes: the first scales the
        // upward speed, the next three the spin rates; afterwards the world's state must equal the
        // copy's.
        WorldRandom model = world->combat.random;
        const float u = static_cast<float>(model.draw()) / 32768.0f;
        const float spin[3] = {model.draw() / 32768.0f, model.draw() / 32768.0f, model.draw() / 32768.0f};

        // The upper-case weapon name still finds rifle_mp.
        Entity* item = mpDropWeapon(*world, p, "RIFLE_MP", "tag_weapon_right");
        ASSERT_NE(item, nullptr);
        const tlm::script::Object& o = *item->object;
        EXPECT_EQ(item->classname, "weapon_rifle_mp");
        EXPECT_EQ(o.get("model").toString(), "xmodel/rifle");
        // No model, so no tag: the player's middle and angles, rolled onto the side.
        EXPECT_EQ(o.get("origin").asVector(), (Vec3{100, 200, 335}));
        EXPECT_EQ(o.get("angles").asVector(), (Vec3{0, 90, 90}));
        EXPECT_EQ(o.get("$abase").asVector(), (Vec3{0, 90, 90}));
        // Facing yaw 90 throws 10 along +y, with an upward speed of 10 plus 5 times the first
        // draw.
        const Vec3 v = o.get("$trdelta").asVector();
        EXPECT_NEAR(v[0], 0.0f, 1e-4f);
        EXPECT_NEAR(v[1], 10.0f, 1e-4f);
        EXPECT_FLOAT_EQ(v[2], u * 5.0f + 10.0f);
        // Spin rates scale the next three draws by 50, 40 and 60.
        EXPECT_EQ(o.get("$arate").asVector(), (Vec3{50 * spin[0], 40 * spin[1], 60 * spin[2]}));
        EXPECT_EQ(world->combat.random.state, model.state);
        EXPECT_FLOAT_EQ(o.get("$atime").asFloat(), 5000.0f);
        // The dropper owns the item until levelTime plus 1000: 5000 + 1000 = 6000.
        EXPECT_EQ(field(*item, "$owner"), p.number);
        EXPECT_EQ(field(*item, "$ownerUntil"), 6000);
        // A zero round count is stored as -1, and $notouch is set only when both counts are zero.
        EXPECT_EQ(field(*item, "$ammoStock"), c.stock != 0 ? c.stock : -1);
        EXPECT_EQ(field(*item, "$ammoClip"), c.clip != 0 ? c.clip : -1);
        EXPECT_EQ(o.get("$notouch").isUndefined(), c.stock != 0 || c.clip != 0);
        // The player's rifle stock and clip are emptied and the weapon leaves his inventory;
        // $weapon becomes none only if the rifle was in hand.
        EXPECT_EQ(inv.stock["rifleammo"], 0);
        EXPECT_EQ(inv.clip["rifleclip"], 0);
        EXPECT_FALSE(inv.owned.contains("rifle_mp"));
        EXPECT_EQ(p.object->get("$weapon").toString(), c.inHand == std::string("rifle_mp") ? "none" : c.inHand);
        // The item takes dropped slot 0.
        EXPECT_EQ(world->weapons.droppedWeapons[0], item->object);
    }
}

TEST_F(WeaponDropTest, TheItemStartsAtTheTagOrWhereAWallStopsItShort) {
    struct Case {
        const char* name;
        bool wall;
        float x;
    };
    for (const Case c : {Case{"open", false, 10.0f}, Case{"wall", true, 4.0f}}) {
        SCOPED_TRACE(c.name);
        // tag_weapon_right 10 forward and 50 up of the player's origin.
        tlm::test::addTestModel(folder, "body",
                                {{"tag_origin"}, {"pelvis", 0, {0, 0, 40}}, {"tag_weapon_right", 1, {10, 0, 10}}});
        tlm::test::MapBuilder map;
        // The wall spans x 5 to 8, between the player's middle and the tag at x 10.
        if (c.wall) map.box({5, -64, -64}, {8, 64, 128});
        startMp(4, std::move(map));
        Entity& p = remote(1, {}, 0.0f);
        p.object->set("model", "xmodel/body");
        world->inventory(p).owned = {"rifle_mp"};
        world->inventory(p).stock["rifleammo"] = 4;
        // The tag name is matched regardless of case.
        Entity* item = mpDropWeapon(*world, p, "rifle_mp", "TAG_WEAPON_RIGHT");
        ASSERT_NE(item, nullptr);
        const Vec3 origin = item->object->get("origin").asVector();
        // On the line from the player's middle (height 35) to the tag, at the tag or just
        // before the wall's face (x 5 less the item's half size).
        EXPECT_LE(origin[0], c.x + 0.01f);
        EXPECT_GE(origin[0], c.x - 0.5f);
        // The line from (0, 0, 35) to the tag at (10, 0, 50) rises 1.5 per unit forward, so a stop
        // near x 4 puts z near 41.
        EXPECT_NEAR(origin[2], 35.0f + 1.5f * origin[0], 0.05f);
        // The trajectory base matches the start point, and yaw 0 with roll 90 lays the item on its
        // side.
        EXPECT_EQ(item->object->get("$trbase").asVector(), origin);
        EXPECT_EQ(item->object->get("angles").asVector(), (Vec3{0, 0, 90}));
    }
}

TEST_F(WeaponDropTest, NothingDropsOfAWeaponNotOwnedUnknownOrAnEmptiedGrenade) {
    Entity& p = remote(1);
    Inventory& inv = world->inventory(p);
    inv.owned = {"frag_mp"};
    const size_t before = world->entities.size();
    const uint32_t state = world->combat.random.state;
    // An unowned rifle and an unknown name both give null and leave the inventory alone.
    EXPECT_EQ(mpDropWeapon(*world, p, "rifle_mp", "tag_weapon_right"), nullptr);
    EXPECT_EQ(mpDropWeapon(*world, p, "nosuch", "tag_weapon_right"), nullptr);
    EXPECT_TRUE(inv.owned.contains("frag_mp"));
    // frag_mp is owned but has no rounds: nothing drops, yet it is removed from the inventory;
    // across all three calls no entity is spawned and no random draw is made.
    EXPECT_EQ(mpDropWeapon(*world, p, "frag_mp", "tag_weapon_right"), nullptr);
    EXPECT_FALSE(inv.owned.contains("frag_mp"));
    EXPECT_EQ(world->entities.size(), before);
    EXPECT_EQ(world->combat.random.state, state);
}

TEST_F(WeaponDropTest, TheDropperCannotTouchHisItemBackForOneSecond) {
    struct Case {
        const char* name;
        size_t taker;
        int64_t later;
        bool taken;
    };
    // The owner lock lasts 1000 ms from the drop at 2000: at 950 the dropper still cannot take it,
    // at 1000 he can, and another player can at once.
    const Case cases[] = {
        {"dropper at once", 1, 0, false},
        {"dropper after 950 ms", 1, 950, false},
        {"dropper after 1000 ms", 1, 1000, true},
        {"another player at once", 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Entity& dropper = remote(1);
        remote(2);
        Inventory& inv = world->inventory(dropper);
        inv.owned = {"smoke_mp"};
        inv.clip["smokeclip"] = 2;
        world->levelTime = 2000;
        Entity* item = mpDropWeapon(*world, dropper, "smoke_mp", "tag_weapon_right");
        ASSERT_NE(item, nullptr);
        world->levelTime += c.later;
        // A use target of -1 leaves only touch pickups; both remote players stand at the origin
        // where the item was dropped.
        mpClientItems(*world, *client(c.taker).player, -1);
        EXPECT_EQ(item->object->freed, c.taken);
        EXPECT_EQ(world->inventory(*client(c.taker).player).owned.contains("smoke_mp"), c.taken);
    }
}

TEST_F(WeaponDropTest, AClientsGameMessageBecomesItsServerCommandAndTheHostKeepsNothing) {
    Entity& local = *world->player;
    Entity& p = remote(2, {0, 0, 0});
    world->inventory(p).owned.insert("rifle_mp");
    Entity& e = liveItem({5, 0, 0});
    e.object->set("$ammoStock", int32_t{3});
    e.object->set("$ammoClip", int32_t{4});
    // Host state seeded here must survive the client's pickup: one queued client command and one
    // pickup event.
    world->outbox.clientCommands.push_back({"gm", "host message"});
    world->weapons.pickupEvents.push_back({"kept", false, false, false});
    // A client takes items by touch even with the automatic pickup off.
    world->weapons.autoPickup = false;

    mpClientItems(*world, p, -1);
    EXPECT_TRUE(e.object->freed);
    // The client already owns the rifle, so the item's 3 stock and 4 clip rounds both go to stock:
    // 3 + 4 = 7.
    EXPECT_EQ(world->inventory(p).stock["rifleammo"], 7);
    // Afterwards the world's player points back at the local entity and remotePickup is off.
    EXPECT_EQ(world->player, &local);
    EXPECT_FALSE(world->weapons.remotePickup);
    ASSERT_EQ(world->outbox.clientCommands.size(), 1u);
    EXPECT_EQ(world->outbox.clientCommands[0].args, "host message");
    ASSERT_EQ(world->weapons.pickupEvents.size(), 1u);
    EXPECT_EQ(world->weapons.pickupEvents[0].weapon, "kept");
    EXPECT_TRUE(sounds.empty());
    // Quotes, backslashes and control bytes other than the separator are gone.
    const std::vector<std::pair<int32_t, std::string>> expected = {{2, "f \"GAME_PICKUP_AMMO\x14Rifle Long x\""}};
    // The pickup message is queued for slot 2 as an f command rather than as a host pickup event
    // or sound.
    EXPECT_EQ(world->mpState->clientCommands, expected);
}

TEST_F(WeaponDropTest, TheUseTargetIsPickedUpForTheClient) {
    Entity& p = remote(1);
    // The item is 500 units away, yet passing its number as the use target still picks it up.
    Entity& e = liveItem({500, 0, 0});
    e.object->set("$ammoStock", int32_t{6});
    e.object->set("$ammoClip", int32_t{10});
    mpClientItems(*world, p, e.number);
    EXPECT_TRUE(e.object->freed);
    EXPECT_TRUE(world->inventory(p).owned.contains("rifle_mp"));
    // As a new weapon it brings its 10 clip rounds and is switched to, without a host pickup
    // event.
    EXPECT_EQ(world->inventory(p).clip["rifleclip"], 10);
    EXPECT_EQ(p.object->get("$weapon").toString(), "rifle_mp");
    EXPECT_TRUE(world->weapons.pickupEvents.empty());

    // A number that is no weapon item is left alone.
    Entity* other = world->spawnEntity("script_model");
    mpClientItems(*world, p, other->number);
    EXPECT_FALSE(other->object->freed);
}

TEST_F(WeaponDropTest, RestorePutsTheWorldBackWhenAnErrorPasses) {
    Entity& local = *world->player;
    Entity& p = remote(1);
    // An origin that is not a vector makes the pickup throw partway through.
    p.object->set("origin", "not a vector");
    world->outbox.clientCommands.push_back({"gm", "host message"});
    EXPECT_ANY_THROW(mpClientItems(*world, p, -1));
    // The host's player, remotePickup flag and command queue are restored, and no client command
    // is left queued.
    EXPECT_EQ(world->player, &local);
    EXPECT_FALSE(world->weapons.remotePickup);
    EXPECT_EQ(world->outbox.clientCommands.size(), 1u);
    EXPECT_TRUE(world->mpState->clientCommands.empty());
}

TEST_F(WeaponDropTest, DropItemBuiltin) {
    Entity& p = remote(1);
    world->inventory(p).owned = {"rifle_mp"};
    world->inventory(p).stock["rifleammo"] = 4;
    // Without self the builtin fails with entity -1.
    expectErrors({{"dropitem(\"rifle_mp\");", Value(), "entity -1 is not a player"}});
    const Value item = eval("self dropitem(\"rifle_mp\")", Value(p.object));
    ASSERT_TRUE(item.is<tlm::script::ObjectPtr>());
    // The returned item carries the 4 stock rounds.
    EXPECT_EQ(item.asObject()->get("$ammoStock").asInt(), 4);
    // The rifle is gone after the first drop, so a second drop, even naming tag_flash, returns
    // undefined.
    EXPECT_TRUE(eval("self dropitem(\"rifle_mp\", \"tag_flash\")", Value(p.object)).isUndefined());
}

}  // namespace weapon_drop_test
