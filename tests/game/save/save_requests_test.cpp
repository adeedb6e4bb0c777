/*
 * Tests the save queue that level scripts and the owner feed. savegame and savegamenocommit queue
 * requests, each frame turns pending requests into finished files or one held save, and commitsave
 * releases the held save. kScript defines one level function per script call. run starts one of
 * them on the level object, and levelInt first runs flags so that level.ok and level.recent are
 * fresh. The world's save fields are checked directly between frames.
 */
#include "save_fixture.hpp"

#include "game/save/save_requests.hpp"
#include "game/save/world_values.hpp"
#include "game/world/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using ::testing::EndsWith;

namespace save_requests_test {

const char* const kScript =
    "main()\n{\n}\n"
    "save0()\n{\n    savegame();\n}\n"
    "save1(name)\n{\n    savegame(name);\n}\n"
    "save3(name, description, extra)\n{\n    savegame(name, description, extra);\n}\n"
    "nocommit(name)\n{\n    level.id = savegamenocommit(name);\n}\n"
    "commit(id)\n{\n    commitsave(id);\n}\n"
    "flags()\n{\n    level.ok = issavesuccessful();\n    level.recent = issaverecentlyloaded();\n}\n";

class SaveRequestsTest : public tlm::test::SaveFixture {
protected:
    // Discards the lines printed while starting, so later takeLines calls see only the test's own
    // output.
    World& begin(const std::string& map = "m") {
        started(kScript, map);
        takeLines();
        return *world;
    }
    // Runs the script function on the level in this frame; returns its error, empty for none.
    std::string run(const std::string& function, std::vector<Value> args = {}) {
        // The error list keeps earlier errors, so only a growth in its size marks this call as
        // failed.
        const size_t before = world->vm.errors.size();
        world->vm.start("maps/" + world->mapName, function, std::move(args), Value(world->vm.level));
        return world->vm.errors.size() == before ? std::string() : world->vm.errors.back();
    }
    // Runs flags first so the field holds the current value, not one left from an earlier call.
    int32_t levelInt(const std::string& field) {
        run("flags");
        return world->vm.level->get(field).asInt();
    }
    std::vector<std::string> finishedNames() const {
        std::vector<std::string> names;
        for (const SaveFile& f : world->saves.finishedSaves) names.push_back(f.name);
        return names;
    }
};

TEST_F(SaveRequestsTest, OneAutosaveAFrame) {
    begin();
    EXPECT_EQ(run("save1", {Value("one")}), "");
    // A second savegame in the same frame fails in the script. The warning shows the requested
    // name with a backslash, while stored names use a forward slash.
    EXPECT_THAT(run("save1", {Value("two")}), EndsWith("Attempting to save multiple times in a single frame."));
    EXPECT_THAT(takeLines(),
                ::testing::Contains("^3Warning: Multiple Autosaves attempted in same frame. Save autosave\\m-two ignored"));
    ASSERT_EQ(world->saves.pendingSaves.size(), 1u);
    // The frame stores the one pending save and clears the once-a-frame mark, so a new request is
    // accepted afterward.
    world->frame(true);
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-one"}));
    EXPECT_EQ(run("save1", {Value("three")}), "");
    world->frame(true);
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-one", "autosave/m-three"}));
    EXPECT_TRUE(world->saves.pendingSaves.empty());
    EXPECT_FALSE(world->saves.autosaveQueuedThisFrame);
}

TEST_F(SaveRequestsTest, ScriptSaveNames) {
    // The argument LevelStart, in any case, names the bare map save. No argument or an empty one
    // gives "auto", and a number becomes its text. The last case has no expected name and is
    // checked on its own.
    const struct {
        const char* function;
        std::vector<Value> args;
        const char* name;
    } cases[] = {
        {"save1", {Value("LevelStart")}, "autosave/m1"},
        {"save1", {Value("levelSTART")}, "autosave/m1"},
        {"save1", {Value("two")}, "autosave/m1-two"},
        {"save1", {Value("Two_2")}, "autosave/m1-Two_2"},
        {"save0", {}, "autosave/m1-auto"},
        {"save1", {Value("")}, "autosave/m1-auto"},
        {"save1", {Value(7)}, "autosave/m1-7"},
        {"save1", {Value(std::string(70, 'x'))}, ""},
    };
    begin("m1");
    // Each stored autosave takes the next id, which is written as a u32 at offset 12.
    int32_t id = 0;
    for (const auto& c : cases) {
        world->saves.finishedSaves.clear();
        ASSERT_EQ(run(c.function, c.args), "") << c.name;
        world->frame(true);
        if (*c.name == '\0') {
            // Cut to 63 bytes: "autosave\m1-" and 51 of the name.
            ASSERT_EQ(world->saves.finishedSaves.size(), 1u);
            EXPECT_EQ(world->saves.finishedSaves[0].name, "autosave/m1-" + std::string(51, 'x'));
            continue;
        }
        ++id;
        ASSERT_EQ(finishedNames(), (std::vector<std::string>{c.name}));
        const SaveFile& file = world->saves.finishedSaves[0];
        EXPECT_EQ(file.notAutosave, 0);
        LoadedSave loaded;
        ASSERT_EQ(parseSaveFile(file.bytes, loaded), "");
        EXPECT_EQ(loaded.name, c.name);
        EXPECT_EQ(tlm::test::peekU32(file.bytes, 12), static_cast<uint32_t>(id)) << c.name;
        // Script saves are autosaves, so the notAutosave byte at 1192 is 0.
        EXPECT_EQ(file.bytes[1192], 0);
    }
}

TEST_F(SaveRequestsTest, DescriptionAndExtraText) {
    begin();
    ASSERT_EQ(run("save3", {Value("a"), Value("By the river"), Value("extra")}), "");
    world->frame(true);
    ASSERT_EQ(run("save1", {Value("b")}), "");
    world->frame(true);
    ASSERT_EQ(world->saves.finishedSaves.size(), 2u);
    LoadedSave loaded;
    ASSERT_EQ(parseSaveFile(world->saves.finishedSaves[0].bytes, loaded), "");
    EXPECT_EQ(loaded.info.description, "By the river");
    EXPECT_EQ(loaded.info.extraText, "extra");
    ASSERT_EQ(parseSaveFile(world->saves.finishedSaves[1].bytes, loaded), "");
    // With no description, the header lists the map name, and the extra text defaults to
    // "$default".
    EXPECT_EQ(loaded.info.description, "m");
    EXPECT_EQ(loaded.info.extraText, "$default");
}

TEST_F(SaveRequestsTest, AnInvalidNameFailsAtTheSaveStep) {
    begin("m1");
    // The name is checked only when the frame builds the save. So the request succeeds, and
    // issavesuccessful stays 1 until the frame runs.
    EXPECT_EQ(run("save1", {Value("a b")}), "");
    EXPECT_EQ(levelInt("ok"), 1);
    world->frame(true);
    EXPECT_THAT(takeLines(), ::testing::Contains("savegame: invalid name 'autosave\\m1-a b'"));
    EXPECT_TRUE(world->saves.finishedSaves.empty());
    EXPECT_EQ(levelInt("ok"), 0);
    EXPECT_EQ(run("save1", {Value("good")}), "");
    world->frame(true);
    // A later good save sets the success flag back to 1.
    EXPECT_EQ(levelInt("ok"), 1);
}

TEST_F(SaveRequestsTest, CommitTheHeldSave) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("held")}), "");
    // The first autosave gets id 1, which is returned to the script.
    EXPECT_EQ(levelInt("id"), 1);
    world->frame(true);
    // A save requested without commit is built but held, not finished.
    EXPECT_TRUE(world->saves.finishedSaves.empty());
    EXPECT_TRUE(world->saves.heldSavePresent);
    // A commit with another id is refused and leaves the held save in place.
    EXPECT_THAT(run("commit", {Value(2)}), EndsWith("Save Commit attempted on incorrect save currentsave:1, commit:2"));
    EXPECT_TRUE(world->saves.finishedSaves.empty());
    EXPECT_EQ(run("commit", {Value(1)}), "");
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-held"}));
    EXPECT_FALSE(world->saves.heldSavePresent);
    EXPECT_THAT(run("commit", {Value(1)}),
                EndsWith("Save Commit attempted with no valid committable save available"));
    EXPECT_EQ(finishedNames().size(), 1u);
}

TEST_F(SaveRequestsTest, ALaterHeldSaveReplacesTheFirst) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("first")}), "");
    world->frame(true);
    ASSERT_EQ(run("nocommit", {Value("second")}), "");
    world->frame(true);
    // The second request replaces both the held save and its id.
    EXPECT_EQ(world->saves.heldSaveId, 2);
    EXPECT_EQ(run("commit", {Value(2)}), "");
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-second"}));
}

TEST_F(SaveRequestsTest, StoringWhileThePlayerLivesCommitsTheHeldSaveFirst) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("held")}), "");
    world->frame(true);
    ASSERT_EQ(run("save1", {Value("now")}), "");
    world->frame(true);
    // Storing a new save while the player lives first commits the held one, so the held save is
    // stored first.
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-held", "autosave/m-now"}));
    EXPECT_FALSE(world->saves.heldSavePresent);
    // The commit that the scripts send after the save finds nothing left to do, once.
    EXPECT_EQ(run("commit", {Value(1)}), "");
    EXPECT_EQ(finishedNames().size(), 2u);
    EXPECT_THAT(run("commit", {Value(1)}),
                EndsWith("Save Commit attempted with no valid committable save available"));
}

TEST_F(SaveRequestsTest, ADeadPlayerCannotSaveAndTheHeldSaveStaysHeld) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("held")}), "");
    world->frame(true);
    world->player->object->set("health", Value(0));
    // With health 0 the request is refused in the script, and nothing is queued.
    EXPECT_THAT(run("save1", {Value("now")}), EndsWith("Attempting to save while dead"));
    EXPECT_TRUE(world->saves.pendingSaves.empty());
    EXPECT_TRUE(world->saves.heldSavePresent);

    // A player who dies after the request: the new save is stored, the held one stays held.
    world->player->object->set("health", Value(100));
    ASSERT_EQ(run("save1", {Value("now")}), "");
    world->player->object->set("health", Value(0.5f));
    // Health 0.5 at build time keeps the held save held, while the new save is still stored.
    processSaves(*world);
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-now"}));
    EXPECT_TRUE(world->saves.heldSavePresent);
    EXPECT_EQ(world->saves.heldSaveId, 1);
}

TEST_F(SaveRequestsTest, AutosaveIdsAndThePendingLimit) {
    begin();
    // queueSave returns 0 on acceptance, and internal names take no autosave id.
    EXPECT_EQ(queueSave(*world, "internal/a", "", "", 0, 4), 0);
    EXPECT_EQ(queueSave(*world, "internal/b", "", "", 0, 4), 0);
    ASSERT_EQ(run("nocommit", {Value("first")}), "");
    EXPECT_EQ(levelInt("id"), 1);
    world->frame(true);
    EXPECT_EQ(queueSave(*world, "internal/a", "", "", 0, 4), 0);
    EXPECT_EQ(queueSave(*world, "internal/b", "", "", 0, 4), 0);
    EXPECT_EQ(queueSave(*world, "internal/c", "", "", 0, 4), 0);
    takeLines();
    ASSERT_EQ(run("nocommit", {Value("fourth")}), "");
    // With three saves already pending, the autosave is refused. The script gets -3, and the
    // counter stays at 1.
    EXPECT_EQ(levelInt("id"), -3);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"^3Warning: Pending Saves limit exceeded. Save autosave\\m-fourth ignored"}));
    EXPECT_EQ(world->saves.autosaveCounter, 1);
    // The refused autosave still counts as this frame's.
    EXPECT_TRUE(world->saves.autosaveQueuedThisFrame);
    world->frame(true);
    // Once the frame empties the queue, ids resume at 2.
    ASSERT_EQ(run("nocommit", {Value("next")}), "");
    EXPECT_EQ(levelInt("id"), 2);
}

TEST_F(SaveRequestsTest, TheOwnersInternalSaves) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("held")}), "");
    world->frame(true);
    // The owner's internal save follows the same path, and the held save is committed before it.
    EXPECT_EQ(queueSave(*world, "internal/vid_restart", "", "", 0, 4), 0);
    world->frame(true);
    // Stored before the new one, as a script save would; the owner's save satisfies no commit
    // of its own, but the implicit commit does.
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"autosave/m-held", "internal/vid_restart"}));
    const SaveFile& file = world->saves.finishedSaves[1];
    // An internal save is marked as not an autosave, byte 1192 is 1, and its id at offset 12 is 0.
    EXPECT_EQ(file.notAutosave, 1);
    EXPECT_EQ(file.bytes[1192], 1);
    EXPECT_EQ(tlm::test::peekU32(file.bytes, 12), 0u);
    EXPECT_TRUE(world->saves.commitSatisfied);
}

TEST_F(SaveRequestsTest, AFailedBuildEndsOnlyItsRequest) {
    begin();
    ASSERT_EQ(run("nocommit", {Value("held")}), "");
    EXPECT_EQ(queueSave(*world, "internal/a", "", "", 0, 4), 0);
    takeLines();
    // Saving while a thread runs fails in the state stream.
    world->vm.runDepth = 1;
    // Each request fails on its own and prints its own error. The held request is dropped instead
    // of held, and the queue ends empty.
    processSaves(*world);
    world->vm.runDepth = 0;
    EXPECT_EQ(takeLines(), (std::vector<std::string>(2, "savegame failed: savegame: the VM is running a thread")));
    EXPECT_TRUE(world->saves.lastSaveFailed);
    EXPECT_TRUE(world->saves.finishedSaves.empty());
    EXPECT_FALSE(world->saves.heldSavePresent);
    EXPECT_TRUE(world->saves.pendingSaves.empty());
    EXPECT_EQ(queueSave(*world, "internal/b", "", "", 0, 4), 0);
    world->frame(true);
    // The next successful save clears lastSaveFailed.
    EXPECT_FALSE(world->saves.lastSaveFailed);
    EXPECT_EQ(finishedNames(), (std::vector<std::string>{"internal/b"}));
}

TEST_F(SaveRequestsTest, QueueCutsItsTexts) {
    begin();
    queueSave(*world, std::string(70, 'n'), std::string(300, 'd'), std::string(70, 'x'), 0, 4);
    ASSERT_EQ(world->saves.pendingSaves.size(), 1u);
    const PendingSave& p = world->saves.pendingSaves[0];
    // The name and extra text are cut to 63 bytes, and the description to 255.
    EXPECT_EQ(p.name, std::string(63, 'n'));
    EXPECT_EQ(p.description, std::string(255, 'd'));
    EXPECT_EQ(p.extraText, std::string(63, 'x'));
}

TEST_F(SaveRequestsTest, NoSavesDuringARestart) {
    begin();
    EXPECT_EQ(queueSave(*world, "internal/a", "", "", 0, 4), 0);
    // Opening the death screen starts a restart, during which new requests are refused.
    world->openDeathScreen();
    takeLines();
    EXPECT_THAT(run("save1", {Value("x")}), EndsWith("Attempting to save during a restart."));
    // queueSave returns -1 for a request refused during the restart.
    EXPECT_EQ(queueSave(*world, "internal/b", "", "", 0, 4), -1);
    EXPECT_THAT(takeLines(), ::testing::Contains("savegame request ignored").Times(2));
    // The request queued before the restart stays pending, and each frame reports it as ignored.
    for (int i = 0; i < 2; ++i) {
        world->frame(true);
        EXPECT_THAT(takeLines(), ::testing::Contains("savegame request ignored"));
    }
    EXPECT_EQ(world->saves.pendingSaves.size(), 1u);
    EXPECT_TRUE(world->saves.finishedSaves.empty());
}

TEST_F(SaveRequestsTest, RecentlyLoadedMark) {
    begin();
    // issaverecentlyloaded mirrors saveRecentlyLoaded, and storing a save clears the mark.
    EXPECT_EQ(levelInt("recent"), 0);
    world->saves.saveRecentlyLoaded = true;
    EXPECT_EQ(levelInt("recent"), 1);
    ASSERT_EQ(run("save1", {Value("x")}), "");
    world->frame(true);
    EXPECT_EQ(levelInt("recent"), 0);
}

TEST_F(SaveRequestsTest, TheAutosaveCounterTravelsWithTheWorldState) {
    begin();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run("save1", {Value("s")}), "");
        world->frame(true);
    }
    tlm::script::StateWriter w;
    // The autosave counter is among the world values written here.
    writeWorldValues(*world, w);
    // Moving the old world aside keeps it alive while begin builds a fresh one.
    std::unique_ptr<World> saved = std::move(world);
    begin();
    // Reads the written values into the fresh world at kSaveBodyVersion.
    tlm::script::StateReader r(w.bytes.data(), w.bytes.size(), kSaveBodyVersion);
    StateNumbers numbers;
    readWorldValues(*world, r, numbers);
    EXPECT_EQ(world->saves.autosaveCounter, 3);
    ASSERT_EQ(run("nocommit", {Value("next")}), "");
    // Three stored autosaves were restored as counter 3, so the next id is 4.
    EXPECT_EQ(levelInt("id"), 4);
}

}  // namespace save_requests_test
