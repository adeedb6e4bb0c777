/*
 * Builds the dialog a client shows when its connection fails or ends: always pending and
 * multiplayer, titled as a notice or an error, with the reason passed through printMessageText.
 */
#include "netgame/error_dialog.hpp"

#include "game/hud/message_text.hpp"

#include "util/ascii.hpp"

namespace tlm::netgame {

namespace {

bool ordinaryReason(std::string_view reason) {
    // Compared ignoring ASCII case, so any casing of these three reasons counts as ordinary.
    for (std::string_view notice : {"EXE_SERVER_DISCONNECTED", "EXE_DISCONNECTED", "EXE_SERVERISFULL"})
        if (util::equalsIgnoreAsciiCase(reason, notice)) return true;
    return false;
}

}  // namespace

ErrorDialog errorDialog(bool serverEnded, std::string_view reason) {
    ErrorDialog dialog;
    dialog.title = serverEnded || ordinaryReason(reason) ? "MENU_NOTICE" : "MENU_ERROR";
    dialog.message = game::printMessageText(reason);
    dialog.multiplayer = true;
    dialog.pending = true;
    return dialog;
}

}  // namespace tlm::netgame
