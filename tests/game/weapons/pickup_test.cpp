/*
 * Tests the weapon-item pickup rules: touchItems, the automatic pass that takes items lying within
 * reach of the player; pickUpWeaponItem, the explicit use of an item; and debugSpawnWeaponItem.
 * The PickupTest fixture writes six weapon files into the level's folder, loads a level with one
 * player start, gives the player 100 health and records every sound alias played. Each test spawns
 * weapon_ entities, sets their $ammoStock and $ammoClip, runs a pass, then checks the item's freed
 * flag, the player's Inventory, the outbox's client commands, the recorded pickup events and the
 * sounds. Script threads started with run() wait for the notifications that pickups send.
 */
#include "game/weapons/pickup.hpp"

#include "game/weapons/item_ammo.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/world.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pickup_test {

using tlm::game::ClientCommand;
using tlm::game::Entity;
using tlm::game::Inventory;
using tlm::game::PickupEvent;
using tlm::game::Vec3;
using tlm::game::World;

class PickupTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        // Each entry becomes weapons/sp/<name>. Only rifle sets a display name, pickup sounds and
        // a world model, and the message, sound and drop checks below rely on them. smg also has a
        // world model, and frag is clipOnly with one name for both its ammo and its clip.
        const std::vector<std::pair<const char*, tlm::test::WeaponKeys>> files = {
            {"rifle", {{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                       {"clipSize", "10"}, {"maxAmmo", "120"}, {"displayName", "WEAPON_RIFLE"},
                       {"ammoPickupSound", "rifle_ammo"}, {"pickupSound", "rifle_pickup"},
                       {"worldModel", "xmodel/rifle"}}},
            {"smg", {{"weaponSlot", "Primary"}, {"ammoName", "smgammo"}, {"clipName", "smgclip"}, {"clipSize", "30"},
                     {"maxAmmo", "90"}, {"worldModel", "xmodel/smg"}}},
            {"pistol", {{"weaponSlot", "primaryb"}, {"ammoName", "pistolammo"}, {"clipName", "pistolclip"},
                        {"clipSize", "8"}, {"maxAmmo", "40"}}},
            {"smoke", {{"offhandClass", "Smoke"}, {"ammoName", "smokeammo"}, {"clipName", "smokeclip"},
                       {"clipSize", "2"}, {"maxAmmo", "5"}}},
            {"frag", {{"offhandClass", "frag"}, {"clipOnly", "1"}, {"ammoName", "frag"}, {"clipName", "frag"},
                      {"clipSize", "3"}, {"maxAmmo", "3"}}},
            {"binoculars", {{"weaponClass", "ITEM"}, {"ammoName", "bino"}, {"clipName", "bino"}, {"clipSize", "1"},
                            {"maxAmmo", "1"}}},
        };
        for (const auto& [name, keys] : files)
            folder.add(std::string("weapons/sp/") + name, tlm::test::weaponFile(keys));
        // A single info_player_start at the origin, so the player stands at 0 0 0 and the default
        // item origin of 10 0 20 counts as within reach.
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        world->spawnMapEntities();
        ASSERT_NE(world->player, nullptr);
        // The touch pass needs a living player; the dead-player case overrides this default with
        // health 0.
        world->player->object->set("health", int32_t{100});
        // Records each alias in order so tests can compare the whole sound sequence, and returns 0
        // as the hook's result.
        world->hooks.playSound = [this](const std::string& alias, const Vec3*, float*, int32_t) {
            sounds.push_back(alias);
            return int32_t{0};
        };
    }

    // Returns a reference, so tests edit the inventory in place and also reset it by assigning
    // Inventory{}.
    Inventory& inv() { return world->inventory(*world->player); }

    // Spawns a weapon_<name> entity. The default origin is within reach of the player at the
    // origin; tests pass far origins such as 500 0 0 to keep an item out of the touch pass.
    Entity& item(const std::string& weapon, const Vec3& origin = {10, 0, 20}) {
        Entity* e = world->spawnEntity("weapon_" + weapon);
        e->object->set("origin", origin);
        return *e;
    }
    // Sets the rounds an item carries. -1 in both fields marks an item with no rounds, and leaving
    // both unset makes the touch pass draw them from the world's random generator.
    static void ammo(Entity& e, int32_t stock, int32_t clip) {
        e.object->set("$ammoStock", stock);
        e.object->set("$ammoClip", clip);
    }
    static int32_t field(const Entity& e, const char* key) { return e.object->get(key).asInt(); }

    // Starts `body` as a script function with `self`; it runs until it first waits.
    void run(const std::string& body, const Entity& self) {
        // The counter gives each call its own script file, so several threads can be parked at
        // once.
        const std::string path = "maps/pickup" + std::to_string(scripts++) + ".gsc";
        folder.add(path, "main()\n{\n" + body + "\n}\n");
        // Passes the entity's script object as self. The thread runs up to its waittill and stays
        // parked until a later notify.
        world->vm.start(path, "main", {}, tlm::script::Value(self.object));
    }
    // Returns null when the level variable is unset or is not an object, so a notification that
    // never arrived reads as nullptr.
    const tlm::script::Object* levelObject(const char* key) const {
        const tlm::script::Value v = world->vm.level->get(key);
        return v.is<tlm::script::ObjectPtr>() ? v.asObject().get() : nullptr;
    }

    std::vector<std::string> sounds;
    int scripts = 0;
};

// Rifle stock is 110 of a max of 120, leaving room for 10. Of the item's 20 stock rounds, 10 are
// taken and 10 stay, so the item remains, and the player gets the gm message with the rifle's
// display name, the ammo pickup sound and one pickup event.
TEST_F(PickupTest, PartialTouchTakesTheRoomFromTheStockAndLeavesTheRest) {
    inv().owned.insert("rifle");
    inv().stock["rifleammo"] = 110;
    Entity& e = item("rifle");
    ammo(e, 20, 10);

    tlm::game::touchItems(*world);
    EXPECT_FALSE(e.object->freed);
    EXPECT_EQ(inv().stock["rifleammo"], 120);
    // Room is taken from the item's stock first; its clip of 10 is left alone.
    EXPECT_EQ(field(e, "$ammoStock"), 10);
    EXPECT_EQ(field(e, "$ammoClip"), 10);
    ASSERT_EQ(world->outbox.clientCommands.size(), 1u);
    EXPECT_EQ(world->outbox.clientCommands[0].name, "gm");
    EXPECT_EQ(world->outbox.clientCommands[0].args, "GAME_PICKUP_AMMO\x14WEAPON_RIFLE");
    EXPECT_EQ(sounds, std::vector<std::string>{"rifle_ammo"});
    EXPECT_EQ(world->weapons.pickupEvents, (std::vector<PickupEvent>{{"rifle", true, false, false}}));

    // No room left: the next touch takes nothing and says nothing.
    tlm::game::touchItems(*world);
    EXPECT_FALSE(e.object->freed);
    EXPECT_EQ(field(e, "$ammoStock"), 10);
    EXPECT_EQ(world->outbox.clientCommands.size(), 1u);

    // With room for everything the item is used up.
    inv().stock["rifleammo"] = 0;
    // With the stock at 0, the remaining 10 stock and 10 clip rounds both fit, giving 20, and the
    // emptied item is freed.
    tlm::game::touchItems(*world);
    EXPECT_TRUE(e.object->freed);
    EXPECT_EQ(inv().stock["rifleammo"], 20);
}

TEST_F(PickupTest, TouchTakesOnlyOffhandAndItemWeaponsThePlayerDoesNotOwn) {
    struct Case {
        const char* weapon;
        int32_t stock, clip;
        bool taken;
        int32_t expectStock, expectClip;  // under the weapon's own names
        PickupEvent event;
    };
    // The rifle is not owned here, yet the touch pass leaves it: only offhand and item-class
    // weapons are taken this way.
    const Case cases[] = {
        {"rifle", 20, 10, false, 0, 0, {}},
        // Rounds beyond the clip size go to the stock.
        {"smoke", 1, 4, true, 3, 2, {"smoke", false, false, true}},
        {"binoculars", 0, 1, true, 0, 1, {"binoculars", false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        world->weapons.pickupEvents.clear();
        Entity& e = item(c.weapon);
        ammo(e, c.stock, c.clip);
        tlm::game::touchItems(*world);
        EXPECT_EQ(e.object->freed, c.taken);
        EXPECT_EQ(inv().owned.contains(c.weapon), c.taken);
        // Only binoculars share one name for ammo and clip; the others follow the <weapon>ammo and
        // <weapon>clip names from SetUp.
        const std::string ammoName = c.weapon == std::string("binoculars") ? "bino" : std::string(c.weapon) + "ammo";
        const std::string clipName = c.weapon == std::string("binoculars") ? "bino" : std::string(c.weapon) + "clip";
        EXPECT_EQ(inv().stock[ammoName], c.expectStock);
        EXPECT_EQ(inv().clip[clipName], c.expectClip);
        if (c.taken) EXPECT_EQ(world->weapons.pickupEvents, std::vector<PickupEvent>{c.event});
        else EXPECT_TRUE(world->weapons.pickupEvents.empty());
        // Untaken items are freed by hand so they are not picked up by the next case's touch pass.
        if (!c.taken) world->freeEntity(e);
    }
    // Only the two taken items play a sound. Neither sets pickupSound, and each plays weap_pickup.
    EXPECT_EQ(sounds, (std::vector<std::string>{"weap_pickup", "weap_pickup"}));
}

TEST_F(PickupTest, TouchPassNeedsAutoPickupALivingPlayerAndATouchableItem) {
    struct Case {
        const char* name;
        bool autoPickup;
        int32_t health;
        Vec3 itemOrigin;
        bool notouch;
        bool taken;
    };
    // Each case past the first breaks one condition: auto pickup off, health 0, an origin of 37 0
    // 0 out of reach, or $notouch set.
    const Case cases[] = {
        {"touching", true, 100, {10, 0, 20}, false, true},      {"auto pickup off", false, 100, {10, 0, 20}, false, false},
        {"dead player", true, 0, {10, 0, 20}, false, false},    {"out of reach", true, 100, {37, 0, 0}, false, false},
        {"no touch", true, 100, {10, 0, 20}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the inventory so that smoke taken in an earlier case is not already owned.
        inv() = Inventory{};
        world->weapons.autoPickup = c.autoPickup;
        world->player->object->set("health", c.health);
        Entity& e = item("smoke", c.itemOrigin);
        ammo(e, 0, 1);
        if (c.notouch) e.object->set("$notouch", int32_t{1});
        tlm::game::touchItems(*world);
        EXPECT_EQ(e.object->freed, c.taken);
        if (!c.taken) world->freeEntity(e);
    }
}

// frame(true) runs the touch pass itself, so an item at the player's own origin is taken without
// calling touchItems.
TEST_F(PickupTest, TheFrameRunsTheTouchPass) {
    Entity& e = item("smoke", {0, 0, 0});
    ammo(e, 0, 1);
    world->frame(true);
    EXPECT_TRUE(e.object->freed);
    EXPECT_TRUE(inv().owned.contains("smoke"));
}

TEST_F(PickupTest, ItemWithoutRoundsGivesNothingByTouchAndAnEmptyWeaponByUse) {
    inv().owned.insert("rifle");
    Entity& touched = item("rifle");
    // -1 for both counts: the item carries no rounds at all.
    ammo(touched, -1, -1);
    tlm::game::touchItems(*world);
    // With no rounds, the touch pass neither frees the item nor sends a message or an event.
    EXPECT_FALSE(touched.object->freed);
    EXPECT_TRUE(world->outbox.clientCommands.empty());
    EXPECT_TRUE(world->weapons.pickupEvents.empty());

    inv() = Inventory{};
    inv().stock["rifleammo"] = 7;
    // Use still takes the weapon. It becomes owned with an empty clip, the existing stock of 7 is
    // kept, it goes into the hand through $weapon, and the rifle's pickupSound plays.
    tlm::game::pickUpWeaponItem(*world, touched);
    EXPECT_TRUE(touched.object->freed);
    EXPECT_TRUE(inv().owned.contains("rifle"));
    EXPECT_EQ(inv().clip["rifleclip"], 0);
    EXPECT_EQ(inv().stock["rifleammo"], 7);
    EXPECT_EQ(world->player->object->get("$weapon").toString(), "rifle");
    EXPECT_EQ(sounds, std::vector<std::string>{"rifle_pickup"});
}

TEST_F(PickupTest, NonNumericClipCountReadsAsZeroInTheTouchPass) {
    inv().owned.insert("rifle");
    Entity& e = item("rifle");
    e.object->set("$ammoStock", int32_t{5});
    // The clip value is a string. The pass reads it as 0, so the 5 stock rounds fit in the room of
    // 120 and the emptied item is freed.
    e.object->set("$ammoClip", "many");
    EXPECT_NO_THROW(tlm::game::touchItems(*world));
    EXPECT_TRUE(e.object->freed);
    EXPECT_EQ(inv().stock["rifleammo"], 5);
}

TEST_F(PickupTest, AnItemWithoutAmmunitionDrawsItFromTheWorldGenerator) {
    Entity& e = item("smoke");
    // Giving the world generator and a local copy the same state lets resolveItemAmmo be replayed
    // with smoke's clipSize 2 and maxAmmo 5. The item must get the same clip and stock split, and
    // the world state must end where the copy did.
    world->combat.random.state = 1234;
    uint32_t model = 1234;
    const tlm::game::ItemAmmo expected = tlm::game::resolveItemAmmo({0, 0}, 0, 0, 2, 5, model);
    tlm::game::touchItems(*world);
    EXPECT_TRUE(e.object->freed);
    EXPECT_EQ(world->combat.random.state, model);
    EXPECT_EQ(inv().clip["smokeclip"], expected.clip);
    EXPECT_EQ(inv().stock["smokeammo"], expected.stock);
}

TEST_F(PickupTest, UseWithBothPrimarySlotsFullSwapsTheWeaponInHand) {
    struct Case {
        const char* name;
        const char* inHand;
        int32_t smgRounds;
        const char* dropped;  // nullptr: nothing happens
        bool weaponTaken;
    };
    // The smg's slot is Primary, while rifle and pistol fill primary and primaryb. With the rifle
    // in hand, the rifle is swapped out. With the pistol in hand, the outcome turns on the
    // player's existing smg rounds: 5 refuses with a message, and 0 drops the rifle anyway.
    const Case cases[] = {
        {"primary in hand", "rifle", 5, "rifle", true},
        {"pistol in hand, rounds for the new weapon", "pistol", 5, nullptr, false},
        {"pistol in hand, no rounds for the new weapon", "pistol", 0, "rifle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-runs the fixture setup so each case starts from a freshly loaded level with an empty
        // inventory.
        SetUp();
        Inventory& i = inv();
        i.owned = {"rifle", "pistol"};
        i.primary = "rifle";
        i.primaryb = "pistol";
        i.stock["rifleammo"] = 40;
        i.clip["rifleclip"] = 0;
        i.stock["smgammo"] = c.smgRounds;
        world->player->object->set("$weapon", c.inHand);
        Entity& used = item("smg", {50, 60, 70});
        used.object->set("angles", Vec3{0, 45, 90});
        ammo(used, 20, 30);
        // Counts entities so the single dropped item can be found at the back of the list.
        const size_t before = world->entities.size();

        tlm::game::pickUpWeaponItem(*world, used);
        if (!c.dropped) {
            EXPECT_FALSE(used.object->freed);
            EXPECT_EQ(world->entities.size(), before);
            EXPECT_EQ(i.primary, "rifle");
            EXPECT_FALSE(i.owned.contains("smg"));
            ASSERT_EQ(world->outbox.clientCommands.size(), 1u);
            EXPECT_EQ(world->outbox.clientCommands[0].args, "GAME_CANT_GET_PRIMARY_WEAP_MESSAGE");
            continue;
        }
        EXPECT_TRUE(used.object->freed);
        ASSERT_EQ(world->entities.size(), before + 1);
        const Entity& dropped = *world->entities.back();
        EXPECT_EQ(dropped.classname, std::string("weapon_") + c.dropped);
        // The dropped rifle carries the inventory's 40 stock rounds and clip -1, the no-rounds
        // marker, for its empty clip. It takes the rifle's worldModel and the used item's origin
        // and angles.
        EXPECT_EQ(field(dropped, "$ammoStock"), 40);
        EXPECT_EQ(field(dropped, "$ammoClip"), -1);
        EXPECT_EQ(dropped.object->get("model").toString(), "xmodel/rifle");
        EXPECT_EQ(dropped.object->get("origin").asVector(), (Vec3{50, 60, 70}));
        EXPECT_EQ(dropped.object->get("$trbase").asVector(), (Vec3{50, 60, 70}));
        EXPECT_EQ(dropped.object->get("angles").asVector(), (Vec3{0, 45, 90}));
        EXPECT_EQ(field(dropped, "$groundent"), 2047);
        EXPECT_EQ(field(dropped, "$trtype"), 0);
        // $weapontaken is set only when the weapon swapped out was the one in hand.
        EXPECT_EQ(world->player->object->get("$weapontaken").isUndefined(), !c.weaponTaken);
        EXPECT_FALSE(i.owned.contains("rifle"));
        EXPECT_EQ(i.primary, "smg");
        EXPECT_EQ(i.primaryb, "pistol");
        EXPECT_EQ(i.stock["rifleammo"], 0);
        // The smg clip of 30 fits clipSize 30 exactly, and the item's 20 stock rounds add to the
        // player's existing smg stock.
        EXPECT_EQ(i.clip["smgclip"], 30);
        EXPECT_EQ(i.stock["smgammo"], c.smgRounds + 20);
        EXPECT_EQ(world->player->object->get("$weapon").toString(), "smg");
        EXPECT_EQ(world->weapons.pickupEvents, (std::vector<PickupEvent>{{"smg", false, false, false}}));
    }
}

TEST_F(PickupTest, UseOfAnOwnedWeaponTakesNothing) {
    inv().owned.insert("rifle");
    Entity& e = item("rifle");
    ammo(e, 20, 10);
    tlm::game::pickUpWeaponItem(*world, e);
    EXPECT_FALSE(e.object->freed);
    EXPECT_EQ(inv().stock["rifleammo"], 0);
    EXPECT_TRUE(world->weapons.pickupEvents.empty());
}

// Frag is clipOnly with clipSize 3. Of the item's 4 stock and 1 clip rounds, only 3 are kept, and
// nothing goes to stock.
TEST_F(PickupTest, UseOfAClipOnlyWeaponKeepsOnlyWhatFitsItsClip) {
    Entity& e = item("frag");
    ammo(e, 4, 1);
    tlm::game::pickUpWeaponItem(*world, e);
    EXPECT_TRUE(inv().owned.contains("frag"));
    EXPECT_EQ(inv().clip["frag"], 3);
    EXPECT_EQ(inv().stock["frag"], 0);
}

TEST_F(PickupTest, PickupsNotifyTheItemAndThePlayer) {
    // Both items stay: a partial ammunition pickup, and the use of an owned weapon's item.
    inv().owned.insert("rifle");
    // Stock 115 leaves room for only 5 of the item's 20 rounds, so the touched item stays.
    inv().stock["rifleammo"] = 115;
    Entity& touched = item("rifle");
    ammo(touched, 20, 10);
    // At 500 0 0, the second item is outside the touch pass and is only reached through
    // pickUpWeaponItem.
    Entity& used = item("rifle", {500, 0, 0});
    world->vm.level->set("touched", tlm::script::Value(touched.object));
    world->vm.level->set("used", tlm::script::Value(used.object));
    // Three parked threads: the touched item notifies trigger with the player, the player notifies
    // pickup with the item, and the used item notifies touch with the player.
    run("level.touched waittill(\"trigger\", who); level.triggered_by = who;", *world->player);
    run("level.used waittill(\"touch\", who); level.touched_by = who;", *world->player);
    run("self waittill(\"pickup\", what); level.picked = what;", *world->player);
    tlm::game::touchItems(*world);
    // Runs the threads the notifications woke, so their level assignments are done before the
    // checks.
    world->vm.drainReady();
    EXPECT_FALSE(touched.object->freed);
    EXPECT_EQ(levelObject("triggered_by"), world->player->object.get());
    EXPECT_EQ(levelObject("picked"), touched.object.get());
    // The touch pass did not reach the far item, so its touch wait is still parked.
    EXPECT_EQ(levelObject("touched_by"), nullptr);
    tlm::game::pickUpWeaponItem(*world, used);
    world->vm.drainReady();
    // Use sends touch even though the owned rifle's item gives nothing.
    EXPECT_EQ(levelObject("touched_by"), world->player->object.get());
}

TEST_F(PickupTest, DebugSpawnPutsAnItemAtThePlayer) {
    world->player->object->set("origin", Vec3{1, 2, 3});
    // The name is given in upper case, yet the spawned class is weapon_rifle, placed at the
    // player's origin.
    tlm::game::debugSpawnWeaponItem(*world, "RIFLE");
    const Entity& e = *world->entities.back();
    EXPECT_EQ(e.classname, "weapon_rifle");
    EXPECT_EQ(e.object->get("origin").asVector(), (Vec3{1, 2, 3}));
}

}  // namespace pickup_test
