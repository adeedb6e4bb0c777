/*
 * Tests how AnimState tracks each node of a tree: set with goal weight, blend time, rate, notify,
 * knob, knob-all and restart; clear and clearChildren; restarts inside a loopsync group; the
 * choice of note source; counting of "fire" notes; the looping and playedThrough queries; and the
 * debug listing. The tree holds a root plus ten named nodes. walk, up and ga carry a "fire" note,
 * and down has no animation file. The harness builds the state on first use, and tests that need a
 * fresh one reset it.
 */
#include "game/anim/animstate.hpp"

#include "anim_files.hpp"
#include "game/anim/animtree.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tlm::game::AnimNodeState;
using tlm::game::AnimState;

namespace {

// Nodes are numbered in the order they are read: body 1, walk 2, run 3, aim 4, up 5, down 6, other
// 7, g 8, ga 9, gb 10, with the root at 0.
constexpr const char* kTree =
    "body {\n"
    "  walk\n"
    "  run\n"
    "  aim { up down }\n"
    "}\n"
    "other\n"
    "g: loopsync { ga gb }\n";

struct StateTest : ::testing::Test, tlm::test::AnimStateHarness {
    StateTest() {
        files.tree("t", kTree);
        // Each animation has 10 frames at 20 per second, with notes given by frame. down is left
        // without a file.
        files.anim("walk", 10, 20, true, {{"fire", 5}});
        files.anim("run", 10, 20, true);
        files.anim("up", 10, 20, false, {{"fire", 0}});
        files.anim("ga", 10, 20, true, {{"fire", 2}});
        files.anim("gb", 10, 20, true);
    }

    // Every other SetArgs field keeps its default, so knob, restart, rate and notify are off
    // unless a test sets them.
    static AnimState::SetArgs args(float goal, float blend) {
        AnimState::SetArgs a;
        a.goalWeight = goal;
        a.blendTime = blend;
        return a;
    }
};

}  // namespace

TEST_F(StateTest, StartsWithOnlyTheRootVisible) {
    AnimState& s = st();
    // 11 nodes: the root plus the ten named in kTree.
    ASSERT_EQ(s.nodes.size(), 11u);
    EXPECT_EQ(s.nodes[0].weight, 1.0f);
    EXPECT_EQ(s.nodes[0].goalWeight, 1.0f);
    for (size_t i = 1; i < s.nodes.size(); ++i) {
        EXPECT_EQ(s.nodes[i].weight, 0.0f);
        EXPECT_EQ(s.nodes[i].rate, 1.0f);
        EXPECT_TRUE(s.nodes[i].notify.empty());
    }
    EXPECT_EQ(s.noteLimit, nullptr);
    EXPECT_EQ(s.debugString(), "");
}

TEST_F(StateTest, SetStartsFromAThousandthOrAtOnce) {
    // A blend starts the weight at 0.001, which leaves 0.999 of the way to a goal of 1, so the
    // blend time is scaled to 0.2 × 0.999.
    st().set(id("walk"), args(1, 0.2f));
    EXPECT_FLOAT_EQ(n("walk").weight, 0.001f);
    EXPECT_FLOAT_EQ(n("walk").blendTime, 0.2f * 0.999f);
    EXPECT_EQ(n("walk").goalWeight, 1.0f);

    st().set(id("run"), args(0.5f, 0));
    EXPECT_EQ(n("run").weight, 0.5f);
    EXPECT_EQ(n("run").blendTime, 0.0f);

    st().set(id("run"), args(0.5f, 0.3f));  // the same goal again: nothing left to blend
    EXPECT_EQ(n("run").blendTime, 0.0f);

    // The weight has to move 0.25 from its current 0.5, which is half of it, so the time is 0.4 ×
    // 0.5 = 0.2.
    st().set(id("run"), args(0.25f, 0.4f));  // half the way down takes half the time
    EXPECT_FLOAT_EQ(n("run").blendTime, 0.2f);
}

TEST_F(StateTest, TinyGoalFadesOutAndReplacesTheNotify) {
    AnimState::SetArgs a = args(1, 0);
    a.notify = "walking";
    st().set(id("walk"), a);
    // A goal of 0.0005 is expected to be stored as 0. The weight keeps its 1 and fades over the
    // full 0.3.
    a = args(0.0005f, 0.3f);
    a.notify = "stopping";
    st().set(id("walk"), a);
    EXPECT_EQ(n("walk").goalWeight, 0.0f);
    EXPECT_EQ(n("walk").weight, 1.0f);
    EXPECT_FLOAT_EQ(n("walk").blendTime, 0.3f);
    EXPECT_EQ(n("walk").notify, "stopping");
}

TEST_F(StateTest, KnobFadesSiblingsOverTheLargestChange) {
    struct Case {
        float nodeWeight;
        float blend;
        float siblingBlend;
        float siblingWeight;
    };
    // Each case sets run to 0.5, then optionally walk to nodeWeight, then knobs walk up to 1. run
    // must fade to 0 and lose its notify, over a time scaled by the largest change.
    const Case cases[] = {
        {0.0f, 0.2f, 0.2f, 0.5f},  // the node itself moves by 1
        {1.0f, 0.2f, 0.1f, 0.5f},  // only the sibling's 0.5 is left to change
        {0.0f, 0.0f, 0.0f, 0.0f},  // no blend: the sibling drops at once
    };
    for (const Case& c : cases) {
        // Each case needs a fresh state, because the previous case leaves walk and run changed.
        state.reset();
        st().set(id("run"), args(0.5f, 0));
        n("run").notify = "running";
        if (c.nodeWeight > 0) st().set(id("walk"), args(c.nodeWeight, 0));
        AnimState::SetArgs a = args(1, c.blend);
        a.knob = true;
        st().set(id("walk"), a);
        SCOPED_TRACE(c.nodeWeight);
        EXPECT_FLOAT_EQ(n("run").blendTime, c.siblingBlend);
        EXPECT_EQ(n("run").weight, c.siblingWeight);
        EXPECT_EQ(n("run").goalWeight, 0.0f);
        EXPECT_EQ(n("run").notify, "");
    }
}

TEST_F(StateTest, SetRaisesIdleAncestorsWithoutFadingTheirSiblings) {
    st().set(id("other"), args(1, 0));
    AnimState::SetArgs a = args(1, 0.2f);
    a.rate = 2;
    a.notify = "aimed";
    // Setting up raises its idle ancestors aim and body to goal 1 from 0.001, with default rate
    // and no notify. Only up itself takes the rate and notify. Without a knob, other keeps its
    // goal.
    st().set(id("up"), a);
    for (const char* ancestor : {"aim", "body"}) {
        EXPECT_EQ(n(ancestor).goalWeight, 1.0f) << ancestor;
        EXPECT_FLOAT_EQ(n(ancestor).weight, 0.001f) << ancestor;
        EXPECT_EQ(n(ancestor).rate, 1.0f) << ancestor;
        EXPECT_EQ(n(ancestor).notify, "") << ancestor;
    }
    EXPECT_EQ(n("up").rate, 2.0f);
    EXPECT_EQ(n("up").notify, "aimed");
    EXPECT_EQ(n("other").goalWeight, 1.0f);

    // An ancestor already running keeps its rate.
    n("aim").rate = 0.5f;
    st().set(id("down"), args(1, 0.2f));
    EXPECT_EQ(n("aim").rate, 0.5f);
}

// A knobAllRoot of 0 drives every ancestor of up straight to 1, resetting its rate and notify. The
// sibling of each ancestor, up to the root, drops to 0.
TEST_F(StateTest, KnobAllFadesTheSiblingsOfEveryAncestorBelowItsRoot) {
    st().set(id("other"), args(1, 0));
    st().set(id("walk"), args(1, 0));
    n("aim").rate = 3;
    n("aim").notify = "x";
    AnimState::SetArgs a = args(1, 0);
    a.knobAllRoot = 0;
    st().set(id("up"), a);
    EXPECT_EQ(n("walk").weight, 0.0f);   // sibling of aim
    EXPECT_EQ(n("other").weight, 0.0f);  // sibling of body
    for (const char* ancestor : {"aim", "body"}) {
        EXPECT_EQ(n(ancestor).weight, 1.0f) << ancestor;
        EXPECT_EQ(n(ancestor).rate, 1.0f) << ancestor;
        EXPECT_EQ(n(ancestor).notify, "") << ancestor;
    }

    // Stopping below the knob-all root leaves its side of the tree alone.
    st().set(id("other"), args(1, 0));
    st().set(id("walk"), args(1, 0));
    // With body as knob-all root, up (the sibling of down) and walk (the sibling of aim) are
    // dropped. other, outside body, keeps its weight.
    a.knobAllRoot = id("body");
    st().set(id("down"), a);
    EXPECT_EQ(n("up").weight, 0.0f);
    EXPECT_EQ(n("walk").weight, 0.0f);
    EXPECT_EQ(n("other").weight, 1.0f);
}

TEST_F(StateTest, ClearFadesTheWholeSubtreeButNeverTheRoot) {
    st().set(id("up"), args(1, 0));
    st().set(id("walk"), args(1, 0));
    n("up").notify = "n";
    // Clearing aim sets a goal of 0 across its whole subtree with the given blend time, keeps
    // current weights and clears notifies. walk, outside the subtree, is untouched.
    st().clear(id("aim"), 0.1f);
    for (const char* name : {"aim", "up"}) {
        EXPECT_EQ(n(name).goalWeight, 0.0f) << name;
        EXPECT_EQ(n(name).weight, 1.0f) << name;
        EXPECT_FLOAT_EQ(n(name).blendTime, 0.1f) << name;
    }
    EXPECT_EQ(n("up").notify, "");
    EXPECT_EQ(n("walk").goalWeight, 1.0f);

    // Clearing from the root with no blend zeroes every other node at once, while the root stays
    // at 1.
    st().clear(0, 0);
    EXPECT_EQ(st().nodes[0].weight, 1.0f);
    EXPECT_EQ(n("walk").weight, 0.0f);
    EXPECT_EQ(n("body").weight, 0.0f);

    st().set(id("walk"), args(1, 0));
    // clearChildren drops everything below body but leaves body itself at 1.
    st().clearChildren(id("body"), 0);
    EXPECT_EQ(n("walk").weight, 0.0f);
    EXPECT_EQ(n("body").weight, 1.0f);
}

TEST_F(StateTest, OutOfRangeNodesAreIgnored) {
    const AnimState before = st();
    // -1 is below the range, 11 is just past the last node and 1000 is far outside. Each call must
    // be ignored, with the fixed answers false, true and 0.
    for (int node : {-1, 11, 1000}) {
        st().set(node, args(1, 0));
        st().clear(node, 0);
        st().clearChildren(node, 0);
        st().restart(node);
        EXPECT_FALSE(st().looping(node));
        EXPECT_TRUE(st().playedThrough(node));
        EXPECT_EQ(st().noteSourceOf(node), 0);
    }
    for (size_t i = 0; i < before.nodes.size(); ++i) EXPECT_EQ(st().nodes[i].weight, before.nodes[i].weight);
}

TEST_F(StateTest, RestartInsideAGroupRestartsTheGroup) {
    // ga and gb are members of the loopsync group g. A restart on one member resets time, previous
    // time, cycle and previous cycle for the group node and every member, but not walk.
    st().set(id("ga"), args(1, 0));
    st().set(id("gb"), args(1, 0));
    for (const char* name : {"g", "ga", "gb"}) {
        n(name).time = n(name).prevTime = 0.4f;
        n(name).cycle = n(name).prevCycle = 2;
    }
    n("walk").time = 0.3f;
    AnimState::SetArgs a = args(1, 0);
    a.restart = true;
    st().set(id("ga"), a);
    for (const char* name : {"g", "ga", "gb"}) {
        EXPECT_EQ(n(name).time, 0.0f) << name;
        EXPECT_EQ(n(name).prevTime, 0.0f) << name;
        EXPECT_EQ(n(name).cycle, 0) << name;
        EXPECT_EQ(n(name).prevCycle, 0) << name;
    }
    EXPECT_EQ(n("walk").time, 0.3f);

    // A group root at its start is left alone, members included.
    n("gb").time = 0.7f;
    st().restart(id("ga"));
    EXPECT_EQ(n("gb").time, 0.7f);

    // Outside groups: a leaf restarts, a plain inner node does not.
    n("aim").time = 0.5f;
    st().restart(id("aim"));
    EXPECT_EQ(n("aim").time, 0.5f);
    st().restart(id("walk"));
    EXPECT_EQ(n("walk").time, 0.0f);
}

TEST_F(StateTest, NoteSourceFollowsTheHighestGoalWeight) {
    // A leaf is its own note source. A group whose members all have goal weight 0 has none, which
    // is 0.
    EXPECT_EQ(st().noteSourceOf(id("walk")), id("walk"));
    EXPECT_EQ(st().noteSourceOf(id("g")), 0);
    n("ga").goalWeight = 0.5f;
    n("gb").goalWeight = 0.5f;
    EXPECT_EQ(st().noteSourceOf(id("g")), id("ga"));  // ties go to the first
    n("gb").goalWeight = 0.6f;
    n("gb").weight = 0.0f;
    n("ga").weight = 1.0f;
    EXPECT_EQ(st().noteSourceOf(id("g")), id("gb"));  // goals decide, not weights

    // set stores the group's note source only when a notify is given; an empty notify stores 0.
    AnimState::SetArgs a = args(1, 0);
    a.notify = "group";
    st().set(id("g"), a);
    EXPECT_EQ(n("g").noteSource, id("gb"));
    a.notify = "";
    st().set(id("g"), a);
    EXPECT_EQ(n("g").noteSource, 0);
}

// fireNotes counts each set that gives a notify to a node whose note source has a "fire" note.
// walk adds one. run has no such note. up has one but gets no notify name. g counts through ga,
// its only member with a goal.
TEST_F(StateTest, CountsNotifiesGivenToAnimationsWithAFireNote) {
    AnimState::SetArgs a = args(1, 0);
    a.notify = "shoot";
    st().set(id("walk"), a);  // has "fire"
    st().set(id("run"), a);   // has none
    EXPECT_EQ(st().fireNotes, 1);
    a.notify = "";
    st().set(id("up"), a);  // no notify name
    EXPECT_EQ(st().fireNotes, 1);
    n("ga").goalWeight = 1;
    a.notify = "g";
    st().set(id("g"), a);  // the group's note source has "fire"
    EXPECT_EQ(st().fireNotes, 2);
    st().set(0, a);  // the root counts nothing
    EXPECT_EQ(st().fireNotes, 2);
}

TEST_F(StateTest, LoopingComesFromTheLeafAnimation) {
    EXPECT_TRUE(st().looping(id("walk")));
    EXPECT_FALSE(st().looping(id("up")));
    // down has no file, and body is an inner node, so neither has an animation to loop.
    EXPECT_FALSE(st().looping(id("down")));  // missing
    EXPECT_FALSE(st().looping(id("body")));
    EXPECT_EQ(st().nodeAnim(id("body")), nullptr);
    EXPECT_EQ(st().nodeAnim(id("walk")), files.library.anim("walk"));
}

TEST_F(StateTest, PlayedThrough) {
    struct Case {
        float weight, goal, time, prevTime;
        int cycle, prevCycle;
        bool played;
    };
    // Every case counts as played through except one: an animation moving forward within the same
    // cycle, or fading in. The idle case needs both weight and goal at 0.
    const Case cases[] = {
        {0, 0, 0.5f, 0.4f, 0, 0, true},    // idle
        {1, 1, 0.3f, 0.4f, 0, 0, true},    // moved back
        {1, 1, 1.0f, 1.0f, 0, 0, true},    // at the end
        {1, 1, 0.1f, 0.9f, 1, 0, true},    // wrapped
        {1, 1, 0.5f, 0.4f, 0, 0, false},   // running
        {0, 1, 0.5f, 0.5f, 3, 3, false},   // fading in
    };
    for (const Case& c : cases) {
        AnimNodeState& w = n("walk");
        w.weight = c.weight;
        w.goalWeight = c.goal;
        w.time = c.time;
        w.prevTime = c.prevTime;
        w.cycle = c.cycle;
        w.prevCycle = c.prevCycle;
        EXPECT_EQ(st().playedThrough(id("walk")), c.played) << c.time << " " << c.prevTime;
    }
    // The root has no animation and always counts as played through.
    EXPECT_TRUE(st().playedThrough(0));
}

TEST_F(StateTest, DebugStringListsActiveNodes) {
    AnimState::SetArgs a = args(0.5f, 0);
    a.notify = "walked";
    a.rate = 1.5f;
    // At 0 blend, setting walk raises body straight to weight 1. At 0.2 blend, down and aim start
    // from 0.001, which the listing prints as 0.00. Only nodes with a weight or goal are listed,
    // so run and up are left out.
    st().set(id("walk"), a);
    st().set(id("down"), args(1, 0.2f));
    n("walk").time = 0.25f;
    EXPECT_EQ(st().debugString(),
              "  #1 body(p0,f0) w=1.00 goal=1.00 t=0.00 rate=1.00 notify= leaf=0 anim=0\n"
              "  #2 walk(p1,f0) w=0.50 goal=0.50 t=0.25 rate=1.50 notify=walked leaf=1 anim=1\n"
              "  #4 aim(p1,f0) w=0.00 goal=1.00 t=0.00 rate=1.00 notify= leaf=0 anim=0\n"
              "  #6 down(p4,f0) w=0.00 goal=1.00 t=0.00 rate=1.00 notify= leaf=1 anim=0\n");

    // A 300-character notify makes the line too long. It is expected cut to 255 characters, losing
    // its line feed too.
    n("walk").notify = std::string(300, 'n');
    const std::string text = st().debugString();
    const size_t second = text.find("  #2");
    const std::string line = text.substr(second, text.find("  #4") - second);
    EXPECT_EQ(line.size(), 255u);  // cut, and its line feed with it
    EXPECT_EQ(line.find('\n'), std::string::npos);
}
