#include "client/menu_env.hpp"

#include "client/client_app.hpp"
#include "client/create_world.hpp"
#include "client/menu_helpers.hpp"
#include "client/menu_script.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_header.hpp"
#include "game/save/save_names.hpp"
#include "hud/hud_text.hpp"
#include "platform/window.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>

namespace tlm::client {

namespace {

constexpr int32_t kScriptMenuSlots = 32;

}  // namespace

ui::SettingGet settingGetter(ClientApp& app) {
    return [&app](const std::string& name) { return getSetting(app, name); };
}

ui::SettingSet settingSetter(ClientApp& app) {
    return [&app](const std::string& name, const std::string& value) { setSetting(app, name, value); };
}

int menuNetSource(const ClientApp& app) { return util::textToInt(getSetting(app, "ui_netSource")); }

std::string getSetting(const ClientApp& app, const std::string& name) {
    const game::World* world = app.world.world.get();
    if (name == "sv_running" || name == "cl_ingame") return world ? "1" : "0";
    // The pause is the client's own, kept in the profile where the main loop reads it; the
    // world's copy may be a loaded save's.
    if (name == "cl_paused") return getSetting(app.profile, name);
    if (world) {
        if (auto local = game::mpLocalCvar(*world, name)) return *local;
        const auto it = world->cvars.find(name);
        if (it != world->cvars.end()) return it->second;
    }
    const auto it = app.profile.settings.find(name);
    if (it != app.profile.settings.end()) return it->second;
    if (app.ui.multiplayer || worldIsMultiplayer(app)) {
        std::string value = ui::mpRegisteredDefault(name);
        if (!value.empty()) return value;
    }
    return ui::registeredDefault(name);
}

float settingFloat(const ClientApp& app, const std::string& name, float fallback) {
    const std::string text = getSetting(app, name);
    return text.empty() ? fallback : static_cast<float>(std::atof(text.c_str()));
}

void setSetting(ClientApp& app, const std::string& name, const std::string& value) {
    client::setSetting(app.profile, name, value);
    game::World* world = app.world.world.get();
    if (!world) return;
    world->cvars[name] = value;
    if (name != "tlm_cheats" || world->isMultiplayer() || app.ui.multiplayer || app.connection.client) return;
    bool commandLine = false;  // the last "sv_cheats" pair counts
    for (const auto& [pairName, pairValue] : app.options.settingPairs)
        if (pairName == "sv_cheats") commandLine = util::textToInt(pairValue) != 0;
    world->cvars["sv_cheats"] = util::textToInt(value) != 0 || commandLine ? "1" : "0";
}

void sendMenuResponse(ClientApp& app, const std::string& menu, const std::string& response) {
    game::World* world = app.world.world.get();
    if (!world) return;
    if (!world->isMultiplayer()) {
        const std::vector<std::string>& menus = world->ui.precachedMenus;
        for (size_t i = 0; i < menus.size(); ++i)
            if (menus[i] == menu) world->menuResponse(static_cast<int32_t>(i), response);
        return;
    }
    if (net::GameClient* client = app.connection.client.get()) {
        for (int32_t i = 0; i < kScriptMenuSlots; ++i) {
            const auto it = client->configstrings.find(kScriptMenuConfigstrings + i);
            if (it == client->configstrings.end() || it->second != menu) continue;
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

void startMenuSoundLoop(ClientApp& app, const std::string& alias) {
    if (!app.sound.mixer) return;
    int32_t& voice = app.menuData.loopVoice;
    if (voice != 0) app.sound.mixer->stop(voice);
    voice = app.sound.mixer->play(alias);
    std::printf("menu loop %s %s\n", alias.c_str(), voice != 0 ? "started" : "not started");
}

void stopMenuSoundLoop(ClientApp& app) {
    int32_t& voice = app.menuData.loopVoice;
    if (voice != 0 && app.sound.mixer) app.sound.mixer->stop(voice);
    voice = 0;
}

bool menuInGame(const ClientApp& app) {
    return worldIsMultiplayer(app) || util::textToInt(getSetting(app, "cl_paused")) != 0;
}

bool worldIsMultiplayer(const ClientApp& app) { return app.world.world && app.world.world->isMultiplayer(); }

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
    app.profile.dirty = true;
    if (game::World* world = app.world.world.get())
        world->campaign.keyBindings = reverseKeyBindings(app.input.keys.bindings);
}

std::vector<std::string> displayModeTexts(const std::vector<platform::DisplayMode>& modes, const std::string& setting) {
    std::vector<std::string> texts;
    const bool sizes = setting == "r_mode";
    if (!sizes && setting != "r_displayRefresh") return texts;
    for (const platform::DisplayMode& mode : modes) {
        char buffer[64];
        if (sizes)
            std::snprintf(buffer, sizeof buffer, "%dx%d", mode.width, mode.height);
        else
            std::snprintf(buffer, sizeof buffer, "%d Hz", static_cast<int>(mode.refreshHz + 0.5));
        if (std::find(texts.begin(), texts.end(), buffer) == texts.end()) texts.emplace_back(buffer);
    }
    return texts;
}

std::vector<std::string> settingValueList(const std::string& setting) {
    if (setting != "r_mode" && setting != "r_displayRefresh") return {};
    return displayModeTexts(platform::displayModes(), setting);
}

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
    const float scale = item.textScale * 48.0f / static_cast<float>(font->font.pixelHeight);
    float width = 0.0f;
    for (unsigned char c : text)
        if (const assets::FontGlyph* glyph = font->font.find(c)) width += static_cast<float>(glyph->advance) * scale;
    return width;
}

std::string ownerDrawText(ClientApp& app, int id) {
    if (!app.ui.multiplayer) return {};
    const ui::MpServerSetup& setup = app.menuData.serverSetup;
    switch (id) {
    case 220:
        return ui::mpNetSourceLabel(menuNetSource(app));
    case 245:
        return setup.gametypeLabel(settingGetter(app));
    case 247: {
        const int64_t stamp = app.menuData.refreshTimes[static_cast<size_t>(menuNetSource(app) & 3)];
        if (stamp == 0) return {};
        const std::time_t time = static_cast<std::time_t>(stamp);
        std::tm local{};
        localtime_r(&time, &local);
        char date[32];
        std::strftime(date, sizeof date, "%d-%m-%Y %H:%M", &local);
        const std::string* found = app.ui.strings.find("EXE_REFRESHTIME");
        std::string text = found ? *found : "EXE_REFRESHTIME";
        const size_t mark = text.find("&&1");
        if (mark != std::string::npos) text.replace(mark, 3, date);
        return text;
    }
    case 253: {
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
        if (row >= 0 && app.ui.stack) app.ui.stack->setFeederSelection(kMapList, row);
        return true;
    }
    case 253: {
        const int count = static_cast<int>(data.serverSetup.gametypes.size()) + 1;
        const int joined = util::textToInt(getSetting(app, "ui_joinGametype"));
        const int next = ((count + step + joined) % count + count) % count;
        setSetting(app, "ui_joinGametype", std::to_string(next));
        return true;
    }
    default:
        return false;
    }
}

bool ownerDrawSelectable(const ClientApp& app, int id) { return app.ui.multiplayer && (id == 220 || id == 253); }

bool ownerDrawVisible(const ClientApp& app, int flags) { return ui::mpOwnerDrawFlagShown(flags, menuNetSource(app)); }

void installMenuEnv(ClientApp& app) {
    ui::MenuEnv& env = app.ui.env;
    env.getSetting = [&app](const std::string& name) { return getSetting(app, name); };
    env.setSetting = [&app](const std::string& name, const std::string& value) { setSetting(app, name, value); };
    env.menuResponse = [&app](const std::string& menu, const std::string& response) {
        sendMenuResponse(app, menu, response);
    };
    env.playSound = [&app](const std::string& alias) { playMenuSound(app, alias); };
    env.startLoop = [&app](const std::string& alias) { startMenuSoundLoop(app, alias); };
    env.stopLoop = [&app] { stopMenuSoundLoop(app); };
    env.inGame = [&app] { return menuInGame(app); };
    env.isMultiplayer = [&app] { return worldIsMultiplayer(app); };
    env.lastSaveExists = [&app] { return lastSaveLoadable(app); };
    env.levelLoaded = [&app] { return app.world.world != nullptr; };
    env.uiScript = [&app](const std::string& name, const std::vector<std::string>& args) {
        runMenuScript(app, name, args);
    };
    env.bind = [&app](const std::string& command, const std::string& key) { bindKeyFromMenu(app, command, key); };
    env.enumValues = [](const std::string& setting) { return settingValueList(setting); };
    env.languageIndex = [&app] { return languageIndex(app.files.language); };
    env.textWidth = [&app](const ui::Item& item) { return itemTextWidth(app, item); };
    env.feederCount = [&app](int list) { return feederCount(app, list); };
    env.feederText = [&app](int list, int row, int column) { return feederText(app, list, row, column); };
    env.feederSelect = [&app](int list, int row) { feederSelect(app, list, row); };
    env.ownerDrawActivate = [&app](int id, int step) { return ownerDrawKey(app, id, step); };
    env.ownerDrawSelectable = [&app](int id) { return ownerDrawSelectable(app, id); };
    env.ownerDrawFlagShown = [&app](int flags) { return ownerDrawVisible(app, flags); };
    env.ownerDrawText = [&app](int id) { return ownerDrawText(app, id); };

    app.menuData.profiles.folder = app.profile.playersFolder;
    hud::HudContext& hud = app.hud;
    if (!hud.fonts.vfs) {
        hud.fonts.vfs = &app.files.vfs;
        hud.fonts.language = app.files.language;
    }
    if (!hud.localization) hud.localization = &app.ui.strings;
}

}  // namespace tlm::client
