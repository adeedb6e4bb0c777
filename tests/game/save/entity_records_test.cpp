/*
 * Tests how loadState restores entities from a saved stream, and how the single-record readers
 * handle older stream versions and streams that are cut short. EntityRecordsTest saves the level
 * after two frames, once a `before` callback has edited it. It then loads those bytes into a fresh
 * world that a `prepare` callback has edited, so each test controls both what the save holds and
 * what the load finds. RecordVersionsTest writes one record with its writer and reads it back
 * under several versions. It checks which fields each older layout leaves untouched and how many
 * bytes stay unread.
 */
#include "game/save/entity_records.hpp"
#include "game/save/turret_vehicle_records.hpp"
#include "restore_level.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::ObjectTable;
using tlm::script::StateReader;
using tlm::script::StateWriter;

namespace entity_records_test {

class EntityRecordsTest : public tlm::test::RestoreLevel {
protected:
    // The saved world after `before` edited it, loaded into a fresh world after `fresh` did.
    std::unique_ptr<World> restore(const std::function<void(World&)>& before,
                                   const std::function<void(World&)>& prepare = [](World&) {}) {
        // The save is taken after the level script's start and two frames, so the script's spawns
        // and its deletion of "doomed" are in the stream.
        auto world = saved(2);
        before(*world);
        const std::vector<uint8_t> bytes = stream(*world);
        auto target = fresh();
        prepare(*target);
        // Version 17 is the same version that loadError uses by default.
        StateReader r(bytes.data(), bytes.size(), 17);
        loadState(*target, r);
        return target;
    }
};

TEST_F(EntityRecordsTest, EntityOnlyTheSaveHasIsMadeAndSortedIn) {
    auto world = restore([](World& w) {
        w.nextEntityNumber = 57;
        w.spawnEntity("script_model")->object->set("targetname", std::string("late"));
        // The lower number is spawned after 57, so any sorted order in the result comes from the
        // load and not from the order of spawning.
        w.nextEntityNumber = 40;
        w.spawnEntity("script_origin")->object->set("targetname", std::string("early"));
    });
    std::vector<int32_t> numbers;
    for (const auto& e : world->entities) numbers.push_back(e->number);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    Entity& late = named(*world, "late");
    EXPECT_EQ(late.number, 57);
    EXPECT_EQ(late.classname, "script_model");
    EXPECT_EQ(world->entityByNumber(57), &late);
    // entityOf must find the new entity from its script object, so the load also registers the
    // object and not only the number.
    EXPECT_EQ(world->entityOf(tlm::script::Value(late.object)), &late);
    std::vector<int32_t> live;
    // The live index must also come back in number order; sorting world->entities alone would not
    // pass.
    for (const Entity* e : world->entityIndex.live) live.push_back(e->number);
    EXPECT_TRUE(std::is_sorted(live.begin(), live.end()));
    EXPECT_NE(std::find(live.begin(), live.end(), 40), live.end());
    EXPECT_NE(std::find(live.begin(), live.end(), 57), live.end());
    // 58 is one past the highest restored number, 57, while the saved world's counter was last set
    // to 40 before a spawn. So the load sets the counter from the entities it made.
    EXPECT_EQ(world->nextEntityNumber, 58);
    EXPECT_EQ(world->spawnEntity("script_model")->number, 58);
}

TEST_F(EntityRecordsTest, FriendlyChainFieldsComeBack) {
    auto world = restore([](World& w) {
        w.player->chainNodeTime = 1234;
        levelEntity(w, "guy").chainNodeTime = 5678;
    });
    // The player's chain node reads -1 after the load, while its time, 1234, is kept as saved.
    EXPECT_EQ(world->player->chainNode, -1);
    EXPECT_EQ(world->player->chainNodeTime, 1234);
    EXPECT_EQ(levelEntity(*world, "guy").chainNodeTime, 5678);
    EXPECT_EQ(levelEntity(*world, "guy").chainGoal, -1);
}

TEST_F(EntityRecordsTest, FreedEntityKeepsItsPlaceAndLosesItsState) {
    int32_t number = -1;
    // Only the fresh world is edited here. Its "doomed" model gets an attachment and an anim tree,
    // while the saved world's level script has already deleted that model.
    auto world = restore([](World&) {}, [&](World& w) {
        Entity& doomed = named(w, "doomed");
        number = doomed.number;
        doomed.attachments.emplace_back("xmodel/helmet", "j_head");
        w.useAnimTree(doomed, "other");
    });
    ASSERT_NE(world->entityByNumber(number), nullptr);
    Entity& doomed = *world->entityByNumber(number);
    EXPECT_TRUE(doomed.object->freed);
    EXPECT_TRUE(doomed.attachments.empty());
    EXPECT_FALSE(doomed.animState);
    EXPECT_EQ(doomed.animTree, "");
}

TEST_F(EntityRecordsTest, AnimationStateByTreeAndNodeCount) {
    struct Row {
        const char* what;
        const char* savedTree;  // "" for none
        bool savedState;        // the saved entity has an animation state
        const char* freshTree;
        bool sameObject;
        float weight;           // of node 1 after the load
    };
    const std::vector<Row> rows = {
        {"same tree: the state object stays, the nodes are overwritten", "other", true, "other", true, 0.25f},
        {"another tree replaces the state", "other", true, "generic_human", false, 0.25f},
        {"node count 0 leaves the nodes", "other", false, "other", true, 0.75f},
    };
    for (const Row& row : rows) {
        const AnimState* before = nullptr;
        auto world = restore(
            [&](World& w) {
                Entity& spare = named(w, "spare");
                w.useAnimTree(spare, row.savedTree);
                spare.animState->nodes[1].weight = 0.25f;
                // Removing the state but keeping the tree makes the record carry a node count of
                // 0. That is the third row, where the fresh world's weight of 0.75 survives.
                if (!row.savedState) spare.animState.reset();
            },
            [&](World& w) {
                Entity& spare = named(w, "spare");
                w.useAnimTree(spare, row.freshTree);
                spare.animState->nodes[1].weight = 0.75f;
                // Kept so the test can tell whether the load reused the fresh world's state object
                // or replaced it.
                before = spare.animState.get();
            });
        const Entity& spare = named(*world, "spare");
        EXPECT_EQ(spare.animTree, row.savedTree) << row.what;
        ASSERT_TRUE(spare.animState) << row.what;
        EXPECT_EQ(spare.animState.get() == before, row.sameObject) << row.what;
        // The saved weight, 0.25, wins whenever the record has nodes. Only the count-0 row keeps
        // the fresh value, 0.75.
        EXPECT_EQ(spare.animState->nodes[1].weight, row.weight) << row.what;
    }
}

TEST_F(EntityRecordsTest, NodeCountOfAnotherTreeFails) {
    auto world = saved(1);
    Entity& spare = named(*world, "spare");
    world->useAnimTree(spare, "other");
    // Renames the tree without rebuilding the state, so the record pairs generic_human with the
    // node count of other, and the load rejects it.
    spare.animTree = "generic_human";
    EXPECT_EQ(loadError(stream(*world)), "savegame: anim tree generic_human node count differs");
}

TEST_F(EntityRecordsTest, TurretsKeepTheirRecordOrGetOneFromTheWeapon) {
    const TurretState* mapRecord = nullptr;
    auto world = restore(
        [](World& w) {
            named(w, "mapgun").turret->aiSpread = 9.0f;
            levelEntity(w, "gun").turret->aiSpread = 7.0f;
        },
        [&](World& w) { mapRecord = named(w, "mapgun").turret.get(); });
    EXPECT_EQ(named(*world, "mapgun").turret.get(), mapRecord);
    EXPECT_EQ(named(*world, "mapgun").turret->aiSpread, 9.0f);
    const Entity& gun = levelEntity(*world, "gun");
    // The script-spawned turret exists only in the save, so its record is made during the load.
    // Its weapon name, mg42, matches the spawnturret call in the level script.
    ASSERT_TRUE(gun.turret);
    EXPECT_EQ(gun.turret->weaponName, "mg42");
    EXPECT_EQ(gun.turret->aiSpread, 7.0f);
}

TEST_F(EntityRecordsTest, EntityNumbersResolveOrBecomeNone) {
    int32_t guyNumber = -1;
    auto world = restore([&](World& w) {
        Entity& guy = levelEntity(w, "guy");
        guyNumber = guy.number;
        // 1999 names no entity, so the load drops this attacker entry instead of keeping a number
        // that points nowhere.
        w.combat.lastAttackers[guy.number] = 1999;
        w.combat.lastAttackers[named(w, "spare").number] = w.player->number;
        w.combat.grenades.begin()->second.holder = guy.number;
        // An unknown holder inside a kept record becomes -1; the record itself stays.
        w.combat.rockets.begin()->second.danger.holder = 1998;
    });
    EXPECT_EQ(world->combat.lastAttackers.count(guyNumber), 0u);
    EXPECT_EQ(world->combat.lastAttackers.at(named(*world, "spare").number), world->player->number);
    EXPECT_EQ(world->combat.grenades.begin()->second.holder, guyNumber);
    const RocketState& rocket = world->combat.rockets.begin()->second;
    EXPECT_EQ(rocket.danger.holder, -1);
    // The rocket's owner comes back as the player because saved() fired it from the player, and
    // `before` did not change it.
    EXPECT_EQ(rocket.owner, world->player->number);
    EXPECT_EQ(rocket.danger.owner, world->player->number);
    EXPECT_EQ(rocket.danger.motionType, kMotionLinear);
}

// Sub-records read from older streams: the fields the version lacks keep what they had.
class RecordVersionsTest : public ::testing::Test {
protected:
    // A world over a bare floor with no path or vehicle nodes.
    World& bare() {
        // A 128-unit box with its top at height 0. It gives readVehicleRecord and readActorPath a
        // world to work with.
        folder.addMap("m", tlm::test::MapBuilder().box({-64, -64, -16}, {64, 64, 0}).build());
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        return *world;
    }
    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(RecordVersionsTest, TurretBeforeSeatOffsets) {
    TurretState saved;
    saved.seatPosOffset = {1, 2, 3};
    saved.dropPitch = 4;
    saved.aiSpread = 5;
    StateWriter w;
    const ObjectTable table;
    writeTurretRecord(w, table, saved);
    struct Row {
        uint32_t version;
        float seatX;
        float dropPitch;
        size_t left;
    };
    // Version 3 comes before seat offsets, so seatPosOffset and dropPitch keep 9 and 8 and 32
    // bytes stay unread. Version 4 consumes the whole record.
    for (const Row& row : {Row{3, 9.0f, 8.0f, 32}, Row{4, 1.0f, 4.0f, 0}}) {
        TurretState t;
        t.seatPosOffset = {9, 9, 9};
        t.dropPitch = 8;
        t.loopSoundHandle = 3;
        StateReader r(w.bytes.data(), w.bytes.size(), row.version);
        // The writer puts the weapon name first, and readTurretRecord starts after it, so the test
        // takes the name off the stream itself.
        t.weaponName = r.str();
        readTurretRecord(r, table, t);
        EXPECT_EQ(t.seatPosOffset[0], row.seatX) << row.version;
        EXPECT_EQ(t.dropPitch, row.dropPitch) << row.version;
        EXPECT_EQ(t.aiSpread, 5.0f) << row.version;
        // The handle comes back -1 at every version, although it was set to 3 before the read.
        EXPECT_EQ(t.loopSoundHandle, -1) << row.version;
        EXPECT_EQ(r.remaining(), row.left) << row.version;
    }
}

TEST_F(RecordVersionsTest, VehicleFlagTextAndFirstThink) {
    World& world = bare();
    VehicleState saved;
    saved.collmapKnown = true;
    saved.collmap = "*1";
    saved.started = true;
    saved.boundRadius = 44;
    saved.steer = 12;
    saved.spinSoundHandle = 3;
    StateWriter w;
    const ObjectTable table;
    writeVehicleRecord(w, table, saved);
    struct Row {
        uint32_t version;
        const char* collmap;
        bool started;
        float radius;
        size_t left;
    };
    // Version 4 leaves the collmap fields and the rest of the tail unread, 1 + 4 + 2 + 1 + 4 = 12
    // bytes. Version 14 reads the collmap and leaves 5 bytes. Version 15 reads everything,
    // including the started flag and the radius.
    for (const Row& row : {Row{4, "keep", false, 2.0f, 1 + 4 + 2 + 1 + 4}, Row{14, "*1", false, 2.0f, 5},
                           Row{15, "*1", true, 44.0f, 0}}) {
        VehicleState s;
        s.collmap = "keep";
        s.boundRadius = 2;
        s.idleSoundHandle = 4;
        StateReader r(w.bytes.data(), w.bytes.size(), row.version);
        readVehicleRecord(world, 1, r, table, s);
        EXPECT_EQ(s.collmap, row.collmap) << row.version;
        EXPECT_EQ(s.started, row.started) << row.version;
        EXPECT_EQ(s.boundRadius, row.radius) << row.version;
        EXPECT_EQ(s.steer, 12.0f) << row.version;
        // Both sound handles come back 0, whatever the saved record held (3) or the target held
        // (4).
        EXPECT_EQ(s.spinSoundHandle, 0) << row.version;
        EXPECT_EQ(s.idleSoundHandle, 0) << row.version;
        EXPECT_EQ(r.remaining(), row.left) << row.version;
    }
}

TEST_F(RecordVersionsTest, VehicleNodeRoundTripAndCut) {
    VehicleNode node;
    node.targetname = "a";
    node.target = "b";
    node.rotate = true;
    node.speed = 176;
    node.origin = {1, 2, 3};
    node.angles = {4, 5, 6};
    node.distToNext = 100;
    node.next = 1;
    node.prev = -1;
    StateWriter w;
    const ObjectTable table;
    writeVNode(w, table, node);
    // This comes to 71 bytes. The same writer gives 77 in record_bytes_test, where each of the two
    // names is three letters longer.
    EXPECT_EQ(w.bytes.size(), 4u + 5 + 5 + 1 + 14 * 4);
    StateReader r(w.bytes.data(), w.bytes.size(), 17);
    const VehicleNode back = readVNode(r, table);
    EXPECT_EQ(back.targetname, "a");
    EXPECT_EQ(back.target, "b");
    EXPECT_TRUE(back.rotate);
    EXPECT_EQ(back.speed, 176.0f);
    // node never set lookahead, so -1 is its default carried through the write and the read.
    EXPECT_EQ(back.lookahead, -1.0f);
    EXPECT_EQ(back.angles, node.angles);
    EXPECT_EQ(back.distToNext, 100.0f);
    EXPECT_EQ(back.next, 1);
    EXPECT_EQ(back.prev, -1);
    EXPECT_EQ(r.remaining(), 0u);
    // Removing the final byte makes the read run out inside the last value and throw.
    const std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.end() - 1);
    EXPECT_EQ(tlm::test::errorOf([&] {
                  StateReader c(cut.data(), cut.size(), 17);
                  readVNode(c, table);
              }),
              "savegame: truncated state");
}

// Each vehicle node is read whole before it replaces the vehicle's: a stream that ends inside
// the switch node leaves the node as it was.
TEST_F(RecordVersionsTest, VehicleNodeCutShortLeavesTheNode) {
    VehicleState saved;
    saved.pathPos.switchActive = true;
    saved.pathPos.switchNode.targetname = "new";
    saved.pathPos.switchNode.target = "then";
    StateWriter w;
    const ObjectTable table;
    writeVehicleRecord(w, table, saved);
    const std::string name = "new";
    const auto at = std::search(w.bytes.begin(), w.bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, w.bytes.end());
    const std::vector<uint8_t> cut(w.bytes.begin(), at + 5);  // inside the target's text
    World& level = bare();
    VehicleState s;
    // Set to a value the stream does not hold, so the check below can tell whether the half-read
    // node was assigned.
    s.pathPos.switchNode.targetname = "old";
    EXPECT_EQ(tlm::test::errorOf([&] {
                  StateReader r(cut.data(), cut.size(), 17);
                  readVehicleRecord(level, 1, r, table, s);
              }),
              "savegame: truncated state");
    EXPECT_EQ(s.pathPos.switchNode.targetname, "old");
}

TEST_F(RecordVersionsTest, RocketOfVersion13HasNoClaimer) {
    StateWriter w;
    w.str("panzer");
    w.i32(4);      // owner
    w.i64(30000);  // life end
    w.i64(950);    // trajectory time
    for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 100.0f}) w.f32(f);
    StateReader r(w.bytes.data(), w.bytes.size(), 13);
    // readRocketRecord puts entity numbers in the fixup and not in the rocket. The owner, 4, lands
    // there, and the claimer that version 13 lacks is left at -1.
    EntityFixup fixup;
    const RocketState rocket = readRocketRecord(r, fixup);
    // Nothing is left over, so version 13 reads exactly these fields, and the danger fields below
    // keep their defaults.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(rocket.weapon, "panzer");
    EXPECT_EQ(fixup.rocketOwner, 4);
    EXPECT_EQ(fixup.rocketClaimer, -1);
    EXPECT_EQ(rocket.dieTime, 30000);
    EXPECT_EQ(rocket.motionDelta[2], 100.0f);
    EXPECT_FALSE(rocket.danger.held);
    EXPECT_EQ(rocket.danger.predictedLanding, (Vec3{0, 0, 0}));
    EXPECT_EQ(rocket.danger.predictedRestTime, 0);
    EXPECT_EQ(rocket.danger.lastPingTime, -1000);
}

TEST_F(RecordVersionsTest, ActorPathImageIsAThousandBytesFieldByField) {
    ActorPath path;
    path.points[0] = PathPoint{{1, 2, 3}, {0.5f, 0.25f}, 7, -1};
    path.count = 1;
    path.total = 1;
    path.lookIndex = 1;
    path.buildTime = 123456789012;
    path.progressPoint = {8, 9, 10};
    StateWriter w;
    writeActorPath(w, path);
    ASSERT_EQ(w.bytes.size(), 1000u);
    EXPECT_EQ(w.bytes[24], 0xFF);  // the first point's node, -1
    // 896 = 32 × 28: each point has three position floats, two direction floats, the length and a
    // 4-byte node, which also puts the first node at offset 24.
    EXPECT_EQ(w.bytes[896], 1);    // the point count after the 32 points
    for (size_t i = 992; i < 1000; ++i) EXPECT_EQ(w.bytes[i], 0) << i;
    StateReader r(w.bytes.data(), w.bytes.size(), 17);
    ActorPath back;
    // readActorPath needs a world; bare() gives it one with no path nodes.
    readActorPath(bare(), 1, r, back);
    EXPECT_EQ(back.points[0].pos, path.points[0].pos);
    EXPECT_EQ(back.points[0].len, 7.0f);
    EXPECT_EQ(back.buildTime, path.buildTime);
    EXPECT_EQ(back.progressPoint, path.progressPoint);
    EXPECT_EQ(back.lookIndex, 1);
}

}  // namespace entity_records_test
