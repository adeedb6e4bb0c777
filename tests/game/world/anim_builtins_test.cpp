/*
 * Tests how the world binds an animtree to an entity and the script builtins that drive that
 * entity's animation state. Each fixture writes animtree text and xanim files into an in-memory
 * game folder, builds a World on map "m", and spawns a script_model. The builtin tests also bind
 * that model to a tree. Scripts are added as new files and started with the entity as self.
 * Results are read from the entity's AnimState nodes, from level.log, or from printed lines
 * captured through the print hook, where runtime errors appear as text.
 */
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

// Builds the bytes of an xanim file with the given frame count and rate. Flag value 1 is written
// only when looping, and each note pairs a name with the frame it fires on.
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
    // Sets up three trees: soldier names walk and run, other names idle, and broken is a lone
    // closing brace that cannot parse. Only walk gets an xanim file. The entity starts with no
    // tree, so each test decides the first binding.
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

// useAnimTree lower-cases the name, so "Soldier" is stored as "soldier". The new state points at
// the library's shared tree and at the library itself.
TEST_F(UseAnimTreeTest, GivesTheTreeAndAFreshState) {
    world->useAnimTree(*e, "Soldier");
    EXPECT_EQ(e->animTree, "soldier");
    ASSERT_NE(e->animState, nullptr);
    EXPECT_EQ(e->animState->tree, world->animLibrary.tree("soldier"));
    EXPECT_EQ(e->animState->library, &world->animLibrary);
    // Three nodes for two names, and two for "other" with one name: the state holds one node
    // beyond the named animations.
    EXPECT_EQ(e->animState->nodes.size(), 3u);
}

// Node 1 is walk, the first named animation, and a zero blend time puts its weight at 1 at once.
// Rebinding to the same tree under any letter case keeps the state object and that weight. A
// different tree replaces the state, so its node 1 (idle) starts at 0.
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

// Both failures throw before anything is assigned, so animTree and the state pointer keep their
// soldier values. The message keeps the name as the caller wrote it ("Nothere").
TEST_F(UseAnimTreeTest, MissingAndBrokenTreesFailAndChangeNothing) {
    world->useAnimTree(*e, "soldier");
    const AnimState* before = e->animState.get();
    EXPECT_EQ(errorOf([&] { world->useAnimTree(*e, "Nothere"); }), "unknown animtree Nothere");
    EXPECT_EQ(errorOf([&] { world->useAnimTree(*e, "broken"); }), "animtree broken: unbalanced '}'");
    EXPECT_EQ(e->animTree, "soldier");
    EXPECT_EQ(e->animState.get(), before);
}

namespace {

// A world whose entity uses the tree "t":
//   top { body { walk run } upper } idle
// walk: 11 frames at 20 per second with notes "left" at frame 2 and "right" at frame 6;
// run: looping, 10 frames at 20 per second; idle: 1 frame; "upper" has no animation.
class AnimBuiltinsTest : public ::testing::Test {
protected:
    // Walk's second note is "Right" with a capital, which the query test uses to show notetrack
    // lookup ignores case. The print hook keeps every printed line so lastError can find runtime
    // errors. level.log starts as an empty string so scripts can append to it.
    AnimBuiltinsTest() {
        folder.addEntityMap("m", {});
        folder.add("animtrees/t.atr", "top { body { walk run } upper } idle");
        folder.add("xanim/walk", anim(11, 20, false, {{"left", 2}, {"Right", 6}}));
        folder.add("xanim/run", anim(10, 20, true));
        folder.add("xanim/idle", anim(1, 20, false));
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
        world->vm.level->set("log", Value(""));
        e = world->spawnEntity("script_model");
        world->useAnimTree(*e, "t");
    }

    // Runs `body` as the function main of a new file using the tree "t", with the entity as self.
    void run(const std::string& body, Entity* self = nullptr) {
        // The counter gives each body its own file (maps/t0.gsc, maps/t1.gsc, ...), so a later
        // body never replaces an earlier one in the folder.
        const std::string path = "maps/t" + std::to_string(files++) + ".gsc";
        folder.add(path, "#using_animtree(\"t\");\nmain()\n{\n" + body + "\n}\n");
        // Tests read results right after this returns, so the body has run up to its first wait
        // inside the start call.
        world->vm.start(path, "main", {}, Value((self != nullptr ? self : e)->object));
    }

    AnimNodeState& node(const char* name) {
        // The tree's index for the name is cast straight to a position in nodes, so the name must
        // be one the tree holds.
        return e->animState->nodes[static_cast<size_t>(e->animState->tree->find(name))];
    }
    std::string log() const { return world->vm.level->get("log").toString(); }
    // Walks the captured lines from newest to oldest, so the latest runtime error wins. "(no
    // error)" is the marker the tests compare against.
    std::string lastError() const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->find("script runtime error") != std::string::npos) return *it;
        }
        return "(no error)";
    }

    GameFolder folder;
    std::unique_ptr<World> world;
    std::vector<std::string> lines;
    Entity* e = nullptr;
    int files = 0;
};

}  // namespace

TEST_F(AnimBuiltinsTest, SetanimWithDefaultsFadesInFromAThousandth) {
    run("self setanim(%walk);");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_FLOAT_EQ(node("walk").weight, 0.001f);
    EXPECT_FLOAT_EQ(node("walk").goalWeight, 1.0f);
    EXPECT_NEAR(node("walk").blendTime, 0.1998f, 1e-6);
    EXPECT_FLOAT_EQ(node("walk").rate, 1.0f);
    EXPECT_EQ(node("walk").notify, "");
    // The idle parents rise to full weight.
    EXPECT_FLOAT_EQ(node("body").goalWeight, 1.0f);
    EXPECT_FLOAT_EQ(node("top").goalWeight, 1.0f);
}

// A zero blend puts weight straight at the goal (0.5). undefined keeps the default blend while
// later arguments still apply. A weight below 0.001 becomes a fade out to 0.
TEST_F(AnimBuiltinsTest, OptionalArgumentsReplaceTheDefaults) {
    struct Case {
        const char* call;
        float weight, goal, blend, rate;
    };
    const Case cases[] = {
        {"self setanim(%walk, 0.5, 0, 2);", 0.5f, 0.5f, 0.0f, 2.0f},
        {"self setanim(%walk, 1, undefined, 3);", 0.001f, 1.0f, 0.1998f, 3.0f},
        {"self setanim(%walk, 1, 0.4);", 0.001f, 1.0f, 0.3996f, 1.0f},
        {"self setanim(%walk, 0.0005, 0);", 0.0f, 0.0f, 0.0f, 1.0f},  // below 0.001: a fade out
    };
    for (const Case& c : cases) {
        world->useAnimTree(*e, "t");
        // Rebinding the same tree keeps the old state, so a new AnimState is built by hand to
        // reset every node between cases.
        e->animState = std::make_unique<AnimState>(*e->animState->tree, world->animLibrary);
        run(c.call);
        SCOPED_TRACE(c.call);
        EXPECT_EQ(lastError(), "(no error)");
        EXPECT_NEAR(node("walk").weight, c.weight, 1e-6);
        EXPECT_FLOAT_EQ(node("walk").goalWeight, c.goal);
        EXPECT_NEAR(node("walk").blendTime, c.blend, 1e-6);
        EXPECT_FLOAT_EQ(node("walk").rate, c.rate);
    }
}

// The notify name comes before the animation, and an int 42 is stored as the text "42". The knob
// form also clears the faded sibling's notify name.
TEST_F(AnimBuiltinsTest, FlaggedFormsTakeTheNotifyNameFirst) {
    run("self setflaggedanim(42, %walk, 1, 0);");
    EXPECT_EQ(node("walk").notify, "42");
    run("self setflaggedanimknobrestart(\"go\", %run, 1, 0);");
    EXPECT_EQ(node("run").notify, "go");
    EXPECT_FLOAT_EQ(node("walk").goalWeight, 0.0f);  // the knob fades the sibling
    EXPECT_EQ(node("walk").notify, "");
}

// In the tree top { body { walk run } upper } idle, the root argument bounds the fade. With %body
// only run's siblings fade (walk). With %top, walk's sibling run fades, then body's sibling upper
// fades and body rises. idle lies outside top in both cases and stays at 1.
TEST_F(AnimBuiltinsTest, KnobAllRootDecidesWhichAncestorsFade) {
    // Everything visible at once: walk, upper and idle.
    run("self setanim(%walk, 1, 0); self setanim(%upper, 1, 0); self setanim(%idle, 1, 0);");
    ASSERT_FLOAT_EQ(node("upper").weight, 1.0f);
    ASSERT_FLOAT_EQ(node("idle").weight, 1.0f);

    // With the parent as root only the node's siblings fade.
    run("self setanimknoball(%run, %body, 1, 0);");
    EXPECT_FLOAT_EQ(node("walk").weight, 0.0f);
    EXPECT_FLOAT_EQ(node("upper").weight, 1.0f);
    EXPECT_FLOAT_EQ(node("idle").weight, 1.0f);

    // With the grandparent as root the parent's siblings fade too and the parent rises.
    run("self setanimknoball(%walk, %top, 1, 0);");
    EXPECT_FLOAT_EQ(node("run").weight, 0.0f);
    EXPECT_FLOAT_EQ(node("upper").weight, 0.0f);
    EXPECT_FLOAT_EQ(node("body").goalWeight, 1.0f);
    EXPECT_FLOAT_EQ(node("idle").weight, 1.0f);
}

// Time counts as a fraction of the animation, and one step adds 0.1 to walk. A plain set keeps the
// current time, so 0.5 becomes 0.6. The restart form returns to 0 before its step, giving 0.1.
TEST_F(AnimBuiltinsTest, RestartFormsPlayFromTheStart) {
    // Each set is followed at once by one step of the frame (0.1 of walk).
    run("self setanim(%walk, 1, 0);");
    node("walk").time = 0.5f;
    node("walk").prevTime = 0.5f;
    run("self setanim(%walk, 1, 0);");
    EXPECT_FLOAT_EQ(node("walk").time, 0.6f);
    run("self setanimrestart(%walk, 1, 0);");
    EXPECT_FLOAT_EQ(node("walk").time, 0.1f);
}

// lines is cleared per case so lastError sees only this run's message. The first three cases use
// the script_origin, which has no tree. After every failure walk and body keep goal 0, so no call
// was partly applied.
TEST_F(AnimBuiltinsTest, ErrorsLeaveTheStateAsItWas) {
    Entity* plain = world->spawnEntity("script_origin");
    struct Case {
        const char* call;
        bool onPlain;
        const char* message;
    };
    const Case cases[] = {
        {"self setanim(%walk);", true, "entity has no animtree"},
        {"self clearanim(%walk);", true, "entity has no animtree"},
        {"self getanimtime(%walk);", true, "entity has no animtree"},
        {"self setanim(\"walk\");", false, "expected an animation, got string"},
        {"self setflaggedanim(\"n\", 3);", false, "expected an animation, got int"},
        {"self setanim(%nothere);", false, "animation nothere is not in animtree t"},
        {"self setanimknoball(%walk, %nothere);", false, "animation nothere is not in animtree t"},
        {"self setanim(%walk, \"1\");", false, "type string is not a float"},
        {"self setanim(%walk, 1, 0, (1, 2, 3));", false, "type vector is not a float"},
        {"x = getanimlength(\"walk\");", false, "getanimlength needs an animation"},
        {"x = animhasnotetrack(5, \"end\");", false, "animhasnotetrack needs an animation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        lines.clear();
        run(c.call, c.onPlain ? plain : e);
        EXPECT_NE(lastError().find(c.message), std::string::npos) << lastError();
        EXPECT_FLOAT_EQ(node("walk").goalWeight, 0.0f);
        EXPECT_FLOAT_EQ(node("body").goalWeight, 0.0f);
    }
    EXPECT_EQ(plain->animState, nullptr);
}

// A zero blend drops body and the walk beneath it at once, while top, outside the cleared subtree,
// stays at 1. Without a blend time the default 0.2 applies, so walk keeps weight 1 and only its
// goal falls.
TEST_F(AnimBuiltinsTest, ClearanimFadesTheSubtree) {
    run("self setanim(%walk, 1, 0);");
    run("self clearanim(%body, 0);");
    EXPECT_FLOAT_EQ(node("body").weight, 0.0f);
    EXPECT_FLOAT_EQ(node("walk").weight, 0.0f);
    EXPECT_FLOAT_EQ(node("top").weight, 1.0f);

    run("self setanim(%walk, 1, 0);");
    run("self clearanim(%walk);");
    EXPECT_FLOAT_EQ(node("walk").weight, 1.0f);
    EXPECT_FLOAT_EQ(node("walk").goalWeight, 0.0f);
    EXPECT_FLOAT_EQ(node("walk").blendTime, 0.2f);
}

// Length is (frames - 1) / rate, looping or not, so one frame or no file gives 0. Notetrack names
// match without case. Run has no notes of its own yet reports "end", while upper, with no file,
// does not.
TEST_F(AnimBuiltinsTest, AnimationQueries) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"getanimlength(%walk)", "0.5"},        // (11 - 1) / 20
        {"getanimlength(%run)", "0.45"},        // looping too: (10 - 1) / 20
        {"getanimlength(%idle)", "0"},          // one frame
        {"getanimlength(%upper)", "0"},         // no animation file
        {"animhasnotetrack(%walk, \"RIGHT\")", "1"},
        {"animhasnotetrack(%walk, \"left\")", "1"},
        {"animhasnotetrack(%walk, \"fire\")", "0"},
        {"animhasnotetrack(%run, \"end\")", "1"},
        {"animhasnotetrack(%upper, \"end\")", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        run(std::string("level.log = ") + c.expression + ";");
        EXPECT_EQ(lastError(), "(no error)");
        EXPECT_EQ(log(), c.expected);
    }
    // Neither needs an entity.
    run("level.log = getanimlength(%walk);", world->spawnEntity("script_origin"));
    EXPECT_EQ(log(), "0.5");
}

// The set's own step gives 0.1, and each of the two frames adds 0.1, so the time reads 0.3.
TEST_F(AnimBuiltinsTest, GetanimtimeFollowsThePlayback) {
    run("self setanim(%walk, 1, 0);");  // the set's own step: 0.1
    world->frame(true);
    world->frame(true);
    run("level.log = self getanimtime(%walk);");
    EXPECT_EQ(log(), "0.3");
}

// Each note arrives as the notify name "walking" with the note as its argument, in note order,
// keeping its case ("Right"). "end" comes last and ends the loop before "done" is appended. The 12
// extra frames carry walk well past its end.
TEST_F(AnimBuiltinsTest, LevelScriptsWaitForNotetracks) {
    run("self setflaggedanim(\"walking\", %walk, 1, 0);\n"
        "for (;;)\n{\n    self waittill(\"walking\", note);\n    level.log = level.log + note + \";\";\n"
        "    if (note == \"end\")\n        break;\n}\nlevel.log = level.log + \"done\";");
    EXPECT_EQ(log(), "");  // the set's own step: 0 -> 0.1
    world->frame(true);    // 0.1 -> just past "left" at 2/11
    EXPECT_EQ(log(), "left;");
    for (int i = 0; i < 12; ++i) world->frame(true);
    EXPECT_EQ(log(), "left;Right;end;done");
}

// A note at frame 0 fires during the set itself. The watcher thread, started before
// setflaggedanim, has "start" once ready threads are drained, with no world frame in between.
TEST_F(AnimBuiltinsTest, NotesAtTheStartArriveInTheSameFrame) {
    folder.add("xanim/walk2", anim(11, 20, false, {{"start", 0}}));
    folder.add("animtrees/t2.atr", "walk2");
    Entity* other = world->spawnEntity("script_model");
    world->useAnimTree(*other, "t2");
    const std::string path = "maps/start.gsc";
    folder.add(path, "#using_animtree(\"t2\");\nmain()\n{\nself thread watch();\n"
                     "self setflaggedanim(\"n\", %walk2, 1, 0);\n}\n"
                     "watch()\n{\nself waittill(\"n\", note);\nlevel.log = note;\n}\n");
    world->vm.start(path, "main", {}, Value(other->object));
    world->vm.drainReady();
    EXPECT_EQ(log(), "start");
}
