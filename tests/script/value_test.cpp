/*
 * Covers Value and its containers. Value holds a tagged kind with checked conversions, text forms,
 * truth and equality. Array keeps insertion order in entries, and index maps each key to its
 * position. Object fields, ASCII-only lower, OriginWatch and shared string storage are covered as
 * well. OriginWatch is static and shared between tests, so its fixture resets it after each one.
 */
#include "script/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace tlm::script;

namespace {

ObjectPtr makeObject(const char* cls) {
    auto o = std::make_shared<Object>();
    o->className = cls;
    return o;
}

// Runs f and returns the runtime_error message, or "(no error)", so each conversion error is
// compared as text.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// kind() numbers follow the order of the cases, starting at 0 for undefined, and survive a copy.
TEST(ScriptValue, KindsKeepTheirTagOrder) {
    const std::pair<Value, const char*> cases[] = {
        {Value(), "undefined"},
        {Value(1), "int"},
        {Value(1.5f), "float"},
        {Value("s"), "string"},
        {Value(LocalizedString{"K"}), "localized string"},
        {Value(Vec3{1, 2, 3}), "vector"},
        {Value(makeObject("x")), "object"},
        {Value(std::make_shared<Array>()), "array"},
        {Value(FunctionRef{3}), "function"},
        {Value(AnimRef{"run"}), "animation"},
        {Value(AnimTreeRef{"generic"}), "animtree"},
    };
    int tag = 0;
    for (const auto& [v, name] : cases) {
        EXPECT_EQ(static_cast<int>(v.kind()), tag) << name;
        EXPECT_EQ(static_cast<int>(Value(v).kind()), tag) << name;  // the tag survives a copy
        EXPECT_EQ(v.typeName(), name);
        ++tag;
    }
}

// Float to int truncates toward zero and saturates at the int32 limits; NaN gives 0. Int to float
// rounds to the nearest float, so 16777217 (2^24 + 1) becomes 16777216.
TEST(ScriptValue, NumberConversions) {
    const std::pair<float, int32_t> toInt[] = {
        {3.9f, 3},
        {-3.9f, -3},
        {0.0f, 0},
        {-0.5f, 0},
        {1e20f, std::numeric_limits<int32_t>::max()},
        {-1e20f, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
        {std::nanf(""), 0},
    };
    for (const auto& [f, i] : toInt) EXPECT_EQ(Value(f).asInt(), i) << f;
    EXPECT_EQ(Value(-7).asInt(), -7);
    EXPECT_EQ(Value(7).asFloat(), 7.0f);
    EXPECT_EQ(Value(16777217).asFloat(), 16777216.0f);
    EXPECT_EQ(Value(2.5f).asFloat(), 2.5f);
}

// Each message names the held kind through its typeName.
TEST(ScriptValue, WrongKindConversionsNameTheKind) {
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { Value().asInt(); }, "type undefined is not an int"},
        {[] { Value("1").asInt(); }, "type string is not an int"},
        {[] { Value(Vec3{}).asFloat(); }, "type vector is not a float"},
        {[] { Value(LocalizedString{"abc"}).asString(); }, "type localized string is not a string"},
        {[] { Value(3).asString(); }, "type int is not a string"},
        {[] { Value(1.0f).asVector(); }, "type float is not a vector"},
        {[] { Value(std::make_shared<Array>()).asObject(); }, "type array is not an object"},
        {[] { Value(FunctionRef{}).asInt(); }, "type function is not an int"},
        {[] { Value(AnimRef{"a"}).asObject(); }, "type animation is not an object"},
        {[] { Value(AnimTreeRef{"a"}).asString(); }, "type animtree is not a string"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(errorOf(f), text);
}

TEST(ScriptValue, AccessorsReturnTheHeldContent) {
    EXPECT_EQ(Value("abc").asString(), "abc");
    EXPECT_EQ(Value(Vec3{1, 2, 3}).asVector(), (Vec3{1, 2, 3}));
    ObjectPtr o = makeObject("level");
    EXPECT_EQ(Value(o).asObject(), o);
}

// Floats print without trailing zeros, and large ones in exponent form: 1.0 is "1" and 1e10 is
// "1e+10". Localized strings, animations and animtrees carry their markers.
TEST(ScriptValue, TextForms) {
    auto obj = makeObject("script_origin");
    const std::pair<Value, const char*> cases[] = {
        {Value(), "undefined"},
        {Value(0), "0"},
        {Value(-42), "-42"},
        {Value(1.0f), "1"},
        {Value(0.5f), "0.5"},
        {Value(1e10f), "1e+10"},
        {Value(-0.25f), "-0.25"},
        {Value(0.1f), "0.1"},
        {Value("plain text"), "plain text"},
        {Value(LocalizedString{"abc"}), "&\"abc\""},
        {Value(Vec3{1, 2.5f, -3}), "(1, 2.5, -3)"},
        {Value(obj), "<object script_origin>"},
        {Value(std::make_shared<Array>()), "<array>"},
        {Value(FunctionRef{7}), "<function>"},
        {Value(AnimRef{"walk"}), "%walk"},
        {Value(AnimTreeRef{"generic_human"}), "#animtree"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(v.toString(), text) << v.typeName();
    // A null handle (possible after a restore) prints without being followed.
    EXPECT_EQ(Value(ObjectPtr()).toString(), "<object>");
}

// Among these cases only undefined, int 0, ±0.0 and the empty string are false; NaN, the string
// "0", a zero vector and a freed object count as true.
TEST(ScriptValue, Truth) {
    auto freed = makeObject("x");
    freed->freed = true;
    const std::pair<Value, bool> cases[] = {
        {Value(), false},
        {Value(0), false},
        {Value(-1), true},
        {Value(0.0f), false},
        {Value(-0.0f), false},
        {Value(0.001f), true},
        {Value(std::nanf("")), true},
        {Value(""), false},
        {Value("0"), true},
        {Value(LocalizedString{}), true},
        {Value(Vec3{0, 0, 0}), true},
        {Value(std::make_shared<Array>()), true},
        {Value(freed), true},
        {Value(FunctionRef{0}), true},
        {Value(AnimRef{}), true},
        {Value(AnimTreeRef{}), true},
    };
    for (const auto& [v, truth] : cases) EXPECT_EQ(v.truthy(), truth) << v.typeName() << " " << v.toString();
}

// Mixed int and float pairs compare as floats, so 16777217 equals 16777216.0f but not the int
// 16777216. Objects and arrays compare by identity, not content, and a string never equals an int
// or a localized string. Each pair is checked in both orders.
TEST(ScriptValue, Equality) {
    auto objA = makeObject("a");
    auto objB = makeObject("a");
    auto arrA = std::make_shared<Array>();
    auto arrB = std::make_shared<Array>();
    arrA->set(ArrayKey::ofInt(0), 1);
    arrB->set(ArrayKey::ofInt(0), 1);
    const float nan = std::nanf("");
    struct Case {
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {1, 1, true},
        {1, 2, false},
        {1, 1.0f, true},
        {1.5f, 1, false},
        {16777217, 16777216, false},
        {16777217, 16777216.0f, true},  // mixed pairs compare as floats
        {nan, nan, false},
        {"1", 1, false},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {Value(), Value(), true},
        {Value(), 0, false},
        {LocalizedString{"k"}, LocalizedString{"k"}, true},
        {LocalizedString{"k"}, "k", false},
        {Vec3{1, 2, 3}, Vec3{1, 2, 3}, true},
        {Vec3{1, 2, 3}, Vec3{1, 2, 4}, false},
        {objA, objA, true},
        {objA, objB, false},
        {arrA, arrA, true},
        {arrA, arrB, false},
        {FunctionRef{2}, FunctionRef{2}, true},
        {FunctionRef{2}, FunctionRef{3}, false},
        {AnimRef{"a"}, AnimRef{"a"}, true},
        {AnimRef{"a"}, AnimTreeRef{"a"}, false},
        {AnimTreeRef{"x"}, AnimTreeRef{"y"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString() << " vs " << c.b.toString();
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.toString() << " vs " << c.a.toString();
    }
}

// Setting undefined removes the key and renumbers index. Setting the key again appends it at the
// end rather than restoring its old place.
TEST(ScriptArray, RemovalKeepsOrderAndRenumbers) {
    Array a;
    a.set(ArrayKey::ofString("a"), 1);
    a.set(ArrayKey::ofInt(0), 2);
    a.set(ArrayKey::ofString("a"), Value());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.entries[0].first, ArrayKey::ofInt(0));
    EXPECT_EQ(a.index.at(ArrayKey::ofInt(0)), 0u);
    a.set(ArrayKey::ofString("a"), 3);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.entries[1].first, ArrayKey::ofString("a"));
    EXPECT_EQ(a.index.at(ArrayKey::ofString("a")), 1u);
}

// Overwriting key 20 keeps position 2; removing key 10 shifts every later entry down by one, and
// index follows the shift.
TEST(ScriptArray, StoreLookupAndRemoveInTheMiddle) {
    Array a;
    for (int i = 0; i < 5; ++i) a.set(ArrayKey::ofInt(i * 10), i);
    a.set(ArrayKey::ofInt(20), 99);  // in place
    EXPECT_EQ(a.index.at(ArrayKey::ofInt(20)), 2u);
    a.set(ArrayKey::ofInt(10), Value());
    ASSERT_EQ(a.size(), 4u);
    const int expectedKeys[] = {0, 20, 30, 40};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.entries[i].first.number, expectedKeys[i]);
        EXPECT_EQ(a.index.at(a.entries[i].first), i);
    }
    ASSERT_NE(a.get(ArrayKey::ofInt(20)), nullptr);
    EXPECT_EQ(*a.get(ArrayKey::ofInt(20)), Value(99));
    EXPECT_EQ(a.get(ArrayKey::ofInt(10)), nullptr);
    EXPECT_EQ(a.get(ArrayKey::ofString("0")), nullptr);
}

// ArrayKey equality compares only the member its flag selects, and the hash of an int key is that
// int cast to size_t.
TEST(ScriptArray, IntegerAndStringKeysDiffer) {
    Array a;
    a.set(ArrayKey::ofInt(1), "int");
    a.set(ArrayKey::ofString("1"), "str");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.get(ArrayKey::ofInt(1))->asString(), "int");
    EXPECT_EQ(a.get(ArrayKey::ofString("1"))->asString(), "str");
    // The unused member takes no part in key equality.
    EXPECT_EQ((ArrayKey{false, 4, "x"}), (ArrayKey{false, 4, "y"}));
    EXPECT_EQ((ArrayKey{true, 1, "k"}), (ArrayKey{true, 2, "k"}));
    EXPECT_EQ(ArrayKeyHash{}(ArrayKey::ofInt(-1)), static_cast<size_t>(-1));
}

// Storing undefined under an absent key adds no entry to entries or to index.
TEST(ScriptArray, UndefinedUnderAnAbsentKeyChangesNothing) {
    Array a;
    a.set(ArrayKey::ofInt(3), 1);
    a.set(ArrayKey::ofInt(4), Value());
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a.index.size(), 1u);
}

// The copy has its own entries and index, while the nested array handle stays shared with the
// source.
TEST(ScriptArray, CopyIsIndependentButSharesNestedHandles) {
    auto inner = std::make_shared<Array>();
    Array a;
    a.set(ArrayKey::ofString("x"), 1);
    a.set(ArrayKey::ofString("inner"), inner);
    Array b(a);
    b.set(ArrayKey::ofString("x"), 2);
    b.set(ArrayKey::ofString("y"), 3);
    EXPECT_EQ(*a.get(ArrayKey::ofString("x")), Value(1));
    EXPECT_EQ(a.get(ArrayKey::ofString("y")), nullptr);
    EXPECT_EQ(b.index.at(ArrayKey::ofString("inner")), 1u);
    EXPECT_EQ(*b.get(ArrayKey::ofString("inner")), Value(inner));
}

// Storing undefined erases the field or adds nothing; field names are matched as given, case
// included.
TEST(ScriptObject, FieldsStoreAndErase) {
    Object o;
    EXPECT_TRUE(o.get("missing").isUndefined());
    o.set("health", 100);
    EXPECT_EQ(o.get("health"), Value(100));
    o.set("health", Value());
    EXPECT_TRUE(o.fields.empty());
    o.set("absent", Value());
    EXPECT_TRUE(o.fields.empty());
    o.set("Name", "x");  // stored as given, no folding
    EXPECT_TRUE(o.get("name").isUndefined());
}

// Bytes above 0x7F are left unchanged.
TEST(ScriptValue, LowerFoldsAsciiOnly) {
    EXPECT_EQ(lower("MaPs\\MP\\_Utility::Foo"), "maps\\mp\\_utility::foo");
    EXPECT_EQ(lower("\xC4\xD6"), "\xC4\xD6");
}

// Resets the static OriginWatch switches, slots and depths so no test sees another's state.
class OriginWatchTest : public ::testing::Test {
protected:
    void TearDown() override {
        OriginWatch::enabled = false;
        OriginWatch::allowed = false;
        OriginWatch::object.fill(nullptr);
        OriginWatch::depth.fill(0);
    }
};

// Only a write to the lower-case "origin" field of the object in slot 5 is recorded, and only
// while the watch is enabled and allowed is false. print dumps the record and resets the depth.
// Afterwards the three calls print only one "no other" line between them.
TEST_F(OriginWatchTest, RecordsOnlyUnexpectedLowerCaseOriginWrites) {
    auto o = makeObject("player");
    OriginWatch::object[5] = o.get();
    OriginWatch::enabled = true;

    o->set("Origin", Vec3{});
    o->set("angles", Vec3{});
    EXPECT_EQ(OriginWatch::depth[5], 0);
    OriginWatch::allowed = true;
    o->set("origin", Vec3{});
    EXPECT_EQ(OriginWatch::depth[5], 0);
    OriginWatch::allowed = false;
    o->set("origin", Vec3{1, 2, 3});
    EXPECT_GT(OriginWatch::depth[5], 0);
    EXPECT_LE(OriginWatch::depth[5], OriginWatch::kMaxFrames);
    EXPECT_EQ(OriginWatch::depth[6], 0);

    testing::internal::CaptureStdout();
    OriginWatch::print(5);
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first, "");
    EXPECT_EQ(first.find("(no other origin write recorded)"), std::string::npos);
    EXPECT_EQ(OriginWatch::depth[5], 0);

    testing::internal::CaptureStdout();
    OriginWatch::print(5);
    OriginWatch::print(64);
    OriginWatch::print(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  (no other origin write recorded)\n");
}

// With enabled left false, a watched object's origin write records nothing.
TEST_F(OriginWatchTest, DisabledWatchRecordsNothing) {
    auto o = makeObject("player");
    OriginWatch::object[0] = o.get();
    o->set("origin", Vec3{});
    EXPECT_EQ(OriginWatch::depth[0], 0);
}

TEST(ScriptArray, LeadingIntegerKeysSurviveCopyRemovalAndGrowth) {
    // Keys 0..n-1 in order are held without keys; removing one of them keeps every later key,
    // a copy keeps both parts, and growing the block keeps the values it holds.
    Array a;
    for (int32_t i = 0; i < 1000; ++i) a.set(ArrayKey::ofInt(i), i == 3 ? Value("three") : Value(i * 2));
    a.set(ArrayKey::ofString("tail"), Value(std::make_shared<Array>()));
    Array copy = a;
    // Traced: removing key 1 shifts 2..999 down one place; 1000 is appended after "tail", and key
    // 1 comes back last, giving 1002 entries. The copy, taken earlier, still holds 0..999 and
    // "tail".
    a.set(ArrayKey::ofInt(1), Value());
    a.set(ArrayKey::ofInt(1000), 7);
    a.set(ArrayKey::ofInt(1), 5);
    ASSERT_EQ(a.size(), 1002u);
    const std::pair<size_t, ArrayKey> order[] = {
        {0, ArrayKey::ofInt(0)},     {1, ArrayKey::ofInt(2)},       {2, ArrayKey::ofInt(3)},
        {998, ArrayKey::ofInt(999)}, {999, ArrayKey::ofString("tail")}, {1000, ArrayKey::ofInt(1000)},
        {1001, ArrayKey::ofInt(1)},
    };
    for (const auto& [position, key] : order) {
        EXPECT_EQ(a.entries[position].first, key) << position;
        EXPECT_EQ(a.index.at(key), position) << position;
    }
    EXPECT_EQ(a.get(ArrayKey::ofInt(3))->asString(), "three");
    EXPECT_EQ(a.get(ArrayKey::ofInt(999))->asInt(), 1998);
    EXPECT_EQ(a.get(ArrayKey::ofInt(1))->asInt(), 5);
    ASSERT_EQ(copy.size(), 1001u);
    for (size_t i = 0; i < 1000; ++i) EXPECT_EQ(copy.entries[i].first, ArrayKey::ofInt(static_cast<int32_t>(i)));
    EXPECT_EQ(copy.get(ArrayKey::ofInt(1))->asInt(), 2);
    EXPECT_EQ(copy.get(ArrayKey::ofInt(3))->asString(), "three");
    EXPECT_EQ(copy.get(ArrayKey::ofString("tail"))->kind(), ValueKind::Array);
    size_t seen = 0;
    for (const auto& [key, value] : copy.entries) {
        EXPECT_EQ(copy.index.at(key), seen);
        EXPECT_FALSE(value.isUndefined());
        ++seen;
    }
    EXPECT_EQ(seen, copy.size());
}

TEST(ScriptValue, TextCopiesShareAndOutliveTheirSource) {
    // The copy keeps the text after its source is reassigned, and a moved-from Value reads as
    // undefined.
    Value s("a longer text than fits in place");
    Value copy = s;
    s = Value(3);
    EXPECT_EQ(copy.asString(), "a longer text than fits in place");
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isUndefined());
    EXPECT_EQ(moved.asString(), "a longer text than fits in place");
    // Only a value that alone holds its text may change it in place.
    Value shared = moved;
    EXPECT_EQ(moved.uniqueString(), nullptr);
    shared = Value();
    ASSERT_NE(moved.uniqueString(), nullptr);
    // get on the wrong alternative throws bad_variant_access, while getIf returns null.
    EXPECT_THROW(moved.get<int32_t>(), std::bad_variant_access);
    EXPECT_EQ(moved.getIf<ObjectPtr>(), nullptr);
}
