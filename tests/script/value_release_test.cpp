/*
 * Checks that releasing Values frees nested containers correctly. A chain of 200000 links
 * alternates Objects and Arrays, and one assignment of undefined drops it all. A second test
 * checks that releasing a parent leaves a child that is held elsewhere intact.
 */
#include "script/value.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;

namespace {

constexpr int kDepth = 200000;

// A script can build chains this long; dropping one must not recurse once per link.
TEST(ValueRelease, LongChainsOfArraysAndObjectsAreReleased) {
    Value head;
    for (int i = 0; i < kDepth; ++i) {
        // Odd links are Arrays holding the previous head at key 0, even links are Objects holding
        // it in "next", so release must handle both container types.
        if (i % 2) {
            auto a = std::make_shared<Array>();
            a->set(ArrayKey::ofInt(0), std::move(head));
            head = Value(a);
        } else {
            auto o = std::make_shared<Object>();
            o->set("next", std::move(head));
            head = Value(o);
        }
    }
    head = Value();
    EXPECT_TRUE(head.isUndefined());
}

TEST(ValueRelease, SharedChildrenOutliveTheirParent) {
    auto shared = std::make_shared<Array>();
    shared->set(ArrayKey::ofInt(0), Value(7));
    {
        auto parent = std::make_shared<Object>();
        parent->set("child", Value(shared));
        auto grand = std::make_shared<Array>();
        grand->set(ArrayKey::ofString("p"), Value(parent));
    }
    // Once parent and grand go out of scope, only the local handle remains, and the element is
    // untouched.
    ASSERT_EQ(shared.use_count(), 1);
    ASSERT_NE(shared->get(ArrayKey::ofInt(0)), nullptr);
    EXPECT_EQ(*shared->get(ArrayKey::ofInt(0)), Value(7));
}

}  // namespace
