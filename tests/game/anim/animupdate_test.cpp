/*
 * Tests how AnimState advances animation nodes in each update. It covers time moved by rate and
 * frequency, loops that wrap and count cycles, notes reported under notify names, weights that
 * blend toward a goal, sync groups, and truncated passes that stop at notes. It also checks that
 * huge or non-finite inputs still finish. The fixture writes tree "t" and its animation files into
 * the harness. The helpers `play` and `step` then drive `st()`, and `n()` reads the node states
 * back. Most expectations are worked out from the frequencies noted on each animation.
 */
#include "game/anim/animstate.hpp"

#include "anim_files.hpp"
#include "game/anim/animtree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using tlm::game::AnimNodeState;
using tlm::game::AnimState;

namespace animupdate_test {

// The tree text declares four parents: "plain" and "fast" hold single animations, while "g" and
// "ng" are labelled groups whose members advance together, one looping and one not. "missing" gets
// no animation file below, so it stands for a node without an animation.
constexpr const char* kTree =
    "plain { once loop notes missing still }\n"
    "fast { quick }\n"
    "g: loopsync { ga gb }\n"
    "ng: nonloopsync { na nb }\n";

struct UpdateTest : ::testing::Test, tlm::test::AnimStateHarness {
    UpdateTest() {
        files.tree("t", kTree);
        // By the fixture's own comments, this non-looping 11-frame animation and the looping
        // 10-frame one at 20 both run at frequency 2. Its notes sit at frame over frame count, so
        // "mid" is at 5/11 and "last" at 1.
        files.anim("once", 11, 20, false, {{"mid", 5}, {"last", 11}});  // 10 keys: 0.1 per 50 ms
        files.anim("loop", 10, 20, true, {{"start", 0}, {"late", 10}});  // 11 keys, frequency 2
        // Eight frames put the notes at 0, 0.125, 0.75, 0.875 and 1, so the wrap test can land
        // steps exactly on them.
        files.anim("notes", 8, 16, true,  // frequency 2, notes on exact eighths
                   {{"early", 0}, {"next", 1}, {"pre", 6}, {"at", 7}, {"tail", 8}});
        files.anim("still", 1, 20, false, {{"never", 0}});
        // At frequency 1 the notes at frames 1 and 3 lie 0.01 and 0.03 into the loop, which the
        // truncated-pass tests step between.
        files.anim("quick", 100, 100, true, {{"one", 1}, {"three", 3}});  // frequency 1
        files.anim("ga", 10, 20, true, {{"ga-note", 5}});                   // frequency 2
        files.anim("gb", 20, 20, true, {{"gb-note", 5}});                   // frequency 1
        files.anim("na", 11, 20, false);  // frequency 2
        files.anim("nb", 11, 20, false);
    }

    // A blend time of 0 makes the weight jump to the goal on the next update, so time advances
    // from the first step. An empty notify name makes the node report no notes.
    void play(const char* name, float rate = 1, const char* notify = "", float goal = 1) {
        AnimState::SetArgs a;
        a.goalWeight = goal;
        a.blendTime = 0;
        a.rate = rate;
        a.notify = notify;
        st().set(id(name), a);
    }

    // Runs one update and returns the notes it reported as "notify:note".
    std::vector<std::string> step(float dt) {
        std::vector<std::string> notes;
        // The notes collect into the local vector through a callback that holds a reference to it,
        // used only during this call.
        st().update(dt, collect(notes), true);
        return notes;
    }

    static tlm::game::AnimNoteCallback collect(std::vector<std::string>& notes) {
        // Joins the notify name and the note with a colon, so "o" and "end" become "o:end".
        return [&notes](const std::string& notify, const std::string& note) { notes.push_back(notify + ":" + note); };
    }
};

using Notes = std::vector<std::string>;

TEST_F(UpdateTest, AdvancesByRateAndFrequency) {
    struct Case {
        float rate;
        float parentRate;
        float advance;
    };
    // The advance is rate × parent rate × frequency 2 × 0.05 s. For example, 0.5 × 1 × 2 × 0.05 =
    // 0.05, and a rate of 0 leaves the time at 0.
    const Case cases[] = {{1, 1, 0.1f}, {0.5f, 1, 0.05f}, {1, 2, 0.2f}, {0, 1, 0.0f}};
    for (const Case& c : cases) {
        // Each case starts again from time 0 with fresh node states.
        state.reset();
        play("once", c.rate);
        n("plain").rate = c.parentRate;
        step(0.05f);
        EXPECT_NEAR(n("once").time, c.advance, 1e-6) << c.rate << " " << c.parentRate;
        EXPECT_EQ(n("once").cycle, 0);
    }
}

TEST_F(UpdateTest, LoopWrapsWithTheCycleOneHigher) {
    play("loop");
    // 0.95 plus 2 × 0.05 gives 1.05, which wraps to 0.05 with one cycle completed.
    n("loop").time = 0.95f;
    step(0.05f);
    EXPECT_NEAR(n("loop").time, 0.05f, 1e-5);
    EXPECT_EQ(n("loop").cycle, 1);
    EXPECT_EQ(n("loop").prevCycle, 0);
    // playedThrough holds only for the update that wrapped, and the next step clears it.
    EXPECT_TRUE(st().playedThrough(id("loop")));
    step(0.05f);
    EXPECT_FALSE(st().playedThrough(id("loop")));
}

TEST_F(UpdateTest, WrapReportsTheRestOfTheLoopThenTheNewLoopThenEnd) {
    play("notes", 1, "anim");
    // 0.4375 s at frequency 2 moves 0.875 and reports the notes in [0, 0.875). The note at 0.875
    // waits for the next step.
    EXPECT_EQ(step(0.4375f), (Notes{"anim:early", "anim:next", "anim:pre"}));  // [0, 0.875)
    EXPECT_EQ(n("notes").time, 0.875f);
    // 0.875 -> 1.125: the note at the start counts, the one at the target does not.
    EXPECT_EQ(step(0.125f), (Notes{"anim:at", "anim:tail", "anim:early", "anim:end"}));
    EXPECT_EQ(n("notes").time, 0.125f);
    EXPECT_EQ(n("notes").cycle, 1);
    // The step from 0.125 to 0.25 reports the note at 0.125 because it sits at the step's start.
    EXPECT_EQ(step(0.0625f), (Notes{"anim:next"}));
}

TEST_F(UpdateTest, NonLoopingEndIsReportedWhileItRests) {
    play("once", 1, "o");
    EXPECT_EQ(step(0.25f), (Notes{"o:mid"}));  // 0 -> 0.5: the note at 5/11 only
    // The second 0.5 reaches the end exactly. Both the note at 1 and "end" are reported, and the
    // time is held at 1.
    EXPECT_EQ(step(0.25f), (Notes{"o:last", "o:end"}));
    EXPECT_EQ(n("once").time, 1.0f);
    // While resting at the end, each further step reports the last note and "end" again.
    EXPECT_EQ(step(0.05f), (Notes{"o:last", "o:end"}));
    EXPECT_EQ(step(0.05f), (Notes{"o:last", "o:end"}));
    EXPECT_TRUE(st().playedThrough(id("once")));
}

TEST_F(UpdateTest, FadingNodeAdvancesSilently) {
    AnimState::SetArgs a;
    a.goalWeight = 0.0005f;  // below the least goal: a fade out
    a.notify = "l";
    play("loop", 1, "l");
    st().set(id("loop"), a);
    // A fading node reports no notes yet keeps its notify name and still advances. Its weight of 1
    // loses a quarter in 0.05 s, and its time reaches 0.1 at frequency 2.
    EXPECT_EQ(step(0.05f), Notes{});
    EXPECT_FLOAT_EQ(n("loop").weight, 0.75f);
    EXPECT_EQ(n("loop").notify, "l");
    EXPECT_NEAR(n("loop").time, 0.1f, 1e-6);
}

TEST_F(UpdateTest, WeightsBlendTowardsTheGoalAndResetOnceFaded) {
    AnimState::SetArgs a;
    a.notify = "w";
    a.rate = 0.5f;
    st().set(id("loop"), a);  // goal 1 over 0.2 s
    step(0.05f);
    // The weight starts at 0.001 and closes dt/blendTime of the gap to the goal. The blend time
    // then drops by dt: 0.1998 − 0.05 = 0.1498.
    EXPECT_NEAR(n("loop").weight, 0.001f + 0.999f * 0.05f / 0.1998f, 1e-5);
    EXPECT_NEAR(n("loop").blendTime, 0.1498f, 1e-5);
    step(0.05f);
    step(0.05f);
    EXPECT_LT(n("loop").weight, 1.0f);
    step(0.05f);
    // The fourth step uses up the blend time, so the weight lands exactly on 1 and blendTime on 0.
    EXPECT_EQ(n("loop").weight, 1.0f);
    EXPECT_EQ(n("loop").blendTime, 0.0f);

    // Clearing the parent over 0.1 s halves the child's weight after 0.05 s and brings it to 0
    // after the next step.
    st().clear(id("plain"), 0.1f);
    step(0.05f);
    EXPECT_NEAR(n("loop").weight, 0.5f, 1e-6);
    step(0.05f);
    EXPECT_EQ(n("loop").weight, 0.0f);
    EXPECT_EQ(n("loop").rate, 0.5f);  // faded, but kept for one more pass
    EXPECT_GT(n("loop").time, 0.0f);
    step(0.05f);
    // The pass after the weight reaches 0 resets the node: the rate goes back to 1, and the time
    // and blend time to 0.
    EXPECT_EQ(n("loop").rate, 1.0f);
    EXPECT_EQ(n("loop").time, 0.0f);
    EXPECT_EQ(n("loop").blendTime, 0.0f);
}

TEST_F(UpdateTest, NodeUnderAHiddenParentTakesItsGoalAtOnce) {
    // The parent starts at weight 0 and blends to 1 over 1 s, while its child's own 0.5 s blend is
    // skipped.
    n("plain").goalWeight = 1.0f;
    n("plain").blendTime = 1.0f;
    n("loop").weight = 0.2f;
    n("loop").goalWeight = 0.7f;
    n("loop").blendTime = 0.5f;
    n("loop").time = 0.4f;
    step(0.05f);
    // The parent has moved 0.05/1 of the way from 0 to 1.
    EXPECT_FLOAT_EQ(n("plain").weight, 0.05f);
    EXPECT_EQ(n("loop").weight, 0.7f);
    EXPECT_EQ(n("loop").blendTime, 0.0f);
    EXPECT_NEAR(n("loop").time, 0.1f, 1e-6);  // held at the start while hidden, then one step
}

TEST_F(UpdateTest, NodeShownAgainPlaysFromTheStart) {
    play("loop");
    step(0.2f);
    EXPECT_NEAR(n("loop").time, 0.4f, 1e-6);
    // Clearing with blend time 0 drops the node at once. When it is played again it restarts from
    // 0, so one step gives 0.1 rather than 0.5.
    st().clear(id("loop"), 0);
    step(0.05f);
    play("loop");
    step(0.05f);
    EXPECT_NEAR(n("loop").time, 0.1f, 1e-6);
}

TEST_F(UpdateTest, MissingOrStillAnimationKeepsItsWeightAndNeverMoves) {
    // Neither case reports notes, moves from time 0, loses weight or plays through. With no note
    // to stop at, noteFraction gives the full step.
    for (const char* name : {"missing", "still"}) {
        state.reset();
        play(name, 1, "x");
        EXPECT_EQ(step(0.05f), Notes{}) << name;
        EXPECT_EQ(step(0.05f), Notes{}) << name;
        EXPECT_EQ(n(name).weight, 1.0f) << name;
        EXPECT_EQ(n(name).time, 0.0f) << name;
        EXPECT_FALSE(st().playedThrough(id(name))) << name;
        EXPECT_EQ(st().noteFraction(0.05f), 1.0f) << name;
    }
}

TEST_F(UpdateTest, SyncGroupAdvancesAtTheWeightedFrequency) {
    play("ga", 1, "", 0.75f);
    play("gb", 1, "", 0.25f);
    // The sync frequency is the weight-weighted sum of member frequencies, 0.75 × 2 + 0.25 × 1 =
    // 1.75. So 0.1 s moves the group and both members to 0.175.
    EXPECT_FLOAT_EQ(st().syncFreq(id("g")), 1.75f);
    step(0.1f);
    for (const char* name : {"g", "ga", "gb"}) EXPECT_NEAR(n(name).time, 0.175f, 1e-6) << name;

    n("g").rate = 2;
    n("gb").rate = 3;
    // Member rates scale their own terms: 0.75 × 2 × 1 + 0.25 × 1 × 3 = 2.25. The group's rate of
    // 2 then multiplies the step, giving 2.25 × 2 × 0.1 = 0.45.
    EXPECT_FLOAT_EQ(st().syncFreq(id("g")), 0.75f * 2 + 0.25f * 3);
    step(0.1f);
    for (const char* name : {"g", "ga", "gb"}) EXPECT_NEAR(n(name).time, 0.175f + 0.45f, 1e-5) << name;
}

TEST_F(UpdateTest, SyncGroupReportsItsNoteSourceUnderItsOwnName) {
    play("ga", 1, "", 0.4f);
    play("gb", 1, "b", 0.6f);  // a member's own notify name reports too
    AnimState::SetArgs a;
    a.blendTime = 0;
    a.notify = "group";
    st().set(id("g"), a);
    // With weights 0.4 and 0.6 the group takes gb as its note source, so gb's note is reported
    // under the group's notify name.
    ASSERT_EQ(n("g").noteSource, id("gb"));
    // Frequency 0.4 * 2 + 0.6 * 1 = 1.4: 0.2 s reach 0.28, past both notes at 0.25.
    EXPECT_EQ(step(0.2f), (Notes{"group:gb-note", "b:gb-note"}));
}

TEST_F(UpdateTest, NonLoopingGroupStopsAtItsEnd) {
    play("na", 1, "a");
    play("nb");
    // Frequency 2 over 0.4 s gives 0.8. The next 0.4 s would reach 1.6 but is held at 1, where
    // only na, with notify "a", reports "end". The cycle stays 0 because nothing wraps.
    step(0.4f);
    EXPECT_NEAR(n("ng").time, 0.8f, 1e-6);
    EXPECT_EQ(step(0.4f), (Notes{"a:end"}));
    for (const char* name : {"ng", "na", "nb"}) EXPECT_EQ(n(name).time, 1.0f) << name;
    EXPECT_EQ(n("ng").cycle, 0);
}

TEST_F(UpdateTest, TruncatedPassesWalkFromNoteToNote) {
    play("quick", 1, "q");
    std::vector<std::string> notes;
    bool alive = false, moving = false;
    // The weight pass runs by hand before the truncated passes and reports the node as both alive
    // and moving.
    st().updateWeight(0, 0, 0, 0.05f, true, alive, moving);
    EXPECT_TRUE(alive);
    EXPECT_TRUE(moving);
    // A truncated pass returns true when it stops at a note inside the step. This one stops 0.001
    // s past the note at 0.01, travelling at frequency 1.
    EXPECT_TRUE(st().updateTruncated(0.05f, true, collect(notes)));
    EXPECT_EQ(notes, Notes{"q:one"});
    EXPECT_NEAR(n("quick").time, 0.011f, 1e-6);  // 0.001 s past the note
    EXPECT_TRUE(st().updateTruncated(0.05f, true, collect(notes)));
    EXPECT_EQ(notes, (Notes{"q:one", "q:three"}));
    EXPECT_NEAR(n("quick").time, 0.031f, 1e-6);
    // Past the last note the pass makes the rest of the step to 0.05 and returns false. A further
    // pass neither moves nor reports.
    EXPECT_FALSE(st().updateTruncated(0.05f, true, collect(notes)));
    EXPECT_NEAR(n("quick").time, 0.05f, 1e-6);
    EXPECT_FALSE(st().updateTruncated(0.05f, true, collect(notes)));
    EXPECT_EQ(notes, (Notes{"q:one", "q:three"}));
    EXPECT_NEAR(n("quick").time, 0.05f, 1e-6);
}

TEST_F(UpdateTest, NoteFractionIsADryRun) {
    play("quick", 1, "q");
    step(0);
    const AnimState before = st();
    // The first note, at 0.01, comes 0.01 s in at frequency 1, which is a fraction 0.2 of the 0.05
    // s step. The call leaves noteLimit unset and lastStep, times and cycles untouched.
    EXPECT_NEAR(st().noteFraction(0.05f), 0.2f, 1e-5);
    EXPECT_EQ(st().noteLimit, nullptr);
    EXPECT_EQ(st().lastStep, before.lastStep);
    for (size_t i = 0; i < before.nodes.size(); ++i) {
        EXPECT_EQ(st().nodes[i].time, before.nodes[i].time);
        EXPECT_EQ(st().nodes[i].prevTime, before.nodes[i].prevTime);
        EXPECT_EQ(st().nodes[i].cycle, before.nodes[i].cycle);
    }
}

TEST_F(UpdateTest, WithoutNotifyNamesTheTruncatedPassMakesTheFullStep) {
    play("quick");
    step(0);
    // With an empty notify name there is no note to stop at, so the fraction is 1 and a single
    // pass makes the whole step.
    EXPECT_EQ(st().noteFraction(0.05f), 1.0f);
    Notes notes;
    EXPECT_FALSE(st().updateTruncated(0.05f, true, collect(notes)));
    EXPECT_NEAR(n("quick").time, 0.05f, 1e-6);

    // Not stopping at notes reports none.
    state.reset();
    play("quick", 1, "q");
    step(0);
    // Passing false for stopping at notes makes the full step and reports nothing, even with a
    // notify name set.
    EXPECT_FALSE(st().updateTruncated(0.05f, false, collect(notes)));
    EXPECT_EQ(notes, Notes{});
    EXPECT_NEAR(n("quick").time, 0.05f, 1e-6);
}

TEST_F(UpdateTest, NonLoopingEndStopsATruncatedPass) {
    play("once", 1, "o");
    n("once").time = 0.95f;
    step(0);
    Notes notes;
    EXPECT_NEAR(st().noteFraction(0.05f), 0.5f, 1e-4);  // 1 is half a step away
    EXPECT_TRUE(st().updateTruncated(0.05f, true, collect(notes)));
    // The pass stops at the end, reports the last note and "end", and leaves the time at exactly
    // 1.
    EXPECT_EQ(notes, (Notes{"o:last", "o:end"}));
    EXPECT_EQ(n("once").time, 1.0f);
}

// Steps that would make the wrap loop run for ever, or leave the position undefined.
TEST_F(UpdateTest, HugeOrNonFiniteRatesAndTimesFinish) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rate;
        float time;
        float dt;
    };
    const Case cases[] = {
        {1e30f, 0.5f, 0.05f}, {3e8f, 0.5f, 0.05f}, {inf, 0.5f, 0.05f}, {nan, 0.5f, 0.05f},
        {-inf, 0.5f, 0.05f},  {1, nan, 0.05f},     {1, inf, 0.05f},    {1, 0.5f, inf},
        {1, 0.5f, nan},
    };
    // The cases run on another thread, so a pass that never returns fails at the 20 s timeout
    // instead of hanging the run.
    auto run = std::async(std::launch::async, [&] {
        std::vector<std::string> failures;
        for (const Case& c : cases) {
            // A fresh state per case, built on the fixture's tree and library, keeps the cases
            // apart.
            AnimState s(*files.library.tree("t"), files.library);
            AnimState::SetArgs a;
            a.blendTime = 0;
            a.rate = c.rate;
            a.notify = "n";
            s.set(id("loop"), a);
            s.set(id("once"), a);
            for (const char* name : {"loop", "once"}) {
                // Forcing the time directly tests starting positions that are non-finite or out of
                // range.
                s.nodes[static_cast<size_t>(id(name))].time = c.time;
            }
            Notes notes;
            for (int frame = 0; frame < 3; ++frame) {
                bool alive = false, moving = false;
                s.updateWeight(0, 0, 0, c.dt, true, alive, moving);
                // At most 100 truncated passes run per frame, so a pass that keeps stopping cannot
                // spin for ever, and the full update follows.
                for (int pass = 0; pass < 100 && s.updateTruncated(c.dt, true, collect(notes)); ++pass) {
                }
                s.update(c.dt, collect(notes), true);
            }
            for (const char* name : {"loop", "once"}) {
                const AnimNodeState& node = s.nodes[static_cast<size_t>(id(name))];
                // The range test is negated so that a NaN time, which fails every comparison, also
                // counts as a failure.
                if (!(node.time >= 0.0f && node.time <= 1.0f) || node.cycle < 0) {
                    failures.push_back(std::string(name) + " rate " + std::to_string(c.rate) + " time " +
                                       std::to_string(c.time) + " dt " + std::to_string(c.dt) + ": time " +
                                       std::to_string(node.time));
                }
            }
        }
        return failures;
    });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the update did not finish";
        // The future from std::async would block in its destructor waiting for the stuck thread,
        // so the process exits at once instead.
        std::_Exit(1);  // the pass would never return
    }
    EXPECT_EQ(run.get(), std::vector<std::string>{});
}

TEST_F(UpdateTest, HugeRateWrapsAndSaturatesTheCycle) {
    play("loop", 1e30f);
    step(0.05f);
    // Rate 1e30 wraps so many times that the time lands on 0 and the cycle count saturates at the
    // int32 maximum.
    EXPECT_EQ(n("loop").time, 0.0f);
    EXPECT_EQ(n("loop").cycle, std::numeric_limits<int32_t>::max());
    play("loop", 1);
    step(0.05f);
    // Later wraps leave the saturated cycle at the maximum. At rate 1 the time moves 0.1 as usual.
    EXPECT_EQ(n("loop").cycle, std::numeric_limits<int32_t>::max());
    EXPECT_NEAR(n("loop").time, 0.1f, 1e-6);
}

}  // namespace animupdate_test
