/*
 * Tests how the world records assets that scripts precache or use, and the builtins that set and
 * read models. The fixture extends the general script fixture. Its used helper returns the names
 * recorded under one kind, in the order kept by the world's asset lists. Tests run script text,
 * then compare those lists, entity fields, or the runtime error text.
 */
#include "general_script.hpp"

#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

using Names = std::vector<std::string>;

class AssetsTest : public tlm::test::GeneralScriptTest {
protected:
    Names used(const std::string& kind) const {
        auto it = world->assetLists.usedAssets.find(kind);
        // A kind with no entry gives an empty list, so tests need not check presence first.
        return it == world->assetLists.usedAssets.end() ? Names{} : it->second.names;
    }
};

// Each builtin records under its own name and keeps each name once in first-seen order. Case
// matters, so "A" is separate from "a". An empty or missing argument records nothing. Other values
// become text (5 gives "5", undefined gives "undefined"). &"GAME_HINT" and "GAME_HINT" count as
// one name, and extra arguments are ignored, giving four kinds.
TEST_F(AssetsTest, PrecacheRecordsUnderItsOwnKindOnceInFirstOrder) {
    run("precachemodel(\"a\"); precachemodel(\"a\"); precachemodel(\"b\"); precachemodel(\"A\");"
        "precachemodel(\"\"); precachemodel();"
        "precacheshader(5); precacheshader(\"a\");"
        "precachestring(&\"GAME_HINT\"); precachestring(\"GAME_HINT\");"
        "precacheheadicon(undefined); precacheheadicon(\"icon\", \"extra\");");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(used("precachemodel"), (Names{"a", "b", "A"}));
    EXPECT_EQ(used("precacheshader"), (Names{"5", "a"}));
    EXPECT_EQ(used("precachestring"), (Names{"GAME_HINT"}));
    EXPECT_EQ(used("precacheheadicon"), (Names{"undefined", "icon"}));
    EXPECT_EQ(world->assetLists.usedAssets.size(), 4u);
}

// noteAsset follows the same rules: empty names are skipped and case matters. An empty name alone
// creates no entry for its kind.
TEST_F(AssetsTest, NoteAssetSkipsEmptyAndRepeatedNames) {
    world->noteAsset("sound", "weap_fire");
    world->noteAsset("sound", "");
    world->noteAsset("sound", "Weap_Fire");
    world->noteAsset("sound", "weap_fire");
    EXPECT_EQ(used("sound"), (Names{"weap_fire", "Weap_Fire"}));
    world->noteAsset("loadfx", "");
    EXPECT_EQ(world->assetLists.usedAssets.count("loadfx"), 0u);
}

// level.r is set to 1 first, so a builtin returning undefined shows as r becoming undefined. None
// of these raises an error or records an asset.
TEST_F(AssetsTest, IgnoredNamesChangeNothing) {
    for (const char* expr : {"precacheturret(\"x\")", "precacherumble(\"x\")", "precachevehicle(\"x\")",
                             "prof_begin(\"x\")", "prof_end()"}) {
        world->vm.level->set("r", 1);
        run(std::string("level.r = ") + expr + ";");
        EXPECT_TRUE(world->vm.level->get("r").isUndefined()) << expr;
        EXPECT_EQ(lastError(), "(no error)") << expr;
    }
    EXPECT_TRUE(world->assetLists.usedAssets.empty());
}

// setmodel stores any value in the model field, so an int 7 stays an int. The view model goes to
// $viewmodel. setmodel needs an object self, while setviewmodel with an int self raises no error.
TEST_F(AssetsTest, ModelFields) {
    Entity* e = spawn("script_model");
    run("self setmodel(\"xmodel/crate\"); self setviewmodel((1, 2, 3));", of(e));
    EXPECT_TRUE(e->object->get("model") == Value("xmodel/crate"));
    EXPECT_TRUE(e->object->get("$viewmodel") == Value(tlm::script::Vec3{1, 2, 3}));
    run("self setmodel(7);", of(e));
    EXPECT_TRUE(e->object->get("model") == Value(7));
    // Single player records nothing.
    EXPECT_TRUE(world->assetLists.usedAssets.empty());

    EXPECT_EQ(errorOf("self setviewmodel(\"v\");", Value(3)), "(no error)");
    EXPECT_EQ(errorOf("self setmodel(\"m\");", Value(3)), "type int is not an object");
    EXPECT_EQ(errorOf("self setmodel(\"m\");"), "type undefined is not an object");
}

TEST_F(AssetsTest, MultiplayerSetModelRecordsModelsButNotBrushModels) {
    // The second argument reloads the level as multiplayer.
    load({}, true);
    Entity* e = spawn("script_model");
    // "*3" is not recorded and neither is the empty name. The repeated model is recorded once, and
    // the model field ends as the last call set it.
    run("self setmodel(\"*3\"); self setmodel(\"xmodel/flag\"); self setmodel(\"\"); self setmodel(\"xmodel/flag\");",
        of(e));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_TRUE(e->object->get("model") == Value("xmodel/flag"));
    EXPECT_EQ(used("precachemodel"), (Names{"xmodel/flag"}));
}

// Each bone is a name with an optional parent index. The part index is truncated, so 2.9 reads
// bone 2. The range message shows 0 to count - 1, so an empty model reads "0 - -1". An unknown
// model, or one added with the final argument false, gives "bad model". Exactly two arguments are
// accepted.
TEST_F(AssetsTest, PartNamesAreTheSkeletonsBones) {
    tlm::test::addTestModel(folder, "crate", {{"root"}, {"lid", 0}, {"hinge", 1}, {"Latch", 1}, {"handle", 0}});
    tlm::test::addTestModel(folder, "empty", {});
    tlm::test::addTestModel(folder, "noparts", {{"root"}}, {}, false);
    const std::pair<const char*, Value> names[] = {
        {"getpartname(\"xmodel/crate\", 0)", Value("root")},
        {"getpartname(\"xmodel/crate\", 2.9)", Value("hinge")},
        {"getpartname(\"xmodel/crate\", 3)", Value("Latch")},
        {"getpartname(\"xmodel/crate\", 4)", Value("handle")},
    };
    for (const auto& [expr, name] : names) EXPECT_TRUE(eval(expr) == name) << expr;

    const std::pair<const char*, const char*> errors[] = {
        {"getpartname(\"xmodel/crate\", 5);", "index out of range (0 - 4)"},
        {"getpartname(\"xmodel/crate\", -1);", "index out of range (0 - 4)"},
        {"getpartname(\"xmodel/empty\", 0);", "index out of range (0 - -1)"},
        {"getpartname(\"xmodel/crate\", \"1\");", "type string is not an int"},
        {"getpartname(\"xmodel/crate\");", "Incorrect usage for getpartname()"},
        {"getpartname(\"xmodel/crate\", 1, 2);", "Incorrect usage for getpartname()"},
        {"getpartname(\"xmodel/none\", 0);", "bad model"},
        {"getpartname(\"xmodel/noparts\", 0);", "bad model"},
    };
    for (const auto& [statement, message] : errors) EXPECT_EQ(errorOf(statement), message) << statement;
}

}  // namespace
