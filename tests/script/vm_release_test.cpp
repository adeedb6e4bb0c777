#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace {

// Runs main() of the source on a machine with keep(v), which remembers weak handles of the
// objects and arrays passed to it, then destroys the machine.
struct Kept {
    std::vector<std::weak_ptr<Object>> objects;
    std::vector<std::weak_ptr<Array>> arrays;
};

Kept runAndDestroy(const std::string& source, ObjectPtr* levelOut = nullptr) {
    Kept kept;
    auto m = std::make_unique<ScriptMachine>(source);
    m->vm.registerBuiltin("keep", [&kept](CallContext& c) -> Value {
        for (uint64_t i = 0; i < c.argc; ++i) {
            if (auto* o = c.args[i].getIf<ObjectPtr>()) kept.objects.push_back(*o);
            if (auto* a = c.args[i].getIf<ArrayPtr>()) kept.arrays.push_back(*a);
        }
        return {};
    });
    m->start("main");
    m->frames(1);
    EXPECT_TRUE(m->vm.errors.empty()) << m->vm.errors.front();
    if (levelOut) *levelOut = m->vm.level;
    m.reset();
    return kept;
}

}  // namespace

TEST(ScriptRelease, CyclesDieWithTheMachine) {
    const char* cases[] = {
        // Through the level object.
        "main() { level.x = spawnstruct(); level.x.back = level; keep(level, level.x); }\n",
        // Through an array.
        "main() { level.a[0] = level; level.a[1] = spawnstruct(); keep(level, level.a, level.a[1]); }\n",
        // Unreachable from anything while the machine still runs.
        "main() { s = spawnstruct(); s.list[0] = s; s.list[1] = []; keep(s, s.list); }\n",
        // Held by a thread that is still waiting.
        ("main() { level thread w(); }\n"
         "w() { s = spawnstruct(); s.me = s; a[0] = s; s.a = a; keep(s, a); level waittill(\"never\"); }\n"),
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        Kept kept = runAndDestroy(source);
        ASSERT_FALSE(kept.objects.empty());
        for (const auto& o : kept.objects) EXPECT_TRUE(o.expired());
        for (const auto& a : kept.arrays) EXPECT_TRUE(a.expired());
    }
}

TEST(ScriptRelease, ObjectsHeldOutsideAreEmptiedButKept) {
    ObjectPtr level;
    Kept kept = runAndDestroy("main() { level.x = spawnstruct(); level.x.back = level; level.n = 5; keep(level.x); }\n",
                              &level);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->className, "level");
    EXPECT_TRUE(level->fields.empty());
    EXPECT_TRUE(kept.objects.at(0).expired());
}
