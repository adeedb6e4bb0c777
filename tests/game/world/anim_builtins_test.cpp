#include "game/anim/animstate.hpp"
#include "game/world/world.hpp"

#include "support/errors.hpp"
#include "support/game_folder.hpp"
#include "support/xanim_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::errorOf;
using tlm::test::GameFolder;

namespace {

std::string anim(uint16_t frames, int16_t rate, bool looping, std::vector<std::pair<std::string, uint16_t>> notes = {}) {
    tlm::test::XAnimFile file;
    file.frameCount = frames;
    file.frameRate = rate;
    file.flags = looping ? 1 : 0;
    file.notes = std::move(notes);
    return tlm::test::writeXAnim(file);
}

class UseAnimTreeTest : public ::testing::Test {
protected:
    UseAnimTreeTest() {
        folder.addEntityMap("m", {});
        folder.add("animtrees/soldier.atr", "walk run");
        folder.add("animtrees/other.atr", "idle");
        folder.add("animtrees/broken.atr", "}");
        folder.add("xanim/walk", anim(11, 20, false));
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        e = world->spawnEntity("script_model");
    }

    GameFolder folder;
    std::unique_ptr<World> world;
    Entity* e = nullptr;
};

}  // namespace

TEST_F(UseAnimTreeTest, GivesTheTreeAndAFreshState) {
    world->useAnimTree(*e, "Soldier");
    EXPECT_EQ(e->animTree, "soldier");
    ASSERT_NE(e->animState, nullptr);
    EXPECT_EQ(e->animState->tree, world->animLibrary.tree("soldier"));
    EXPECT_EQ(e->animState->library, &world->animLibrary);
    EXPECT_EQ(e->animState->nodes.size(), 3u);
}

TEST_F(UseAnimTreeTest, TheSameTreeKeepsRunningAnimationsAnotherLosesThem) {
    world->useAnimTree(*e, "soldier");
    AnimState::SetArgs args;
    args.blendTime = 0;
    e->animState->set(1, args);
    const AnimState* before = e->animState.get();

    world->useAnimTree(*e, "SOLDIER");
    EXPECT_EQ(e->animState.get(), before);
    EXPECT_EQ(e->animState->nodes[1].weight, 1.0f);

    world->useAnimTree(*e, "other");
    EXPECT_EQ(e->animTree, "other");
    EXPECT_EQ(e->animState->nodes.size(), 2u);
    EXPECT_EQ(e->animState->nodes[1].weight, 0.0f);
}

TEST_F(UseAnimTreeTest, MissingAndBrokenTreesFailAndChangeNothing) {
    world->useAnimTree(*e, "soldier");
    const AnimState* before = e->animState.get();
    EXPECT_EQ(errorOf([&] { world->useAnimTree(*e, "Nothere"); }), "unknown animtree Nothere");
    EXPECT_EQ(errorOf([&] { world->useAnimTree(*e, "broken"); }), "animtree broken: unbalanced '}'");
    EXPECT_EQ(e->animTree, "soldier");
    EXPECT_EQ(e->animState.get(), before);
}
