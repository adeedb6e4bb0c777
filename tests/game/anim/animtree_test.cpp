/*
 * Tests how AnimTree reads a tree's text into named nodes with parents, children and sync flags:
 * its errors, its nesting limit and its name lookup. It then tests how AnimLibrary, reading
 * through the file system, caches trees, animations and misses under lower-case keys. shape()
 * turns a parsed tree into one nested string, so that each case can compare the whole structure in
 * one line.
 */
#include "game/anim/animtree.hpp"

#include "anim_files.hpp"
#include "assets/xanim.hpp"
#include "log/events.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <string>

using tlm::game::AnimTree;
using tlm::test::AnimFiles;

namespace {

// "name" with ":flags" when it has sync flags and "(children)" when it has children.
std::string shape(const AnimTree& tree, int node = 0) {
    // Node 0 is the root, named "root", and children are walked depth first in their stored order.
    const auto& n = tree.nodes[static_cast<size_t>(node)];
    std::string out = n.name;
    if (n.syncFlags != 0) out += ":" + std::to_string(n.syncFlags);
    if (!n.children.empty()) {
        out += "(";
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i > 0) out += " ";
            out += shape(tree, n.children[i]);
        }
        out += ")";
    }
    return out;
}

}  // namespace

TEST(AnimTree, ParsesNodesCommentsAndSyncFlags) {
    struct Case {
        const char* text;
        const char* shape;
    };
    // Names are lower-cased. loopsync shows flag 5 and nonloopsync 6, and the last keyword wins.
    // additive sets no flag. Nodes nested in a group show flags even when given none (mid:2) or
    // different ones (inner:1). Quotes, ';', ',', '/', a leading '-' and non-ASCII bytes all
    // separate or drop from names.
    const Case cases[] = {
        {"", "root"},
        {"a { b c } d", "root(a(b c) d)"},
        {"Walk: LoopSync { W1 W2 }", "root(walk:5(w1 w2))"},
        {"x: nonloopsync { a b }", "root(x:6(a b))"},
        {"x: loopsync nonloopsync { a }", "root(x:6(a))"},
        {"x: additive { a }", "root(x(a))"},
        {"a: loopsync\nb", "root(a b)"},  // on a leaf the keyword has no effect
        {"g: loopsync { inner: nonloopsync { l1 } l2 }", "root(g:5(inner:1(l1) l2))"},
        {"g: nonloopsync { mid { l1 } }", "root(g:6(mid:2(l1)))"},
        {"a: loopsync{ b }", "root(a:5(b))"},
        {": loopsync\na", "root(a)"},         // flags before any node are ignored
        {": loopsync a", "root"},             // and run to the end of the line
        {"a /* b { */ c", "root(a c)"},
        {"a /* b", "root(a)"},                // an unclosed comment ends the parse
        {"a // b", "root(a)"},
        {"a // b\nc", "root(a c)"},
        {"a {", "root(a)"},                   // braces left open are accepted
        {"a { b", "root(a(b))"},
        {"9lives run-fast -x", "root(9lives run-fast x)"},
        {"\"A\"; B, c/d", "root(a b c d)"},
        {"a\xC3\xA9z", "root(a z)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shape(AnimTree("t", c.text)), c.shape) << c.text;
    }
}

TEST(AnimTree, ReportsUnbalancedBraces) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"{ a }", "animtree body: '{' without a node"},
        {"/* a */ { a }", "animtree body: '{' without a node"},
        {"a }", "animtree body: unbalanced '}'"},
        {"a { b } }", "animtree body: unbalanced '}'"},
        {"}", "animtree body: unbalanced '}'"},
    };
    for (const Case& c : cases) {
        // errorOf returns the message of the error thrown by the call, and the message names the
        // tree being parsed.
        EXPECT_EQ(tlm::test::errorOf([&] { AnimTree("body", c.text); }), c.error) << c.text;
    }
}

TEST(AnimTree, RefusesNestingDeeperThanItsLimit) {
    std::string text;
    // 1024 nested levels are accepted. The nodes are numbered 1 to 1024, so the deepest node's
    // parent is 1023. One level more must fail.
    for (int i = 0; i < 1024; ++i) text += "a{";
    const AnimTree deepest("deep", text);
    EXPECT_EQ(deepest.nodes.back().parent, 1023);
    text += "b{";
    EXPECT_EQ(tlm::test::errorOf([&] { AnimTree("deep", text); }), "animtree deep: nested deeper than 1024");
}

TEST(AnimTree, IndexKeepsTheFirstNodeOfAName) {
    // The nodes are root, run, idle, idle and root. Lookup ignores case and keeps the first of a
    // repeated name, so "IDLE" finds 2 and "ROOT" finds the true root 0, not node 4.
    const AnimTree tree("t", "run { idle } idle Root");
    ASSERT_EQ(tree.nodes.size(), 5u);
    EXPECT_EQ(tree.find("IDLE"), 2);
    EXPECT_EQ(tree.nodes[3].name, "idle");
    EXPECT_EQ(tree.nodes[3].parent, 0);
    EXPECT_EQ(tree.find("ROOT"), 0);
    EXPECT_EQ(tree.nodes[4].name, "root");
    EXPECT_EQ(tree.find("walk"), -1);
    EXPECT_EQ(tree.nodes[2].parent, 1);
}

TEST(AnimLibrary, CachesTreesByLowerCaseName) {
    AnimFiles files;
    files.tree("soldier", "a { b }");
    // The tree is found by an upper-case name but stored once, under and with its lower-case name.
    const AnimTree* upper = files.library.tree("SOLDIER");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->name, "soldier");
    EXPECT_EQ(files.library.tree("soldier"), upper);
    EXPECT_EQ(files.library.trees.size(), 1u);
}

TEST(AnimLibrary, LooksForAMissingTreeAgainAndStoresNoBrokenTree) {
    AnimFiles files;
    // A tree that is not found is not remembered as missing, so it is found once its file is
    // written.
    EXPECT_EQ(files.library.tree("late"), nullptr);
    files.tree("late", "a");
    ASSERT_NE(files.library.tree("late"), nullptr);

    files.tree("broken", "a } b");
    // A broken tree throws on lookup and is not cached, so a corrected file is read afresh.
    EXPECT_EQ(tlm::test::errorOf([&] { files.library.tree("Broken"); }), "animtree broken: unbalanced '}'");
    EXPECT_EQ(files.library.trees.count("broken"), 0u);
    files.tree("broken", "a b");
    ASSERT_NE(files.library.tree("broken"), nullptr);
    EXPECT_EQ(files.library.tree("broken")->nodes.size(), 3u);
}

TEST(AnimLibrary, RemembersMissingAndMalformedAnimations) {
    AnimFiles files;
    EXPECT_EQ(files.library.anim("gone"), nullptr);
    // Unlike trees, an animation miss is remembered. Even after the file is written, both anim and
    // animUncached still give nullptr.
    files.anim("gone", 10, 20, false);  // appears too late: the miss is remembered
    EXPECT_EQ(files.library.anim("gone"), nullptr);
    EXPECT_EQ(files.library.animUncached("GONE"), nullptr);

    // A one-byte file fails to parse. It goes into missingAnims and never into anims.
    files.raw("xanim/bad", "\x0e");  // truncated
    EXPECT_EQ(files.library.anim("bad"), nullptr);
    EXPECT_EQ(files.library.missingAnims.count("bad"), 1u);
    EXPECT_EQ(files.library.anims.count("bad"), 0u);
}

TEST(AnimLibrary, AnAnimationThatDoesNotParseIsLoggedOnce) {
    AnimFiles files;
    files.raw("xanim/bad", "\x0e");
    // The parse error is taken straight from parseXAnim, so the logged line can be compared with
    // it word for word.
    const std::string error = tlm::test::errorOf([] { tlm::assets::parseXAnim("\x0e"); });
    ASSERT_NE(error, "(no error)");
    tlm::log::setEventsEnabled(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(files.library.anim("bad"), nullptr);
    EXPECT_EQ(files.library.animUncached("bad"), nullptr);
    // Three lookups are made, but only the first failed parse is logged; the later lookup and the
    // missing file add no line.
    EXPECT_EQ(files.library.anim("gone"), nullptr);  // a missing file is no fault
    const std::string out = testing::internal::GetCapturedStdout();
    tlm::log::setEventsEnabled(false);
    EXPECT_EQ(out, "[ev] asset cannot load animation xanim/bad: " + error + "\n");
}

TEST(AnimLibrary, SharesOneAnimationAcrossSpellings) {
    AnimFiles files;
    files.anim("walk", 10, 20, true, {{"step", 5}});
    const auto* walk = files.library.anim("Walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->frameCount, 10);
    EXPECT_EQ(files.library.anim("walk"), walk);
    EXPECT_EQ(files.library.animUncached("WALK"), walk);
    EXPECT_EQ(files.library.anims.size(), 1u);
    // One animation is shared by every spelling. animCache holds one entry per spelling passed to
    // anim, "Walk" and "walk", while animUncached adds none.
    EXPECT_EQ(files.library.animCache.size(), 2u);  // keyed as asked
}
