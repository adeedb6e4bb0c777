/*
 * Connects the menu system to the client's state. It routes menu responses to the local world or
 * the server, plays menu sounds and keeps one looping voice, rebinds keys, builds display-mode
 * value lists and measures item text. It also serves the owner-drawn multiplayer browser items.
 * The owner-draw text and key handlers share ids 220 (net source), 245 (gametype) and 253
 * (join-gametype filter) and read and write the same settings, so a key step changes what the next
 * text call shows. refreshLanList rescans the browser and stamps `menuData.refreshTimes`, which id
 * 247 formats.
 */
#include "client/menus/menu_env.hpp"

#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/menus/profile_keys.hpp"
#include "client/state/client_app.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_header.hpp"
#include "game/save/save_names.hpp"
#include "hud/hud_text.hpp"
#include "net/address.hpp"
#include "platform/window.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>

namespace tlm::client {

namespace {

// The number of consecutive configstrings after kScriptMenuConfigstrings that are searched for a
// menu name while connected.
constexpr int32_t kScriptMenuSlots = 32;

}  // namespace

int menuNetSource(const ClientApp& app) { return util::textToInt(getSetting(app, "ui_netSource")); }

// There are three routes. A single-player world answers by precached-menu index, and every index
// whose name matches gets the response. A connected client sends one reliable command for the
// first slot naming the menu. A multiplayer world without a client answers locally for the local
// client. Without a world nothing happens.
void sendMenuResponse(ClientApp& app, const std::string& menu, const std::string& response) {
    game::World* world = app.world.world.get();
    if (!world) return;
    if (!world->isMultiplayer()) {
        const std::vector<std::string>& menus = world->ui.precachedMenus;
        for (size_t i = 0; i < menus.size(); ++i)
            if (menus[i] == menu) world->menuResponse(static_cast<int32_t>(i), response);
        return;
    }
    // When connected, a menu name that no slot carries is dropped without falling back to the
    // world.
    if (net::GameClient* client = app.connection.client.get()) {
        for (int32_t i = 0; i < kScriptMenuSlots; ++i) {
            const auto it = client->configstrings.find(kScriptMenuConfigstrings + i);
            if (it == client->configstrings.end() || it->second != menu) continue;
            // For example, serverId 7, slot 3 and response "axis" give "mr 7 3 axis".
            client->addReliableCommand("mr " + std::to_string(client->serverId) + " " + std::to_string(i) + " " +
                                       response);
            return;
        }
        return;
    }
    game::mpMenuResponse(*world, world->mpState->localClient, menu, response);
}

void playMenuSound(ClientApp& app, const std::string& alias) {
    if (app.sound.mixer) app.sound.mixer->play(alias);
}

// Only one loop plays: a running voice is stopped before the new one starts. Voice 0 means no
// loop, so a failed play leaves nothing to stop later.
void startMenuSoundLoop(ClientApp& app, const std::string& alias) {
    if (!app.sound.mixer) return;
    int32_t& voice = app.menuData.loopVoice;
    if (voice != 0) app.sound.mixer->stop(voice);
    voice = app.sound.mixer->play(alias);
    std::printf("menu loop %s %s\n", alias.c_str(), voice != 0 ? "started" : "not started");
}

void stopMenuSoundLoop(ClientApp& app) {
    int32_t& voice = app.menuData.loopVoice;
    // The voice is reset to 0 even without a mixer, so a later start never stops a stale id.
    if (voice != 0 && app.sound.mixer) app.sound.mixer->stop(voice);
    voice = 0;
}

bool menuInGame(const ClientApp& app) {
    return worldIsMultiplayer(app) || util::textToInt(getSetting(app, "cl_paused")) != 0;
}

// Rejects empty names and names saveFileName refuses. It then needs exactly kSaveHeaderSize bytes
// from "<name>.svg"; a missing or short file gives false before the header check.
bool lastSaveLoadable(const ClientApp& app) {
    const std::string name = getSetting(app, "sv_lastSaveGame");
    if (name.empty() || ui::saveFileName(name, false).empty()) return false;
    std::ifstream in(app.ui.saveFolder / (name + ".svg"), std::ios::binary);
    std::array<uint8_t, ui::kSaveHeaderSize> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) return false;
    return ui::saveHeaderLoadable(header);
}

void bindKeyFromMenu(ClientApp& app, const std::string& command, const std::string& key) {
    app.input.keys.rebind(command, key);
    // Marking the profile dirty gets the new binding saved. A running world's campaign receives
    // the bindings reversed into command-to-keys form.
    app.profile.dirty = true;
    if (game::World* world = app.world.world.get())
        world->campaign.keyBindings = reverseKeyBindings(app.input.keys.bindings);
}

std::vector<std::string> displayModeTexts(const std::vector<platform::DisplayMode>& modes, const std::string& setting) {
    std::vector<std::string> texts;
    // Any setting other than "r_mode" or "r_displayRefresh" yields an empty list.
    const bool sizes = setting == "r_mode";
    if (!sizes && setting != "r_displayRefresh") return texts;
    for (const platform::DisplayMode& mode : modes) {
        char buffer[64];
        if (sizes)
            std::snprintf(buffer, sizeof buffer, "%dx%d", mode.width, mode.height);
        else
            std::snprintf(buffer, sizeof buffer, "%d Hz", static_cast<int>(mode.refreshHz + 0.5));
        // Duplicates are dropped and first-seen order is kept: 1920x1080 at 60 and 144 Hz give one
        // "1920x1080".
        if (std::find(texts.begin(), texts.end(), buffer) == texts.end()) texts.emplace_back(buffer);
    }
    return texts;
}

std::vector<std::string> settingValueList(const std::string& setting) {
    if (setting != "r_mode" && setting != "r_displayRefresh") return {};
    return displayModeTexts(platform::displayModes(), setting);
}

// The match is exact and case-sensitive; an unknown name gets 0, the same number as "english".
int languageIndex(const std::string& language) {
    static constexpr std::array<const char*, 13> kLanguages = {"english", "french",  "german",    "italian", "spanish",
                                                               "british", "russian", "polish",    "korean",  "taiwanese",
                                                               "japanese", "chinese", "thai"};
    for (size_t i = 0; i < kLanguages.size(); ++i)
        if (language == kLanguages[i]) return static_cast<int>(i);
    return 0;
}

float itemTextWidth(ClientApp& app, const ui::Item& item) {
    const hud::HudFont* font = hud::fontForScale(app.hud, item.textScale, item.textFont);
    if (!font || font->font.pixelHeight <= 0) return 0.0f;
    const std::string text = hud::localizeKey(app.hud, item.text);
    // Glyph advances are in font pixels and are scaled by textScale*48/pixelHeight. With textScale
    // 0.5 and pixelHeight 24 the scale is 1, so an advance of 10 adds 10. Bytes without a glyph
    // add nothing.
    const float scale = item.textScale * 48.0f / static_cast<float>(font->font.pixelHeight);
    float width = 0.0f;
    for (unsigned char c : text)
        if (const assets::FontGlyph* glyph = font->font.find(c)) width += static_cast<float>(glyph->advance) * scale;
    return width;
}

std::string ownerDrawText(ClientApp& app, int id) {
    // Every owner-draw text is empty outside the multiplayer menus.
    if (!app.ui.multiplayer) return {};
    const ui::MpServerSetup& setup = app.menuData.serverSetup;
    switch (id) {
    case 220:
        return ui::mpNetSourceLabel(menuNetSource(app));
    case 245:
        return setup.gametypeLabel(settingGetter(app));
    case 247: {
        // The net source is masked to 0..3 to index the refresh times; a stamp of 0 means the
        // source was never refreshed, so the text is empty.
        const int64_t stamp = app.menuData.refreshTimes[static_cast<size_t>(menuNetSource(app) & 3)];
        if (stamp == 0) return {};
        const std::time_t time = static_cast<std::time_t>(stamp);
        std::tm local{};
        localtime_r(&time, &local);
        char date[32];
        // The stamp is formatted as day-month-year hours:minutes in local time and replaces the
        // first "&&1" of the localized string. When no localization exists, the key itself is the
        // template.
        std::strftime(date, sizeof date, "%d-%m-%Y %H:%M", &local);
        const std::string* found = app.ui.strings.find("EXE_REFRESHTIME");
        std::string text = found ? *found : "EXE_REFRESHTIME";
        const size_t mark = text.find("&&1");
        if (mark != std::string::npos) text.replace(mark, 3, date);
        return text;
    }
    case 253: {
        // A value of 0 means all gametypes; values 1..N pick gametype N-1's label. Anything
        // outside that range also shows "EXE_ALL".
        const int joined = util::textToInt(getSetting(app, "ui_joinGametype"));
        if (joined >= 1 && joined <= static_cast<int>(setup.gametypes.size()))
            return setup.gametypes[static_cast<size_t>(joined - 1)].label;
        return "EXE_ALL";
    }
    default:
        return {};
    }
}

bool ownerDrawKey(ClientApp& app, int id, int step) {
    if (!app.ui.multiplayer) return false;
    MenuData& data = app.menuData;
    switch (id) {
    case 220: {
        // The internet source (1) refreshes the browser directly, with no extra addresses and no
        // refresh stamp. Every other source goes through refreshLanList, which adds the favourites
        // and TLM_LAN_EXTRA and stamps the time.
        const int source = ui::mpCycleNetSource(menuNetSource(app), step);
        setSetting(app, "ui_netSource", std::to_string(source));
        if (source == 1) {
            data.browser.source = 1;
            data.browser.refresh(static_cast<int64_t>(util::ticksMs()), {});
        } else {
            refreshLanList(app);
        }
        return true;
    }
    case 245: {
        const int row = data.serverSetup.cycleGametype(step, settingGetter(app), settingSetter(app));
        // cycleGametype returns the map row to select, or a negative value for none; the map
        // list's selection then follows the gametype.
        if (row >= 0 && app.ui.stack) app.ui.stack->setFeederSelection(kMapList, row);
        return true;
    }
    case 253: {
        const int count = static_cast<int>(data.serverSetup.gametypes.size()) + 1;
        const int joined = util::textToInt(getSetting(app, "ui_joinGametype"));
        // Wraps over gametypes plus one slot for "all". With 3 gametypes, count is 4: joined 0
        // with step -1 gives 3, and joined 3 with step +1 gives 0. The second modulo keeps the
        // result non-negative when a step is below -count.
        const int next = ((count + step + joined) % count + count) % count;
        setSetting(app, "ui_joinGametype", std::to_string(next));
        return true;
    }
    default:
        return false;
    }
}

// Only 220 and 253 are selectable; 245 still handles keys in ownerDrawKey.
bool ownerDrawSelectable(const ClientApp& app, int id) { return app.ui.multiplayer && (id == 220 || id == 253); }

bool ownerDrawVisible(const ClientApp& app, int flags) { return ui::mpOwnerDrawFlagShown(flags, menuNetSource(app)); }

void refreshLanList(ClientApp& app) {
    const int source = menuNetSource(app);
    std::vector<net::NetAddress> extras;
    // TLM_LAN_EXTRA adds one extra address, using the default server port when none is given; an
    // unparsable value is ignored.
    if (const char* extra = std::getenv("TLM_LAN_EXTRA")) {
        net::NetAddress address;
        if (net::NetAddress::parse(extra, address, net::kDefaultServerPort)) extras.push_back(address);
    }
    net::LanBrowser& browser = app.menuData.browser;
    browser.source = source;
    browser.favorites = app.ui.favorites.entries;
    browser.refresh(static_cast<int64_t>(util::ticksMs()), extras);
    // The wall-clock seconds stored here are what owner draw 247 shows.
    app.menuData.refreshTimes[static_cast<size_t>(source & 3)] = static_cast<int64_t>(std::time(nullptr));
    std::printf("lan browser: refresh\n");
}

}  // namespace tlm::client
