#pragma once

// What the HUD pass reads and keeps between frames. The client holds one for the run and
// fills it; tests fill it by hand.

#include "assets/font.hpp"
#include "util/clock.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tlm::assets {
class Localization;
}
namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class World;
}
namespace tlm::ui {
class MenuStack;
}

namespace tlm::hud {

// View times (ms, 0 = never) of HUD activity, and the health bar's state.
struct HudTimers {
    int64_t compassShownAt = 0;
    int64_t ammoShownAt = 0;
    int64_t weaponNameShownAt = 0;
    int64_t lowClipFlashAt = 0;
    int64_t stanceShownAt = 0;
    int64_t offhandShownAt = 0;
    int64_t stanceChangedAt = 0;
    int64_t healthBarShownAt = 0;
    int64_t healthTrailHold = 0;
    int64_t healthFlashAt = 0;
    int64_t healthBarLastAt = 0;
    float healthTrail = 0.0f;
    int32_t lastStance = 0;
};

// The HUD's environment switches, read once at start-up.
struct HudSwitches {
    bool noHud = false;           // TLM_NO_HUD: a one-shot view is drawn without the pass
    bool hudFaded = false;        // TLM_HUD_FADED: activity times are not refreshed
    std::optional<std::string> boldMessage;  // TLM_BOLD_MESSAGE
    bool hintLog = false;         // TLM_HINT_LOG
    bool damageTrace = false;     // TLM_DAMAGE_TRACE
    std::optional<std::string> hudText;  // TLM_HUD_TEXT: the banner's text or key
};

// Reads the switches from the environment.
HudSwitches readHudSwitches();

// The screen fade: alphas 0..1, times in ms.
struct ScreenFade {
    float target = 0.0f;
    float current = 0.0f;
    int32_t start = 0;
    int32_t duration = 0;
    uint64_t lastTick = 0;  // wall-clock ms of the last step
};

// A cached font with a first-glyph index per byte code.
struct HudFont {
    assets::Font font;
    std::array<int16_t, 256> index{};  // -1: no glyph

    explicit HudFont(assets::Font f);
    const assets::FontGlyph* glyph(unsigned char code) const {
        const int16_t i = index[code];
        return i < 0 ? nullptr : &font.glyphs[static_cast<size_t>(i)];
    }
};

// Fonts by exact name; an entry that failed to load stays empty for the run.
struct FontCache {
    const fs::Vfs* vfs = nullptr;
    std::string language;
    std::map<std::string, std::optional<HudFont>> entries;
};

struct HudContext {
    const game::World* world = nullptr;  // null when no level is loaded
    float frameFraction = 0.0f;          // interpolation fraction of the drawn frame
    std::function<std::string(const std::string&)> settings;  // text of a client setting, empty when unset
    const assets::Localization* localization = nullptr;
    FontCache fonts;
    // "$alias" (lower case) to material name, from the level's "maps/<map>.csv".
    std::map<std::string, std::string> materialAliases;
    // Material name to texture index; 0 (white) when missing.
    std::function<int32_t(const std::string&)> materialTexture;
    std::function<uint64_t()> ticksMs = &util::ticksMs;  // the wall clock, in ms
    HudTimers timers;
    bool objectivesShown = false;
    int64_t objectivesChangedAt = 0;
    const ui::MenuStack* menus = nullptr;  // the open menus, when any
    int32_t frameRate = 0;
    bool remoteConnection = false;
    bool intermission = false;  // written by the pass in a local multiplayer world
    float lastScreenHeight = 480.0f;
    HudSwitches switches;
    ScreenFade fade;
};

}  // namespace tlm::hud
