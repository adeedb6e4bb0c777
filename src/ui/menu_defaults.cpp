/*
 * Answers the default text of a setting, first from fixed mission names and then from a table
 * searched ignoring ASCII case. The other helpers build on that or on the environment's slots: the
 * dynamic-light limit is read from a settings map with the table as fallback, a menu-only setting
 * is derived from the mouse pitch, and cheat commands are mapped to small numbers.
 */
#include "ui/menu_defaults.hpp"

#include <algorithm>
#include <cstdlib>

#include "util/ascii.hpp"

namespace tlm::ui {

// Searched front to back by registeredDefault, so when two entries differ only in ASCII case the
// earlier one answers.
const std::array<std::pair<std::string_view, std::string_view>, 46> kRegisteredDefaults = {{
    {"ai_corpseCount", "20"},
    {"cg_drawCrosshair", "1"},
    {"cg_subtitles", "1"},
    {"cg_subtitleMinTime", "3"},
    {"cg_subtitleWidthStandard", "80"},
    {"cg_subtitleWidthWidescreen", "80"},
    {"cg_subtitlePosX", "120"},
    {"cg_subtitlePosY", "400"},
    {"cg_subtitleCharHeight", "12"},
    {"cg_drawpaused", "1"},
    {"con_subtitleScale", "1"},
    {"cg_blood", "1"},
    {"ui_multiplayer", "0"},
    {"cg_hudGrenadeIconInScope", "0"},
    {"cg_drawHealth", "0"},
    {"tlm_cheats", "0"},
    {"tlm_showFps", "0"},
    {"tlm_hitMarker", "0"},
    {"monkeytoy", "1"},
    {"cl_freelook", "1"},
    {"m_filter", "0"},
    {"m_forward", "0.25"},
    {"m_side", "0.25"},
    {"cl_yawspeed", "140"},
    {"cl_pitchspeed", "140"},
    {"cl_anglespeedkey", "1.5"},
    {"cl_mouseAccel", "0"},
    {"cl_showmouserate", "0"},
    {"r_inGameVideo", "1"},
    {"sensitivity", "5"},
    {"m_pitch", "0.022"},
    {"snd_volume", "1"},
    {"r_picmip", "0"},
    {"r_picmip_bump", "0"},
    {"r_picmip_spec", "0"},
    {"r_picmip_manual", "0"},
    {"r_texturemode", "bilinear"},
    {"r_aspectratio", "auto"},
    {"r_rendererpreference", "none"},
    {"r_zfeather", "1"},
    {"r_depthprepassmodels", "0"},
    {"r_swapinterval", "1"},
    {"r_aasamples", "4"},
    {"r_dlightlimit", "4"},
    {"r_gamma", "1"},
    {"r_ignorehwgamma", "0"},
}};

std::string registeredDefault(std::string_view name) {
    if (name == "mis_none") return "0";
    // Mission names are matched exactly, not ignoring case. i is zero-padded to two digits, so i =
    // 3 builds "mis_03" and i = 10 builds "mis_10".
    for (int i = 1; i <= 10; ++i) {
        if (name == (i < 10 ? "mis_0" : "mis_") + std::to_string(i)) return "0";
    }
    // The difficulty default is a run of 50 '0' characters, not a single digit.
    if (name == "mis_difficulty") return std::string(50, '0');
    for (const auto& [setting, value] : kRegisteredDefaults) {
        if (util::equalsIgnoreAsciiCase(setting, name)) return std::string(value);
    }
    // An unknown name gives empty text.
    return {};
}

int dlightLimitFrom(const std::map<std::string, std::string>& settings) {
    // std::map lookups are case-sensitive, so the capitalised key wins when both spellings are
    // present.
    auto found = settings.find("r_dlightLimit");
    if (found == settings.end())
        found = settings.find("r_dlightlimit");
    const std::string text = found != settings.end() ? found->second : registeredDefault("r_dlightLimit");
    // atoi gives 0 on non-numeric text, and the result is then clamped: "40" gives 32, "-3" gives
    // 0, and the table default "4" gives 4.
    return std::clamp(std::atoi(text.c_str()), 0, 32);
}

void initUiCvars(MenuEnv& env) {
    const std::string pitch = env.getSetting("m_pitch");
    // Only a non-empty, negative pitch such as "-0.022" gives "1"; empty text counts as not
    // inverted.
    env.setSetting("ui_mousePitch", !pitch.empty() && util::textToFloat(pitch) < 0 ? "1" : "0");
}

int cheatKeyFromCommand(std::string_view command) {
    // Lowering first makes the match ignore ASCII case.
    const std::string lower = util::asciiLower(command);
    if (lower == "tlm_fullbright") return 1;
    if (lower == "tlm_godmode") return 2;
    if (lower == "tlm_noclip") return 3;
    return 0;
}

}  // namespace tlm::ui
