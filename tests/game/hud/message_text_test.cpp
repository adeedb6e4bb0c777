// Printed messages that are localization keys get their mark.

#include "game/hud/message_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message_text_test {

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
    for (const auto& c : cases)
        EXPECT_EQ(tlm::game::printMessageText(c.message), c.marked ? '\x14' + c.message : c.message) << c.message;
}

}  // namespace message_text_test
