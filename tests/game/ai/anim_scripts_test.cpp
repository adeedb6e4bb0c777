/*
 * Checks how an actor's animation script is started, kept, replaced and killed by
 * setActorAnimScript and killActorAnimScript, and how the custom and negotiation states drive
 * these scripts. The fixture installs the stop, run, traverse/jump and quick scripts plus a
 * watcher that prints every movemode notify. It then spawns one actor at level time 500.
 * Expectations read the order of starts and kills from the printed lines, which takeLines returns
 * and clears.
 */
#include "game/ai/anim_scripts.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_states.hpp"
#include "game/world/level_fixture.hpp"
#include "support/ai_level.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using Lines = std::vector<std::string>;

namespace anim_scripts_test {

class AnimScriptsTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        tlm::test::addAiFiles(folder, {}, {"stop", "run", "traverse/jump"}, {"quick"});
        folder.add("maps/watch.gsc",
                   "main()\n{\n    for (;;)\n    {\n        self waittill(\"movemode\");\n"
                   "        println(\"movemode \" + self.movemode);\n    }\n}\n");
        load({});
        world->spawnMapEntities();
        world->levelTime = 500;
        actor = world->spawnEntity("actor_test");
        actor->isActor = true;
        // Discards the lines printed while loading, so each test sees only its own output.
        takeLines();
    }
    void set(const std::string& name, int32_t moveMode = 0, int32_t animMode = 4) {
        setActorAnimScript(*world, *actor, name, moveMode, animMode);
    }
    void stack(const std::vector<int32_t>& states) {
        for (size_t i = 0; i < states.size(); ++i) actor->ai.states[i] = actor->ai.requestedStates[i] = states[i];
        actor->ai.stateTop = actor->ai.requestedTop = static_cast<int32_t>(states.size()) - 1;
    }

    Entity* actor = nullptr;
};

TEST_F(AnimScriptsTest, TheSameNameDoesNothing) {
    set("stop");
    // The thread id is kept to show that a second call with the same name does not restart the
    // script.
    const uint64_t thread = actor->animScriptThread;
    EXPECT_NE(thread, 0u);
    EXPECT_TRUE(world->vm.isThreadAlive(thread));
    EXPECT_EQ(actor->animScript, "stop");
    EXPECT_EQ(actor->animScriptStartTime, 500);
    world->levelTime = 550;
    set("stop");
    // Draining runs any pending thread work, so a restart or a kill would have printed a line
    // here.
    world->vm.drainReady();
    EXPECT_EQ(actor->animScriptThread, thread);
    EXPECT_EQ(actor->animScriptStartTime, 500);
    EXPECT_EQ(takeLines(), (Lines{"anim stop start"}));
    EXPECT_FALSE(actorAnimScriptDone(*world, *actor));
}

TEST_F(AnimScriptsTest, ANewMoveModeOnlyRaisesMovemode) {
    set("stop");
    // The watcher runs with the actor's object as self, so it receives the movemode notify raised
    // by the next call.
    world->vm.start("maps/watch.gsc", "main", {}, tlm::script::Value(actor->object));
    const uint64_t thread = actor->animScriptThread;
    set("stop", 3);
    world->vm.drainReady();
    EXPECT_EQ(actor->animScriptThread, thread);
    // Only moveMode changes. The thread stays, and the notify prints the movemode field's new
    // value, "run".
    EXPECT_EQ(actor->ai.moveMode, 3);
    EXPECT_EQ(takeLines(), (Lines{"anim stop start", "movemode run"}));
}

TEST_F(AnimScriptsTest, ANewNameEndsTheOldScriptFirst) {
    set("stop");
    // These values show what a change of name resets. scriptState, grenadeThrowReady and
    // keepclaimednode are cleared, savedOrientMode moves into orientMode and resets to 0, and
    // scriptFaceAngles becomes faceAngles.
    actor->scriptState = "x";
    actor->ai.grenadeThrowReady = true;
    actor->ai.savedOrientMode = 3;
    actor->ai.scriptFaceAngles = {10.0f, 20.0f};
    actor->object->set("keepclaimednode", 1);
    set("run", 2, 1);
    // The old script's kill line comes before the new start, so the old thread ends before the new
    // one begins.
    EXPECT_EQ(takeLines(), (Lines{"anim stop start", "anim stop killed", "anim run start"}));
    EXPECT_EQ(actor->animScript, "run");
    EXPECT_TRUE(actor->scriptState.empty());
    EXPECT_FALSE(actor->ai.grenadeThrowReady);
    EXPECT_EQ(actor->ai.orientMode, 3);
    EXPECT_EQ(actor->ai.savedOrientMode, 0);
    EXPECT_EQ(actor->ai.faceAngles, (std::array<float, 2>{10.0f, 20.0f}));
    EXPECT_TRUE(actor->object->get("keepclaimednode") == tlm::script::Value(0));
    EXPECT_TRUE(actor->object->get("movemode") == tlm::script::Value("walk"));
    EXPECT_EQ(actor->ai.animMode, 1);
}

TEST_F(AnimScriptsTest, AKillLetsTheSameNameStartAgain) {
    set("stop");
    killActorAnimScript(*world, *actor);
    // The thread id and the name are cleared at once, but the killed script prints only once ready
    // threads are drained.
    EXPECT_EQ(actor->animScriptThread, 0u);
    EXPECT_TRUE(actor->animScript.empty());
    EXPECT_EQ(takeLines(), (Lines{"anim stop start"}));  // the kill runs later
    world->vm.drainReady();
    EXPECT_EQ(takeLines(), (Lines{"anim stop killed"}));
    set("stop");
    EXPECT_EQ(takeLines(), (Lines{"anim stop start"}));
    EXPECT_FALSE(actorAnimScriptDone(*world, *actor));
}

TEST_F(AnimScriptsTest, AScriptThatEndsIsDone) {
    set("quick");
    // quick ends during the call. actorAnimScriptDone then reports true while the name is kept.
    EXPECT_EQ(takeLines(), (Lines{"anim quick done"}));
    EXPECT_TRUE(actorAnimScriptDone(*world, *actor));
    EXPECT_EQ(actor->animScript, "quick");
}

TEST_F(AnimScriptsTest, AScriptAnimModeWinsUntilANewName) {
    set("stop");
    // A nonzero scriptAnimMode overrides the passed animMode while the name is unchanged. A new
    // name uses the passed value and resets scriptAnimMode to 0.
    actor->ai.scriptAnimMode = 8;
    set("stop", 0, 4);
    EXPECT_EQ(actor->ai.animMode, 8);
    set("run", 0, 4);
    EXPECT_EQ(actor->ai.animMode, 4);
    EXPECT_EQ(actor->ai.scriptAnimMode, 0);
}

TEST_F(AnimScriptsTest, MissingScriptsPrintOnceWithTheNameEscaped) {
    set("none\x1b[2J");
    set("none\x1b[2J");
    // A missing name prints only once. A control byte in the name is written as an escape such as
    // \x01.
    EXPECT_EQ(takeLines().size(), 1u);
    set("<custom>");
    const Lines lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    // "<custom>" gets its own message instead of the missing-script one.
    EXPECT_EQ(lines[0], "animscripts/<custom>: animcustom without a function");
    set("none\x01");
    const Lines escaped = takeLines();
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(escaped[0].find('\x01'), std::string::npos) << escaped[0];
    EXPECT_EQ(escaped[0].rfind("animscripts/none\\x01: ", 0), 0u) << escaped[0];
}

TEST_F(AnimScriptsTest, CustomWithoutAFunctionPopsAtItsThink) {
    // The stack {1,8} runs the custom state with no customFunction. The think prints the message
    // and pops to 1, then exposed clears the path and starts stop.
    stack({1, 8});
    actor->path.count = 2;
    actorThink(*world, *actor);
    // Back in exposed without an enemy or a path, the actor stands with its stop script.
    EXPECT_EQ(takeLines(), (Lines{"animscripts/<custom>: animcustom without a function", "anim stop start"}));
    EXPECT_EQ(actor->ai.stateTop, 0);
    EXPECT_EQ(actor->ai.states[0], 1);
    EXPECT_EQ(actor->path.count, 0);
    EXPECT_TRUE(actor->ai.scriptedMotion);
}

TEST_F(AnimScriptsTest, CustomRunsItsFunctionUntilItEnds) {
    // The function reference comes from a script, through a field.
    folder.add("maps/ref.gsc", "main()\n{\n    self.fn = ::act;\n}\nact()\n{\n    self waittill(\"go\");\n}\n");
    world->vm.start("maps/ref.gsc", "main", {}, tlm::script::Value(actor->object));
    // customFunction is read from the field the script stored, so it refers to act, which waits
    // for "go".
    actor->ai.customFunction = actor->object->get("fn");
    stack({1, 8});
    actorThink(*world, *actor);
    // While act waits, the custom state stays on top and the think still reaches its perception at
    // time 500.
    EXPECT_EQ(actor->ai.stateTop, 1);
    EXPECT_EQ(actor->ai.lastPerceptionTime, 500);
    // The notify lets act return. The next think finds the function ended and pops to state 1.
    world->vm.notify(actor->object, "go", {});
    world->vm.drainReady();
    world->levelTime = 550;
    actorThink(*world, *actor);
    EXPECT_EQ(actor->ai.stateTop, 0);
}

TEST_F(AnimScriptsTest, TraverseModesChooseTheAnimMode) {
    struct Case {
        int32_t traverseMode, animMode;
    };
    // traverseMode 1 gives animMode 4, 3 gives 5, and both 2 and 0 give 6. While the script runs,
    // negotiationThink returns 0.
    for (const Case& c : {Case{1, 4}, Case{3, 5}, Case{2, 6}, Case{0, 6}}) {
        stack({1, 9});
        // Clearing the name makes each case start traverse/jump afresh instead of hitting the
        // same-name rule.
        actor->animScript.clear();
        actor->ai.traverseMode = c.traverseMode;
        actor->ai.traverseScript = "jump";
        EXPECT_EQ(negotiationThink(*world, *actor), 0);
        EXPECT_EQ(actor->ai.animMode, c.animMode) << c.traverseMode;
        EXPECT_EQ(actor->animScript, "traverse/jump");
        // Killing at the end of each case stops the script, so no thread carries over into the
        // next case.
        killActorAnimScript(*world, *actor);
    }
}

TEST_F(AnimScriptsTest, AFinishedTraverseTakesTheNodeAndPops) {
    stack({1, 9});
    actor->ai.traverseScript = "gone";  // no such script: it ends at once
    actor->path.count = 3;
    actor->path.stopIndex = 2;
    actor->path.points[1].node = 7;
    // The missing script ends at once, so negotiationThink returns 1. The actor takes node 7, the
    // node of path point 1, which sits just before stopIndex 2.
    EXPECT_EQ(negotiationThink(*world, *actor), 1);
    EXPECT_EQ(actor->sentientNodeIndex, 7);
    // The replan from that node dropped the old path; this level has no route.
    EXPECT_NE(actor->path.flags & kPathFromSentient, 0);
    EXPECT_EQ(actor->path.count, 0);
    // Finishing the traverse queues a single pop, {3,0}.
    EXPECT_EQ(actor->ai.requests, (std::vector<AiRequest>{{3, 0}}));
}

TEST_F(AnimScriptsTest, ATraverseNameCannotLeaveTheGameFolder) {
    folder.add("outside.gsc", "main()\n{\n    println(\"outside ran\");\n}\n");
    stack({1, 9});
    // The name climbs out through parent folders. Only the error line is expected, with no
    // "outside ran", so the outside file does not run.
    actor->ai.traverseScript = "../../outside";
    negotiationThink(*world, *actor);
    const Lines lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("animscripts/traverse/../../outside: ", 0), 0u) << lines[0];
}

}  // namespace anim_scripts_test
