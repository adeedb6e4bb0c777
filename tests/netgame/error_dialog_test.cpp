// The dialog of a failed or ended connection: its title and marked message.

#include "netgame/error_dialog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace error_dialog_test {

// Each case pairs who ended the connection and the reason with the expected title and message:
// here the uppercase EXE_ reasons gain the leading mark byte, a reason already marked is not
// marked twice, and the lowercase, server-ended and free-text reasons pass through unchanged.
TEST(ErrorDialog, TitleFollowsWhoEndedAndWhy) {
    struct Case {
        bool serverEnded;
        std::string reason;
        std::string title;
        std::string message;
    };
    // MENU_ERROR goes to the bad server address and bad map name reasons, MENU_NOTICE to all the
    // others.
    const std::vector<Case> cases = {
        {false, "exe_serverisfull", "MENU_NOTICE", "exe_serverisfull"},
        {false, "EXE_DISCONNECTED", "MENU_NOTICE", "\x14" "EXE_DISCONNECTED"},
        {false, "EXE_SERVER_DISCONNECTED", "MENU_NOTICE", "\x14" "EXE_SERVER_DISCONNECTED"},
        {false, "EXE_BADSERVERADDRESS", "MENU_ERROR", "\x14" "EXE_BADSERVERADDRESS"},
        {false, "\x14" "EXE_BADSERVERADDRESS", "MENU_ERROR", "\x14" "EXE_BADSERVERADDRESS"},
        {true, "Kicked by the admin", "MENU_NOTICE", "Kicked by the admin"},
        {false, "bad map name from server: ../x", "MENU_ERROR", "bad map name from server: ../x"},
    };
    // Every dialog, whichever side ended the connection and whatever its title, must come back
    // flagged multiplayer and pending.
    for (const auto& c : cases) {
        const auto dialog = tlm::netgame::errorDialog(c.serverEnded, c.reason);
        EXPECT_EQ(dialog.title, c.title) << c.reason;
        EXPECT_EQ(dialog.message, c.message) << c.reason;
        EXPECT_TRUE(dialog.multiplayer);
        EXPECT_TRUE(dialog.pending);
    }
}

}  // namespace error_dialog_test
