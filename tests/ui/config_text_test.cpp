// The set and seta lines of a profile's config text.

#include "ui/config_text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace config_text_test {

TEST(ConfigText, SetLinesWithQuotesAndBlanks) {
    const auto settings = tlm::ui::parseConfig(
        "seta name \"\"Bob\"\"\r\n"
        "SET   snd_volume    5   \n"
        "bind w +forward\n"
        "seta empty\n"
        "seta quote \"\n"
        "set Name second\n"
        "set name third");
    // Keys keep their case, so Name and name stay separate, and a later set replaces an earlier
    // one (name ends as third). A bare seta stores an empty value, a lone quote is kept as the
    // value, and bind lines add nothing.
    const std::map<std::string, std::string> expected = {
        {"Name", "second"}, {"name", "third"}, {"quote", "\""}, {"snd_volume", "5"}, {"empty", ""}};
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(tlm::ui::parseConfig("").empty());
}

TEST(ConfigText, BindLineAndSpacedSet) {
    EXPECT_TRUE(tlm::ui::parseConfig("bind w \"+forward\"\n").empty());
    // Upper-case SET, runs of spaces and a trailing space still give x = 5.
    EXPECT_EQ(tlm::ui::parseConfig("SET  x   5 ").at("x"), "5");
}

}  // namespace config_text_test
