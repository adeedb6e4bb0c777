/*
 * Plays the sp_demo level once per process and checks what that single run left behind: the
 * world's print lines, the saves it finished, the objectives, where soldiers walked, the truck,
 * the door and the turret. PlayedLevel records all of this while it plays, and run() keeps it in a
 * function-local static, so every test that calls run() reads the same world and results. The save
 * tests parse each captured save into a fresh world, compare state digests and play on from there.
 * The last test writes the pack and reads it back with Python's zipfile.
 */
#include "support/demo_game_sp.hpp"

#include "game/math.hpp"
#include "game/save/save_file.hpp"
#include "game/save/state_digest.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo_game_sp_test {

using namespace tlm;

// Frames are counted at 20 per second, so 60 s is 1200 frames; the restore test shows 400 frames
// advance levelTime by 20000, i.e. 1000 per second.
constexpr int kFramesPerSecond = 20;

// A save as the world finished it, with the digest that a restore into a fresh world must
// reproduce.
struct FinishedSave {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string digest;  // the world's after the frame that built it
};

// The level started as the client starts it, then 60 s with the scripted player.
struct PlayedLevel {
    // Filled through the pointer given to spDemoWorld; it is declared before `world`, so it is
    // destroyed after the world that writes into it.
    std::vector<std::string> lines;
    std::vector<FinishedSave> saves;
    // Copied right after level main so the end state can be compared against the start.
    std::vector<game::Objective> objectivesAtStart;
    std::vector<int32_t> alliesAtStart;  // entity numbers
    // Per soldier alive at the start: where it stood, and when it first stood at a node it
    // claimed at least 100 units from there (-1 never).
    struct Walk {
        game::Vec3 from{};
        int64_t arrivedAt = -1;
    };
    // Keyed by entity number; only non-spawner actors present at the start get an entry.
    std::map<int32_t, Walk> walks;
    int64_t startTime = 0;
    // Declared last, so it is destroyed first, before `lines`, which its print hook writes into.
    std::unique_ptr<game::World> world;

    // The order matters: start, level main, then take() to catch the level-start autosave, then
    // the start snapshots, then 1200 frames, each with the scripted input before the frame and
    // take() and noteArrivals() after it.
    PlayedLevel() {
        world = test::spDemoWorld(&lines);
        world->prepareStart();
        world->runLevelMain();
        take();
        objectivesAtStart.assign(world->campaign.objectives.begin(), world->campaign.objectives.end());
        for (const auto& e : world->entities)
            if (e->isActor && e->object->get("team").toString() == "allies")
                alliesAtStart.push_back(e->number);
        for (const auto& e : world->entities)
            if (e->isActor && !e->isSpawner) walks[e->number].from = e->object->get("origin").asVector();
        startTime = world->levelTime;
        // 60 * 20 = 1200 frames of 50 ms each.
        for (int i = 0; i < 60 * kFramesPerSecond; ++i) {
            test::spDemoInput(*world);
            world->frame(true);
            take();
            noteArrivals();
        }
    }

    // Records an arrival once, skipping missing or freed soldiers and those with no claimed node.
    // Example: a soldier that started at (0,0) and stands at (120,5) with its node at (120,20) is
    // 15 units from the node (at most 30) and 120 from its start (at least 100), so it counts.
    void noteArrivals() {
        for (auto& [number, walk] : walks) {
            const game::Entity* e = world->entityByNumber(number);
            if (walk.arrivedAt >= 0 || e == nullptr || e->object->freed || e->claimedNode < 0) continue;
            const game::Vec3 at = e->object->get("origin").asVector();
            const game::Vec3 node =
                world->pathNodes[static_cast<size_t>(e->claimedNode)].object->get("origin").asVector();
            // Squared distances are compared with squared thresholds, so no square root is needed.
            if (game::distance2dSquared(at, node) <= 30.0f * 30.0f && game::distance2dSquared(at, walk.from) >= 100.0f * 100.0f)
                walk.arrivedAt = world->levelTime;
        }
    }

    // Moves each save's bytes out and then clears the world's list, so the next call cannot record
    // the same save twice. The digest is taken now, i.e. after the frame that finished the save.
    void take() {
        for (game::SaveFile& file : world->saves.finishedSaves)
            saves.push_back({file.name, std::move(file.bytes), world->stateDigest()});
        world->saves.finishedSaves.clear();
    }
};

// Built on the first call only; the 60 s play runs once however many tests use it.
const PlayedLevel& run() {
    static const PlayedLevel r;
    return r;
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

// The first entity that is not freed and has the given targetname; it throws rather than return
// nothing, so a missing entity fails the test.
const game::Entity& named(const game::World& world, const std::string& targetname) {
    for (const auto& e : world.entities)
        if (!e->object->freed && e->object->get("targetname").toString() == targetname) return *e;
    throw std::runtime_error("no entity " + targetname);
}

// rfind(prefix, 0) only matches at position 0, so this keeps the lines that do not start with
// "sp_demo: ".
std::vector<std::string> notLevelLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind("sp_demo: ", 0) != 0) out.push_back(line);
    return out;
}

TEST(SpDemo, TheLevelPlaysItsSixtySecondsPrintingOnlyItsOwnLines) {
    const PlayedLevel& r = run();
    EXPECT_EQ(notLevelLines(r.lines), std::vector<std::string>{});
    EXPECT_EQ(linesWith(r.lines, "sp_demo: start, 2 objectives").size(), 1u);
    // Sixty seconds with a report every 10 s gives six.
    EXPECT_EQ(linesWith(r.lines, " s, turret ").size(), 6u) << "a report every 10 s";
}

TEST(SpDemo, TheObjectivesMoveOnAtTheDoorAndInTheYard) {
    const PlayedLevel& r = run();
    struct Row {
        size_t index;
        int32_t atStart;
        int32_t atEnd;
    };
    // Objective 1 goes from current to done, 2 from active to done, and 3 from empty to current.
    for (const Row row : {Row{1, game::kObjectiveCurrent, game::kObjectiveDone},
                          Row{2, game::kObjectiveActive, game::kObjectiveDone},
                          Row{3, game::kObjectiveEmpty, game::kObjectiveCurrent}}) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(r.objectivesAtStart[row.index].state, row.atStart);
        EXPECT_EQ(r.world->campaign.objectives[row.index].state, row.atEnd);
    }
    EXPECT_EQ(r.world->campaign.objectives[3].text, "Hold the yard");
}

TEST(SpDemo, SoldiersOfBothTeamsFightAndDie) {
    const PlayedLevel& r = run();
    EXPECT_FALSE(linesWith(r.lines, "sp_demo: allies soldier died").empty());
    EXPECT_FALSE(linesWith(r.lines, "sp_demo: axis soldier died").empty());
    const std::vector<std::string> arrivals = linesWith(r.lines, "soldier arrives");
    // The first two arrivals must be axis soldiers; later ones may be of either team.
    ASSERT_GE(arrivals.size(), 3u) << "the second wave, then reinforcements";
    EXPECT_EQ(arrivals[0], "sp_demo: axis soldier arrives");
    EXPECT_EQ(arrivals[1], "sp_demo: axis soldier arrives");
}

TEST(SpDemo, TheFightGoesOnForTheWholeMinute) {
    const PlayedLevel& r = run();
    // The death check below only searches from the 30 s report to the end.
    const auto half = std::find_if(r.lines.begin(), r.lines.end(),
                                   [](const std::string& l) { return l.rfind("sp_demo: 30 s, turret ", 0) == 0; });
    ASSERT_NE(half, r.lines.end());
    EXPECT_FALSE(linesWith({half, r.lines.end()}, " soldier died, ").empty()) << "soldiers die after 30 s";
    const std::vector<std::string> reports = linesWith(r.lines, " s, turret ");
    ASSERT_EQ(reports.size(), 6u);
    int allies = 0, axis = 0;
    // %*s skips the word after "turret"; sscanf returns 2 only when both counts are parsed.
    ASSERT_EQ(std::sscanf(reports.back().c_str(), "sp_demo: 60 s, turret %*s %d allies and %d axis alive", &allies, &axis), 2)
        << reports.back();
    EXPECT_GT(allies, 0);
    EXPECT_GT(axis, 0);
    // At least four of the six reports must show the turret firing.
    EXPECT_GE(linesWith(reports, "turret firing").size(), 4u) << "the gunner fires at what it sees";
}

TEST(SpDemo, TheLivingAlliesTakeGoalsOnThePlayersChain) {
    const PlayedLevel& r = run();
    ASSERT_EQ(r.alliesAtStart.size(), 5u);
    int living = 0;
    for (const int32_t number : r.alliesAtStart) {
        const game::Entity* soldier = r.world->entityByNumber(number);
        if (soldier == nullptr || !r.world->isAlive(*soldier)) continue;
        if (soldier->object->get("targetname").toString() == "guard") continue;  // stays with the player
        ++living;
        EXPECT_GE(soldier->chainGoal, 0) << number;
    }
    EXPECT_GT(living, 0);
    EXPECT_GE(r.world->player->chainNode, 0);
}

// The player opens the door and stays in front of it for 10 s: the allies that come to him
// wait beside his way into the yard, not on it (x -384 to -256, from the door 160 units north).
TEST(SpDemo, TheAlliesLeaveThePlayersWayIntoTheYardFree) {
    // Uses its own world instead of run(), because it stops walking once the door is open and then
    // stands still.
    std::unique_ptr<game::World> world = test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    const game::Entity& door = named(*world, "door");
    // The loop ends when the door's height reaches 100 or after 600 frames; the assert below tells
    // which.
    for (int i = 0; i < 30 * kFramesPerSecond && door.object->get("origin").asVector()[2] < 100.0f; ++i) {
        test::spDemoInput(*world);
        world->frame(true);
    }
    ASSERT_GE(door.object->get("origin").asVector()[2], 100.0f);
    int blocked = 0;
    for (int i = 0; i < 10 * kFramesPerSecond; ++i) {
        // No buttons held, so the player stands in front of the door.
        world->localInput.heldButtons = 0;
        world->frame(true);
        for (const auto& e : world->entities) {
            if (!e->isActor || e->isSpawner || e->object->freed || !world->isAlive(*e) ||
                e->object->get("team").toString() != "allies")
                continue;
            const game::Vec3 at = e->object->get("origin").asVector();
            // The break counts each frame at most once, however many allies stand in the box.
            if (at[0] > -384.0f && at[0] < -256.0f && at[1] > -136.0f && at[1] < 24.0f) {
                ++blocked;
                break;
            }
        }
    }
    EXPECT_EQ(blocked, 0) << "frames with an ally on the way";
}

TEST(SpDemo, SoldiersWalkTheirPathsToTheNodesTheyClaim) {
    const PlayedLevel& r = run();
    int arrived = 0;
    for (const auto& [number, walk] : r.walks) {
        if (walk.arrivedAt < 0) continue;
        ++arrived;
        // 20000 level-time units is 20 s at 1000 per second.
        EXPECT_LE(walk.arrivedAt - r.startTime, 20000) << number;
    }
    EXPECT_GE(arrived, 2) << "allies walk up the player's chain";
}

TEST(SpDemo, TheGunnerFiresTheTurret) {
    const game::Entity& gun = named(*run().world, "yard_mg");
    ASSERT_TRUE(gun.turret);
    EXPECT_GT(gun.turret->fireCount, 0);
}

TEST(SpDemo, TheTruckReachesTheLastNodeOfTheRoad) {
    const PlayedLevel& r = run();
    const game::Entity& truck = named(*r.world, "truck");
    ASSERT_TRUE(truck.vehicleState);
    EXPECT_TRUE(truck.vehicleState->pathPos.atEnd);
    const game::Vec3 at = truck.object->get("origin").asVector();
    EXPECT_NEAR(at[0], 560.0f, 8.0f) << "at road_3";
    EXPECT_NEAR(at[1], 600.0f, 8.0f);
    EXPECT_EQ(linesWith(r.lines, "sp_demo: vehicle at the end").size(), 1u);
}

TEST(SpDemo, ThePlayerOpensTheDoor) {
    const PlayedLevel& r = run();
    // The door must end fully risen at 120, above the 100 that counts as open in the test above.
    EXPECT_EQ(named(*r.world, "door").object->get("origin").asVector()[2], 120.0f);
    EXPECT_EQ(linesWith(r.lines, "sp_demo: the door is open").size(), 1u);
}

TEST(SpDemo, TheLevelStartAndTheSavePointSave) {
    std::vector<std::string> names;
    for (const FinishedSave& save : run().saves) names.push_back(save.name);
    // Exactly two saves, in this order: the level start and the yard save point.
    EXPECT_EQ(names, (std::vector<std::string>{"autosave/sp_demo", "autosave/sp_demo-yard"}));
}

// Each save is restored into a fresh world after prepareStart, without level main. Its digest must
// equal the one taken after the frame that built the save. Then it plays 400 more frames, dropping
// any saves made meanwhile, and levelTime must advance by exactly 20000.
TEST(SpDemo, EverySaveRestoresToItsFrameAndPlaysOn) {
    for (const FinishedSave& finished : run().saves) {
        SCOPED_TRACE(finished.name);
        game::LoadedSave save;
        // An empty error string means the parse succeeded.
        ASSERT_EQ(game::parseSaveFile(finished.bytes, save), "");
        std::vector<std::string> lines;
        auto world = test::spDemoWorld(&lines);
        world->prepareStart();
        game::restoreSave(*world, save);
        EXPECT_EQ(world->stateDigest(), finished.digest);
        const int64_t restoredAt = world->levelTime;
        for (int i = 0; i < 20 * kFramesPerSecond; ++i) {
            test::spDemoInput(*world);
            world->frame(true);
            world->saves.finishedSaves.clear();
        }
        EXPECT_EQ(notLevelLines(lines), std::vector<std::string>{});
        EXPECT_EQ(linesWith(lines, "sp_demo: restored at ").size(), 1u);
        EXPECT_EQ(world->levelTime, restoredAt + 20000);
    }
}

// Builds a save from the world as it stands after the 60 s, not from one the level made, and
// checks that a restore reproduces its digest.
TEST(SpDemo, TheLevelAfterItsSixtySecondsSavesAndRestores) {
    game::World& played = *run().world;
    game::SaveRequest request;
    request.name = "autosave/sp_demo";
    const std::vector<uint8_t> bytes = game::buildSaveFile(played, request);
    game::LoadedSave save;
    ASSERT_EQ(game::parseSaveFile(bytes, save), "");
    auto world = test::spDemoWorld();
    world->prepareStart();
    game::restoreSave(*world, save);
    EXPECT_EQ(world->stateDigest(), played.stateDigest());
}

// Python prints each member's name and size in archive order. The expected text is built from
// `members` in their given order, so the writer must keep both order and sizes.
TEST(SpDemo, PythonReadsEveryMemberOfThePack) {
    test::TempDir dir;
    const std::vector<test::ZipMember> members = test::spDemoPackMembers();
    test::writeZip(dir / test::kSpDemoPack, members);
    const char* const script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for name in z.namelist():\n"
        "        print(name, len(z.read(name)))\n";
    const auto result = test::runChild({"/usr/bin/python3", "-c", script, (dir / test::kSpDemoPack).string()}, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string expected;
    for (const test::ZipMember& m : members) expected += m.name + " " + std::to_string(m.data.size()) + "\n";
    EXPECT_EQ(result.out, expected);
    // Each name is matched with its trailing space, so a name cannot match as the prefix of a
    // longer one.
    for (const char* name : {"maps/sp_demo.d3dbsp", "maps/sp_demo.gsc", "animtrees/generic_human.atr",
                             "vehicles/sp_truck", "weapons/sp/sp_mg", "shock/default.shock"})
        EXPECT_NE(expected.find(std::string(name) + " "), std::string::npos) << name;
}

}  // namespace demo_game_sp_test
