/*
 * Tests the entity attachment builtins and the script forms of useanimtree and stopuseanimtree.
 * Before each test the fixture spawns a script_model. Tests run statements with that entity as
 * self, or with undefined, an int or a struct object to cover selfs that are not entities. They
 * compare the entity's list of (model, tag) pairs, returned values and runtime error text.
 */
#include "general_script.hpp"

#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

using Attachments = std::vector<std::pair<std::string, std::string>>;

class AttachTest : public tlm::test::GeneralScriptTest {
protected:
    void SetUp() override {
        GeneralScriptTest::SetUp();
        e = spawn("script_model");
    }
    Entity* e = nullptr;
};

// attach appends on every call, duplicates included. The model keeps its case while the tag is
// lower-cased. A missing tag is stored as empty and other values become text. getattachsize
// ignores extra arguments, and index 3.9 is truncated to 3.
TEST_F(AttachTest, AttachKeepsTheModelAndLowerCasesTheTag) {
    run("self attach(\"xmodel/Helmet\", \"J_Head\"); self attach(\"xmodel/Helmet\", \"J_Head\");"
        "self attach(\"bag\"); self attach(5, 7);",
        of(e));
    EXPECT_EQ(e->attachments,
              (Attachments{{"xmodel/Helmet", "j_head"}, {"xmodel/Helmet", "j_head"}, {"bag", ""}, {"5", "7"}}));
    const std::pair<const char*, Value> cases[] = {
        {"self getattachsize()", Value(4)},
        {"self getattachsize(1, 2)", Value(4)},
        {"self getattachmodelname(0)", Value("xmodel/Helmet")},
        {"self getattachtagname(0)", Value("j_head")},
        {"self getattachtagname(2)", Value("")},
        {"self getattachmodelname(3.9)", Value("5")},
    };
    for (const auto& [expr, expected] : cases) EXPECT_TRUE(eval(expr, of(e)) == expected) << expr;
}

// Each detach removes only the first matching pair in list order. Models compare without case. "a"
// with "TAG_2" skips {a, tag_1}, whose tag differs, and removes {A, tag_2}. An undefined tag acts
// like no tag. A failed detach leaves the list as it was, and detachall empties it.
TEST_F(AttachTest, DetachRemovesTheFirstMatch) {
    e->attachments = {{"a", "tag_1"}, {"A", "tag_2"}, {"b", "tag_1"}, {"a", "tag_1"}};
    struct Case {
        const char* statement;
        Attachments after;
    };
    const Case cases[] = {
        // Models compare without case; a given tag must match too.
        {"self detach(\"a\", \"TAG_2\");", {{"a", "tag_1"}, {"b", "tag_1"}, {"a", "tag_1"}}},
        {"self detach(\"A\");", {{"b", "tag_1"}, {"a", "tag_1"}}},
        {"self detach(\"a\", undefined);", {{"b", "tag_1"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.statement, of(e)), "(no error)") << c.statement;
        EXPECT_EQ(e->attachments, c.after) << c.statement;
    }
    EXPECT_EQ(errorOf("self detach(\"B\", \"tag_2\");", of(e)), "detach: model B is not attached");
    EXPECT_EQ(errorOf("self detach(\"c\");", of(e)), "detach: model c is not attached");
    EXPECT_EQ(e->attachments, (Attachments{{"b", "tag_1"}}));
    run("self detachall();", of(e));
    EXPECT_TRUE(e->attachments.empty());
}

// An index outside 0 to size - 1 reports the builtin's name. A self that is not an entity acts as
// an empty list, so index 0 is bad, but the argument type is checked first. attach and detach
// reject such a self outright.
TEST_F(AttachTest, IndexAndSelfErrors) {
    e->attachments = {{"a", "t"}, {"b", "u"}};
    const Value structValue = Value(world->vm.newObject("struct"));
    expectErrors({
        {"self getattachmodelname(-1);", of(e), "getattachmodelname: bad index"},
        {"self getattachmodelname(2);", of(e), "getattachmodelname: bad index"},
        {"self getattachtagname(2);", of(e), "getattachtagname: bad index"},
        {"self getattachmodelname();", of(e), "type undefined is not an int"},
        {"self getattachmodelname(\"x\");", structValue, "type string is not an int"},
        {"self getattachmodelname(0);", structValue, "getattachmodelname: bad index"},
        {"self getattachtagname(0);", Value(), "getattachtagname: bad index"},
        {"self attach(\"m\");", structValue, "attach on a non-entity"},
        {"self detach(\"a\");", Value(), "detach on a non-entity"},
    });
    // Another self gives 0 and changes nothing.
    EXPECT_TRUE(eval("self getattachsize()", structValue) == Value(0));
    EXPECT_EQ(errorOf("self detachall();", structValue), "(no error)");
    EXPECT_EQ(e->attachments.size(), 2u);
}

// freeEntity does not clear the list, and attaching still works on the freed entity. The next
// frame releases it, so the size then reads 0.
TEST_F(AttachTest, FreedEntitiesKeepTheirListUntilTheFrameReleasesIt) {
    world->freeEntity(*e);
    run("self attach(\"m\", \"t\");", of(e));
    EXPECT_TRUE(eval("self getattachsize()", of(e)) == Value(1));
    world->frame(true);
    EXPECT_TRUE(eval("self getattachsize()", of(e)) == Value(0));
}

// Only the tree name and state are dropped, and attachments stay. For undefined, int or struct
// selfs the call does nothing and raises no error.
TEST_F(AttachTest, StopUseAnimTreeDropsTheTreeAndItsState) {
    const AnimTree tree("t", "walk");
    e->animTree = "t";
    e->animState = std::make_unique<AnimState>(tree, world->animLibrary);
    e->attachments = {{"a", "t"}};
    EXPECT_EQ(errorOf("self stopuseanimtree();", of(e)), "(no error)");
    EXPECT_EQ(e->animState, nullptr);
    EXPECT_EQ(e->animTree, "");
    EXPECT_EQ(e->attachments.size(), 1u);
    for (const Value& self : {Value(), Value(3), Value(world->vm.newObject("struct"))})
        EXPECT_EQ(errorOf("self stopuseanimtree();", self), "(no error)") << self.toString();
}

// #animtree in a file with #using_animtree refers to that tree. Rebinding the same tree keeps the
// running state, while stopuseanimtree followed by useanimtree builds a new one.
TEST_F(AttachTest, UseAnimTreeFromAScriptTreeReference) {
    folder.add("animtrees/soldier.atr", "walk run");
    folder.add("maps/tree.gsc",
               "#using_animtree(\"soldier\");\nmain()\n{\n    self useanimtree(#animtree);\n    level.r = 1;\n}\n");
    world->vm.start("maps/tree.gsc", "main", {}, of(e));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(e->animTree, "soldier");
    ASSERT_NE(e->animState, nullptr);
    const AnimState* first = e->animState.get();

    // The same tree keeps the running state; after stopuseanimtree it is made afresh.
    world->vm.level->set("tree", Value(tlm::script::AnimTreeRef{"soldier"}));
    run("self useanimtree(level.tree);", of(e));
    EXPECT_EQ(e->animState.get(), first);
    run("self stopuseanimtree(); self useanimtree(level.tree);", of(e));
    ASSERT_NE(e->animState, nullptr);
    EXPECT_EQ(e->animTree, "soldier");

    const Value structValue = Value(world->vm.newObject("struct"));
    // Undefined, a missing argument, a struct self and an unset level.other are silently ignored.
    // A string is a type error, and none of these changes the tree.
    expectErrors({
        {"self useanimtree(undefined);", of(e), "(no error)"},
        {"self useanimtree();", of(e), "(no error)"},
        {"self useanimtree(\"soldier\");", structValue, "(no error)"},
        {"self useanimtree(\"soldier\");", of(e), "type string is not an animtree"},
        {"self useanimtree(level.other);", of(e), "(no error)"},
    });
    EXPECT_EQ(e->animTree, "soldier");

    world->vm.level->set("other", Value(tlm::script::AnimTreeRef{"nothere"}));
    // A reference to a tree the library lacks raises an error and keeps the current tree.
    EXPECT_EQ(errorOf("self useanimtree(level.other);", of(e)), "unknown animtree nothere");
    EXPECT_EQ(e->animTree, "soldier");
}

}  // namespace
