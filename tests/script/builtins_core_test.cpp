/*
 * Tests the core script builtins that registerCoreBuiltins adds to a VM, and the generator it
 * returns. The fixture calls each builtin directly through a CallContext built over a fresh
 * Thread, an undefined self and the argument vector. Cases cover degree-based trigonometry, abs,
 * vector measures and angle conversions. Random draws are matched output for output against
 * std::mt19937 using the same mask-and-reject scheme. The last test runs the builtins from script
 * source and checks that a type fault stops only the faulting thread.
 */
#include "script/builtins_core.hpp"
#include "script/vm.hpp"

#include "script_fixture.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace tlm::script;
using tlm::test::errorOf;

namespace {

// The source reader returns no file, so this VM has only builtins. mt is the generator registered
// with seed 1, and every random builtin in this VM draws from it.
struct CoreFixture : ::testing::Test {
    VM vm{[](const std::string&) { return std::optional<std::string>(); }};
    std::shared_ptr<MersenneTwister> mt = registerCoreBuiltins(vm, 1);

    // args stays alive for the whole call because the context points into its storage.
    Value call(const std::string& name, std::vector<Value> args) {
        Thread thread;
        CallContext c{vm, thread, Value(), args.data(), args.size()};
        return vm.builtin(name)(c);
    }
    float number(const std::string& name, std::vector<Value> args) { return call(name, std::move(args)).asFloat(); }
    Vec3 vector(const std::string& name, std::vector<Value> args) { return call(name, std::move(args)).asVector(); }
};

// Each component may differ by up to 1e-4, which absorbs float rounding in the trig-based
// conversions.
void expectNear(const Vec3& got, const Vec3& want, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " component " << i;
}

// Requires the array to be a list keyed by integers 0, 1, 2 and so on in entry order, and returns
// its values as strings.
std::vector<std::string> stringsOf(const Value& v) {
    std::vector<std::string> out;
    const ArrayPtr& a = v.get<ArrayPtr>();
    for (size_t i = 0; i < a->entries.size(); ++i) {
        EXPECT_FALSE(a->entries[i].first.isString);
        EXPECT_EQ(a->entries[i].first.number, static_cast<int32_t>(i));
        out.push_back(a->entries[i].second.asString());
    }
    return out;
}

}  // namespace

// The 25 core names must be the last entries of builtinNames in this order; names registered
// earlier may come before them.
TEST_F(CoreFixture, RegistersTheTwentyFiveNamesInOrder) {
    const std::vector<std::string> names = {
        "sin", "cos", "tan", "asin", "acos", "atan", "abs", "distance", "distancesquared", "length",
        "lengthsquared", "vectordot", "vectornormalize", "vectortoangles", "anglestoforward", "anglestoright",
        "anglestoup", "randomint", "randomintrange", "randomfloat", "randomfloatrange", "tolower", "getsubstr",
        "issubstr", "strtok",
    };
    ASSERT_GE(vm.builtinNames.size(), names.size());
    std::vector<std::string> tail(vm.builtinNames.end() - static_cast<long>(names.size()), vm.builtinNames.end());
    EXPECT_EQ(tail, names);
}

// Inputs and outputs are in degrees, and the result is a float even for int arguments. asin(2) is
// outside the domain and yields NaN rather than a script error.
TEST_F(CoreFixture, TrigonometryWorksInDegrees) {
    struct Case {
        const char* name;
        Value arg;
        float want;
    };
    const Case cases[] = {
        {"sin", Value(90), 1.0f},   {"sin", Value(30.0f), 0.5f}, {"cos", Value(0), 1.0f},
        {"cos", Value(60), 0.5f},   {"tan", Value(45), 1.0f},    {"asin", Value(1), 90.0f},
        {"asin", Value(0.5f), 30.0f}, {"acos", Value(0), 90.0f}, {"acos", Value(-1), 180.0f},
        {"atan", Value(1), 45.0f},  {"atan", Value(-1.0f), -45.0f},
    };
    for (const Case& c : cases) {
        Value result = call(c.name, {c.arg});
        EXPECT_EQ(result.kind(), ValueKind::Float) << c.name;
        EXPECT_NEAR(result.asFloat(), c.want, 1e-4) << c.name << "(" << c.arg.toString() << ")";
    }
    EXPECT_TRUE(std::isnan(number("asin", {Value(2)})));
}

// abs keeps the int kind for ints. -2^31 comes back unchanged because its magnitude has no int32
// form. A string argument fails with the float type error.
TEST_F(CoreFixture, AbsKeepsIntegersAndTurnsTheRestIntoFloats) {
    EXPECT_TRUE(call("abs", {Value(-5)}) == Value(5));
    EXPECT_EQ(call("abs", {Value(-5)}).kind(), ValueKind::Int);
    Value f = call("abs", {Value(-2.5f)});
    EXPECT_EQ(f.kind(), ValueKind::Float);
    EXPECT_EQ(f.asFloat(), 2.5f);
    EXPECT_EQ(call("abs", {Value(-2147483647 - 1)}).asInt(), -2147483647 - 1);
    EXPECT_EQ(errorOf([&] { call("abs", {Value("x")}); }), "type string is not a float");
}

// b - a = (3, 4, 12), whose length is 13, so distance is 13 and its square is 169; the dot product
// is 4 + 12 + 45 = 61.
TEST_F(CoreFixture, VectorMeasures) {
    const Vec3 a{1, 2, 3}, b{4, 6, 15};
    EXPECT_EQ(number("distance", {Value(a), Value(b)}), 13.0f);
    EXPECT_EQ(number("distancesquared", {Value(a), Value(b)}), 169.0f);
    EXPECT_EQ(number("length", {Value(Vec3{3, 4, 12})}), 13.0f);
    EXPECT_EQ(number("lengthsquared", {Value(Vec3{3, 4, 12})}), 169.0f);
    EXPECT_EQ(number("vectordot", {Value(a), Value(b)}), 4.0f + 12.0f + 45.0f);
    EXPECT_EQ(errorOf([&] { call("distance", {Value(1), Value(b)}); }), "type int is not a vector");
    EXPECT_EQ(errorOf([&] { call("length", {}); }), "type undefined is not a vector");
}

// A zero vector is returned as is instead of being divided by zero length. (3, 0, -4) has length 5
// and becomes (0.6, 0, -0.8).
TEST_F(CoreFixture, NormalizeLeavesTheZeroVectorAlone) {
    EXPECT_EQ(vector("vectornormalize", {Value(Vec3{0, 0, 0})}), (Vec3{0, 0, 0}));
    expectNear(vector("vectornormalize", {Value(Vec3{3, 0, -4})}), {0.6f, 0, -0.8f}, "(3, 0, -4)");
}

// Angles come back as pitch, yaw and roll in [0, 360). Straight up gives pitch 270, straight down
// gives 90, and the zero vector is treated like straight down.
TEST_F(CoreFixture, VectorToAngles) {
    struct Case {
        Vec3 v, angles;
    };
    const Case cases[] = {
        {{0, 0, 1}, {270, 0, 0}},  {{0, 0, -1}, {90, 0, 0}},  {{0, 0, 0}, {90, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}},    {{0, 1, 0}, {0, 90, 0}},   {{0, -1, 0}, {0, 270, 0}},
        {{-1, 0, 0}, {0, 180, 0}}, {{1, 0, 1}, {315, 0, 0}},  {{1, 0, -1}, {45, 0, 0}},
        {{1, -1, 0}, {0, 315, 0}},
    };
    for (const Case& c : cases) expectNear(vector("vectortoangles", {Value(c.v)}), c.angles, Value(c.v).toString());
}

// Roll leaves the forward vector alone: angles (45, 0, 30) give (cos 45, 0, -sin 45). At zero
// angles right points along -Y and up along +Z.
TEST_F(CoreFixture, AngleVectors) {
    struct Case {
        const char* name;
        Vec3 angles, want;
    };
    const Case cases[] = {
        {"anglestoforward", {0, 0, 0}, {1, 0, 0}},   {"anglestoforward", {0, 90, 0}, {0, 1, 0}},
        {"anglestoforward", {-90, 0, 0}, {0, 0, 1}}, {"anglestoforward", {45, 0, 30}, {0.70710678f, 0, -0.70710678f}},
        {"anglestoright", {0, 0, 0}, {0, -1, 0}},    {"anglestoright", {0, 90, 0}, {1, 0, 0}},
        {"anglestoright", {0, 0, 90}, {0, 0, -1}},   {"anglestoup", {0, 0, 0}, {0, 0, 1}},
        {"anglestoup", {90, 0, 0}, {1, 0, 0}},       {"anglestoup", {0, 0, 90}, {0, -1, 0}},
    };
    for (const Case& c : cases)
        expectNear(vector(c.name, {Value(c.angles)}), c.want, std::string(c.name) + Value(c.angles).toString());
}

// The reference reproduces the builtin's draw. It masks each 32-bit output with the smallest
// all-ones mask that covers range - 1 and rejects values at or above range. randomint(10) uses
// mask 15, randomint(2.9) truncates to range 2 with mask 1, and randomintrange(-5, 3) has range 8
// with mask 7.
TEST_F(CoreFixture, IntegerDrawsFollowTheSharedGenerator) {
    std::mt19937 reference(1);
    auto draw = [&](uint32_t mask, uint32_t range) {
        uint32_t v;
        do v = reference() & mask;
        while (v >= range);
        return static_cast<int32_t>(v);
    };
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(call("randomint", {Value(10)}).asInt(), draw(15, 10));
        ASSERT_EQ(call("randomint", {Value(2.9f)}).asInt(), draw(1, 2));
        ASSERT_EQ(call("randomintrange", {Value(-5), Value(3)}).asInt(), -5 + draw(7, 8));
    }
    // Ranges of one value or none take no output.
    EXPECT_EQ(call("randomint", {Value(0)}).asInt(), 0);
    EXPECT_EQ(call("randomint", {Value(-3)}).asInt(), 0);
    EXPECT_EQ(call("randomint", {Value(1)}).asInt(), 0);
    EXPECT_EQ(call("randomintrange", {Value(5), Value(5)}).asInt(), 5);
    EXPECT_EQ(call("randomintrange", {Value(7), Value(3)}).asInt(), 7);
    // The next outputs still line up, which proves that none of the degenerate calls above
    // consumed a draw.
    EXPECT_EQ(mt->next(), reference());
    EXPECT_EQ(errorOf([&] { call("randomint", {}); }), "type undefined is not an int");
}

// A unit draw is one 32-bit output scaled by 2^-32 in float. randomfloat(max) returns max times
// that draw. randomfloatrange computes fma(hi - lo, v, lo) with a single rounding, so the loop
// checks exactly that.
TEST_F(CoreFixture, FloatDrawsAreSinglePrecisionWithAFusedRange) {
    std::mt19937 reference(1);
    auto unit = [&] { return std::ldexp(static_cast<float>(reference()), -32); };
    const float lo = -1.7f, hi = 3.1f;
    int roundedDifferently = 0;
    for (int i = 0; i < 2000; ++i) {
        float u = unit();
        ASSERT_EQ(number("randomfloat", {Value(7.3f)}), 7.3f * u);
        float v = unit();
        float fused = std::fma(hi - lo, v, lo);
        ASSERT_EQ(number("randomfloatrange", {Value(lo), Value(hi)}), fused);
        float product = (hi - lo) * v;
        // Counts draws where multiplying and adding separately rounds differently from fma; a
        // nonzero count shows the test can tell the two apart.
        if (product + lo != fused) ++roundedDifferently;
    }
    EXPECT_GT(roundedDifferently, 0);  // the draws above tell the two roundings apart
    // Equal or reversed bounds return the low bound as a float, and the final mt->next() check
    // shows that no draw was taken.
    EXPECT_EQ(number("randomfloatrange", {Value(2.0f), Value(2.0f)}), 2.0f);
    EXPECT_EQ(number("randomfloatrange", {Value(5), Value(1)}), 5.0f);
    EXPECT_EQ(mt->next(), reference());
}

// Two VMs with their own generators, reseeded to the same value, must produce the same draws.
// Range 1024 has mask 1023, so no value is ever rejected and each draw uses exactly one output.
TEST_F(CoreFixture, TheReturnedGeneratorIsTheOneTheBuiltInsDrawFrom) {
    VM other{[](const std::string&) { return std::optional<std::string>(); }};
    auto otherMt = registerCoreBuiltins(other, 1);
    mt->reseed(99);
    otherMt->reseed(99);
    for (int i = 0; i < 20; ++i) {
        Thread thread;
        std::vector<Value> args{Value(1024)};
        CallContext c{other, thread, Value(), args.data(), args.size()};
        ASSERT_EQ(call("randomint", {Value(1024)}).asInt(), other.builtin("randomint")(c).asInt());
    }
    // A range of 1024 takes exactly one output per draw.
    MersenneTwister fresh(99);
    for (int i = 0; i < 20; ++i) fresh.next();
    // After 20 draws the fixture's generator sits exactly 20 outputs past seed 99.
    EXPECT_EQ(mt->next(), fresh.next());
}

// Non-string arguments are turned into text first: tolower(12) gives "12" and getsubstr(12345, 1,
// 3) gives "23". getsubstr takes a start and an exclusive end. A negative start is clamped to 0,
// an end past the length is clamped to the length, and an end at or before the start gives "". A
// float start such as 1.9 is truncated to 1.
TEST_F(CoreFixture, TextHelpers) {
    EXPECT_TRUE(call("tolower", {Value("MiXeD 1")}) == Value("mixed 1"));
    EXPECT_TRUE(call("tolower", {Value(12)}) == Value("12"));
    struct Sub {
        std::vector<Value> args;
        const char* want;
    };
    const Sub subs[] = {
        {{Value("abcdef"), Value(2)}, "cdef"},
        {{Value("abcdef"), Value(2), Value(4)}, "cd"},
        {{Value("abcdef"), Value(-3), Value(2)}, "ab"},
        {{Value("abcdef"), Value(4), Value(2)}, ""},
        {{Value("abcdef"), Value(2), Value(100)}, "cdef"},
        {{Value("abcdef"), Value(1.9f), Value(-1)}, ""},
        {{Value(12345), Value(1), Value(3)}, "23"},
    };
    for (const Sub& c : subs) EXPECT_EQ(call("getsubstr", c.args).asString(), c.want) << c.args[0].toString();
    // Start and end must be ints: the string "1" is rejected, and a missing start reports
    // undefined.
    EXPECT_EQ(errorOf([&] { call("getsubstr", {Value("abc"), Value("1")}); }), "type string is not an int");
    EXPECT_EQ(errorOf([&] { call("getsubstr", {Value("abc")}); }), "type undefined is not an int");

    struct Has {
        Value s, part;
        int want;
    };
    // issubstr returns int 1 or 0 and is case-sensitive. The empty string is found in any string,
    // and ints are compared as text.
    const Has has[] = {
        {Value("abc"), Value("bc"), 1}, {Value("abc"), Value(""), 1}, {Value("abc"), Value("abcd"), 0},
        {Value("abc"), Value("B"), 0},  {Value(123), Value(2), 1},
    };
    for (const Has& c : has)
        EXPECT_TRUE(call("issubstr", {c.s, c.part}) == Value(c.want)) << c.s.toString() << " / " << c.part.toString();
}

// Any character of the delimiter string splits the text, and runs of delimiters produce no empty
// tokens. An all-delimiter or empty text gives an empty array, and an empty delimiter set returns
// the whole text as one token.
TEST_F(CoreFixture, StrtokDropsEmptyTokens) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"one two;three", " ;", {"one", "two", "three"}},
        {"no delimiters", "", {"no delimiters"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringsOf(call("strtok", {Value(c.text), Value(c.delimiters)})), c.want) << c.text;
}

// bad prints "before" and then faults in sin, so "after" never appears, while main's line is
// unaffected. Exactly one error is recorded, and it carries the float type message.
TEST(CoreBuiltins, ScriptsCallThemAndFaultsEndOnlyTheCallingThread) {
    tlm::test::ScriptMachine m("main() { out(abs(-3), sin(90), getsubstr(\"abcdef\", 2, 4), issubstr(\"abc\", \"b\")); }\n"
                               "bad() { out(\"before\"); x = sin(\"x\"); out(\"after\"); }\n"
                               "rolls() { out(randomint(100), randomint(100), randomfloat(1)); }\n");
    // Registered with seed 7. main and bad draw nothing, so the first rolls run starts from the
    // seed-7 state and reseed(7) returns the generator to that same state.
    auto mt = registerCoreBuiltins(m.vm, 7);
    m.start("main");
    m.start("bad");
    EXPECT_EQ(m.out, (std::vector<std::string>{"3 1 cd 1", "before"}));
    ASSERT_EQ(m.vm.errors.size(), 1u);
    EXPECT_NE(m.vm.errors[0].find("type string is not a float"), std::string::npos) << m.vm.errors[0];

    // A fixed seed repeats the same draws.
    m.start("rolls");
    mt->reseed(7);
    m.start("rolls");
    ASSERT_EQ(m.out.size(), 4u);
    // The two rolls lines are identical because both runs began from the same seed.
    EXPECT_EQ(m.out[2], m.out[3]);
}
