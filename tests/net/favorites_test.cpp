/*
 * Tests FavoriteList and favoriteMessage through their observable results. add returns 1 when it
 * adds, 0 when the address is already listed, -1 when the list is full and -2 for a bad address.
 * favoriteMessage maps the same outcomes to message keys and leaves its list as add would. format
 * and parse turn the list into "address\tname" lines and back. remove and contains are checked
 * against how stored addresses compare.
 */
#include "net/favorites.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tlm::net::Favorite;
using tlm::net::favoriteMessage;
using tlm::net::FavoriteList;
using tlm::net::kMaxFavorites;

namespace favorites_test {

FavoriteList fullList() {
    FavoriteList list;
    for (size_t i = 0; i < kMaxFavorites; ++i) list.add("s" + std::to_string(i), "10.0.0." + std::to_string(i), 28960);
    return list;
}

}  // namespace favorites_test

// The full list still answers 0 for a listed address and -2 for a bad one, so a bad address is
// refused first, then a listed one is found, and only then does fullness count. Hosts compare
// without regard to case, and a port equal to the default matches an address given without one.
TEST(FavoriteList, AddTellsAddedListedFullAndRefusedInThatOrder) {
    struct Case {
        FavoriteList list;
        const char* address;
        int32_t result;
        const char* message;
    };
    FavoriteList one;
    // The stored text keeps its case, as the last check shows.
    one.add("home", "GAME.Example", 28960);
    Case cases[] = {
        {{}, "10.0.0.1", 1, "@EXE_FAVORITEADDED"},
        {one, "game.example:28960", 0, "@EXE_FAVORITEINLIST"},
        {one, "game.EXAMPLE", 0, "@EXE_FAVORITEINLIST"},
        {one, "game.example:28961", 1, "@EXE_FAVORITEADDED"},
        {favorites_test::fullList(), "10.9.9.9", -1, "@EXE_FAVORITELISTFULL"},
        {favorites_test::fullList(), "10.0.0.3:28960", 0, "@EXE_FAVORITEINLIST"},
        {favorites_test::fullList(), "bad host", -2, "@EXE_BADSERVERADDRESS"},
        {{}, "h:0", -2, "@EXE_BADSERVERADDRESS"},
        {{}, "h\n", -2, "@EXE_BADSERVERADDRESS"},
    };
    for (Case& c : cases) {
        // The copy goes to favoriteMessage, which must leave the same entries that add left in the
        // case's own list.
        FavoriteList copy = c.list;
        const size_t before = c.list.entries.size();
        EXPECT_EQ(c.list.add("name", c.address, 28960), c.result) << c.address;
        EXPECT_EQ(c.list.entries.size(), before + (c.result == 1 ? 1 : 0)) << c.address;
        EXPECT_EQ(favoriteMessage(copy, "name", c.address, 28960), c.message) << c.address;
        EXPECT_EQ(copy.entries, c.list.entries) << c.address;
        // A listed or newly added address is contained; a refused one, full or bad, is not.
        EXPECT_EQ(c.list.contains(c.address, 28960), c.result >= 0) << c.address;
    }
    EXPECT_EQ(one.entries, (std::vector<Favorite>{{"home", "GAME.Example"}}));
}

// An empty name is reported even though the address is valid.
TEST(FavoriteList, MessagesForEmptyNamesAndAddressesAddNothing) {
    FavoriteList list;
    EXPECT_EQ(favoriteMessage(list, "", "10.0.0.1", 28960), "@EXE_FAVORITENAMEEMPTY");
    EXPECT_EQ(favoriteMessage(list, "a", "", 28960), "@EXE_FAVORITEADDRESSEMPTY");
    EXPECT_TRUE(list.entries.empty());
}

// parse replaces what the list held, so the entry "stale" is gone afterwards.
TEST(FavoriteList, FormatAndParseRoundTrip) {
    FavoriteList list;
    list.add("A", "1.2.3.4", 28960);
    list.add("B", "h:28961", 28960);
    const std::string text = list.format();
    EXPECT_EQ(text, "1.2.3.4\tA\nh:28961\tB\n");
    FavoriteList again;
    again.add("stale", "9.9.9.9", 28960);
    again.parse(text, 28960);
    EXPECT_EQ(again.entries, list.entries);
}

// Lines without a tab, repeats of an earlier address (":28960" is the default port), bad hosts and
// empty addresses are skipped. The name is everything after the first tab, a trailing "\r"
// included, and a last line without a line feed still counts.
TEST(FavoriteList, ParseKeepsTheValidFirstEntries) {
    FavoriteList list;
    list.parse("no tab here\n"
               "1.2.3.4\tfirst\tpart two\n"
               "1.2.3.4:28960\tdouble\n"
               "bad host\tx\n"
               "\tempty address\n"
               "h\twindows\r\n"
               "last\tno line feed",
               28960);
    EXPECT_EQ(list.entries, (std::vector<Favorite>{
                                {"first\tpart two", "1.2.3.4"}, {"windows\r", "h"}, {"no line feed", "last"}}));

    std::string many;
    // 130 lines, but only the first kMaxFavorites are kept, ending at 10.0.1.127.
    for (int i = 0; i < 130; ++i) many += "10.0.1." + std::to_string(i) + "\tx\n";
    list.parse(many, 28960);
    ASSERT_EQ(list.entries.size(), kMaxFavorites);
    EXPECT_EQ(list.entries.back().address, "10.0.1.127");
}

// add turns the line feed into a space, so parsing the formatted text gives back equal entries.
TEST(FavoriteList, ALineFeedInANameCannotBreakTheFile) {
    FavoriteList list;
    ASSERT_EQ(list.add("two\nlines", "10.0.0.1", 28960), 1);
    EXPECT_EQ(list.format(), "10.0.0.1\ttwo lines\n");
    FavoriteList again;
    again.parse(list.format(), 28960);
    EXPECT_EQ(again.entries, list.entries);
}

// Unlike add, remove matches the stored text as written: "game.example:28960" does not match the
// stored "Game.Example", even though the port is the default.
TEST(FavoriteList, RemoveComparesTheStoredTextIgnoringCase) {
    struct Case {
        const char* address;
        bool removed;
    };
    const Case cases[] = {{"game.example", true}, {"GAME.EXAMPLE", true}, {"game.example:28960", false}, {"x", false}};
    for (const Case& c : cases) {
        FavoriteList list;
        list.add("a", "10.0.0.1", 28960);
        list.add("b", "Game.Example", 28960);
        list.add("c", "game.example:28961", 28960);
        EXPECT_EQ(list.remove(c.address), c.removed) << c.address;
        EXPECT_EQ(list.entries.size(), c.removed ? 2u : 3u) << c.address;
        EXPECT_EQ(list.contains("game.example", 28960), !c.removed) << c.address;
    }
}
