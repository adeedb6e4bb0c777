/*
 * Tests the script VM's startup state, its builtin registry and the builtins it registers itself.
 * The Call helper packs a vector of arguments into a CallContext, finds the builtin's index in
 * builtinIndex and runs the function stored at that index in builtins. Later tests lean on this to
 * check parsing, truncation, printing and error messages. They also check the rules of the
 * registry: lower-cased names, fixed indices and counts of re-registrations.
 */
#include "script/vm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace tlm::script;

namespace {

// Binds one VM and one Thread so each test can call builtins by name; an unknown name throws
// std::out_of_range from at() rather than failing the call.
struct Call {
    VM& vm;
    Thread thread;

    Value operator()(const std::string& name, std::vector<Value> args, Value self = {}) {
        // The context holds a pointer into args, which stays alive as a parameter until the
        // builtin returns.
        CallContext ctx{vm, thread, std::move(self), args.data(), args.size()};
        return vm.builtins.at(static_cast<size_t>(vm.builtinIndex.at(name)))(ctx);
    }
    // Yields the std::runtime_error text, or "(no error)" when the builtin returns normally; other
    // exception types pass through to the test.
    std::string error(const std::string& name, std::vector<Value> args) {
        try {
            (*this)(name, std::move(args));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }
};

}  // namespace

// The three globals take ids 1 to 3 in order, so the first newObject gets 4 and the struct spawned
// after it gets 5.
TEST(ScriptVm, GlobalObjectsAndIds) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    EXPECT_EQ(vm.level->className, "level");
    EXPECT_EQ(vm.level->id, 1u);
    EXPECT_EQ(vm.game->className, "game");
    EXPECT_EQ(vm.game->id, 2u);
    EXPECT_EQ(vm.anim->className, "anim");
    EXPECT_EQ(vm.anim->id, 3u);
    EXPECT_EQ(vm.nextObjectId, 4u);
    ObjectPtr o = vm.newObject("script_origin");
    EXPECT_EQ(o->id, 4u);
    EXPECT_FALSE(o->freed);
    EXPECT_TRUE(o->fields.empty());
    Call call{vm, {}};
    Value s = call("spawnstruct", {});
    EXPECT_EQ(s.asObject()->className, "struct");
    EXPECT_EQ(s.asObject()->id, 5u);
    EXPECT_EQ(vm.nextThreadId, 1u);
    EXPECT_EQ(vm.loopBudget, 0u);
    // The default print callback accepts a line without any setup.
    vm.print("printing nowhere by default");
}

TEST(ScriptVm, BasicBuiltinsInOrder) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    // Registration order decides the index: each name's position in builtinNames equals its
    // builtinIndex, and each was registered once.
    const std::vector<std::string> expected = {"isdefined", "isstring", "spawnstruct", "int",
                                               "float",     "println",  "iprintln",    "assert",
                                               "assertex",  "assertmsg", "gettime",    "getarraykeys"};
    EXPECT_EQ(vm.builtinNames, expected);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(vm.builtinIndex.at(expected[i]), static_cast<int32_t>(i));
        EXPECT_EQ(vm.registrationCounts.at(expected[i]), 1);
    }
}

TEST(ScriptVm, RegistryReplacesInPlace) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    int32_t index = vm.builtinIndex.at("isdefined");
    // Names are stored lower-cased and looked up in any case; registering again keeps the old
    // index, raises the count to 2 and adds no second name.
    vm.registerBuiltin("IsDefined", [](CallContext&) -> Value { return 42; });
    EXPECT_TRUE(vm.hasBuiltin("ISDEFINED"));
    EXPECT_EQ(vm.builtinIndex.at("isdefined"), index);
    EXPECT_EQ(vm.registrationCounts.at("isdefined"), 2);
    EXPECT_EQ(std::count(vm.builtinNames.begin(), vm.builtinNames.end(), "isdefined"), 1);
    Call call{vm, {}};
    EXPECT_EQ(call("isdefined", {}), Value(42));

    // Unknown and empty names give an empty Builtin.
    EXPECT_FALSE(vm.builtin("never"));
    EXPECT_FALSE(vm.hasBuiltin(""));
    vm.registerBuiltin("NewOne", [](CallContext& c) -> Value { return c.arg(0); });
    EXPECT_EQ(vm.builtinNames.back(), "newone");
    Builtin wrapped = vm.builtin("NEWONE");
    ASSERT_TRUE(wrapped);
    // The old function is captured by value before it is replaced, so the new one can delegate:
    // argument 1 comes back as 1 from the old one, plus 1 gives 2.
    vm.registerBuiltin("newone", [wrapped](CallContext& c) -> Value { return wrapped(c).asInt() + 1; });
    EXPECT_EQ(call("newone", {Value(1)}), Value(2));
}

TEST(ScriptVm, DeveloperBuiltinNamesAreExact) {
    // Matching is exact and case-sensitive: "Print" and the empty name are not developer builtins,
    // and neither is iprintln.
    const std::pair<const char*, bool> cases[] = {
        {"print", true},        {"println", true},         {"print3d", true},     {"line", true},
        {"assert", true},       {"assertex", true},        {"assertmsg", true},   {"getdebugcvar", true},
        {"getdebugcvarint", true}, {"getdebugcvarfloat", true}, {"getentbynum", true}, {"setdebugorigin", true},
        {"setdebugangles", true}, {"getdebugeye", true},   {"getentnum", true},   {"Print", false},
        {"iprintln", false},    {"", false},
    };
    for (const auto& [name, dev] : cases) EXPECT_EQ(VM::isDeveloperBuiltin(name), dev) << name;
}

TEST(ScriptVm, CallContextArgumentsPastTheEndAreUndefined) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    Thread t;
    std::vector<Value> args = {Value(1), Value("a")};
    // With two arguments, any index from 2 upward reads as undefined instead of reading past the
    // array.
    CallContext ctx{vm, t, Value(), args.data(), args.size()};
    EXPECT_EQ(ctx.arg(1), Value("a"));
    EXPECT_TRUE(ctx.arg(5).isUndefined());
    EXPECT_TRUE(ctx.arg(2).isUndefined());
}

TEST(ScriptVm, BasicBuiltinResults) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    Call call{vm, {}};
    ObjectPtr freed = vm.newObject("x");
    freed->freed = true;
    auto arr = std::make_shared<Array>();
    struct Case {
        const char* name;
        std::vector<Value> args;
        Value result;
    };
    // A missing argument, a freed object and a null object all count as undefined. Text is parsed
    // from its leading number: "12abc" gives 12, " -7" gives -7, "0x10" as a float gives 16, and
    // text with no number gives 0. A float given to int drops the fraction, so 3.9 gives 3.
    const Case cases[] = {
        {"isdefined", {}, 0},
        {"isdefined", {Value()}, 0},
        {"isdefined", {Value(0)}, 1},
        {"isdefined", {Value(vm.level)}, 1},
        {"isdefined", {Value(freed)}, 0},
        {"isdefined", {Value(ObjectPtr())}, 0},
        {"isstring", {}, 0},
        {"isstring", {Value("")}, 1},
        {"isstring", {Value(LocalizedString{"K"})}, 0},
        {"int", {Value("12abc")}, 12},
        {"int", {Value("abc")}, 0},
        {"int", {Value(" -7")}, -7},
        {"int", {Value(3.9f)}, 3},
        {"float", {Value("2.5x")}, 2.5f},
        {"float", {Value("  -0.25")}, -0.25f},
        {"float", {Value("0x10")}, 16.0f},
        {"float", {Value("abc")}, 0.0f},
        {"float", {Value(7)}, 7.0f},
        {"assert", {Value(1)}, Value()},
        {"assertex", {Value("x"), Value("m")}, Value()},
        {"getarraykeys", {}, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.args.empty() ? "" : c.args[0].toString()));
        Value r = call(c.name, c.args);
        // Called with no argument, getarraykeys still returns an array, so only its kind is
        // checked.
        if (std::string(c.name) == "getarraykeys") {
            EXPECT_EQ(r.kind(), ValueKind::Array);
            continue;
        }
        // The kind is checked as well as the value, so an int result cannot pass where a float is
        // expected.
        EXPECT_EQ(r.kind(), c.result.kind());
        EXPECT_EQ(r, c.result);
    }
}

TEST(ScriptVm, BasicBuiltinErrors) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    Call call{vm, {}};
    const std::pair<const char*, std::vector<Value>> cases[] = {
        {"int", {}},
        {"float", {Value(Vec3{})}},
        {"assert", {Value(0)}},
        {"assertex", {Value(""), Value(5)}},
        {"assertmsg", {Value("boom")}},
        {"assertmsg", {}},
    };
    // Each message matches the case at the same index. assertex appends its second argument to the
    // failure text, and assertmsg with no argument prints "undefined".
    const char* messages[] = {
        "type undefined is not an int", "type vector is not a float", "assert failed",
        "assert failed: 5",             "assert: boom",               "assert: undefined",
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(call.error(cases[i].first, cases[i].second), messages[i]);
}

TEST(ScriptVm, PrintBuiltins) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    std::vector<std::string> printed;
    vm.print = [&](const std::string& s) { printed.push_back(s); };
    Call call{vm, {}};
    call("println", {Value(1), Value("a"), Value(2.5f)});
    call("println", {});
    call("iprintln", {Value("first"), Value("second")});
    // println joins its arguments with no separator and prints an empty line when given none;
    // iprintln prints only its first argument.
    EXPECT_EQ(printed, (std::vector<std::string>{"1a2.5", "", "first"}));
}

TEST(ScriptVm, GetTimeTruncatesTheClock) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    Call call{vm, {}};
    // Only the low 32 bits are kept: 2^32 + 7 gives 7, and 0x80000000 wraps to INT32_MIN.
    vm.now = 1500;
    EXPECT_EQ(call("gettime", {}), Value(1500));
    vm.now = (int64_t(1) << 32) + 7;
    EXPECT_EQ(call("gettime", {}), Value(7));
    vm.now = 0x80000000LL;
    EXPECT_EQ(call("gettime", {}), Value(std::numeric_limits<int32_t>::min()));
}

TEST(ScriptVm, GetArrayKeysListsKeysInEntryOrder) {
    VM vm([](const std::string&) { return std::optional<std::string>(); });
    Call call{vm, {}};
    auto arr = std::make_shared<Array>();
    arr->set(ArrayKey::ofString("b"), 1);
    arr->set(ArrayKey::ofInt(0), 2);
    arr->set(ArrayKey::ofString("a"), 3);
    // The keys become values of a new array indexed 0, 1, 2 in entry order, and each keeps its
    // kind: the int key 0 becomes the int value 0.
    Value keys = call("getarraykeys", {Value(arr)});
    const Array& k = *keys.get<ArrayPtr>();
    ASSERT_EQ(k.size(), 3u);
    const Value expected[] = {Value("b"), Value(0), Value("a")};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(k.entries[i].first, ArrayKey::ofInt(i));
        EXPECT_EQ(k.entries[i].second.kind(), expected[i].kind());
        EXPECT_EQ(k.entries[i].second, expected[i]);
    }
    // An argument that is not an array gives an empty array, not an error.
    EXPECT_EQ(call("getarraykeys", {Value(5)}).get<ArrayPtr>()->size(), 0u);
}
