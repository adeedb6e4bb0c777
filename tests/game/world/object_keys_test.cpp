/*
 * Checks ObjectKey<T>, a typed handle on one named field of a script Object. get returns the value
 * only when the stored kind fits T, set writes a typed value, clear removes the field, and value
 * returns the raw Value. Booleans are stored as the integers 1 and 0 but are read back by
 * truthiness.
 */
#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tlm::game;
using tlm::script::Object;
using tlm::script::Value;
using tlm::script::Vec3;

namespace object_keys_test {

TEST(ObjectKeys, FlagsAreStoredAsOneOrZeroAndReadWhenTruthy) {
    Object o;
    constexpr ObjectKey<bool> flag{"$flag"};
    EXPECT_FALSE(flag.get(o));
    flag.set(o, true);
    EXPECT_EQ(o.get("$flag"), Value(1));
    EXPECT_TRUE(flag.get(o));
    flag.set(o, false);
    EXPECT_EQ(o.get("$flag"), Value(0));
    EXPECT_FALSE(flag.get(o));
    // Any truthy value reads as true, including a string.
    o.set("$flag", Value("x"));
    EXPECT_TRUE(flag.get(o));
    flag.clear(o);
    EXPECT_TRUE(o.get("$flag").isUndefined());
}

TEST(ObjectKeys, TypedReadsGiveNothingForAnotherKind) {
    Object o;
    constexpr ObjectKey<int32_t> number{"$n"};
    constexpr ObjectKey<float> real{"$f"};
    constexpr ObjectKey<std::string> text{"$s"};
    constexpr ObjectKey<Vec3> vector{"$v"};

    // A float is accepted by an int32 key and clamped to the int32 maximum, but a numeric string
    // gives nothing.
    o.set("$n", Value(1e20f));
    EXPECT_EQ(number.get(o), 0x7FFFFFFF);  // a float is clamped
    o.set("$n", Value("7"));
    EXPECT_EQ(number.get(o), std::nullopt);

    // An integer reads back through a float key, but a string does not.
    o.set("$f", Value(3));
    EXPECT_EQ(real.get(o), 3.0f);
    o.set("$f", Value("3"));
    EXPECT_EQ(real.get(o), std::nullopt);

    text.set(o, "abc");
    EXPECT_EQ(text.get(o), "abc");
    o.set("$s", Value(1));
    EXPECT_EQ(text.get(o), std::nullopt);
    // value ignores the key's type and returns whatever is stored.
    EXPECT_EQ(text.value(o), Value(1));

    vector.set(o, Vec3{1, 2, 3});
    EXPECT_EQ(vector.get(o), (Vec3{1, 2, 3}));
    vector.clear(o);
    EXPECT_EQ(vector.get(o), std::nullopt);
}

}  // namespace object_keys_test
