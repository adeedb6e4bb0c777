/*
 * Checks how building a World scans the folder's .gsc scripts for function definitions and bare
 * calls, and registers a stub builtin for each called name that has no definition and is not
 * already a builtin. SetUp writes five files: calls.gsc uses many call forms, _utility.gsc defines
 * helper, broken.gsc fails to parse, notes.txt is not a .gsc script, and run.gsc calls a stub. The
 * scan result is kept in a shared ScriptNames object, which a later World can take instead of
 * scanning again.
 */
#include "level_fixture.hpp"

#include "script/parser.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

class StubsTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        // Called names are expected in lower case (Baz, Waittill_Gone, HELPER). The qualified
        // calls maps\_utility::bar and ::local_only, and the [[ level.fn ]] pointer call, are
        // expected to stay out of the scan.
        folder.add("maps/calls.gsc",
                   "#include maps\\_utility;\n"
                   "main()\n{\n"
                   "    foo();\n"
                   "    maps\\_utility::bar();\n"
                   "    ::local_only();\n"
                   "    thread Baz(1);\n"
                   "    level Waittill_Gone();\n"
                   "    level.v = HELPER(nested(3) + 2);\n"
                   "    if (level.x) { while (1) { self playsound(inner_call()); } }\n"
                   "    level.w = [[ level.fn ]](pointer_arg());\n"
                   "}\n");
        folder.add("maps/_utility.gsc", "helper(a)\n{\n    return a;\n}\n");
        // Defines foo, but does not parse: contributes nothing.
        folder.add("maps/broken.gsc", "foo()\n{\n    broken_call(;\n}\n");
        folder.add("maps/notes.txt", "unlisted_call();\n");
        folder.add("maps/run.gsc", "main()\n{\n    level.r = baz(1, \"x\", level);\n    level.done = 1;\n}\n");
    }
    // hasBuiltin is true for real builtins and stubs alike, so false means neither was registered.
    bool stubbed(const std::string& name) const { return world->vm.hasBuiltin(name); }
};

TEST_F(StubsTest, ScanCollectsDefinitionsAndBareCalls) {
    load({});
    ASSERT_TRUE(world->scriptNames);
    const std::set<std::string>& called = world->scriptNames->called;
    const std::set<std::string> expected = {"baz",       "foo",         "helper",      "inner_call",   "nested",
                                            "playsound", "pointer_arg", "spawnstruct", "waittill_gone"};
    EXPECT_EQ(called, expected);
    EXPECT_EQ(world->scriptNames->defined,
              (std::set<std::string>{"createstruct", "helper", "initstructs", "main"}));

    // Only called names with no parsed definition become stubs. foo counts because its only
    // definition is in broken.gsc, which does not parse. helper is defined, and bar, local_only,
    // fn, broken_call and unlisted_call were never collected.
    const std::pair<const char*, bool> stubs[] = {
        {"foo", true},       {"baz", true},      {"waittill_gone", true}, {"nested", true},
        {"inner_call", true}, {"pointer_arg", true}, {"bar", false},      {"local_only", false},
        {"helper", false},   {"broken_call", false}, {"unlisted_call", false}, {"fn", false},
    };
    for (const auto& [name, expectStub] : stubs) EXPECT_EQ(stubbed(name), expectStub) << name;
}

TEST_F(StubsTest, RealBuiltinsAreKeptAndStubsReturnUndefined) {
    load({});
    int played = 0;
    world->hooks.playSound = [&](const std::string&, const tlm::script::Vec3*, float*, int32_t) {
        ++played;
        return int32_t{0};
    };
    // run.gsc passes three arguments to the stub baz. level.done being set shows the call did not
    // stop the thread, and level.r shows that the stub returned undefined.
    world->vm.start("maps/run.gsc", "main", {}, Value());
    EXPECT_TRUE(world->vm.level->get("done") == Value(int32_t{1}));
    EXPECT_TRUE(world->vm.level->get("r").isUndefined());

    // playsound is both called in calls.gsc and a real builtin. The hook firing once shows the
    // real builtin was kept rather than replaced by a stub.
    folder.add("maps/play.gsc", "main()\n{\n    playsound(\"a\");\n}\n");
    world->vm.start("maps/play.gsc", "main", {}, Value());
    EXPECT_EQ(played, 1);
}

TEST_F(StubsTest, ScriptsThatDoNotParseAreReportedAndSkipped) {
    folder.addEntityMap("m", {});
    std::vector<std::string> printed;
    Hooks hooks;
    hooks.print = [&](const std::string& text) { printed.push_back(text); };
    World w(folder.vfs(), "m", false, nullptr, hooks);
    // The expected warning embeds the parser's own message for the same source and path.
    const std::string error = tlm::test::errorOf(
        [] { tlm::script::parseScript("foo()\n{\n    broken_call(;\n}\n", "maps/broken.gsc"); });
    ASSERT_NE(error, "(no error)");
    EXPECT_EQ(printed, (std::vector<std::string>{"^3WARNING: cannot scan script maps/broken.gsc: " + error}));
    EXPECT_FALSE(w.vm.hasBuiltin("broken_call"));
}

TEST_F(StubsTest, ALaterWorldReusesTheCacheWithoutReading) {
    load({});
    const std::shared_ptr<World::ScriptNames> cache = world->scriptNames;
    folder.remove("maps/calls.gsc");
    folder.add("maps/new.gsc", "main()\n{\n    fresh_call();\n}\n");
    // The cached names are used as they stand: foo and nested stay stubbed though calls.gsc is
    // gone, and fresh_call from the new file is not seen.
    World second(folder.vfs(), "m", false, cache);
    EXPECT_EQ(second.scriptNames, cache);
    EXPECT_TRUE(second.vm.hasBuiltin("foo"));
    EXPECT_TRUE(second.vm.hasBuiltin("nested"));
    EXPECT_FALSE(second.vm.hasBuiltin("fresh_call"));

    // A null cache makes this World scan the current files afresh.
    World rescanned(folder.vfs(), "m", false, nullptr);
    EXPECT_NE(rescanned.scriptNames, cache);
    EXPECT_TRUE(rescanned.vm.hasBuiltin("fresh_call"));
    EXPECT_FALSE(rescanned.vm.hasBuiltin("nested"));
}

}  // namespace
