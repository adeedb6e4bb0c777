/*
 * Round-trips a prepared level's world through the save format and checks that the restored world
 * matches and keeps running. The RestoreLevel fixture supplies the saved world, its state stream,
 * a fresh world to load into and the load error of a stream, and errorAfter combines these so a
 * test can edit the saved world before it is streamed. The tests cover a full save file checked
 * against the state digest, trailing bytes and a wrong map, truncation at every cut, a failed
 * load, a table of hostile field values with their exact messages, and a tampered AI stack
 * capacity.
 */
#include "game/save/entity_records.hpp"
#include "game/save/entity_restore.hpp"
#include "game/save/save_file.hpp"
#include "game/save/state_digest.hpp"
#include "game/save/turret_vehicle_records.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "readable_first.hpp"
#include "restore_level.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::StateReader;
using tlm::script::StateWriter;

namespace world_restore_test {

class WorldRestoreTest : public tlm::test::RestoreLevel {
protected:
    // The error of loading a stream of the saved world after `change` edited it.
    std::string errorAfter(const std::function<void(World&)>& change) {
        auto world = saved(2);
        // The change runs before streaming, so the loader reads the edited values exactly as a
        // save would have written them.
        change(*world);
        return loadError(stream(*world));
    }
};

TEST_F(WorldRestoreTest, SaveFileComesBackAsTheSameWorldThatRunsAndSounds) {
    auto world = saved();
    Entity& gun = named(*world, "mapgun");
    ASSERT_TRUE(gun.turret);
    // Loop sound state set by hand: the alias must survive the save, while the handle 5 must not,
    // as the checks after restore show.
    gun.turret->fireSoundHoldMs = 300;
    gun.turret->loopSound = "mg_loop";
    gun.turret->loopSoundHandle = 5;
    // The soldier refers to the turret (the gunner state may have let it go by now).
    levelEntity(*world, "guy").usedTurret = gun.object;
    // The truck's path position gets a pending switch on a copy of node 1 whose next link is
    // cleared, and node 1 is also kept as its saved node.
    VehicleState& truck = vehicleState(*world, tlm::script::Value(named(*world, "truck").object));
    truck.pathPos.node = 0;
    truck.pathPos.switchActive = true;
    truck.pathPos.switchNode = world->vehicles.nodes[1];
    // Clearing next on the copy makes the switch node differ from node 1 of the level, so the
    // later check shows that the saved copy comes back rather than the level's node.
    truck.pathPos.switchNode.next = 0;
    truck.pathPos.savedNode = world->vehicles.nodes[1];
    // The digest is taken after every edit, so the restored world has to reproduce all of them to
    // match it.
    const std::string digest = world->stateDigest();

    LoadedSave loaded;
    // An empty string from parseSaveFile means the file parsed; the assertion stops the test
    // before it restores a half-read save.
    ASSERT_EQ(parseSaveFile(buildSaveFile(*world, SaveRequest{"s", "d", "", 0, 1}), loaded), "");
    auto restored = fresh();
    std::vector<std::string> played;
    // The hook records every alias the restored world plays and answers with handle 1, so the loop
    // sound can be counted after restore.
    restored->hooks.playSound = [&](const std::string& alias, const Vec3*, float*, int32_t) {
        played.push_back(alias);
        return int32_t{1};
    };
    restoreSave(*restored, loaded);
    EXPECT_EQ(restored->stateDigest(), digest);
    // Besides matching the digest, the restore marks the save as just loaded and leaves the
    // level-starting flag off.
    EXPECT_TRUE(restored->saves.saveRecentlyLoaded);
    EXPECT_FALSE(restored->frameState.levelStarting);

    const VehicleState& back = *named(*restored, "truck").vehicleState;
    EXPECT_TRUE(back.pathPos.switchActive);
    EXPECT_EQ(back.pathPos.switchNode.next, 0);
    EXPECT_EQ(back.pathPos.savedNode.targetname, world->vehicles.nodes[1].targetname);
    // The switch node keeps its saved copy's fields, but its object is the restored world's node 1
    // and not the saved world's.
    EXPECT_EQ(back.pathPos.switchNode.object, restored->vehicles.nodes[1].object);
    EXPECT_EQ(restored->combat.rocketList.size(), 1u);
    EXPECT_EQ(restored->combat.grenadeList.size(), 1u);
    Entity& guy = levelEntity(*restored, "guy");
    EXPECT_EQ(guy.usedTurret, named(*restored, "mapgun").object);
    // The player pointer is found again by entity number, and its object maps back to that same
    // entity.
    EXPECT_EQ(restored->player, restored->entityByNumber(world->player->number));
    EXPECT_EQ(restored->player->object, restored->entityOf(restored->player->object)->object);

    Entity& restoredGun = named(*restored, "mapgun");
    EXPECT_EQ(restoredGun.turret->loopSound, "mg_loop");
    // The handle 5 from the saved world is not kept; it reads -1 until the sound is started again.
    EXPECT_EQ(restoredGun.turret->loopSoundHandle, -1);
    turretFireSound(*restored, restoredGun, false);
    // The fire-sound call plays mg_loop through the hook exactly once.
    EXPECT_EQ(std::count(played.begin(), played.end(), "mg_loop"), 1);

    // lines is cleared so that only output from the hundred restored frames is checked; "rror"
    // matches both "Error" and "error".
    lines.clear();
    for (int i = 0; i < 100; ++i) restored->frame(true);
    for (const std::string& line : lines) EXPECT_EQ(line.find("rror"), std::string::npos) << line;
}

TEST_F(WorldRestoreTest, MapAndTrailingBytes) {
    auto world = saved(1);
    std::vector<uint8_t> bytes = stream(*world);
    // One extra zero byte after a complete stream is enough to fail the load.
    bytes.push_back(0);
    EXPECT_EQ(loadError(bytes), "savegame: trailing bytes in the state");

    // The map name travels in the stream, so a world naming map other fails against the loaded map
    // m.
    world->mapName = "other";
    EXPECT_EQ(loadError(stream(*world)), "savegame: map other does not match the loaded map m");
}

// The table that saving the world collects, for writing or reading the entity list alone.
tlm::script::ObjectTable tableOf(World& world) {
    tlm::script::ObjectTable table;
    installFunctionRefs(world, table);
    for (const auto& root : stateRoots(world)) table.collect(root);
    world.vm.collectState(table);
    return table;
}

// Every cut of a real stream fails as truncated; a read past the cut is out of bounds. Cuts
// before the entity list run whole loads, every 61st (the world sections have a byte-by-byte
// test of their own). A record is cut at every byte as a list of that one record,
// read into a world restored from the whole stream, whose objects the table of that world
// numbers as the saved world's did.
TEST_F(WorldRestoreTest, EveryTruncationFailsAsTruncated) {
    auto world = saved(1);
    const std::vector<uint8_t> bytes = stream(*world);
    const tlm::script::ObjectTable savedTable = tableOf(*world);
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> list;
    // Each record is written as a one-entry list, a u32 count of 1 followed by the record. list
    // keeps only what follows the 4-byte count, and records keeps the whole one-entry list so it
    // can be read back alone.
    for (const auto& e : world->entities) {
        StateWriter one;
        one.u32(1);
        writeEntityRecord(*world, one, savedTable, *e);
        list.insert(list.end(), one.bytes.begin() + 4, one.bytes.end());
        records.push_back(std::move(one.bytes));
    }
    // The concatenated records must equal the tail of the stream, which puts the entity list last;
    // with a 5000-byte stream and a 1200-byte list, for example, listStart is 3800.
    const size_t listStart = bytes.size() - list.size();
    ASSERT_TRUE(std::equal(list.begin(), list.end(), bytes.begin() + static_cast<std::ptrdiff_t>(listStart)));

    auto target = fresh();
    // Each cut loads the first n bytes of the whole stream into the same target world.
    const auto loadCut = [&](size_t n) {
        const tlm::test::ReadableFirst cut(bytes, n);
        return tlm::test::errorOf([&] {
            StateReader r(bytes.data(), n, 17);
            loadState(*target, r);
        });
    };
    // Cuts stop at listStart, because the records inside the list are cut byte by byte below.
    for (size_t n = 0; n < listStart; n += 61) ASSERT_EQ(loadCut(n), "savegame: truncated state") << n;
    // The full stream loads without error, which also leaves target restored for the record reads
    // that follow.
    ASSERT_EQ(loadCut(bytes.size()), "(no error)");

    // Taken from the restored target, this table numbers objects as the table the records were
    // written with did.
    const tlm::script::ObjectTable table = tableOf(*target);
    // One record of each kind is cut at every byte: its parts decide which reads it runs.
    std::set<std::vector<bool>> kinds;
    for (size_t i = 0; i < records.size(); ++i) {
        const Entity& e = *world->entities[i];
        // Ten flags name the optional parts a record carries. insert fails for a combination
        // already seen, so only the first entity of each combination is cut.
        const std::vector<bool> kind = {e.object->freed, e.isPlayer, e.isActor, e.animState != nullptr,
                                        !e.attachments.empty(), e.scriptedAnim != nullptr, e.turret != nullptr,
                                        e.vehicleState != nullptr, world->combat.grenades.count(e.number) != 0,
                                        world->combat.rockets.count(e.number) != 0};
        if (!kinds.insert(kind).second) continue;
        const std::vector<uint8_t>& record = records[i];
        // n runs up to record.size() inclusive: every shorter read must fail as truncated, and
        // only the whole record reads cleanly.
        for (size_t n = 0; n <= record.size(); ++n) {
            const tlm::test::ReadableFirst cut(record, n);
            const std::string error = tlm::test::errorOf([&] {
                StateReader r(record.data(), n, 17);
                EntityListRead read;
                readEntityList(*target, r, table, read);
            });
            ASSERT_EQ(error, n < record.size() ? "savegame: truncated state" : "(no error)") << n;
        }
    }
}

TEST_F(WorldRestoreTest, FailedLoadLeavesTheRunningWorld) {
    auto world = saved(1);
    const std::string digest = world->stateDigest();
    std::vector<uint8_t> bytes = stream(*world);
    // Three bytes off the end leave the stream truncated; the saved world's digest is then
    // compared with the one taken before the failed load.
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(loadError(bytes), "savegame: truncated state");
    EXPECT_EQ(world->stateDigest(), digest);
}

struct Hostile {
    // Names the row in the failure output.
    const char* what;
    std::function<std::string(World&)> change;  // edits the saved world, gives the message
};

TEST_F(WorldRestoreTest, HostileRecordsFailWithTheirMessage) {
    const auto guy = [](World& w) -> Entity& { return levelEntity(w, "guy"); };
    // Entity numbers differ between levels, so messages build them from the edited world rather
    // than hard-coding them.
    const auto num = [](const Entity& e) { return std::to_string(e.number); };
    const std::vector<Hostile> rows = {
        {"depth 5", [&](World& w) { guy(w).ai.stateTop = 5; return "savegame: entity " + num(guy(w)) + " AI stack depth 5"; }},
        {"state 0", [&](World& w) { guy(w).ai.states[0] = 0; return "savegame: entity " + num(guy(w)) + " AI state 0"; }},
        {"state 10", [&](World& w) { guy(w).ai.states[4] = 10; return "savegame: entity " + num(guy(w)) + " AI state 10"; }},
        {"path count 33", [&](World& w) { guy(w).path.count = 33; return "savegame: entity " + num(guy(w)) + " path point count 33"; }},
        {"path point node", [&](World& w) { guy(w).path.points[3].node = 0; return "savegame: entity " + num(guy(w)) + " path point node 0"; }},
        {"sentient node", [&](World& w) { guy(w).sentientNodeIndex = 4; return "savegame: entity " + num(guy(w)) + " sentient node 4"; }},
        {"claimed node", [&](World& w) { guy(w).claimedNode = -2; return "savegame: entity " + num(guy(w)) + " claimed node -2"; }},
        {"chain node", [&](World& w) { guy(w).chainNode = 3; return "savegame: entity " + num(guy(w)) + " chain node 3"; }},
        {"chain goal", [&](World& w) { guy(w).chainGoal = -5; return "savegame: entity " + num(guy(w)) + " goal node -5"; }},
        {"turret anim node", [&](World& w) { guy(w).turretAnimNode = 99; return "savegame: entity " + num(guy(w)) + " turret animation node 99"; }},
        {"vehicle node", [&](World& w) {
             Entity& t = named(w, "truck");
             vehicleState(w, tlm::script::Value(t.object)).pathPos.node = 3;
             return "savegame: entity " + num(t) + " vehicle node 3"; }},
        {"vehicle wait node", [&](World& w) {
             Entity& t = named(w, "truck");
             vehicleState(w, tlm::script::Value(t.object)).waitNode = -7;
             return "savegame: entity " + num(t) + " vehicle wait node -7"; }},
        {"vehicle on a model", [&](World& w) {
             Entity& t = named(w, "truck");
             // The call's result is dropped; only its effect on the truck is needed before the
             // classname becomes script_model. This message carries no savegame prefix.
             vehicleState(w, tlm::script::Value(t.object));
             t.classname = "script_model";
             return "entity " + num(t) + " is not a script_vehicle"; }},
        {"entity -1", [&](World& w) { named(w, "spare").number = -1; return std::string("savegame: entity -1 number -1"); }},
        {"entity 2046", [&](World& w) { named(w, "spare").number = 2046; return std::string("savegame: entity 2046 number 2046"); }},
        {"entity 2^24", [&](World& w) { named(w, "spare").number = 1 << 24; return std::string("savegame: entity 16777216 number 16777216"); }},
        {"entity twice", [&](World& w) {
             // Spare takes child's number, so two records claim it, and the message names child's
             // number with the count 2.
             named(w, "spare").number = named(w, "child").number;
             return "savegame: entity " + num(named(w, "child")) + " records 2"; }},
        {"one object, two entities", [&](World& w) {
             Entity& spare = named(w, "spare");
             // Spare shares mover's script object; the message names spare's number first and
             // mover's second.
             spare.object = named(w, "mover").object;
             return "savegame: entity " + num(spare) + " shares the object of entity " + num(named(w, "mover")); }},
        {"unknown tree", [&](World& w) { guy(w).animTree = "nosuch"; return std::string("unknown animtree nosuch"); }},
        {"tree outside its folder", [&](World& w) { guy(w).animTree = "../animtrees/other"; return std::string("unknown animtree ../animtrees/other"); }},
        {"turret weapon outside its folder", [&](World& w) {
             levelEntity(w, "gun").turret->weaponName = "../sp/mg42";
             return std::string("Couldn't find weapon [../sp/mg42]"); }},
        {"next entity number", [&](World& w) { w.nextEntityNumber = 1 << 30; return std::string("savegame: next entity number 1073741824"); }},
        {"missing map entity", [&](World& w) {
             Entity& spare = named(w, "spare");
             // The number is captured before spare moves to 900, so the message names the map
             // entity's original number.
             const std::string number = num(spare);
             spare.number = 900;
             return "savegame: entity " + number + " of the map is missing from the save"; }},
    };
    for (const Hostile& row : rows) {
        // Each row's change runs inside errorAfter and fills expected with a message that can name
        // entity numbers from that saved world.
        std::string expected;
        EXPECT_EQ(errorAfter([&](World& w) { expected = row.change(w); }), expected) << row.what;
    }
}

TEST_F(WorldRestoreTest, StackCapacityOtherThanFive) {
    auto world = saved(1);
    Entity& guy = levelEntity(*world, "guy");
    // One state, 1, at depth 0 makes the bytes around the capacity predictable for the pattern
    // below.
    guy.ai.states = {1, 0, 0, 0, 0};
    guy.ai.stateTop = 0;
    std::vector<uint8_t> bytes = stream(*world);
    // The guy's capacity, stack and depth, found by their bytes after its path's last word.
    const std::vector<uint8_t> pattern = {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0};
    StateWriter record;
    writeEntityRecord(*world, record, tableOf(*world), guy);
    // The guy's record is found in the whole stream by its exact bytes. The pattern is then
    // searched only inside that record, so another entity's bytes cannot match.
    const auto at = std::search(bytes.begin(), bytes.end(), record.bytes.begin(), record.bytes.end());
    ASSERT_NE(at, bytes.end());
    const auto capacity = std::search(at, at + static_cast<std::ptrdiff_t>(record.bytes.size()), pattern.begin(), pattern.end());
    ASSERT_NE(capacity, at + static_cast<std::ptrdiff_t>(record.bytes.size()));
    // The capacity word starts eight bytes into the match, after the path's trailing zeros;
    // raising its low byte turns 5 into 6 without changing the record's length.
    capacity[8] = 6;
    EXPECT_EQ(loadError(bytes), "savegame: AI state stack size differs");
}

}  // namespace world_restore_test
