/*
 * Reads the HUD switches from environment variables: the boolean flags depend only on whether a
 * variable is set, and the two optional strings keep its value.
 */
#include "hud/hud_context.hpp"

#include <cstdlib>

namespace tlm::hud {

namespace {

// A variable that is set but empty still counts as present.
std::optional<std::string> envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

HudSwitches readHudSwitches() {
    HudSwitches s;
    s.noHud = envText("TLM_NO_HUD").has_value();
    s.hudFaded = envText("TLM_HUD_FADED").has_value();
    s.boldMessage = envText("TLM_BOLD_MESSAGE");
    s.hintLog = envText("TLM_HINT_LOG").has_value();
    s.damageTrace = envText("TLM_DAMAGE_TRACE").has_value();
    s.hudText = envText("TLM_HUD_TEXT");
    s.drawnLog = envText("TLM_HUD_DRAWN").has_value();
    return s;
}

}  // namespace tlm::hud
