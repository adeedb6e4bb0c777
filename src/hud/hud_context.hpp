#pragma once

// What the HUD pass reads and keeps between frames. The client holds one for the run and
// fills it; tests fill it by hand.

#include "assets/font.hpp"
#include "game/hud/screen_message.hpp"
#include "game/mp/chat.hpp"
#include "hud/hud_inputs.hpp"
#include "util/clock.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
struct Menu;
struct Item;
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
    // Stamped by the client's player frame.
    int64_t activityAt = 0;
    int64_t weaponAt = 0;
    int64_t healthAt = 0;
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
    bool drawnLog = false;        // TLM_HUD_DRAWN: the client prints the pieces each change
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

// A subtitle of a spoken line, on the wall clock.
struct Subtitle {
    std::string text;        // a localization key or the text
    uint64_t startedAt = 0;  // ns
    float duration = 0.0f;   // seconds
};

// The chat line the player types.
struct ChatField {
    bool typing = false;
    bool team = false;
    std::string text;
};

// The scoreboard between frames.
struct ScoreboardState {
    int32_t scroll = 0;     // reset when the board opens
    int32_t firstTeam = 2;  // drawn first on equal scores
    bool shown = false;     // in the previous frame
    int64_t hideStartMs = -1000000;
    std::string scoresText;  // the server's last reply
    int64_t lastRequestMs = -1000000;
    int32_t levelSerial = -1;  // level counter at the last request
};

// What the HUD needs of a connection to a remote server (while remoteConnection is set).
struct HudNetwork {
    int32_t clientNumber = 0;  // our number on the server
    std::string serverInfo;
    std::string serverAddress;  // as the player would type it
    // Name and team of a client in the newest snapshot; false when it has none.
    std::function<bool(int32_t client, std::string& name, int32_t& team)> clientInfo;
    // Queues a reliable command to the server.
    std::function<void(const std::string&)> sendReliable;
};

// Menus and items of the HUD menus; null when not loaded.
struct HudMenuItems {
    const ui::Menu* compass = nullptr;
    const ui::Menu* objectiveInfo = nullptr;
    const ui::Item* objectiveCheckbox = nullptr;
    const ui::Item* objectiveHeader = nullptr;
    const ui::Item* deathQuote = nullptr;
};

struct HudContext {
    // Null when no level is loaded. Read only; the crosshair trace takes it non-const.
    game::World* world = nullptr;
    float frameFraction = 0.0f;          // interpolation fraction of the drawn frame
    std::function<std::string(const std::string&)> settings;  // text of a client setting, empty when unset
    const assets::Localization* localization = nullptr;
    FontCache fonts;
    // "$alias" (lower case) to material name, from the level's "maps/<map>.csv".
    std::map<std::string, std::string> materialAliases;
    // Material name to texture index; 0 (white) when missing.
    std::function<int32_t(const std::string&)> materialTexture;
    // Whether "materials/<name>" is in the files, by name; each name is looked up once a run.
    std::map<std::string, bool> materialFiles;
    std::function<uint64_t()> ticksMs = &util::ticksMs;  // the wall clock, in ms
    std::function<uint64_t()> ticksNs = &util::ticksNs;  // the same in ns
    HudTimers timers;
    bool objectivesShown = false;     // the objectives list is up: the scores key is held
    int64_t objectivesChangedAt = 0;  // view time of its last change; 0 before the first
    ui::MenuStack* menus = nullptr;  // the open menus, when any
    int32_t frameRate = 0;
    bool remoteConnection = false;
    bool intermission = false;  // written by the pass in a local multiplayer world
    float lastScreenHeight = 480.0f;
    size_t lastQuadCount = 0;  // the last frame's quads: the next frame reserves as many at once
    std::vector<std::string> drawnPieces;  // the pieces of the last frame that drew anything, in order
    HudSwitches switches;
    ScreenFade fade;

    std::vector<game::ScreenMessage> messages;  // oldest first
    std::vector<Subtitle> subtitles;            // oldest first: the sound hook appends, the pass expires
    int64_t centrePrintAt = -1;  // view time it arrived; negative: none
    std::string centrePrintText;
    int32_t crosshairClient = -1;  // last client found under the crosshair
    int64_t crosshairAt = -1;      // view time it was found; negative: never
    game::MpChatBuffer chat;
    ChatField chatField;
    ScoreboardState scoreboard;
    bool showScores = false;       // the scores key is held
    int64_t scoresReleasedAt = 0;  // view time of its last release
    int64_t deathTime = 0;         // view time of the local player's death; 0 while alive
    int32_t levelCounter = 0;      // one more at every level change
    HudNetwork network;
    HudMenuItems hudMenus;
    HudPlayerInputs player;
    HudViewInputs view;
    MenuPaintInputs menuInputs;
};

}  // namespace tlm::hud
