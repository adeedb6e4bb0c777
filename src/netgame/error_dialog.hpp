#pragma once

// The client's dialog for a failed or ended connection.

#include <string>
#include <string_view>

namespace tlm::netgame {

struct ErrorDialog {
    std::string title;    // a localization key
    std::string message;  // the reason, marked when it is a key
    bool multiplayer = false;  // shown over the multiplayer menus
    bool pending = false;
};

// "MENU_NOTICE" when the server ended the connection or for the three ordinary reasons,
// else "MENU_ERROR".
ErrorDialog errorDialog(bool serverEnded, std::string_view reason);

}  // namespace tlm::netgame
