/*
 * Tests map key handling: parseKeyTypes reads "type key" lines into a KeyTypes map, and
 * applyMapKeys turns an entity's key and value pairs into script object fields, using that map to
 * force a type. clampToInt32, wrapDegrees and textToInt are checked directly as number helpers.
 * Every test is table-driven and prints its input on failure.
 */
#include "game/world/map_keys.hpp"

#include "assets/d3dbsp.hpp"
#include "script/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::ValueKind;
using tlm::script::Vec3;

namespace {

struct KeyTypeCase {
    const char* text;
    KeyTypes expected;
};

TEST(KeyTypesTest, LinesOfTypeAndKey) {
    // Keys are lowercased, // starts a comment, words after the key are ignored, \r\n and \n both
    // end lines, and double and bool are not accepted as types.
    const KeyTypeCase cases[] = {
        {"vector      Origin   // where it stands", {{"origin", 'v'}}},
        {"Vector origin", {}},                    // type words are case-sensitive
        {"int", {}},                              // one word
        {"// int health", {}},                    // all comment
        {"int health//comment", {{"health", 'i'}}},
        {"float speed\r\nstring name\n\tint count extra", {{"speed", 'f'}, {"name", 's'}, {"count", 'i'}}},
        {"double x\nbool y", {}},
        {"int a\nfloat a", {{"a", 'f'}}},         // a later line wins
        {"", {}},
        {"\n\n\n", {}},
        {"int a", {{"a", 'i'}}},                  // no final line feed
    };
    for (const auto& c : cases) {
        KeyTypes types;
        parseKeyTypes(c.text, types);
        EXPECT_EQ(types, c.expected) << c.text;
    }
}

TEST(KeyTypesTest, LaterFilesReplaceEarlierTypes) {
    KeyTypes types;
    parseKeyTypes("vector origin\nint count", types);
    // A second parse adds to the same map, and a key already there takes the new type.
    parseKeyTypes("float origin", types);
    EXPECT_EQ(types, (KeyTypes{{"origin", 'f'}, {"count", 'i'}}));
}

struct KeyCase {
    const char* key;
    const char* value;
    const char* field;
    Value expected;
};

TEST(MapKeysTest, ValuesByTypeAndForm) {
    // A float key reads junk as 0, a vector key with one number fills only x, and an int key keeps
    // the leading digits and truncates 2.9 to 2.
    const KeyTypes types = {{"speed", 'f'}, {"dir", 'v'}, {"num", 'i'}, {"label", 's'}, {"model", 'i'}};
    // Untyped values go by form: whole numbers become int, decimals float, exactly three numbers a
    // Vec3, and anything else, a trailing space included, stays text. targetname, target,
    // script_noteworthy and model stay text always.
    const KeyCase cases[] = {
        {"Health", "100", "health", Value(int32_t{100})},
        {"x", "-7", "x", Value(int32_t{-7})},
        {"x", "1.5", "x", Value(1.5f)},
        {"x", "1 2 3", "x", Value(Vec3{1, 2, 3})},
        {"x", "1 2", "x", Value("1 2")},
        {"x", "1 2 3 4", "x", Value("1 2 3 4")},
        {"x", "", "x", Value("")},
        {"x", "5 ", "x", Value("5 ")},
        {"x", "abc", "x", Value("abc")},
        {"targetname", "5", "targetname", Value("5")},
        {"Target", "1 2 3", "target", Value("1 2 3")},
        {"script_noteworthy", "2.5", "script_noteworthy", Value("2.5")},
        {"model", "7", "model", Value("7")},  // always text, whatever the type files say
        {"speed", "7", "speed", Value(7.0f)},
        {"speed", "junk", "speed", Value(0.0f)},
        {"dir", "4", "dir", Value(Vec3{4, 0, 0})},
        {"dir", "x y z", "dir", Value(Vec3{0, 0, 0})},
        {"num", "12abc", "num", Value(int32_t{12})},
        {"num", "2.9", "num", Value(int32_t{2})},
        {"num", "99999999999", "num", Value(int32_t{1215752191})},  // 32-bit truncation of the long value
        {"label", "42", "label", Value("42")},
    };
    for (const auto& c : cases) {
        tlm::assets::BspEntity entity;
        entity.pairs = {{c.key, c.value}};
        tlm::script::Object object;
        applyMapKeys(entity, object, types);
        const Value got = object.get(c.field);
        EXPECT_EQ(got.kind(), c.expected.kind()) << c.key << " = " << c.value;
        EXPECT_TRUE(got == c.expected) << c.key << " = " << c.value << " gave " << got.toString();
    }
}

TEST(MapKeysTest, LaterPairOfTheSameKeyWins) {
    tlm::assets::BspEntity entity;
    // Key names are lowercased, so COUNT replaces count and one field remains.
    entity.pairs = {{"count", "1"}, {"COUNT", "3"}};
    tlm::script::Object object;
    applyMapKeys(entity, object, {});
    EXPECT_TRUE(object.get("count") == Value(int32_t{3}));
    EXPECT_EQ(object.fields.size(), 1u);
}

TEST(MapKeysTest, ClampToInt32) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values truncate toward zero, anything past the int32 range clamps to its nearest end, and
    // NaN gives 0.
    const std::pair<double, int32_t> cases[] = {
        {0.0, 0},         {2.9, 2},           {-2.9, -2},
        {1e30, INT32_MAX}, {-1e30, INT32_MIN}, {inf, INT32_MAX},
        {-inf, INT32_MIN}, {std::nan(""), 0},  {2147483647.5, INT32_MAX},
        {-2147483648.5, INT32_MIN},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clampToInt32(in), out) << in;
}

TEST(MapKeysTest, WrapDegrees) {
    const float inf = std::numeric_limits<float>::infinity();
    // -30 wraps to 330 and 725 to 5; infinities and NaN give 0. -1e-7 must give 0, since 360 -
    // 1e-7 rounds to 360 as a float and would fail the < 360 check.
    const std::pair<float, float> cases[] = {
        {0, 0},      {-30, 330},       {360, 0},    {725, 5},   {-720, 0},
        {1e30f, std::fmod(1e30f, 360.0f)}, {inf, 0}, {-inf, 0}, {std::nanf(""), 0}, {-1e-7f, 0},
    };
    for (const auto& [in, out] : cases) {
        const float got = wrapDegrees(in);
        EXPECT_FLOAT_EQ(got, out) << in;
        EXPECT_GE(got, 0.0f);
        EXPECT_LT(got, 360.0f);
    }
}

TEST(MapKeysTest, TextToIntReadsLikeAtoi) {
    // Leading spaces and a sign are read and parsing stops at the first non-digit, so "3.9" gives
    // 3 and text without digits gives 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"100", 100}, {"  -5x", -5}, {"+7", 7}, {"", 0}, {"abc", 0}, {"3.9", 3},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(textToInt(in), out) << in;
}

}  // namespace
