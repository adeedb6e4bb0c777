// The message list: times of plain and bold messages, and expiry.

#include "game/hud/screen_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace screen_message_test {

using tlm::game::ScreenMessage;

// One second in the units of shownAt, hideAt and expiresAt.
constexpr uint64_t kSecond = 1000000000ull;

// addScreenMessage appends in call order, stamps shownAt and sets hideAt and expiresAt alike: 5
// seconds on for plain text, 8 for bold. The bold entry added at 200 therefore ends at 200 + 8e9.
TEST(ScreenMessages, PlainForFiveSecondsBoldForEight) {
    std::vector<ScreenMessage> list;
    tlm::game::addScreenMessage(list, "plain", false, 100);
    tlm::game::addScreenMessage(list, "bold", true, 200);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, "plain");
    EXPECT_FALSE(list[0].bold);
    EXPECT_EQ(list[0].shownAt, 100u);
    EXPECT_EQ(list[0].hideAt, 100 + 5 * kSecond);
    EXPECT_EQ(list[0].expiresAt, 100 + 5 * kSecond);
    EXPECT_EQ(list[0].obit, nullptr);
    EXPECT_TRUE(list[1].bold);
    EXPECT_EQ(list[1].hideAt, 200 + 8 * kSecond);
    EXPECT_EQ(list[1].expiresAt, 200 + 8 * kSecond);
}

// expireScreenMessages drops only entries whose expiresAt is before now. At 10 the entry ending at
// 10 stays; at 11 it goes while the one ending at 11 stays, and the rest keep their order. The
// untouched entries, added at 0, end at 5e9 and go one tick later.
TEST(ScreenMessages, ExpiryKeepsTheOrderOfTheRest) {
    std::vector<ScreenMessage> list;
    for (const char* text : {"a", "b", "c", "d"}) tlm::game::addScreenMessage(list, text, false, 0);
    list[1].expiresAt = 10;
    list[3].expiresAt = 11;
    tlm::game::expireScreenMessages(list, 10);
    EXPECT_EQ(list.size(), 4u) << "a message lasts to its expiry time itself";
    tlm::game::expireScreenMessages(list, 11);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text + list[1].text + list[2].text, "acd");
    tlm::game::expireScreenMessages(list, 5 * kSecond + 1);
    EXPECT_TRUE(list.empty());
}

}  // namespace screen_message_test
