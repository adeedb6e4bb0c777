// Printed messages that are localization keys get their mark.

#include "game/hud/message_text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace message_text_test {

// printMessageText adds the '\x14' prefix only when the text before any \x15 has an underscore and
// no hyphen. So "GAMEOVER" and "EXE_BAD-NAME" stay as they are, "_" alone qualifies, and an empty
// first part, as in "" or "\x15EXE_X", never does.
TEST(PrintMessageText, MarksOnlyKeys) {
    struct Case {
        std::string message;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"GAME_OVER", true},
        {"Game over", false},
        {"GAMEOVER", false},
        {std::string("EXE_X\x15") + "extra text", true},
        {std::string("\x15") + "EXE_X", false},
        {"", false},
        {"EXE_BAD-NAME", false},
        {"_", true},
    };
    // The expected value is the message itself, with '\x14' put in front only for the cases marked
    // true.
    for (const auto& c : cases)
        EXPECT_EQ(tlm::game::printMessageText(c.message), c.marked ? '\x14' + c.message : c.message) << c.message;
}

}  // namespace message_text_test

namespace message_text_test {

// Only the keys in the table have a translation.
tlm::game::LocalizeLookup lookupIn(const std::map<std::string, std::string>& table) {
    // The lambda holds the table by reference, so the lookup must not outlive it. A found key
    // gives a pointer into the map, and an unknown key gives nullptr.
    return [&table](const std::string& key) -> const std::string* {
        const auto it = table.find(key);
        return it == table.end() ? nullptr : &it->second;
    };
}

// The first piece is looked up whole ("WHOLE"). A piece after \x14 is looked up, and one after
// \x15 is taken as is. Each later piece fills &&1, then &&2, in turn ("&&2 &&1\x14a\x14b" gives "b
// a"), or is appended when there is no placeholder ("plainmore"). A \x16 piece follows the one
// before it: "GREET\x14Bob\x16Bob" gives Robert twice, "GREET\x1fBob\x16Bob" gives Bob twice.
// Empty pieces vanish, and keys with no entry stay as written.
TEST(LocalizeTextMessage, PiecesFlagsAndPlaceholders) {
    const std::map<std::string, std::string> table = {{"B", "x"}, {"Bob", "Robert"}, {"GREET", "Hi &&1 and &&2"},
                                                      {"WHOLE", "translated"}};
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"A\x14" "B", "Ax"},
        {"Hello &&1\x15" "Bob", "Hello Bob"},
        {"&&2 &&1\x14" "a\x14" "b", "b a"},
        {"WHOLE", "translated"},
        {"whole", "whole"},
        {"GREET\x14" "Bob\x16" "Bob", "Hi Robert and Robert"},
        {"GREET\x1f" "Bob\x16" "Bob", "Hi Bob and Bob"},
        {"GREET\x15" "Bob\x14" "Bob", "Hi Bob and Robert"},
        {"\x14\x14" "B\x15\x15", "x"},
        {"", ""},
        {"\x14\x15\x16\x1f", ""},
        {"plain\x15" "more", "plainmore"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tlm::game::localizeTextMessage(c.text, lookupIn(table)), c.expected) << c.text;
    // With a default-constructed lookup nothing is translated; the pieces are only joined.
    EXPECT_EQ(tlm::game::localizeTextMessage("B\x14" "B", {}), "BB") << "no lookup translates nothing";
}

// The label's first &&1 takes the text, and a label without one gets the text appended. Either
// side may be empty, and a second &&1 stays literal.
TEST(HudElemText, LabelAndText) {
    struct Case {
        std::string label;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Score: &&1", "10", "Score: 10"},
        {"Score: ", "10", "Score: 10"},
        {"", "10", "10"},
        {"Label", "", "Label"},
        {"&&1 and &&1", "x", "x and &&1"},
    };
    for (const Case& c : cases) EXPECT_EQ(tlm::game::hudElemText(c.label, c.text), c.expected) << c.label;
    // A result built from a label is cut to 255 characters: "L" plus 300 'a' keeps the "L" and 254
    // 'a'.
    const std::string longText = tlm::game::hudElemText("L&&1", std::string(300, 'a'));
    EXPECT_EQ(longText.size(), 255u);
    EXPECT_EQ(longText.substr(0, 2), "La");
    EXPECT_EQ(tlm::game::hudElemText("", std::string(300, 'a')).size(), 300u) << "a lone text is not cut";
}

}  // namespace message_text_test
