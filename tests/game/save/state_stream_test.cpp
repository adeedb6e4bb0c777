/*
 * Tests the save stream's world sections, written with a StateWriter and read back with a
 * StateReader into another World. The tests check byte layouts, fields that only later versions
 * carry, the error text for mismatched or truncated input, the settings a load keeps from the
 * running game, and the text of the state digest. tableOf builds the object table before any
 * writing, because collections refer to objects through it. worldSections writes values and then
 * collections, and readSections reads them in that same order. StateStreamTest builds each world
 * over one of two maps that SetUp adds to a GameFolder.
 */
#include "game/ai/bad_places.hpp"
#include "game/ai/node_queries.hpp"
#include "game/save/state_digest.hpp"
#include "game/save/state_stream.hpp"
#include "game/save/world_collections.hpp"
#include "game/save/world_values.hpp"
#include "game/world/world.hpp"
#include "readable_first.hpp"
#include "support/ai_level.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::ObjectTable;
using tlm::script::StateReader;
using tlm::script::StateWriter;
using tlm::script::Value;

namespace state_stream_test {

// The table that saveState builds, for writing or reading the world sections alone.
ObjectTable tableOf(World& world) {
    // The table gets function references first, then every object reachable from the world's state
    // roots, then the VM's own state. Later tests check that objects held only by a pending
    // notify, a turret or a vehicle still get an index.
    ObjectTable table;
    installFunctionRefs(world, table);
    for (const Value& root : stateRoots(world)) table.collect(root);
    world.vm.collectState(table);
    return table;
}

// Values come before collections here; both readSections overloads depend on that order.
std::vector<uint8_t> worldSections(World& world) {
    const ObjectTable table = tableOf(world);
    StateWriter w;
    writeWorldValues(world, w);
    writeWorldCollections(world, w, table);
    return w.bytes;
}

// StateNumbers gathers entity numbers, such as the player and node claims, that the entity list
// resolves later. A read that stops short of the end throws, so a reader that skips a field cannot
// pass unnoticed.
StateNumbers readSections(World& world, std::span<const uint8_t> bytes, uint32_t version, const ObjectTable& table) {
    StateReader r(bytes.data(), bytes.size(), version);
    StateNumbers numbers;
    readWorldValues(world, r, numbers);
    readWorldCollections(world, r, table, numbers);
    if (r.remaining() != 0) throw std::runtime_error("bytes left: " + std::to_string(r.remaining()));
    return numbers;
}

// The table comes from the reading world itself, so this overload only fits worlds built like the
// writer's.
StateNumbers readSections(World& world, const std::vector<uint8_t>& bytes, uint32_t version = 17) {
    return readSections(world, bytes, version, tableOf(world));
}

using tlm::test::ReadableFirst;

// Returns what() of a std::exception, or "(no error)", so that tests can compare messages with
// EXPECT_EQ. Other exception types pass through.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class StateStreamTest : public ::testing::Test {
protected:
    // A world over map `name`, its entities spawned when `spawn` is set.
    std::unique_ptr<World> make(const std::string& name, bool spawn) {
        auto world = std::make_unique<World>(folder.vfs(), name, false, nullptr);
        // Print output is dropped, so spawn and load messages stay out of the test log.
        world->hooks.print = [](const std::string&) {};
        if (spawn) world->spawnMapEntities();
        return world;
    }
    void addMap(const std::string& name, const std::vector<tlm::test::MapEntity>& entities) {
        folder.addMap(name, tlm::test::MapBuilder().entities(tlm::test::entityText(entities)).build());
    }
    // "m" has a player start and two path nodes, and "bare" has no entities at all.
    void SetUp() override {
        addMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                     {{"classname", "node_pathnode"}, {"origin", "0 0 16"}},
                     {{"classname", "node_pathnode"}, {"origin", "64 0 16"}}});
        addMap("bare", {});
    }
    tlm::test::GameFolder folder;
};

TEST_F(StateStreamTest, AWorldWithoutEntitiesEndsInAZeroEntityCount) {
    auto world = make("bare", false);
    ASSERT_TRUE(world->entities.empty());
    StateWriter w;
    saveState(*world, w);
    // At least 8 bytes are needed so that both the leading 8-byte slice and the trailing 4-byte
    // slice below exist.
    ASSERT_GE(w.bytes.size(), 8u);
    // The last field is the entity count as a 32-bit integer, so zero entities end in four zero
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.end() - 4, w.bytes.end()), std::vector<uint8_t>(4, 0));
    // The map name leads, as a length and its bytes.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + 8),
              (std::vector<uint8_t>{4, 0, 0, 0, 'b', 'a', 'r', 'e'}));
}

TEST_F(StateStreamTest, FixedTablesAreWrittenWholeAndEmptyStringsAreFourZeroBytes) {
    auto world = make("bare", false);
    ASSERT_TRUE(world->weapons.shockNames.empty());
    ASSERT_TRUE(world->weapons.inventories.empty());
    const ObjectTable table = tableOf(*world);
    StateWriter w;
    // No weapons or shock names are set, so only the fixed-size parts remain. Worked size: 14 × 4
    // = 56, plus 16 objectives of 117 bytes = 1872, plus 32 bad places of 56 bytes = 1792, for
    // 3720 in all.
    writeWorldCollections(*world, w, table);
    // 14 counts and the player, 16 objectives of 117 bytes, 32 free bad places of 56.
    EXPECT_EQ(w.bytes.size(), 14u * 4 + 16u * 117 + 32u * 56);

    StateWriter inv;
    // Each empty string and each empty collection writes a zero 32-bit length, giving 4 + 4 × 4 +
    // 2 × 4 = 28 bytes.
    writeInventory(inv, Inventory{});
    EXPECT_EQ(inv.bytes, std::vector<uint8_t>(28, 0));  // no weapons, four empty names, two empty maps
}

// Two path nodes linked both ways; a bad place between them covers both links.
void addLinkedMap(tlm::test::GameFolder& folder) {
    // Node 0 links only to node 1 and node 1 only to node 0, each at cost 200, which gives the two
    // links that the bad place test expects.
    std::vector<tlm::test::AiNode> nodes(2);
    nodes[0].origin = {-100, 0, 0};
    nodes[0].links = {{1, 200}};
    nodes[1].origin = {100, 0, 0};
    nodes[1].links = {{0, 200}};
    std::vector<tlm::test::MapEntity> entities = tlm::test::nodeEntities(nodes);
    entities.push_back({{"classname", "info_player_start"}, {"origin", "-400 -400 0"}});
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    map.paths(tlm::test::pathLump({nodes[0].links, nodes[1].links}, tlm::test::codedVisibility(std::string(1, '\0'))));
    folder.addMap("linked", map.entities(tlm::test::entityText(entities)).build());
}

// Both bad places share one shape around the origin, which lies between the nodes at x = -100 and
// x = 100, but they differ in team mask and expiry.
TEST_F(StateStreamTest, BadPlacesAndTheirLinkMarksComeBack) {
    addLinkedMap(folder);
    auto world = make("linked", true);
    ASSERT_EQ(world->pathGraph.links.size(), 2u);
    BadPlace shape;
    shape.origin = {0, 0, 0};
    shape.radius = 64;
    shape.halfHeight = 100;
    // With duration 0 at level time 0, this place is read back with expiry 2147483647.
    addBadPlace(*world, "smoke", 0, 1 << 1, shape);
    world->levelTime = 700;
    // Added at level time 700 with duration 5000, this place expires at 700 + 5000 = 5700.
    addBadPlace(*world, "", 5000, 1 << 2, shape);
    // In these checks the last argument matches the bits 1 << 1 and 1 << 2 of the two masks. Team
    // 3, checked further down, is in neither mask.
    ASSERT_TRUE(linkBlocked(*world, 0, 0, 1));
    ASSERT_TRUE(linkBlocked(*world, 1, 0, 2));

    auto loaded = make("linked", true);
    readSections(*loaded, worldSections(*world));
    // Every slot is compared, free ones included, so the read has to rebuild free slots exactly as
    // a fresh world holds them.
    for (size_t i = 0; i < kMaxBadPlaces; ++i) {
        const BadPlace& a = world->ai.badPlaces[i];
        const BadPlace& b = loaded->ai.badPlaces[i];
        EXPECT_EQ(b.expiry, a.expiry) << i;
        EXPECT_EQ(b.lastCheck, a.lastCheck) << i;
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_EQ(b.active, a.active) << i;
        EXPECT_EQ(b.teamMask, a.teamMask) << i;
        EXPECT_EQ(b.origin, a.origin) << i;
        EXPECT_EQ(b.radius, a.radius) << i;
        EXPECT_EQ(b.halfHeight, a.halfHeight) << i;
        EXPECT_EQ(b.arcStart, a.arcStart) << i;
        EXPECT_EQ(b.arcEnd, a.arcEnd) << i;  // a free slot as fresh: 0 to 360
    }
    EXPECT_EQ(loaded->ai.badPlaces[0].expiry, 2147483647);
    EXPECT_EQ(loaded->ai.badPlaces[1].expiry, 5700);
    // The per-link marks come back from the stream; the bad places are not re-evaluated.
    EXPECT_EQ(loaded->ai.nodes.badPlaceLinks, world->ai.nodes.badPlaceLinks);
    EXPECT_TRUE(linkBlocked(*loaded, 0, 0, 1));
    EXPECT_FALSE(linkBlocked(*loaded, 0, 0, 3));
    EXPECT_TRUE(linkBlocked(*loaded, 1, 0, 2));
}

// The read checks the shape of the mark lists against the loading world's graph of two nodes with
// one link each.
TEST_F(StateStreamTest, LinkMarksOfAnotherPathGraphFail) {
    addLinkedMap(folder);
    auto world = make("linked", true);
    BadPlace shape;
    shape.radius = 64;
    shape.halfHeight = 100;
    addBadPlace(*world, "smoke", 0, 1 << 1, shape);
    const std::vector<uint8_t> bytes = worldSections(*world);
    // This adds a second mark entry to node 1, a list longer than its single link.
    world->ai.nodes.badPlaceLinks[1].emplace_back();
    const std::vector<uint8_t> longer = worldSections(*world);
    // This adds a list for a third node that the map does not have.
    world->ai.nodes.badPlaceLinks.emplace_back();
    const std::vector<uint8_t> more = worldSections(*world);
    for (const auto* b : {&longer, &more}) {
        auto loaded = make("linked", true);
        EXPECT_EQ(errorOf([&] { readSections(*loaded, *b); }),
                  "savegame: bad place link marks differ from the path graph");
    }
    auto loaded = make("linked", true);
    // The unaltered bytes still read, so the failures above come only from the extra entries.
    EXPECT_EQ(errorOf([&] { readSections(*loaded, bytes); }), "(no error)");
}

TEST_F(StateStreamTest, InventoriesReadBackWhole) {
    Inventory inv;
    inv.owned = {"kar98k", "mp40"};
    inv.reservedWeapon = "mp40";
    inv.primary = "mp40";
    inv.primaryb = "kar98k";
    inv.offhand = "fraggrenade";
    inv.stock = {{"kar98k_ammo", 40}, {"mp40_ammo", 128}};
    inv.clip = {{"mp40_clip", 32}};
    StateWriter w;
    writeInventory(w, inv);
    // The reader has to end exactly at the last byte written, which shows that every field written
    // is also read.
    StateReader r(w.bytes.data(), w.bytes.size(), 17);
    const Inventory back = readInventory(r);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(back.owned, inv.owned);
    EXPECT_EQ(back.reservedWeapon, inv.reservedWeapon);
    EXPECT_EQ(back.primary, inv.primary);
    EXPECT_EQ(back.primaryb, inv.primaryb);
    EXPECT_EQ(back.offhand, inv.offhand);
    EXPECT_EQ(back.stock, inv.stock);
    EXPECT_EQ(back.clip, inv.clip);
}

TEST_F(StateStreamTest, AnObjectHeldOnlyByAPendingNotifyIsInTheTable) {
    auto world = make("m", true);
    tlm::script::ObjectPtr target = world->vm.newObject("struct");
    // The target is reachable only through this notify, so the table must include the notify queue
    // among its roots.
    world->frameState.pendingNotifies.push_back(PendingNotify{500, target, "go"});
    const ObjectTable table = tableOf(*world);
    EXPECT_GE(table.indexOf(target), 0);
    StateWriter w;
    EXPECT_NO_THROW(saveState(*world, w));
}

TEST_F(StateStreamTest, ObjectsHeldOnlyByTurretsAndVehiclesAreInTheTable) {
    auto world = make("m", true);
    Entity* gun = world->spawnEntity("misc_turret");
    gun->turret = std::make_unique<TurretState>();
    Entity* truck = world->spawnEntity("script_vehicle");
    truck->vehicleState = std::make_unique<VehicleState>();
    std::vector<tlm::script::ObjectPtr> held;
    for (int i = 0; i < 4; ++i) held.push_back(world->vm.newObject("actor"));
    // A freed object still held by a turret keeps its index in the table.
    held[0]->freed = true;  // a target that died and left the entity list
    gun->turret->aimTarget = held[0];
    gun->turret->scriptTarget = held[1];
    gun->turret->owner = held[2];
    truck->vehicleState->turretTargetEntity = held[3];
    const ObjectTable table = tableOf(*world);
    for (const tlm::script::ObjectPtr& object : held) EXPECT_GE(table.indexOf(object), 0);
    StateWriter w;
    EXPECT_NO_THROW(saveState(*world, w));
}

// World sections by hand, in the layout of a body of `version`.
std::vector<uint8_t> handSections(uint32_t version) {
    StateWriter w;
    // This is read back as levelTime, which every row expects to be 5000.
    w.i64(5000);
    w.i64(-1);
    w.i32(3);
    if (version >= 7)
        for (int i = 0; i < 64; ++i) w.i32(i == 0 ? 2 : -1);
    if (version >= 8) {
        // Version 8 adds a counted list of actor touches. One pair is written here, so
        // numbers.actorTouches has size 1.
        w.count(1);
        w.i32(1);
        w.i32(2);
    }
    w.i32(0);
    // Every row expects this value as combat.random.state.
    w.u32(0x1234);
    w.str("");
    w.str("");
    w.u32(0);
    for (int i = 0; i < 3; ++i) w.f32(0.0f);
    for (int i = 0; i < 4; ++i) w.u8(0);
    w.i64(-1);
    w.f32(0.0f);
    w.str("0");
    w.u8(1);
    w.u8(0);
    w.str("");
    w.i32(0);
    w.u8(0);
    w.u8(0);
    w.str("");
    w.u8(0);
    w.i64(0);
    // Version 1 lacks this byte and its row expects victoryPending false; rows from version 5 on
    // expect true.
    if (version >= 2) w.u8(1);
    if (version >= 6) {
        // This is the fog sight limit of the version 6 block. Older rows expect the float maximum
        // instead.
        w.f32(1000.0f);
        w.u8(1);
        w.u8(0);
        w.f32(0.0f);
        w.f32(100.0f);
        w.f32(200.0f);
        for (int i = 0; i < 3; ++i) w.u32(128);
    }
    w.u8(0);
    for (int i = 0; i < 4; ++i) w.i32(0);
    w.count(0);
    for (int i = 0; i < 5; ++i) w.count(0);
    if (version >= 13) {
        // Version 13 adds shock names. Older rows end up with just "default" and not the names set
        // before the read.
        w.count(2);
        w.str("a");
        w.str("b");
    }
    // 16 objectives of 4 + 4 + 96 + 4 + 1 + 8 = 117 bytes each, matching the size checked above.
    for (int i = 0; i < 16; ++i) {
        w.i32(0);
        w.str("");
        for (int j = 0; j < 24; ++j) w.f32(0.0f);
        w.str("");
        w.u8(0);
        w.i64(-1);
    }
    w.count(0);
    // 32 bad places of 8 + 8 + 4 + 4 + 4 + 28 = 56 bytes each.
    for (int i = 0; i < 32; ++i) {
        w.i64(0);
        w.i64(0);
        w.str("");
        w.i32(0);
        w.u32(0);
        for (int j = 0; j < 7; ++j) w.f32(0.0f);
    }
    for (int i = 0; i < 5; ++i) w.count(0);
    w.count(0);  // path nodes of the bare map
    w.i32(-1);
    return w.bytes;
}

TEST_F(StateStreamTest, OlderBodiesLackTheLaterValues) {
    struct Row {
        uint32_t version;
        bool exitScreen;
        bool fog;
        size_t corpseSlots;
        size_t touches;
        std::vector<std::string> shocks;
    };
    const std::vector<Row> rows = {
        {1, false, false, 0, 0, {"default"}},  {5, true, false, 0, 0, {"default"}},
        {6, true, true, 0, 0, {"default"}},    {7, true, true, 64, 0, {"default"}},
        {8, true, true, 64, 1, {"default"}},   {12, true, true, 64, 1, {"default"}},
        {13, true, true, 64, 1, {"a", "b"}},   {15, true, true, 64, 1, {"a", "b"}},
        {16, true, true, 64, 1, {"a", "b"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        auto world = make("bare", false);
        // These names are set beforehand so the rows show the read replacing them and not leaving
        // them in place.
        world->weapons.shockNames = {"x", "y", "z"};
        // Versions 12, 15 and 16 match their neighbours in every check, which shows those versions
        // add nothing to these fields.
        const StateNumbers numbers = readSections(*world, handSections(row.version), row.version);
        EXPECT_EQ(world->levelTime, 5000);
        EXPECT_EQ(world->combat.random.state, 0x1234u);
        EXPECT_EQ(world->levelEnd.victoryPending, row.exitScreen);
        EXPECT_EQ(world->fog.fogSightLimitSq, row.fog ? 1000.0f : std::numeric_limits<float>::max());
        EXPECT_EQ(numbers.corpseSlots.size(), row.corpseSlots);
        if (row.corpseSlots) EXPECT_EQ(numbers.corpseSlots[0], 2);
        EXPECT_EQ(numbers.actorTouches.size(), row.touches);
        EXPECT_EQ(world->weapons.shockNames, row.shocks);
        EXPECT_EQ(world->weapons.shockRecords.size(), row.shocks.size());
    }
}

// The running game's kept settings survive the load, and the saved game's kept settings are
// dropped. Non-kept settings are taken from the save, so "g_foo" arrives while "old" goes.
TEST_F(StateStreamTest, LoadKeepsTheRunningGamesOwnSettings) {
    auto saved = make("bare", false);
    saved->cvars = {{"developer", "1"}, {"MIS_x", "5"}, {"mIs_y", "6"}, {"ui_autocontinue", "1"},
                    {"g_foo", "bar"}, {"Developer_Script", "1"}};
    const std::vector<uint8_t> bytes = worldSections(*saved);
    auto running = make("bare", false);
    running->cvars = {{"developer", "0"}, {"sv_cheats", "1"}, {"old", "gone"}, {"mis_z", "7"}};
    readSections(*running, bytes);
    // This copies into a std::map so the comparison ignores the order of the cvars.
    const std::map<std::string, std::string> got(running->cvars.begin(), running->cvars.end());
    EXPECT_EQ(got, (std::map<std::string, std::string>{
                       {"developer", "0"}, {"g_foo", "bar"}, {"mis_z", "7"}, {"sv_cheats", "1"}}));

    const std::vector<std::pair<const char*, bool>> kept = {
        {"mis_", true}, {"MIS_anything", true}, {"sv_LastSaveGame", true}, {"com_playerprofile", true},
        {"SV_CHEATS", true}, {"ai_corpsecount", true}, {"developer", true}, {"developer_script", true},
        {"ui_autocontinue", true}, {"mis", false}, {"developer2", false}, {"xmis_", false}, {"", false}};
    // Matching ignores case and uses either the prefix "mis_" or whole names. "mis", "developer2"
    // and "xmis_" fail, as does the empty name.
    for (const auto& [name, expected] : kept) EXPECT_EQ(isKeptSetting(name), expected) << name;
}

TEST_F(StateStreamTest, APathNodeCountThatDiffersFromTheMapFails) {
    auto saved = make("m", true);
    ASSERT_EQ(saved->pathNodes.size(), 2u);
    const std::vector<uint8_t> bytes = worldSections(*saved);
    auto other = make("bare", true);
    // "bare" has no path nodes but the save holds two, so the read stops here.
    EXPECT_EQ(errorOf([&] { readSections(*other, bytes); }), "savegame: path node count differs from the map");
    // The failure does not undo what was already read, so a world that failed to load is left
    // partly changed.
    EXPECT_EQ(other->levelTime, saved->levelTime);  // the sections before it were applied
}

TEST_F(StateStreamTest, ARepeatingEffectOfAnUnknownIdFails) {
    // With a single effect name, the ids -1, 1 and 7 all fall outside it, and each error carries
    // the id.
    for (int32_t id : {-1, 1, 7}) {
        auto world = make("bare", false);
        world->effects.fxNames = {"fx/a"};
        world->effects.loopedFx = {LoopedFx{id, 0.5f, {}, 100}};
        const std::vector<uint8_t> bytes = worldSections(*world);
        auto fresh = make("bare", false);
        EXPECT_EQ(errorOf([&] { readSections(*fresh, bytes); }), "savegame: effect id " + std::to_string(id));
    }
}

// A spawned world with something in each section this world keeps.
void fill(World& world) {
    // This sets something in every section, so a field that the write or the read skipped would
    // show up in the digest or byte comparisons below.
    world.levelTime = 12350;
    world.levelEnd.realTime = 99;
    world.effects.fxNames = {"fx/smoke", "fx/fire"};
    world.effects.nextFxId = 2;
    world.effects.loopedFx = {LoopedFx{1, 0.25f, {1, 2, 3}, 12400}};
    world.combat.rng.next();
    world.combat.random.draw();
    world.ui.precachedMenus = {"objectives"};
    world.ui.controlsFrozen = true;
    world.fog.sunLightOverride = true;
    world.fog.sunLight = {0.5f, 0.25f, 1.0f};
    world.fog.fogSightLimitSq = 250000.0f;
    world.campaign.objectives[3].state = kObjectiveCurrent;
    world.campaign.objectives[3].text = "Take the bridge";
    world.campaign.objectives[3].positions[1] = {10, 20, 30};
    world.combat.earthquakes = {Earthquake{0.5f, 2000, {0, 0, 8}, 512.0f, 12000}};
    world.levelEnd.levelChange = LevelChange{true, false, "next_map", true, 15000};
    // The largest int64 checks that 64-bit times are not narrowed on the way through.
    world.pathNodes[1].claimExpiry = std::numeric_limits<int64_t>::max();
    world.pathNodes[1].teamBlockUntil = {1, 2, 3, 4};
    // The claim is written as the player's entity number and read back as a null owner plus a
    // number in StateNumbers.
    world.pathNodes[0].claimOwner = world.player;
    Inventory& inv = world.inventory(*world.player);
    inv.owned = {"mp40"};
    inv.stock["mp40_ammo"] = 64;
    world.cvars["g_gameskill"] = "2";
    world.localInput.playerMoveFlags = 0x20000;
    MoverState mover;
    mover.originChannel = MoverChannel{true, false, Trajectory{Trajectory::kLinear, 12000, 500, {1, 2, 3}, {0, 0, 64}},
                                       {1, 2, 35}, 400, 100, 64.0f, {0, 0, 64}, {1, 2, 4}, {1, 2, 30}};
    mover.anglesChannel.isAngles = true;
    world.motion.movers[7] = mover;
    Link link;
    link.parent = world.player->number;
    link.tag = "tag_origin";
    link.originOffset = {0, 0, 8};
    link.anglesOffset = {0, 90, 0};
    link.fullFrame = false;
    link.animFrameCaptured = true;
    link.animParentOrigin = {5, 6, 7};
    link.animParentAxis = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};
    world.motion.links[9] = link;
    world.motion.playerLink = PlayerLink{9, "tag_player", 0.5f, false, true, {0.0f, 0.0f, 0.7071f, 0.7071f}};
}

TEST_F(StateStreamTest, AFreshWorldReadingTheSectionsHasTheSameDigest) {
    auto saved = make("m", true);
    fill(*saved);
    const std::vector<uint8_t> bytes = worldSections(*saved);
    auto fresh = make("m", true);
    // This precondition ensures fill changed the digest, so the equality below proves the read
    // restored the state.
    ASSERT_NE(fresh->stateDigest(), saved->stateDigest());
    const StateNumbers numbers = readSections(*fresh, bytes);
    EXPECT_EQ(fresh->stateDigest(), saved->stateDigest());
    // Claims name entities, which the entity list restores; until then they are numbers.
    EXPECT_EQ(fresh->pathNodes[0].claimOwner, nullptr);
    // This resolves claims the way the entity list would. After that, writing again has to
    // reproduce the saved bytes exactly.
    for (size_t i = 0; i < fresh->pathNodes.size(); ++i)
        fresh->pathNodes[i].claimOwner = fresh->entityByNumber(numbers.nodeClaims[i]);
    EXPECT_EQ(worldSections(*fresh), bytes);
    EXPECT_EQ(numbers.player, saved->player->number);
    EXPECT_EQ(numbers.nodeClaims, (std::vector<int32_t>{saved->player->number, -1}));
    EXPECT_EQ(fresh->pathNodes[1].teamBlockUntil, saved->pathNodes[1].teamBlockUntil);
    // The generator continues the same sequence for 100 draws, so its whole state made the round
    // trip and not just one value.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(fresh->combat.rng.next(), saved->combat.rng.next());
    ASSERT_TRUE(fresh->motion.playerLink.has_value());
    EXPECT_EQ(fresh->motion.playerLink->tag, "tag_player");
    EXPECT_EQ(fresh->motion.playerLink->previousOrientation.z, 0.7071f);
    ASSERT_EQ(fresh->motion.links.size(), 1u);
    EXPECT_EQ(fresh->motion.links.at(9).animParentAxis[1], (Vec3{-1, 0, 0}));
    EXPECT_FALSE(fresh->motion.links.at(9).fullFrame);
    ASSERT_EQ(fresh->motion.movers.size(), 1u);
    EXPECT_EQ(fresh->motion.movers.at(7).originChannel.linearEnd, (Vec3{1, 2, 30}));
    EXPECT_TRUE(fresh->motion.movers.at(7).anglesChannel.isAngles);
}

// The saved world had no movers or links, so the fresh world losing its filled records shows that
// the read replaces them rather than merging.
TEST_F(StateStreamTest, ReadingTheSectionsReplacesTheMotionRecords) {
    auto saved = make("m", true);
    const std::vector<uint8_t> bytes = worldSections(*saved);
    auto fresh = make("m", true);
    fill(*fresh);
    readSections(*fresh, bytes);
    EXPECT_TRUE(fresh->motion.movers.empty());
    EXPECT_TRUE(fresh->motion.links.empty());
    EXPECT_FALSE(fresh->motion.playerLink.has_value());
}

TEST_F(StateStreamTest, AnIdleMoverWritesTwoFullChannels) {
    auto world = make("bare", false);
    const size_t empty = worldSections(*world).size();
    world->motion.movers[3] = MoverState{};
    const std::vector<uint8_t> bytes = worldSections(*world);
    // The mover adds 4 bytes for its key plus two channels of 102 bytes each, origin and angles: 4
    // + 204 = 208.
    EXPECT_EQ(bytes.size(), empty + 4 + 2 * 102);

    StateWriter idle;
    writeChannel(idle, MoverChannel{});
    EXPECT_EQ(idle.bytes, std::vector<uint8_t>(102, 0));
}

TEST_F(StateStreamTest, ChannelsReadBackInTheirFieldOrder) {
    MoverChannel c{true, true, Trajectory{Trajectory::kDecelerate, -5, 250, {1, 2, 3}, {4, 5, 6}},
                   {7, 8, 9}, 10, 11, 12.5f, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}};
    StateWriter w;
    writeChannel(w, c);
    ASSERT_EQ(w.bytes.size(), 102u);
    // Leading flags, then the trajectory type as a little-endian i32.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + 6), (std::vector<uint8_t>{1, 1, 8, 0, 0, 0}));
    StateReader r(w.bytes.data(), w.bytes.size(), 17);
    const MoverChannel back = readChannel(r);
    EXPECT_EQ(r.remaining(), 0u);
    StateWriter again;
    writeChannel(again, back);
    EXPECT_EQ(again.bytes, w.bytes);
    EXPECT_EQ(back.trajectory.startTime, -5);
    EXPECT_EQ(back.speed, 12.5f);
    EXPECT_EQ(back.linearEnd, (Vec3{19, 20, 21}));
    // Every shorter length, from 0 to 101, must fail with the truncation message and never read
    // past the end.
    for (size_t n = 0; n < w.bytes.size(); ++n) {
        StateReader cut(w.bytes.data(), n, 17);
        EXPECT_EQ(errorOf([&] { readChannel(cut); }), "savegame: truncated state") << n;
    }
}

TEST_F(StateStreamTest, TheDigestCountsMoversAndLinks) {
    struct Row {
        size_t movers;
        size_t links;
        std::string line;
    };
    const std::vector<Row> rows = {
        {0, 0, "movers 0 links 0 "},
        {1, 0, "movers 1 links 0 "},
        {2, 3, "movers 2 links 3 "},
    };
    for (const Row& row : rows) {
        auto world = make("bare", false);
        for (size_t i = 0; i < row.movers; ++i) world->motion.movers[static_cast<int32_t>(i)] = MoverState{};
        for (size_t i = 0; i < row.links; ++i) world->motion.links[static_cast<int32_t>(10 + i)] = Link{};
        // The motion counts sit between the notify count and the inventory count on the same
        // digest line.
        EXPECT_NE(world->stateDigest().find("notifies 0 " + row.line + "inventories 0"), std::string::npos)
            << world->stateDigest();
    }
}

// The values part is read once into afterValues. Cuts inside it go through readSections, and cuts
// after it copy that reader and move its end, so the values never have to be read twice.
TEST_F(StateStreamTest, EveryTruncationOfTheWorldSectionsFailsAsTruncated) {
    auto saved = make("m", true);
    fill(*saved);
    const std::vector<uint8_t> bytes = worldSections(*saved);
    auto fresh = make("m", true);
    const ObjectTable table = tableOf(*fresh);
    // Each prefix is read in place; the bytes after it are out of bounds as in a copy of it.
    // A prefix that holds all of the values reads them as the whole stream does: they are read
    // once, and each such prefix reads the collections on from the reader where they ended.
    StateReader afterValues(bytes.data(), bytes.size(), 17);
    StateNumbers valueNumbers;
    readWorldValues(*fresh, afterValues, valueNumbers);
    // valuesEnd is the offset of the first collection byte. For example, with 5000 bytes of which
    // 3000 remain, the collections start at 2000.
    const size_t valuesEnd = bytes.size() - afterValues.remaining();
    for (size_t n = 0; n < bytes.size(); ++n) {
        const ReadableFirst cut(bytes, n);
        const std::string error = errorOf([&] {
            if (n < valuesEnd) {
                readSections(*fresh, std::span(bytes.data(), n), 17, table);
                return;
            }
            StateReader r = afterValues;
            r.end = bytes.data() + n;
            StateNumbers numbers = valueNumbers;
            readWorldCollections(*fresh, r, table, numbers);
        });
        ASSERT_EQ(error, "savegame: truncated state") << n;
    }
}

TEST_F(StateStreamTest, DigestLines) {
    auto world = make("bare", false);
    // Cvars are cleared so the first digest has no cvar lines.
    world->cvars.clear();
    world->levelTime = 250;
    const std::string threads = [&] {
        std::string out;
        for (const std::string& t : world->vm.describeThreads()) out += "thread " + t + "\n";
        return out;
    }();
    // The thread lines come from the VM itself, so the expected text stays right whatever threads
    // a bare world starts.
    EXPECT_EQ(world->stateDigest(), "map bare time 250 vmtime 0 entities 0\nlevel\n" + threads +
                                       "hud 0 notifies 0 movers 0 links 0 inventories 0 paths 0\n");

    world->cvars = {{"b", "2"}, {"A", "1"}};
    Entity* kept = world->spawnEntity("script_origin");
    Entity* freed = world->spawnEntity("script_model");
    freed->attachments.emplace_back("xmodel/helmet", "j_head");
    // A freed entity keeps its line, marked "removed" and without its fields or attachments.
    world->freeEntity(*freed);
    const std::string digest = world->stateDigest();
    const std::string removed = "ent " + std::to_string(freed->number) + " script_model obj#" +
                                std::to_string(freed->object->id) + " removed\n";
    EXPECT_NE(digest.find(removed), std::string::npos) << digest;
    const std::string keptLine = "ent " + std::to_string(kept->number) + " script_origin obj#" +
                                 std::to_string(kept->object->id) + " tree  att 0" +
                                 describeObjectFields(*kept->object) + "\n";
    EXPECT_NE(digest.find(keptLine), std::string::npos) << digest;
    // The cvars are listed in sorted order, here "A" before "b", each on its own "cvar" line and
    // just before the hud count.
    EXPECT_NE(digest.find("cvar A=1\ncvar b=2\nhud "), std::string::npos) << digest;
}

// The fields are sorted by name. Each value shows its kind, arrays show only their length and a
// null object shows as obj#0.
TEST_F(StateStreamTest, FieldListsRenderEachKindSorted) {
    auto world = make("bare", false);
    auto array = std::make_shared<tlm::script::Array>();
    for (int32_t i = 0; i < 3; ++i) array->setInt(i, Value(i));
    tlm::script::ObjectPtr other = world->vm.newObject("struct");
    tlm::script::Object object;
    EXPECT_EQ(describeObjectFields(object), "");
    object.fields = {{"list", Value(array)},    {"none", Value(tlm::script::ObjectPtr())},
                     {"b", Value(int32_t{5})},  {"a", Value("x y")},
                     {"f", Value(0.5f)},        {"o", Value(other)},
                     {"v", Value(tlm::script::Vec3{1, 2, 3})}};
    EXPECT_EQ(describeObjectFields(object), " a=string:x y b=int:5 f=float:0.5 list=array[3] none=obj#0 o=obj#" +
                                                std::to_string(other->id) + " v=vector:(1, 2, 3)");
}

}  // namespace state_stream_test
