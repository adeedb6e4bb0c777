/*
 * Tests how the world advances entity animations and turns notetracks into script notifies. The
 * level script's watch(e) appends each steps note to level.heard and then calls the probe builtin.
 * animated() gives a new script_model an animation state on tree t, plays one leaf with notify
 * steps, and starts watch on the entity. walk has notes at frames 1 and 3 and still has one at
 * frame 0; each clip is 100 frames at 100 fps.
 */
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/world/world.hpp"

#include "support/game_folder.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::GameFolder;

namespace {

std::string anim(std::vector<std::pair<std::string, uint16_t>> notes) {
    tlm::test::XAnimFile file;
    file.frameCount = 100;  // looping at 100 frames per second: one loop a second
    file.frameRate = 100;
    file.flags = 1;
    file.notes = std::move(notes);
    return tlm::test::writeXAnim(file);
}

class WorldAnimTest : public ::testing::Test {
protected:
    WorldAnimTest() {
        folder.addEntityMap("m", {});
        folder.addLevelScript("m",
                              "watch(e)\n{\n    for (;;)\n    {\n        e waittill(\"steps\", note);\n"
                              "        level.heard = level.heard + note + \";\";\n        probe();\n    }\n}\n");
        folder.add("animtrees/t.atr", "walk still");
        folder.add("xanim/walk", anim({{"left", 1}, {"right", 3}}));
        folder.add("xanim/still", anim({{"start", 0}}));
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        world->vm.level->set("heard", Value(""));
        // probe records the probed entity's walk time at the moment a woken thread runs, showing
        // how far that entity had advanced.
        world->vm.registerBuiltin("probe", [this](tlm::script::CallContext&) {
            if (probed != nullptr) probes.push_back(node(*probed, "walk").time);
            return Value();
        });
    }

    // An entity playing `leaf` with the notify name "steps", watched by a script thread.
    Entity* animated(const char* leaf) {
        Entity* e = world->spawnEntity("script_model");
        e->animTree = "t";
        e->animState = std::make_unique<AnimState>(*world->animLibrary.tree("t"), world->animLibrary);
        AnimState::SetArgs args;
        args.blendTime = 0;
        // watch() waits on this notify name, under which each note is raised.
        args.notify = "steps";
        e->animState->set(e->animState->tree->find(leaf), args);
        world->vm.start("maps/m", "watch", {Value(e->object)}, Value());
        return e;
    }

    static AnimNodeState& node(Entity& e, const char* name) {
        // Nodes are indexed by the tree's node number for the given name.
        return e.animState->nodes[static_cast<size_t>(e.animState->tree->find(name))];
    }

    std::string heard() const { return world->vm.level->get("heard").asString(); }

    GameFolder folder;
    std::unique_ptr<World> world;
    Entity* probed = nullptr;
    std::vector<float> probes;
};

}  // namespace

TEST_F(WorldAnimTest, NotetracksBecomeNotifiesWithTheNoteName) {
    Entity* e = animated("walk");
    world->animateEntities();
    // Each pass stops at the first note it crosses: left at 0.01 is heard now, and right at 0.03
    // waits for the next pass.
    EXPECT_EQ(heard(), "left;");
    EXPECT_NEAR(node(*e, "walk").time, 0.011f, 1e-6);  // the pass stopped just past the note
    world->animateEntities();
    EXPECT_EQ(heard(), "left;right;");
    world->animateEntities();
    // No note lies ahead, so heard is unchanged while the time still advances.
    EXPECT_EQ(heard(), "left;right;");
    EXPECT_NEAR(node(*e, "walk").time, 0.081f, 1e-5);
}

TEST_F(WorldAnimTest, TheWorldFrameRunsTheAnimationSteps) {
    Entity* e = animated("walk");
    world->frame(true);
    EXPECT_EQ(heard(), "left;");
    EXPECT_NEAR(node(*e, "walk").time, 0.011f, 1e-6);
}

TEST_F(WorldAnimTest, ThreadsWokenByOneEntityRunBeforeTheNextEntitysPass) {
    animated("walk");
    Entity* second = animated("walk");
    probed = second;
    world->animateEntities();
    EXPECT_EQ(heard(), "left;left;");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0], 0.0f);  // the second entity had not moved yet
    EXPECT_NEAR(probes[1], 0.011f, 1e-6);
}

TEST_F(WorldAnimTest, EntitiesFreedOrSpawnedByANoteWaitForTheEntityPass) {
    Entity* first = animated("walk");
    Entity* second = animated("walk");
    Entity* third = animated("walk");
    Entity* spawned = nullptr;
    // This replaces probe: the first note frees the second entity and spawns a new one.
    world->vm.registerBuiltin("probe", [&](tlm::script::CallContext&) {
        if (spawned == nullptr) {
            world->freeEntity(*second);
            spawned = world->spawnEntity("script_model");
        }
        return Value();
    });
    world->frame(true);
    // The freed entity had no pass; the third had its own, its note running after the first's.
    EXPECT_EQ(heard(), "left;left;");
    EXPECT_EQ(second->animState, nullptr);
    EXPECT_NEAR(node(*third, "walk").time, 0.011f, 1e-6);
    const int32_t frame = static_cast<int32_t>(world->frameState.frameCount);
    ASSERT_NE(spawned, nullptr);
    // The entity spawned mid-pass is marked as already run in this frame, so its first pass comes
    // in a later frame.
    EXPECT_EQ(world->frameState.entityRunFrame[spawned->number], frame);
    // The freed entity leaves the live list, and the new one is appended.
    EXPECT_EQ(world->entityIndex.live, (std::vector<Entity*>{first, third, spawned}));
}

TEST_F(WorldAnimTest, SetFollowUpReportsNotesAtTheStartAtOnce) {
    Entity* e = animated("still");
    world->postSetAnimUpdate(*e);
    EXPECT_EQ(heard(), "");  // raised, not yet run
    // The thread woken by the raised notify runs only once the ready queue is drained.
    world->vm.drainReady();
    EXPECT_EQ(heard(), "start;");

    Entity* plain = world->spawnEntity("script_origin");
    world->postSetAnimUpdate(*plain);  // no animation state: nothing
}

TEST_F(WorldAnimTest, FreedEntitiesDoNotAnimateAndLoseTheirState) {
    Entity* e = animated("walk");
    world->freeEntity(*e);
    world->animateEntities();
    EXPECT_EQ(heard(), "");
    // Freeing stops animation but keeps the state; releaseFreedEntityState then clears both the
    // state and the tree name.
    EXPECT_EQ(node(*e, "walk").time, 0.0f);
    world->releaseFreedEntityState(*e);
    EXPECT_EQ(e->animState, nullptr);
    EXPECT_EQ(e->animTree, "");
}
