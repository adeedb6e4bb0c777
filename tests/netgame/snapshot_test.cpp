/*
 * Tests what WorldGame::snapshot writes for a slot: the player state, client records and entity
 * records, read back by field name through the snapshot_reading helpers. The fixture loads a room
 * with three brush models and a barrel, starts the multiplayer gametype and builds the WorldGame;
 * each test joins players, sets world, client or script state, and calls snapshot(slot).
 * forwardToClients acts as the frame step: it drains queued obituaries and explosions into events,
 * takes up grenade state and releases wire numbers whose keys no snapshot sent. Wire numbers live
 * across the snapshots of a frame in wireNumbers and usedNumbers.
 */
#include "net/netfield.hpp"
#include "net/server_game.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/world_game.hpp"

#include "game/combat/combat_state.hpp"
#include "game/killcam/obituaries.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "script/value.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include "snapshot_reading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using tlm::netgame::WorldGame;
using tlm::script::Value;
using tlm::script::Vec3;

namespace snapshot_test {


using Bytes = std::vector<uint8_t>;
using namespace snapshot_reading;
// Reads the stats array as 4-byte words, so word 2 sits 8 bytes past kPsStatsOffset.
int32_t stat(const tlm::net::SnapshotView& view, int word) {
    return wordAt(view.playerState, tlm::net::kPsStatsOffset + 4 * word);
}
// The entity record of a wire number; null when the snapshot lacks it.
tlm::net::SnapshotRecord entity(const tlm::net::SnapshotView& view, int32_t number) {
    // A linear scan of the view's entity list; the first record with the number is returned.
    for (const auto& [n, record] : view.entities) {
        if (n == number) return record;
    }
    return nullptr;
}
// The pointer is borrowed from the view's record, so it is to be used while the view is alive.
const Bytes* clientRecord(const tlm::net::SnapshotView& view, int32_t number) {
    for (const auto& [n, record] : view.clients) {
        if (n == number) return record.get();
    }
    return nullptr;
}
// A slot counts as used when any of its kHudElemSize bytes is nonzero, so an element written as
// all zeros reads as empty; archived and other elements sit in separate arrays at their own
// offsets.
bool hudSlotUsed(const tlm::net::SnapshotView& view, bool archived, int slot) {
    const int32_t base = archived ? tlm::net::kPsArchivedHudOffset : tlm::net::kPsHudOffset;
    const uint8_t* p = view.playerState.data() + base + tlm::net::kHudElemSize * slot;
    for (int i = 0; i < tlm::net::kHudElemSize; ++i) {
        if (p[i]) return true;
    }
    return false;
}
// Counts used slots over all kPsHudElems of one array.
int hudCount(const tlm::net::SnapshotView& view, bool archived) {
    int n = 0;
    for (int i = 0; i < tlm::net::kPsHudElems; ++i) n += hudSlotUsed(view, archived, i) ? 1 : 0;
    return n;
}

// A multiplayer match over a room with three brush models and a server game with 8 slots.
class SnapshotTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        using tlm::test::weaponFile;
        // The weapon names an ammo and a clip, which the inventory tests fill as stock and clip
        // counts.
        folder.add("weapons/mp/rifle_mp", weaponFile({{"ammoName", "rifle_ammo"}, {"clipName", "rifle_clip"}}));
        tlm::test::MapBuilder map;
        map.room({-256, -256, 0}, {256, 256, 128}, 16);
        // Three identical brush models, so the map has submodels up to "*3"; "*99" in the entity
        // tests names none of them.
        for (int i = 0; i < 3; ++i) {
            map.beginModel();
            map.box({100, 100, 0}, {120, 120, 20});
            map.endModel();
        }
        // Entity 1 of this list, the spawn point, and entity 2, the barrel, reappear in the tests
        // as wire numbers 72 and 73.
        load(map,
             {{{"classname", "worldspawn"}},
              {{"classname", "info_player_start"}, {"origin", "0 0 16"}},
              {{"classname", "script_model"}, {"origin", "64 0 16"}, {"angles", "0 90 0"},
               {"model", "xmodel/barrel"}}},
             true);
        tlm::test::addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<WorldGame>(world.get(), "m", "tiny", 5, 8);
    }

    tlm::game::MpState& mp() { return *world->mpState; }

    // Connects with a userinfo string carrying the name, begins the client and returns its client
    // number, which indexes mp().clients while the slot indexes moves and snapshot; a failed
    // connect is reported but the call goes on.
    int32_t join(int32_t slot, const std::string& name) {
        EXPECT_TRUE(game->clientConnect(slot, "\\name\\" + name));
        game->clientBegin(slot);
        return game->clientNumber(slot);
    }
    // Throws through at() on an unknown client number and dereferences the player without a check,
    // so the slot must have joined.
    tlm::game::Entity& playerOf(int32_t slot) { return *mp().clients.at(size_t(game->clientNumber(slot))).player; }

    // A script entity of the class with the fields set.
    tlm::game::Entity& spawn(const std::string& classname, const std::vector<std::pair<std::string, Value>>& fields) {
        tlm::game::Entity* e = world->spawnEntity(classname);
        for (const auto& [key, value] : fields) e->object->set(key, value);
        return *e;
    }

    // Alpha 1 is set before the caller's fields, which may override it; the element is added to
    // the world's list and returned so a test can mark it freed.
    std::shared_ptr<tlm::script::Object> hudElem(const std::vector<std::pair<std::string, Value>>& fields) {
        auto elem = std::make_shared<tlm::script::Object>();
        elem->className = "hudelem";
        elem->set("alpha", Value(1.0f));
        for (const auto& [key, value] : fields) elem->set(key, value);
        world->ui.hudElements.push_back(elem);
        return elem;
    }

    std::unique_ptr<WorldGame> game;
};

// A snapshot for slot -1 has the full player-state size and default movement values, while the HUD
// element and objective set here stay out of it.
TEST_F(SnapshotTest, ASnapshotForNoClientHasAFullPlayerStateWithoutPersonalParts) {
    join(0, "bob");
    hudElem({});
    world->campaign.objectives[0].state = 1;
    const tlm::net::SnapshotView view = game->snapshot(-1);
    ASSERT_EQ(view.playerState.size(), size_t(tlm::net::kPlayerStateSize));
    EXPECT_EQ(view.serverTime, game->serverTime());
    EXPECT_EQ(ps(view, "clientNum"), 0);
    EXPECT_EQ(ps(view, "viewLockEntity"), 1023);
    EXPECT_EQ(ps(view, "speed"), 190);
    EXPECT_EQ(ps(view, "gravity"), 800);
    EXPECT_EQ(ps(view, "hintStringIndex"), -1);
    EXPECT_EQ(ps(view, "targetViewHeight"), 60);
    EXPECT_EQ(psFloat(view, "boundsMax[2]"), 70.0f);
    EXPECT_EQ(psFloat(view, "boundsMin[0]"), -15.0f);
    EXPECT_EQ(stat(view, 2), 0);  // no inventory
    EXPECT_EQ(hudCount(view, true) + hudCount(view, false), 0);
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsObjectivesOffset), 0);
    // The other players still come as client records.
    EXPECT_NE(clientRecord(view, 0), nullptr);
}

TEST_F(SnapshotTest, MovementTypeStanceButtonsAndSpawnCountSetTheFlags) {
    using tlm::game::PmType;
    using tlm::game::Stance;
    // Each row sets every input, so nothing carries over from the row before; eFlags and pmFlags
    // are the masks the snapshot must write for that combination.
    const struct {
        PmType type;
        Stance stance;
        bool attack;
        int32_t spawnCount;
        bool frozen;
        int32_t eFlags;
        int32_t pmFlags;
    } cases[] = {
        {PmType::Spectator, Stance::Crouching, true, 3, false, 0x2, 0x1000002},
        {PmType::Normal, Stance::Standing, false, 2, false, 0x0, 0x800000},
        {PmType::Normal, Stance::Standing, true, 1, false, 0x42, 0x800000},
        {PmType::Normal, Stance::Crouching, false, 0, true, 0x4, 0x808002},
        {PmType::Normal, Stance::Prone, false, 0, false, 0x8, 0x800001},
        {PmType::Dead, Stance::Standing, true, 1, false, 0x2, 0x0},
    };
    // moves is indexed by slot 1, mp().clients by the client number join returns.
    const int32_t index = join(1, "bob");
    for (const auto& c : cases) {
        WorldGame::Move& move = game->moves.at(1);
        move.movement.pmType = c.type;
        move.movement.stance = c.stance;
        tlm::game::MpClient& client = mp().clients.at(size_t(index));
        client.buttons = c.attack ? 1u : 0u;
        client.spawnCount = c.spawnCount;
        client.controlsFrozen = c.frozen;
        const tlm::net::SnapshotView view = game->snapshot(1);
        EXPECT_EQ(ps(view, "eFlags"), c.eFlags) << int(c.type) << " " << int(c.stance);
        EXPECT_EQ(ps(view, "pm_flags"), c.pmFlags) << int(c.type) << " " << int(c.stance);
        EXPECT_EQ(ps(view, "pm_type"), int(c.type));
        // The stat holds only the low byte of the spawn count, so 3 is sent as 3 and 259 would
        // also be 3.
        EXPECT_EQ(stat(view, 5), c.spawnCount & 0xFF);
        EXPECT_EQ(ps(view, "clientNum"), index);
    }
}

TEST_F(SnapshotTest, MoveStateFillsPositionViewAndGround) {
    join(2, "bob");
    WorldGame::Move& move = game->moves.at(2);
    move.movement.origin = {1, 2, 3};
    move.movement.velocity = {4, 5, 6};
    move.movement.onGround = false;
    move.movement.targetViewHeight = 40;
    move.movement.currentViewHeight = 47.5f;
    move.lastCommandTime = 1234;
    move.viewPitch = 10;
    move.viewYaw = 20;
    move.deltaAngles = {100, 200, 300};
    const tlm::net::SnapshotView view = game->snapshot(2);
    // Taking a snapshot leaves subFrame false.
    EXPECT_TRUE(move.subFrame == false);
    // lastCommandTime becomes commandTime, viewPitch and viewYaw the first two view angles, and
    // deltaAngles is copied word for word.
    EXPECT_EQ(ps(view, "commandTime"), 1234);
    EXPECT_EQ(psFloat(view, "origin[2]"), 3.0f);
    EXPECT_EQ(psFloat(view, "velocity[1]"), 5.0f);
    EXPECT_EQ(psFloat(view, "viewangles[0]"), 10.0f);
    EXPECT_EQ(psFloat(view, "viewangles[1]"), 20.0f);
    EXPECT_EQ(ps(view, "delta_angles[2]"), 300);
    EXPECT_EQ(ps(view, "groundEntityNum"), 1023);
    EXPECT_EQ(ps(view, "targetViewHeight"), 40);
    EXPECT_EQ(psFloat(view, "currentViewHeight"), 47.5f);
    // With onGround false groundEntityNum is 1023; flipping it to true makes the next snapshot
    // write 1022.
    move.movement.onGround = true;
    EXPECT_EQ(ps(game->snapshot(2), "groundEntityNum"), 1022);
}

TEST_F(SnapshotTest, TheWeaponSimulationGivesTimeStateAndEvents) {
    join(0, "bob");
    tlm::netgame::NetCombat& combat = *game->combat(0);
    const struct {
        float seconds;
        int32_t ms;
    } times[] = {{40.0f, 32767}, {-1.0f, 0}, {1.5f, 1500}, {0.0125f, 13}, {std::nanf(""), 0}};
    for (const auto& t : times) {
        combat.weapon.stateTime = t.seconds;
        EXPECT_EQ(ps(game->snapshot(0), "weaponTime"), t.ms) << t.seconds;
    }
    combat.weapon.state = tlm::game::PlayerWeapon::State(7);
    combat.eventSequence = 258;
    combat.eventTypes = {1, 2, 3, 4};
    combat.eventParms = {5, 6, 7, 8};
    const tlm::net::SnapshotView view = game->snapshot(0);
    EXPECT_EQ(ps(view, "weaponstate"), 7);
    // An event sequence of 258 is sent as 2; the four event types and parameters go to events[]
    // and eventParms[] by position.
    EXPECT_EQ(ps(view, "eventSequence"), 2);
    EXPECT_EQ(ps(view, "events[3]"), 4);
    EXPECT_EQ(ps(view, "eventParms[1]"), 6);
}

TEST_F(SnapshotTest, UseHintNamesAWeaponOrAHintType) {
    const int32_t index = join(0, "bob");
    // With the default weapon at 0 and these two names at 1 and 2, rifle_mp takes index 3 when it
    // is first indexed.
    for (const char* name : {"w1", "w2"}) game->weapons.index(name);  // "defaultweapon_mp" holds 0
    // A named weapon gives hint type 8, the weapon "none" gives 0, and with no weapon the cursor
    // hint type is sent as it is. The text is indexed only when there is text and the sent type is
    // nonzero.
    const struct {
        const char* weapon;
        int32_t type;
        const char* text;
        int32_t hintType;
        bool indexed;
    } cases[] = {
        {"rifle_mp", 0, "PICK_UP", 8, true},  // position 3
        {"rifle_mp", 0, "", 8, false},
        {"none", 4, "PICK_UP", 0, false},
        {"", 3, "USE_IT", 3, true},
        {"", 0, "USE_IT", 0, false},
    };
    for (const auto& c : cases) {
        tlm::game::MpClient& client = mp().clients.at(size_t(index));
        client.cursorHintWeapon = c.weapon;
        client.cursorHint = c.type;
        client.hintString = c.text;
        const tlm::net::SnapshotView view = game->snapshot(0);
        EXPECT_EQ(ps(view, "hintType"), c.hintType) << c.weapon << "/" << c.type;
        // The expected index comes from hintTexts; otherwise -1, which is also the default seen in
        // the no-client snapshot.
        const int32_t expected = c.indexed ? game->hintTexts.index(c.text) : -1;
        EXPECT_EQ(ps(view, "hintStringIndex"), expected) << c.weapon << "/" << c.type;
        if (c.indexed) EXPECT_GE(expected, 0);
    }
    EXPECT_EQ(game->weapons.index("rifle_mp"), 3);
}

TEST_F(SnapshotTest, InventoryFieldsComeFromThePlayerEntity) {
    join(0, "bob");
    tlm::game::Entity& player = playerOf(0);
    // The 69 fillers take indexes 1 to 69, so far_mp is 70 and rifle_mp 71; the snapshot sends
    // index + 1, giving 71 and 72.
    for (int i = 1; i < 70; ++i) game->weapons.index("filler" + std::to_string(i));
    ASSERT_EQ(game->weapons.index("far_mp"), 70);
    tlm::game::Inventory& inventory = world->weapons.inventories[player.number];
    inventory.owned = {"far_mp", "rifle_mp", "none"};
    inventory.stock["rifle_ammo"] = 90;
    inventory.clip["rifle_clip"] = 5;
    inventory.stock["far_mp"] = 7;
    inventory.primary = "rifle_mp";
    inventory.primaryb = "far_mp";  // weapon number 71 still counts here
    inventory.offhand = "rifle_mp";
    player.object->set("$weapon", Value("rifle_mp"));
    player.object->set("$viewmodel", Value("xmodel/viewmodel_rifle"));
    // An undefined maxhealth and a string health exercise the fallbacks checked at the end.
    player.object->set("maxhealth", Value());
    player.object->set("health", Value("lots"));

    const tlm::net::SnapshotView view = game->snapshot(0);
    const int32_t rifle = game->weapons.index("rifle_mp") + 1;
    ASSERT_EQ(rifle, 72);
    // Weapon numbers beyond 63 own no bit and no ammunition.
    EXPECT_EQ(ps(view, "ownedWeaponBits[0]"), 0);
    EXPECT_EQ(ps(view, "ownedWeaponBits[1]"), 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoOffset + 4 * i), 0) << i;
        EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoClipOffset + 4 * i), 0) << i;
    }
    // The primary weapon number goes in the second byte and primaryb's in the third: 72 × 256 + 71
    // × 65536.
    EXPECT_EQ(ps(view, "weaponSlotWord[0]"), 72 * 256 + 71 * 65536);
    EXPECT_EQ(ps(view, "offhandWeapon"), 72);
    EXPECT_EQ(ps(view, "weapon"), 72);
    // Model numbers on the wire are the model index plus 1.
    EXPECT_EQ(ps(view, "viewModel"), game->models.index("xmodel/viewmodel_rifle") + 1);
    EXPECT_EQ(stat(view, 0), 0);    // "health" a string
    EXPECT_EQ(stat(view, 2), 100);  // "maxhealth" undefined
}

TEST_F(SnapshotTest, InventoryOfALowWeaponSetsItsBitAndAmmunitionSlots) {
    join(0, "bob");
    tlm::game::Entity& player = playerOf(0);
    tlm::game::Inventory& inventory = world->weapons.inventories[player.number];
    inventory.owned = {"rifle_mp"};
    inventory.stock["rifle_ammo"] = 90;
    inventory.clip["rifle_clip"] = 5;
    // Health is truncated toward zero and saturated to the int32 range: 55.9 gives 55, ±1e20 give
    // INT32_MAX and INT32_MIN, NaN gives 0, and an integer passes unchanged.
    const struct {
        Value health;
        int32_t expected;
    } healths[] = {{Value(55.9f), 55}, {Value(1e20f), 2147483647}, {Value(-1e20f), -2147483647 - 1},
                   {Value(std::nanf("")), 0}, {Value(int32_t(-3)), -3}};
    for (const auto& h : healths) {
        player.object->set("health", h.health);
        player.object->set("maxhealth", Value(250));
        const tlm::net::SnapshotView view = game->snapshot(0);
        const int32_t w = game->weapons.index("rifle_mp") + 1;
        // The owned bit is the wire number w = index + 1, so a weapon at index 1 would set bit 2,
        // value 4.
        EXPECT_EQ(ps(view, "ownedWeaponBits[0]"), int32_t(1u << w));
        // Slot 0 is the default weapon's own name; the rifle's names come next.
        EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoOffset + 4), 90);
        EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoClipOffset + 4), 5);
        EXPECT_EQ(stat(view, 0), h.expected);
        EXPECT_EQ(stat(view, 2), 250);
    }
}

TEST_F(SnapshotTest, DamageFeedbackAndShockComeFromTheClientRecord) {
    const int32_t index = join(0, "bob");
    tlm::game::MpClient& client = mp().clients.at(size_t(index));
    client.damageTimer = 500;
    client.damageTimerStart = 700;
    client.damageYaw = -33.7f;
    client.damageFeedbackSeq = 4;
    client.damageFeedbackYaw = 120;
    client.damageFeedbackPitch = 30;
    client.damageFeedbackPercent = 200;
    // The three values are the shock type, start time and duration, as the expectations below read
    // them.
    client.shellShock = {2, 4000, 1500};
    const tlm::net::SnapshotView view = game->snapshot(0);
    EXPECT_EQ(ps(view, "damageFlashTimer"), 500);
    EXPECT_EQ(ps(view, "damageFlashDuration"), 700);
    // damageYaw -33.7 is truncated to -33, and the feedback percent keeps its low 7 bits, so 200
    // is sent as 72.
    EXPECT_EQ(ps(view, "flinchYawAngle"), -33);
    EXPECT_EQ(ps(view, "damageEvent"), 4);
    EXPECT_EQ(ps(view, "damageYaw"), 120);
    EXPECT_EQ(ps(view, "damagePitch"), 30);
    EXPECT_EQ(ps(view, "damageCount"), 200 & 127);
    EXPECT_EQ(ps(view, "shockType"), 2);
    EXPECT_EQ(ps(view, "shockStartTime"), 4000);
    EXPECT_EQ(ps(view, "shockDuration"), 1500);
}

TEST_F(SnapshotTest, ClientRecordsCarryNameTeamAndModelsAndOtherPlayersComeAsEntities) {
    const int32_t bob = join(0, "bob");
    const int32_t ann = join(1, "ann");
    tlm::game::Entity& annPlayer = playerOf(1);
    annPlayer.object->set("name", Value(std::string(40, 'x')));
    annPlayer.object->set("sessionteam", Value("axis"));
    annPlayer.object->set("sessionstate", Value("playing"));
    annPlayer.object->set("model", Value("xmodel/body"));
    annPlayer.attachments = {{"xmodel/head", "j_head"}, {"xmodel/helmet", "j_helmet"}};
    playerOf(0).object->set("sessionstate", Value("playing"));

    const tlm::net::SnapshotView view = game->snapshot(0);
    const Bytes* record = clientRecord(view, ann);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(tlm::netgame::clientStateName(*record), std::string(31, 'x'));
    // A 40-character name is cut to 31 characters; byte 31, the fourth byte of the word
    // nameBytes[28], holds the terminating zero.
    const int32_t nameAt = tlm::net::fieldNamed(tlm::net::kClientStateFields, "nameBytes[28]").offset;
    EXPECT_EQ((*record)[size_t(nameAt + 3)], 0);
    const auto client = [&](const char* field) {
        return wordAt(*record, tlm::net::fieldNamed(tlm::net::kClientStateFields, field).offset);
    };
    // sessionteam "axis" is sent as team index 1.
    EXPECT_EQ(client("teamIndex"), 1);
    EXPECT_EQ(client("modelindex"), game->models.index("xmodel/body") + 1);
    // Attachments fill attachedModel in order: the head at 0, the helmet at 1, and index 2 stays
    // 0.
    EXPECT_EQ(client("attachedModel[1]"), game->models.index("xmodel/helmet") + 1);
    EXPECT_EQ(client("attachedModel[2]"), 0);

    // Bob sees Ann's player, never his own; Ann sees Bob's.
    EXPECT_EQ(entity(view, bob), nullptr);
    const auto annEntity = entity(view, ann);
    ASSERT_NE(annEntity, nullptr);
    EXPECT_EQ(ent(*annEntity, "eType"), 1);
    EXPECT_EQ(ent(*annEntity, "clientNum"), ann);
    // A player entity carries pos.trType 3 with a 50 ms duration starting at the current server
    // time, and apos.trType 1.
    EXPECT_EQ(ent(*annEntity, "pos.trType"), 3);
    EXPECT_EQ(ent(*annEntity, "pos.trDuration"), 50);
    EXPECT_EQ(ent(*annEntity, "pos.trTime"), game->serverTime());
    EXPECT_EQ(ent(*annEntity, "apos.trType"), 1);
    EXPECT_EQ(entity(game->snapshot(1), bob) != nullptr, true);
    // A player not in play is no entity.
    annPlayer.object->set("sessionstate", Value("spectator"));
    EXPECT_EQ(entity(game->snapshot(0), ann), nullptr);
}

TEST_F(SnapshotTest, PlayerEntitiesTakeStanceFromTheAnimationInputAndPlacesInSubFrames) {
    join(0, "bob");
    const int32_t ann = join(1, "ann");
    tlm::game::Entity& annPlayer = playerOf(1);
    annPlayer.object->set("sessionstate", Value("playing"));
    annPlayer.object->set("origin", Value(Vec3{10, 20, 30}));
    annPlayer.object->set("health", Value(0));
    tlm::game::MpAnimInput& input = mp().clients.at(size_t(ann)).animInput;
    input.valid = true;
    // View height picks the stance flag: 11 gives 0x8, 12 and 40 give 0x4, 41 and 60 give none;
    // health 0 adds 0x1 in every case.
    const struct {
        int32_t height;
        int32_t stance;
    } cases[] = {{11, 0x8}, {12, 0x4}, {40, 0x4}, {41, 0}, {60, 0}};
    for (const auto& c : cases) {
        input.movement.viewHeight = c.height;
        const auto record = entity(game->snapshot(0), ann);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(ent(*record, "eFlags"), c.stance | 0x1) << c.height;  // health 0: dead
    }
    game->moves.at(1).movement.stance = tlm::game::Stance::Prone;
    game->moves.at(1).movement.proneYaw = 77;
    game->moves.at(1).viewPitch = 5;
    game->moves.at(1).movement.leanFraction = 0.25f;
    game->moves.at(1).eventRing.push(33, 2);
    // In a sub-frame the entity takes its place from subFramePlaces and its trajectory time from
    // subFrameTime; inSubFrame is reset right after, so later snapshots take the normal path.
    game->inSubFrame = true;
    game->subFrameTime = game->serverTime() + 25;
    game->subFramePlaces[ann] = {{1, 2, 3}, 45.0f, 1};
    const auto record = entity(game->snapshot(0), ann);
    game->inSubFrame = false;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(entFloat(*record, "pos.trBase[0]"), 1.0f);
    EXPECT_EQ(ent(*record, "pos.trTime"), game->serverTime() + 25);
    // Angles come from the move: pitch from viewPitch and, while prone, yaw from proneYaw.
    EXPECT_EQ(entFloat(*record, "apos.trBase[0]"), 5.0f);
    EXPECT_EQ(entFloat(*record, "apos.trBase[1]"), 77.0f);
    EXPECT_EQ(entFloat(*record, "leanFraction"), 0.25f);
    // One event pushed into the move's ring gives sequence 1, with its type and parameter in slot
    // 0.
    EXPECT_EQ(ent(*record, "eventSequence"), 1);
    EXPECT_EQ(ent(*record, "events[0]"), 33);
    EXPECT_EQ(ent(*record, "eventParms[0]"), 2);
    // The solid word adds the player's clip height times 65536 to a fixed base.
    EXPECT_EQ(ent(*record, "solid"), 0x20010F + 65536 * int32_t(world->playerClipHeight(annPlayer)));
}

TEST_F(SnapshotTest, ObjectivesOfStateZeroAreZeroAndNegativeEntitiesAreNone) {
    join(0, "bob");
    auto& objectives = world->campaign.objectives;
    objectives[0].state = 0;
    objectives[0].positions[0] = {1, 2, 3};
    objectives[0].entityNumber = 7;
    objectives[0].team = "axis";
    objectives[1].state = 1;
    objectives[1].positions[0] = {4, 5, 6};
    objectives[1].entityNumber = -5;
    objectives[1].team = "allies";
    objectives[1].icon = "Objective_Icon";
    objectives[2].state = 3;
    objectives[2].entityNumber = 1030;
    const tlm::net::SnapshotView view = game->snapshot(0);
    const auto row = [&](int i, int word) {
        return wordAt(view.playerState, tlm::net::kPsObjectivesOffset + tlm::net::kObjectiveSize * i + 4 * word);
    };
    // State 0 zeroes all seven words of the row, even with a position, entity and team set.
    for (int w = 0; w < 7; ++w) EXPECT_EQ(row(0, w), 0) << w;
    EXPECT_EQ(row(1, 0), 1);
    // Word 3, 12 bytes in, holds the z of the first position.
    EXPECT_EQ(floatAt(view.playerState, tlm::net::kPsObjectivesOffset + tlm::net::kObjectiveSize + 12), 6.0f);
    // A negative entity number is written as 1023; 1030 is masked to its low 10 bits, 1030 & 1023
    // = 6.
    EXPECT_EQ(row(1, 4), 1023);
    // Team "allies" is sent as 2.
    EXPECT_EQ(row(1, 5), 2);
    // The icon is looked up in lower case and sent as material index + 1.
    EXPECT_EQ(row(1, 6), game->materials.index("objective_icon") + 1);
    EXPECT_GT(row(1, 6), 0);
    EXPECT_EQ(row(2, 4), 1030 & 1023);
}

TEST_F(SnapshotTest, HudElementsGoByOwnerTeamAndArchivedFlag) {
    const int32_t bob = join(0, "bob");
    const int32_t ann = join(1, "ann");
    playerOf(0).object->set("sessionteam", Value("allies"));
    playerOf(1).object->set("sessionteam", Value("axis"));
    // An element without owner or team goes to everyone; $owner limits it to that client number
    // and $team to that team, and an owner of 1e30 matches nobody. archived defaults to set, and
    // in no case does the element show in the other array.
    const struct {
        std::vector<std::pair<std::string, Value>> fields;
        bool toBob;
        bool toAnn;
        bool archived;
    } cases[] = {
        {{}, true, true, true},
        {{{"archived", Value(0)}}, true, true, false},
        {{{"archived", Value(1)}}, true, true, true},
        {{{"$owner", Value(float(ann))}}, false, true, true},
        {{{"$owner", Value(float(bob))}, {"archived", Value(0)}}, true, false, false},
        {{{"$team", Value("allies")}}, true, false, true},
        {{{"$team", Value("axis")}, {"archived", Value(0)}}, false, true, false},
        {{{"$owner", Value(1e30f)}}, false, false, true},
    };
    for (const auto& c : cases) {
        world->ui.hudElements.clear();
        hudElem(c.fields);
        const tlm::net::SnapshotView forBob = game->snapshot(0);
        const tlm::net::SnapshotView forAnn = game->snapshot(1);
        EXPECT_EQ(hudSlotUsed(forBob, c.archived, 0), c.toBob);
        EXPECT_EQ(hudSlotUsed(forAnn, c.archived, 0), c.toAnn);
        EXPECT_FALSE(hudSlotUsed(forBob, !c.archived, 0));
        EXPECT_FALSE(hudSlotUsed(forAnn, !c.archived, 0));
    }
    // 32 of one kind: 31 are sent; freed elements are not.
    world->ui.hudElements.clear();
    for (int i = 0; i < 32; ++i) hudElem({{"archived", Value(0)}});
    hudElem({})->freed = true;
    const tlm::net::SnapshotView view = game->snapshot(0);
    // Only 31 of the 32 non-archived elements fit, and the freed archived element is not sent.
    EXPECT_EQ(hudCount(view, false), 31);
    EXPECT_EQ(hudCount(view, true), 0);
}

TEST_F(SnapshotTest, WorldEntitiesAreChosenByModelClassAndOrigin) {
    struct Case {
        const char* classname;
        std::vector<std::pair<std::string, Value>> fields;
        bool sent;
        int32_t eType;
        int32_t eFlags;
        int32_t typeIndex;
        int32_t solid;
    };
    // A script_origin is sent only with an origin; info_notnull and a trigger with a non-brush
    // model are not sent. The brush model outside the room with "*2" is left out while the one
    // with "*99" is still sent, and $hidden adds 0x20. A weapon_ entity carries its weapon number
    // as typeIndex, 0 for "none"; -1 here stands for the rifle's number, worked out at the check.
    const std::vector<Case> cases = {
        {"script_origin", {{"origin", Value(Vec3{1, 2, 3})}}, true, 6, 0, 0, 0},
        {"script_origin", {{"origin", Value()}}, false, 0, 0, 0, 0},
        {"info_notnull", {{"origin", Value(Vec3{1, 2, 3})}}, false, 0, 0, 0, 0},
        {"trigger_multiple", {{"origin", Value(Vec3{})}, {"model", Value("xmodel/plain")}}, false, 0, 0, 0, 0},
        {"trigger_multiple", {{"origin", Value(Vec3{})}, {"model", Value("*3")}}, true, 0, 1, 3, 0xFFFFFF},
        {"script_brushmodel", {{"origin", Value(Vec3{10000, 0, 0})}, {"model", Value("*2")}}, false, 0, 0, 0, 0},
        {"script_brushmodel", {{"origin", Value(Vec3{0, 0, 0})}, {"model", Value("*2")}, {"$hidden", Value(1)}},
         true, 6, 0x20, 2, 0xFFFFFF},
        {"script_brushmodel", {{"origin", Value(Vec3{10000, 0, 0})}, {"model", Value("*99")}}, true, 6, 0, 99,
         0xFFFFFF},
        {"weapon_none", {{"origin", Value(Vec3{})}, {"model", Value("xmodel/gun")}}, true, 3, 0, 0, 0},
        {"weapon_rifle_mp", {{"origin", Value(Vec3{})}, {"model", Value("xmodel/gun")}}, true, 3, 0, -1, 0},
        {"script_model", {{"origin", Value(Vec3{})}, {"weaponinfo", Value("rifle_mp")}}, true, 9, 0, 0, 0},
    };
    join(0, "bob");
    for (const Case& c : cases) {
        tlm::game::Entity& e = spawn(c.classname, c.fields);
        const tlm::net::SnapshotView view = game->snapshot(0);
        const auto number = game->wireNumbers.find(e.number);
        // An unsent entity may still hold a wire number, but the view has no record for it.
        if (!c.sent) {
            if (number != game->wireNumbers.end()) EXPECT_EQ(entity(view, number->second), nullptr) << c.classname;
            e.object->freed = true;
            continue;
        }
        ASSERT_NE(number, game->wireNumbers.end()) << c.classname;
        const auto record = entity(view, number->second);
        ASSERT_NE(record, nullptr) << c.classname;
        EXPECT_EQ(ent(*record, "eType"), c.eType) << c.classname;
        EXPECT_EQ(ent(*record, "eFlags"), c.eFlags) << c.classname;
        const int32_t typeIndex = c.typeIndex >= 0 ? c.typeIndex : game->weapons.index("rifle_mp") + 1;
        EXPECT_EQ(ent(*record, "typeIndex"), typeIndex) << c.classname;
        EXPECT_EQ(ent(*record, "solid"), c.solid) << c.classname;
        if (c.eType == 9) EXPECT_EQ(ent(*record, "weapon"), game->weapons.index("rifle_mp") + 1);
        // Each case frees its entity before the next one is spawned.
        e.object->freed = true;
    }
}

TEST_F(SnapshotTest, APlayerWithAModelComesOnlyAsItsPlayerRecord) {
    join(0, "bob");
    join(1, "ann");
    // Counts records of eType 6 only.
    const auto generalEntities = [](const tlm::net::SnapshotView& view) {
        int count = 0;
        for (const auto& [number, record] : view.entities)
            if (ent(*record, "eType") == 6) ++count;
        return count;
    };
    const int before = generalEntities(game->snapshot(0));
    for (int32_t slot : {0, 1}) playerOf(slot).object->set("model", std::string("xmodel/body"));
    const tlm::net::SnapshotView view = game->snapshot(0);
    // A model on the players adds no such record, and the players' own entity numbers carry no
    // record either.
    EXPECT_EQ(generalEntities(view), before);
    for (int32_t slot : {0, 1}) {
        const auto number = game->wireNumbers.find(playerOf(slot).number);
        if (number != game->wireNumbers.end()) EXPECT_EQ(entity(view, number->second), nullptr) << slot;
    }
}

TEST_F(SnapshotTest, ScriptTrajectoriesAndMapModelsTravelWithTheirEntities) {
    join(0, "bob");
    tlm::game::Entity& mover = spawn("script_model", {{"origin", Value(Vec3{5, 6, 7})},
                                                      {"model", Value("xmodel/crate")},
                                                      {"$trtype", Value(3)},
                                                      {"$trtime", Value(1250.7f)},
                                                      {"$trduration", Value(400)},
                                                      {"$trbase", Value(Vec3{5, 6, 7})},
                                                      {"$trdelta", Value(Vec3{0, 0, 100})},
                                                      {"$arate", Value(Vec3{0, 90, 0})},
                                                      {"$atime", Value(1e12f)},
                                                      {"$abase", Value(Vec3{0, 45, 0})}});
    const tlm::net::SnapshotView view = game->snapshot(0);
    const auto record = entity(view, game->wireNumber(mover));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ent(*record, "typeIndex"), game->models.index("xmodel/crate") + 1);
    // $trtime 1250.7 is truncated to 1250 below.
    EXPECT_EQ(ent(*record, "pos.trType"), 3);
    EXPECT_EQ(ent(*record, "pos.trTime"), 1250);
    EXPECT_EQ(ent(*record, "pos.trDuration"), 400);
    EXPECT_EQ(entFloat(*record, "pos.trDelta[2]"), 100.0f);
    // A nonzero $arate makes the angle trajectory type 2, with the rate as its delta.
    EXPECT_EQ(ent(*record, "apos.trType"), 2);
    EXPECT_EQ(ent(*record, "apos.trTime"), 2147483647);  // clamped, not wrapped
    EXPECT_EQ(entFloat(*record, "apos.trDelta[1]"), 90.0f);

    // The barrel of the map (entity 2 of the list) takes wire number 2 + 71.
    const auto barrel = entity(view, 73);
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(entFloat(*barrel, "pos.trBase[0]"), 64.0f);
    EXPECT_EQ(entFloat(*barrel, "apos.trBase[1]"), 90.0f);
    EXPECT_EQ(ent(*barrel, "pos.trType"), 0);
}

TEST_F(SnapshotTest, GrenadesTravelWithTheirFlightAndBounceEvents) {
    join(0, "bob");
    tlm::game::Entity& e = spawn("grenade", {{"origin", Value(Vec3{10, 20, 30})}, {"model", Value("xmodel/frag")}});
    tlm::game::GrenadeState& g = world->combat.grenades[e.number];
    g.motionType = tlm::game::kMotionGravity;
    g.motionTime = 2500;
    g.motionBase = {1, 2, 3};
    g.motionDelta = {0, 0, 300};
    g.angleTime = 2600;
    g.angleBase = {0, 45, 0};
    g.angleSpeed = {360, 0, 0};
    g.lastSurface = 0x107;
    g.bounceSurfaces = {10, 11, 12, 13, 14, 15, 0x110};
    // The grenade state is taken up at forwardToClients, so each change is followed by that call
    // before the snapshot.
    game->forwardToClients();

    tlm::net::SnapshotView view = game->snapshot(0);
    auto record = entity(view, game->wireNumber(e));
    ASSERT_NE(record, nullptr);
    // Gravity motion is sent as trajectory type 5 and the angle speed as type 2.
    EXPECT_EQ(ent(*record, "pos.trType"), 5);
    EXPECT_EQ(ent(*record, "pos.trTime"), 2500);
    EXPECT_EQ(entFloat(*record, "pos.trDelta[2]"), 300.0f);
    EXPECT_EQ(ent(*record, "apos.trType"), 2);
    EXPECT_EQ(ent(*record, "apos.trTime"), 2600);
    EXPECT_EQ(entFloat(*record, "apos.trDelta[0]"), 360.0f);
    EXPECT_EQ(ent(*record, "surfaceType"), 0x107);
    // Seven bounces seen at once: the last four, 3 to 6, as events.
    EXPECT_EQ(ent(*record, "eventSequence"), 4);
    // Event k goes to slot (k − 1) mod 4: the four kept bounces fill slots 0 to 3 with parameters
    // 13, 14, 15 and 0x110, the last sent as 0x10.
    EXPECT_EQ(ent(*record, "events[0]"), 187);
    EXPECT_EQ(ent(*record, "eventParms[0]"), 13);
    EXPECT_EQ(ent(*record, "eventParms[3]"), 0x10);

    // One more bounce adds one event; at rest the grenade lies at its origin.
    g.bounceSurfaces.push_back(20);
    g.atRest = true;
    game->forwardToClients();
    view = game->snapshot(0);
    record = entity(view, game->wireNumber(e));
    ASSERT_NE(record, nullptr);
    // The fifth event wraps to slot 0, so eventParms[0] becomes 20.
    EXPECT_EQ(ent(*record, "eventSequence"), 5);
    EXPECT_EQ(ent(*record, "eventParms[0]"), 20);
    // At rest both trajectories become type 0 and the base is the origin, while the motion time
    // stays 2500.
    EXPECT_EQ(ent(*record, "pos.trType"), 0);
    EXPECT_EQ(ent(*record, "pos.trTime"), 2500);
    EXPECT_EQ(entFloat(*record, "pos.trBase[1]"), 20.0f);
    EXPECT_EQ(ent(*record, "apos.trType"), 0);

    e.object->freed = true;
    game->forwardToClients();
    // Freeing the grenade and stepping the frame drops its event ring.
    EXPECT_TRUE(game->grenadeRings.empty());
}

TEST_F(SnapshotTest, CorpsesTakeTheirBodySlot) {
    join(0, "bob");
    const int32_t future = game->serverTime() + 5000;
    // Body slots 0 to 7 map to wire number 64 + slot; slot 9, a float too large or too small, and
    // a string give no corpse record. A death animation of 17 sets both animations, while 5000
    // gives 0.
    const struct {
        std::vector<std::pair<std::string, Value>> fields;
        int32_t number;  // -1: no corpse record
        int32_t eFlags;
        int32_t legs;
    } cases[] = {
        {{{"$bodyslot", Value(3)}, {"$bodyflip", Value(1)}, {"$bodythink", Value(future)}}, 67, 0xA0001, 0},
        {{{"$bodyslot", Value(0)}, {"$deathanim", Value(17)}, {"$bodyclient", Value(2)}}, 64, 0x20000, 17},
        {{{"$bodyslot", Value(7)}, {"$deathanim", Value(5000)}, {"$bodythink", Value(0)}}, 71, 0x20000, 0},
        {{{"$bodyslot", Value(9)}}, -1, 0, 0},
        {{{"$bodyslot", Value(4.0e9f)}}, -1, 0, 0},
        {{{"$bodyslot", Value(-1e30f)}}, -1, 0, 0},
        {{{"$bodyslot", Value("3")}}, -1, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, Value>> fields = c.fields;
        fields.emplace_back("origin", Value(Vec3{1, 2, 3}));
        fields.emplace_back("model", Value("xmodel/body"));
        tlm::game::Entity& corpse = spawn("playercorpse", fields);
        const tlm::net::SnapshotView view = game->snapshot(0);
        int corpses = 0;
        // Counts records in the corpse range 64 to 71.
        for (const auto& [n, record] : view.entities) corpses += n >= 64 && n <= 71 ? 1 : 0;
        EXPECT_EQ(game->wireNumbers.count(corpse.number), 0u);  // never sent as itself
        if (c.number < 0) {
            EXPECT_EQ(corpses, 0);
        } else {
            EXPECT_EQ(corpses, 1);
            const auto record = entity(view, c.number);
            ASSERT_NE(record, nullptr) << c.number;
            EXPECT_EQ(ent(*record, "eType"), 2);
            EXPECT_EQ(ent(*record, "eFlags"), c.eFlags) << c.number;
            EXPECT_EQ(ent(*record, "legsAnim"), c.legs);
            EXPECT_EQ(ent(*record, "torsoAnim"), c.legs);
        }
        corpse.object->freed = true;
    }
    tlm::game::Entity& falling = spawn("playercorpse", {{"origin", Value(Vec3{1, 2, 3})},
                                                        {"model", Value("xmodel/body")},
                                                        {"$bodyslot", Value(1)},
                                                        {"$trtype", Value(5)},
                                                        {"$trtime", Value(-5e10f)},
                                                        {"$trbase", Value(Vec3{1, 2, 3})},
                                                        {"$trdelta", Value(Vec3{0, 0, 50})}});
    // Slot 1 is wire number 65, and $trtime -5e10 clamps to INT32_MIN.
    const auto record = entity(game->snapshot(0), 65);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ent(*record, "pos.trType"), 5);
    EXPECT_EQ(ent(*record, "pos.trTime"), -2147483647 - 1);
    EXPECT_EQ(entFloat(*record, "pos.trDelta[2]"), 50.0f);
    falling.object->freed = true;
}

TEST_F(SnapshotTest, LoopedEffectsRoundTheirRepeatAwayFromZero) {
    join(0, "bob");
    world->effects.loopedFx.push_back({4, 0.0125f, {7, 8, 9}, 0});
    world->effects.loopedFx.push_back({0, 0.05f, {0, 0, 0}, 0});
    const tlm::net::SnapshotView view = game->snapshot(0);
    // Looped effects take the wire-number keys -1, -2 and so on by their place in the list.
    const auto record = entity(view, game->wireNumbers.at(-1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ent(*record, "eType"), 8);
    // The repeat in seconds is sent in milliseconds rounded away from zero: 0.0125 s, 12.5 ms,
    // becomes 13, and 0.05 s becomes 50.
    EXPECT_EQ(entFloat(*record, "angles2[1]"), 13.0f);
    // The first value 4 is sent as scale 5, and the position's z becomes pos.trBase[2].
    EXPECT_EQ(ent(*record, "scale"), 5);
    EXPECT_EQ(entFloat(*record, "origin2[2]"), 1.0f);
    EXPECT_EQ(entFloat(*record, "pos.trBase[2]"), 9.0f);
    const auto second = entity(view, game->wireNumbers.at(-2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(entFloat(*second, "angles2[1]"), 50.0f);
}

TEST_F(SnapshotTest, EventsLiveForASecondAndGiveTheirNumbersBack) {
    join(0, "bob");
    world->levelTime = 5000;
    WorldGame::Event event = game->explosionEvent(true, "rifle_mp", {1, 2, 3}, {0, 0, 1}, 0x1FF);
    // Event numbers start at 72, above the corpse slots 64 to 71.
    ASSERT_GE(event.number, 72);
    EXPECT_EQ(ent(event.record, "eType"), 199);
    EXPECT_EQ(ent(event.record, "time"), 5000);
    // The surface 0x1FF keeps its low byte, 0xFF; the first argument chooses eType 199, or 198
    // when false.
    EXPECT_EQ(ent(event.record, "surfaceType"), 0xFF);
    EXPECT_EQ(ent(event.record, "weapon"), game->weapons.index("rifle_mp") + 1);
    EXPECT_EQ(entFloat(event.record, "origin2[2]"), 1.0f);
    EXPECT_EQ(entFloat(event.record, "pos.trBase[1]"), 2.0f);
    EXPECT_EQ(ent(game->explosionEvent(false, "none", {}, {}, 0).record, "eType"), 198);
    game->events.push_back(event);

    // The event stays from levelTime 5000 through 6000, 1000 ms inclusive; at 6001 it is dropped
    // from events and its number freed.
    for (int64_t t : {5000, 5600, 6000}) {
        world->levelTime = t;
        EXPECT_NE(entity(game->snapshot(0), event.number), nullptr) << t;
    }
    world->levelTime = 6001;
    EXPECT_EQ(entity(game->snapshot(0), event.number), nullptr);
    EXPECT_TRUE(game->events.empty());
    EXPECT_FALSE(game->usedNumbers[size_t(event.number)]);
}

TEST_F(SnapshotTest, ObituariesOfTheFrameBecomeEventEntities) {
    join(0, "bob");
    world->levelTime = 7000;
    // An attacker of -1 is sent as 1022; the parameter is the weapon number for an ordinary death
    // and 0x80 with the MOD constant for a head shot or suicide.
    const struct {
        tlm::game::MpObituary obituary;
        int32_t attacker;
        int32_t parm;
    } cases[] = {
        {tlm::game::mpMakeObituary(1, -1, "rifle_mp", "MOD_RIFLE_BULLET"), 1022, -1},
        {tlm::game::mpMakeObituary(2, 3, "rifle_mp", "MOD_HEAD_SHOT"), 3, 0x80 | tlm::game::kModHeadShot},
        {tlm::game::mpMakeObituary(0, 0, "none", "MOD_SUICIDE"), 0, 0x80 | tlm::game::kModSuicide},
    };
    for (const auto& c : cases) mp().netObituaries.push_back(c.obituary);
    // The frame step turns each queued obituary into an event, in order, and empties the queue.
    game->forwardToClients();
    ASSERT_EQ(game->events.size(), 3u);
    EXPECT_TRUE(mp().netObituaries.empty());
    const tlm::net::SnapshotView view = game->snapshot(0);
    for (size_t i = 0; i < 3; ++i) {
        const auto record = entity(view, game->events[i].number);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(ent(*record, "eType"), 208);
        EXPECT_EQ(ent(*record, "time"), 7000);
        EXPECT_EQ(ent(*record, "otherEntityNum"), cases[i].obituary.victim);
        EXPECT_EQ(ent(*record, "attackerEntity"), cases[i].attacker);
        const int32_t parm = cases[i].parm >= 0 ? cases[i].parm : game->weapons.index("rifle_mp") + 1;
        EXPECT_EQ(ent(*record, "eventParm"), parm);
    }
    // No free number: no event.
    std::fill(game->usedNumbers.begin(), game->usedNumbers.end(), true);
    game->pushObituary(cases[0].obituary);
    EXPECT_EQ(game->events.size(), 3u);
}

TEST_F(SnapshotTest, ExplosionsOfTheFrameBecomeEventEntities) {
    join(0, "bob");
    world->levelTime = 3000;
    // surfaceType keeps the low byte of 0x305, 5; an empty weapon name gives weapon 0.
    mp().explosions.push_back({true, "rifle_mp", {1, 2, 3}, {0, 1, 0}, 0x305});
    mp().explosions.push_back({false, "", {4, 5, 6}, {0, 0, 1}, 2});
    game->forwardToClients();
    EXPECT_TRUE(mp().explosions.empty());
    ASSERT_EQ(game->events.size(), 2u);
    const tlm::net::SnapshotView view = game->snapshot(0);
    const auto missile = entity(view, game->events[0].number);
    const auto grenade = entity(view, game->events[1].number);
    ASSERT_NE(missile, nullptr);
    ASSERT_NE(grenade, nullptr);
    EXPECT_EQ(ent(*missile, "eType"), 199);
    EXPECT_EQ(ent(*missile, "surfaceType"), 5);
    EXPECT_EQ(ent(*missile, "weapon"), game->weapons.index("rifle_mp") + 1);
    EXPECT_EQ(entFloat(*missile, "origin2[1]"), 1.0f);
    EXPECT_EQ(ent(*grenade, "eType"), 198);
    EXPECT_EQ(ent(*grenade, "weapon"), 0);
    EXPECT_EQ(entFloat(*grenade, "pos.trBase[2]"), 6.0f);
    EXPECT_EQ(ent(*grenade, "time"), 3000);
}

TEST_F(SnapshotTest, EveryNumberTakenLeavesEventsAndEntitiesOut) {
    join(0, "bob");
    std::fill(game->usedNumbers.begin(), game->usedNumbers.end(), true);
    // With every number taken, eventNumber returns -1, an event gets number -1 and an empty
    // record, and the new entity and effect get no record, so every record left is below 72.
    EXPECT_EQ(game->eventNumber(), -1);
    const WorldGame::Event event = game->explosionEvent(false, "rifle_mp", {}, {}, 0);
    EXPECT_EQ(event.number, -1);
    EXPECT_TRUE(event.record.empty());
    spawn("script_origin", {{"origin", Value(Vec3{})}});
    world->effects.loopedFx.push_back({1, 0.1f, {}, 0});
    const tlm::net::SnapshotView view = game->snapshot(0);
    for (const auto& [n, record] : view.entities) EXPECT_LT(n, 72) << n;
}

TEST_F(SnapshotTest, WireNumbersAreReleasedOncePerFrameForKeysNoSnapshotSent) {
    join(0, "bob");
    join(1, "ann");
    tlm::game::Entity& crate = spawn("script_origin", {{"origin", Value(Vec3{})}});
    world->effects.loopedFx.push_back({1, 0.1f, {}, 0});
    // The first snapshot assigns the wire numbers; forwardToClients then ends that frame.
    game->snapshot(0);
    const int32_t crateNumber = game->wireNumbers.at(crate.number);
    const int32_t fxNumber = game->wireNumbers.at(-1);
    game->forwardToClients();

    // Gone from the world: a second client's snapshot of the same frame does not free them.
    crate.object->freed = true;
    world->effects.loopedFx.clear();
    // No snapshot of the frame releases a number, whichever client it is for.
    game->snapshot(1);
    EXPECT_TRUE(game->usedNumbers[size_t(crateNumber)]);
    EXPECT_TRUE(game->usedNumbers[size_t(fxNumber)]);
    game->snapshot(0);
    EXPECT_TRUE(game->usedNumbers[size_t(crateNumber)]);

    // The frame step frees them; an entity that lives on keeps its number unsent.
    tlm::game::Entity& kept = spawn("script_origin", {{"origin", Value(Vec3{})}});
    game->snapshot(0);
    const int32_t keptNumber = game->wireNumbers.at(kept.number);
    // Clearing the origin keeps the entity alive but unsent.
    kept.object->set("origin", Value());
    // The frame step frees the numbers of keys gone from the world and erases them from
    // wireNumbers.
    game->forwardToClients();
    EXPECT_FALSE(game->usedNumbers[size_t(crateNumber)]);
    EXPECT_FALSE(game->usedNumbers[size_t(fxNumber)]);
    EXPECT_EQ(game->wireNumbers.count(crate.number), 0u);
    EXPECT_EQ(game->wireNumbers.count(-1), 0u);
    game->forwardToClients();
    // A live entity keeps its number across frame steps even though no snapshot sent it.
    EXPECT_EQ(game->wireNumbers.at(kept.number), keptNumber);
}

TEST_F(SnapshotTest, BaselinesHoldMapEntitiesAndCorpsesButNoPlayers) {
    join(0, "bob");
    playerOf(0).object->set("sessionstate", Value("playing"));
    spawn("playercorpse", {{"origin", Value(Vec3{1, 2, 3})}, {"model", Value("xmodel/body")}, {"$bodyslot", Value(2)}});
    const std::map<int32_t, std::vector<uint8_t>> baselines = game->baselines();
    // Every baseline is a full entity record numbered 64 to 1007.
    for (const auto& [n, record] : baselines) {
        EXPECT_GE(n, 64);
        EXPECT_LE(n, 1007);
        EXPECT_EQ(record.size(), size_t(tlm::net::kEntityStateSize));
    }
    // The corpse of body slot 2 sits at 66.
    ASSERT_EQ(baselines.count(66), 1u);
    // The spawn point (entity 1 of the map) is not sent by the snapshot: a zero record with
    // its origin.
    ASSERT_EQ(baselines.count(72), 1u);
    EXPECT_EQ(entFloat(baselines.at(72), "pos.trBase[2]"), 16.0f);
    EXPECT_EQ(ent(baselines.at(72), "eType"), 0);
    // The barrel, map entity 2, sits at 73 as eType 6.
    ASSERT_EQ(baselines.count(73), 1u);
    EXPECT_EQ(ent(baselines.at(73), "eType"), 6);
}

}  // namespace snapshot_test
